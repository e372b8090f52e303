// The built binary end to end: a temporary HOME with a real socket file as
// link.sock and a key, the sample events of the agent, the line checked byte
// for byte, the HMAC recomputed by the test, and the snapshot files on disk.
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "process.h"
#include "usage.h"
#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

using testutil::TempDir;

namespace {

// Expected payloads and the snapshot directory path are built from this id, so it has to equal the
// session id carried by the sample events.
const std::string kSession = "5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11";
// UnsignedWhenKeyIsUnusable rewrites link.key as this text followed by a newline.
const std::string kKey(testutil::kTestKey);

using testutil::snapshotName;
using testutil::verifiedPayload;

// Each test gets a fresh LinkedHome, so files that one test creates, removes or replaces under the
// state directory never reach the next test.
class Hook : public ::testing::Test {
 protected:
  testutil::LinkedHome linked;
  const TempDir& home = linked.home;
  // Members initialise in declaration order, so state and then session are derived only after
  // linked exists; session is the per-session snapshot directory under state/base.
  std::string state = linked.state;
  std::string session = state + "/base/" + kSession;

  // Runs the built program with HOME set to the temporary home; every call, even one expected to
  // print nothing, must exit 0 with empty stderr.
  testutil::Result hook(std::string_view input, std::vector<std::string> args = {"claude"}) {
    testutil::Result r = testutil::runProgram(testutil::hookCommand(args),
                                              {{"HOME", home.path()}, {"TERM_PROGRAM", "Quarvo"}}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r;
  }

  // The verified payload text for a sample event.
  std::string payloadFor(std::string_view sampleName) {
    testutil::Result r = hook(testutil::sample(sampleName));
    EXPECT_NE(r.out, "") << sampleName;
    // An empty output is returned as "" instead of being handed to verifiedPayload, so a missing
    // line fails the comparison rather than the parsing.
    return r.out.empty() ? "" : verifiedPayload(r.out);
  }
};

TEST_F(Hook, Version) {
  // The first argument is matched case-sensitively and later arguments are ignored; with no
  // arguments at all the usage text goes to stdout.
  EXPECT_EQ(hook("", {"version", "extra"}).out, std::string(quarvo::kVersion) + "\n");
  EXPECT_EQ(hook("", {"VERSION"}).out, "");
  EXPECT_EQ(hook("", {}).out, std::string(quarvo::programUsage()));
}

// Each hook event maps to a short event name; only stop carries "b", and only subagent stop
// carries "a", which comes before "c".
TEST_F(Hook, LifecycleEvents) {
  const std::string s = "\"s\":\"" + kSession + "\"";
  struct Case {
    const char* sample;
    std::string payload;
  } cases[] = {
      {"user-prompt-submit.json", "{\"v\":1,\"e\":\"start\"," + s + ",\"c\":\"/home/dev/app\"}"},
      {"session-start.json", "{\"v\":1,\"e\":\"open\"," + s + ",\"c\":\"/home/dev/app\"}"},
      {"session-end.json", "{\"v\":1,\"e\":\"close\"," + s + ",\"c\":\"/home/dev/app\"}"},
      {"stop.json", "{\"v\":1,\"e\":\"stop\"," + s + ",\"c\":\"/home/dev/app\",\"b\":2}"},
      {"subagent-stop.json",
       "{\"v\":1,\"e\":\"substop\"," + s + ",\"a\":\"agent-7c2e\",\"c\":\"/home/dev/app\"}"},
      {"pre-tool-use-edit.json",
       "{\"v\":1,\"e\":\"pre\"," + s + ",\"c\":\"/home/dev/app\",\"f\":\"/home/dev/app/main.py\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(payloadFor(c.sample), c.payload) << c.sample;
  EXPECT_FALSE(testutil::exists(state + "/base")) << "no lifecycle event creates the snapshot tree";
}

// 164 bytes is a signed prompt line: the 44-byte payload grows by 39 to 83 bytes with its "h"
// member, 83 bytes become 111 base64 characters, and the frame adds 44 bytes before and 9 after.
TEST_F(Hook, LineIsExactlyFramed) {
  testutil::Result r = hook(R"({"session_id":"s1","cwd":"/work/app","hook_event_name":"UserPromptSubmit"})");
  ASSERT_EQ(r.out.size(), 164u);
  // rfind at position 0 is a prefix test.
  EXPECT_EQ(r.out.rfind("{\"terminalSequence\":\"\\u001b]777;quarvo-link;", 0), 0u);
  EXPECT_EQ(r.out.substr(r.out.size() - 9), "\\u0007\"}\n");
  EXPECT_EQ(verifiedPayload(r.out), R"({"v":1,"e":"start","s":"s1","c":"/work/app"})");
}

// A trailing newline makes the key file unusable; the event still yields a line, but its payload
// has no "h" member.
TEST_F(Hook, UnsignedWhenKeyIsUnusable) {
  testutil::writeFile(state + "/link.key", kKey + "\n");
  testutil::Result r = hook(testutil::sample("stop.json"));
  EXPECT_EQ(testutil::payloadOfLine(r.out),
            "{\"v\":1,\"e\":\"stop\",\"s\":\"" + kSession + "\",\"c\":\"/home/dev/app\",\"b\":2}");
}

// A FIFO with no writer would block an open or a read indefinitely; the run must still return and
// print a line.
TEST_F(Hook, NamedPipesInPlaceOfFilesDoNotHang) {
  unlink((state + "/link.key").c_str());
  ASSERT_EQ(mkfifo((state + "/link.key").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((state + "/hook.conf").c_str(), 0600), 0);
  testutil::Result r = hook(testutil::sample("stop.json"));
  EXPECT_NE(r.out.find("terminalSequence"), std::string::npos);
  // Without the socket file, the same event prints nothing.
  unlink((state + "/link.sock").c_str());
  EXPECT_EQ(hook(testutil::sample("stop.json")).out, "");
}

// Edits: ranges, change kinds and snapshots, through the whole program.
TEST_F(Hook, EditEvents) {
  const std::string s = "\"s\":\"" + kSession + "\",\"c\":\"/home/dev/app\"";
  // Snapshot file names are derived from the edited file's path by snapshotName.
  const std::string mainPy = snapshotName("/home/dev/app/main.py");
  const std::string registry = snapshotName("/home/dev/app/registry.yaml");
  const std::string pyproject = snapshotName("/home/dev/app/pyproject.toml");
  const std::string original =
      "import os\n\n\ndef main():\n    print(\"hello\")\n    return 0\n\n\nif __name__ == \"__main__\":\n    main()\n";
  struct Case {
    const char* sample;
    std::string payload;
    std::string snapshot;  // file name under the session directory, or ""
    std::string bytes;     // its content
  } cases[] = {
      {"post-tool-use-edit.json",
       "{\"v\":1,\"e\":\"edit\"," + s + ",\"f\":\"/home/dev/app/main.py\",\"n\":\"" + mainPy +
           "\",\"r\":[[4,2],[12,1]]}",
       mainPy, "QUARVO-BASE 1 content\n" + original},
      {"post-tool-use-edit-null-original.json",
       "{\"v\":1,\"e\":\"edit\"," + s + ",\"f\":\"/home/dev/app/registry.yaml\",\"n\":\"" + registry +
           "\",\"r\":[[575,1]]}",
       registry, "QUARVO-BASE 1 absent\n"},
      {"post-tool-use-write-create.json",
       "{\"v\":1,\"e\":\"edit\"," + s + ",\"f\":\"/home/dev/app/pyproject.toml\",\"k\":\"create\",\"n\":\"" +
           pyproject + "\",\"r\":[[1,3]]}",
       pyproject, "QUARVO-BASE 1 absent\n"},
      {"post-tool-use-notebook-edit.json",
       "{\"v\":1,\"e\":\"edit\"," + s + ",\"f\":\"/home/dev/app/analysis.ipynb\"}", "", ""},
  };
  // A snapshot is a "QUARVO-BASE 1" header line saying "content" followed by the original text, or
  // saying "absent" when the original is null or the file is being created; the notebook edit gets
  // neither "n" nor "r" and stores nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(payloadFor(c.sample), c.payload) << c.sample;
    if (!c.snapshot.empty()) {
      EXPECT_EQ(testutil::readFile(session + "/" + c.snapshot), c.bytes) << c.sample;
    }
  }
  std::vector<std::string> stored{mainPy, pyproject, registry};
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(testutil::listDir(session), stored) << "exactly the snapshots, no temporary file";
}

TEST_F(Hook, FirstSnapshotPerPromptStays) {
  const std::string mainPy = snapshotName("/home/dev/app/main.py");
  // The edit stores the snapshot first; the following write update of the same file reuses its
  // name and must not overwrite it, so the stored text still starts with the original.
  const std::string edit = payloadFor("post-tool-use-edit.json");
  const std::string update = payloadFor("post-tool-use-write-update.json");
  EXPECT_NE(edit.find("\"n\":\"" + mainPy + "\""), std::string::npos);
  EXPECT_NE(update.find("\"k\":\"update\",\"n\":\"" + mainPy + "\",\"r\":[[1,1]]"), std::string::npos) << update;
  const std::string first = testutil::readFile(session + "/" + mainPy);
  EXPECT_EQ(first.rfind("QUARVO-BASE 1 content\nimport os\n", 0), 0u);

  // A new prompt clears the session's snapshots; the next edit keeps its own.
  payloadFor("user-prompt-submit.json");
  EXPECT_FALSE(testutil::exists(session));
  std::string next = testutil::sample("post-tool-use-write-update.json");
  // The 25 replaced bytes run from the key through "import o", so the new original text begins
  // "changed " followed by the remaining "s".
  next.replace(next.rfind("\"originalFile\": \"import os"), 25, "\"originalFile\": \"changed ");
  hook(next);
  EXPECT_EQ(testutil::readFile(session + "/" + mainPy).rfind("QUARVO-BASE 1 content\nchanged ", 0), 0u);
  EXPECT_EQ(testutil::listDir(session).size(), 1u) << "no temporary file may remain";
}

}  // namespace
