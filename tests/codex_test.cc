// Codex CLI's hook events, as recorded from the real agent, through its
// translation: its lifecycle events, and apply_patch's files measured.
#include "agents/codex.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

TEST(Codex, RecordedSession) {
  const std::string sc = R"(","s":"01a28116-3a70-7990-9d3b-ad0c341d3e60","c":"/home/dev/app")";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-SessionStart.json", R"({"v":1,"e":"open)" + sc + "}"},
      {"02-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc + "}"},
      {"03-Stop.json", R"({"v":1,"e":"stop)" + sc + R"(,"b":0})"},
      {"04-SessionEnd.json", R"({"v":1,"e":"close)" + sc + "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testutil::show(translateCodex(testutil::sample("codex/" + std::string(c.file)))), c.want) << c.file;
  }
}

// Every patch form Codex sent, in the recorded session's order.
TEST(Codex, RecordedPatches) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string app = " /home/dev/app/";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      // An added file, by a relative path: whole.
      {"05-PreToolUse-apply_patch.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "a.txt(whole)"},
      {"06-PostToolUse-apply_patch.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + app + "a.txt(whole)"},
      // An update (its "@@" lines carry no numbers): measured.
      {"09-PreToolUse-apply_patch.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "a.txt"},
      {"10-PostToolUse-apply_patch.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + app + "a.txt"},
      // Two files, one by its absolute path: the same name as the relative one.
      {"13-PreToolUse-apply_patch.json",
       R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "a.txt" + app + "b.txt(whole)"},
      {"14-PostToolUse-apply_patch.json",
       R"({"v":1,"e":"edit)" + sc + " measure=after" + app + "a.txt" + app + "b.txt(whole)"},
      // The patch that failed: its PreToolUse is all there is.
      {"17-PreToolUse-apply_patch.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "a.txt"},
      // Through the shell: the Bash call is not read, its apply_patch pair is.
      {"20-PreToolUse-Bash.json", "none"},
      {"21-PreToolUse-apply_patch.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "b.txt"},
      {"22-PostToolUse-apply_patch.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + app + "b.txt"},
      // A plain shell edit names no file.
      {"25-PreToolUse-Bash.json", "none"},
      {"26-PostToolUse-Bash.json", "none"},
      // A move: the old name and the new, which comes whole.
      {"29-PreToolUse-apply_patch.json",
       R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "c.txt" + app + "d.txt(whole)"},
      {"30-PostToolUse-apply_patch.json",
       R"({"v":1,"e":"edit)" + sc + " measure=after" + app + "c.txt" + app + "d.txt(whole)"},
      {"33-PreToolUse-apply_patch.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + app + "d.txt"},
      {"34-PostToolUse-apply_patch.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + app + "d.txt"},
      // Through the shell with its workdir "sub": cwd is the shell's.
      {"more-10-PreToolUse-apply_patch.json",
       R"({"v":1,"e":"pre","s":"S2","c":"/home/dev/app/sub"} measure=before /home/dev/app/sub/e.txt)"},
      // A patch waiting for permission: shown at its PreToolUse only.
      {"more-24-PermissionRequest-apply_patch.json", "none"},
  };
  for (const auto& c : cases) {
    const std::string got = testutil::replaceAll(
        testutil::show(translateCodex(testutil::sample("codex/patch/" + std::string(c.file)))),
        {{"01a285e1-eb44-7441-880d-9609637b78b9", "S"}, {"01a285e4-8ee9-7833-b156-2c14714b4779", "S2"}});
    EXPECT_EQ(got, c.want) << c.file;
  }
}

TEST(Codex, PathsAndOtherEvents) {
  const auto ev = [](std::string_view name, std::string_view tool, std::string_view cwd, std::string_view patch) {
    return R"({"session_id":"s","cwd":")" + std::string(cwd) + R"(","hook_event_name":")" + std::string(name) +
           R"(","tool_name":")" + std::string(tool) + R"(","tool_input":{"command":")" + std::string(patch) +
           R"("}})";
  };
  const std::string add = R"(*** Begin Patch\n*** Add File: x\n+1\n*** End Patch\n)";
  const struct {
    std::string event;
    std::string want;
  } cases[] = {
      {ev("PreToolUse", "apply_patch", "/w", add), R"({"v":1,"e":"pre","s":"s","c":"/w"} measure=before /w/x(whole))"},
      // Resolved lexically against cwd.
      {ev("PostToolUse", "apply_patch", "/w/sub/",
          R"(*** Begin Patch\n*** Update File: ../y//./z\n*** Delete File: /abs/q\n*** End Patch)"),
       R"({"v":1,"e":"edit","s":"s","c":"/w/sub/"} measure=after /w/y/z /abs/q)"},
      // With no absolute cwd a relative path names nothing; an absolute one stands.
      {ev("PreToolUse", "apply_patch", "", add), "none"},
      {ev("PreToolUse", "apply_patch", "w", R"(*** Begin Patch\n*** Add File: /w/x\n*** End Patch)"),
       R"({"v":1,"e":"pre","s":"s","c":"w"} measure=before /w/x(whole))"},
      // Other tools, and a Bash command that holds a patch, are not read.
      {ev("PreToolUse", "Bash", "/w", add), "none"},
      {ev("PostToolUse", "Edit", "/w", add), "none"},
      {ev("PermissionRequest", "apply_patch", "/w", add), "none"},
      {ev("PreToolUse", "apply_patch", "/w", "not a patch"), "none"},
      {R"({"session_id":"s","cwd":"/w","hook_event_name":"PreToolUse","tool_name":"apply_patch"})", "none"},
      {R"({"session_id":"s","cwd":"/w","hook_event_name":"PreToolUse","tool_name":"apply_patch","tool_input":"x"})",
       "none"},
      {R"({"session_id":"","cwd":"/w","hook_event_name":"Stop"})", "none"},
      {R"({"cwd":"/w","hook_event_name":"Stop"})", "none"},
      {R"({"session_id":"s","hook_event_name":"stop"})", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(testutil::show(translateCodex(c.event)), c.want) << c.event;
}

}  // namespace
}  // namespace quarvo
