// Event translation for Gemini CLI: its hook event, decoded by the lenient
// rules of json.h, becomes the same payload and snapshot record that Claude
// Code's events give, so the store and the encoder treat both agents alike.
#ifndef QUARVO_AGENTS_GEMINI_H_
#define QUARVO_AGENTS_GEMINI_H_

#include <optional>
#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Gemini CLI's lifecycle events, matched byte for byte. AfterAgent ends the
// agent's turn; Gemini CLI runs no background tasks, so its "b" is 0.
inline constexpr std::pair<std::string_view, eventKind> geminiEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweep}},
    {"SessionEnd", {"close", storeStep::kRemove}},
    {"BeforeAgent", {"start", storeStep::kRemove}},
    {"AfterAgent", {"stop", storeStep::kNone, true}},
};

// Gemini CLI's tool events, which report file edits.
inline constexpr std::pair<std::string_view, eventKind> geminiToolEvents[] = {
    {"BeforeTool", kPreEdit},
    {"AfterTool", kEdit},
};

// The tools that change files, named as in tool_name.
inline constexpr std::string_view geminiFileTools[] = {"write_file", "replace"};

// tool_response.returnDisplay of a file tool.
struct geminiDisplay {
  std::optional<json::Str> FileDiff;           // fileDiff: a unified diff
  original OriginalKind = original::kMissing;  // originalContent, the file before the
  json::Str OriginalContent;                   // edit: its kind, and its text when kText
  std::optional<bool> IsNewFile;               // isNewFile
};

// tool_input of a file tool.
struct geminiToolInput {
  json::Str FilePath;  // file_path
};

// tool_response of a file tool.
struct geminiResponse {
  bool Failed = false;    // error is present and not null
  geminiDisplay Display;  // returnDisplay
};

// The hook event; the tool input and response are decoded in the same pass.
struct geminiInput {
  json::Str Event;           // hook_event_name
  json::Str SessionID;       // session_id
  json::Str Cwd;             // cwd
  json::Str ToolName;        // tool_name
  geminiToolInput Input;     // tool_input
  geminiResponse Response;   // tool_response
  bool ResponseOK = false;   // tool_response was present and decoded without error
};

// Decodes a Gemini CLI hook event; true when the event itself met no error
// (errors inside tool_input and tool_response only narrow what they give).
bool decodeGeminiInput(std::string_view doc, geminiInput& out);

// The notice of Gemini CLI's event bytes `input`, with the snapshot record of
// an "edit"; none for events and tools that are not reported.
notices translateGemini(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_GEMINI_H_
