#include "agents.h"

#include "claude.h"
#include "copilot.h"
#include "droid.h"
#include "gemini.h"
#include "opencode.h"
#include "qwen.h"

namespace quarvo {

namespace {

constexpr agent kAgents[] = {
    {"claude", buildPayload, encodeLine, destination::kStdout},
    {"gemini", buildGeminiPayload, encodeSequence, destination::kTerminal},
    {"copilot", buildCopilotPayload, encodeSequence, destination::kTerminal},
    {"opencode", buildOpencodePayload, encodeSequence, destination::kTerminal},
    {"qwen", buildQwenPayload, encodeSequence, destination::kAncestor},
    {"droid", buildDroidPayload, encodeSequence, destination::kAncestor},
};

}  // namespace

const agent* findAgent(std::string_view command) {
  for (const agent& a : kAgents) {
    if (a.command == command) return &a;
  }
  return nullptr;
}

}  // namespace quarvo
