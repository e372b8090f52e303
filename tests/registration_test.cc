// doctor, install and uninstall agree on every route of every row: our
// registration put on one route (the user's or the project's, with and
// without the variable that moves its folder) is found there by the reading
// they share, named by doctor, left as it is by install, and taken out by
// uninstall, after which doctor finds nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "agents/rows.h"
#include "doctor.h"
#include "install/hook_files.h"
#include "install/hooks_block.h"
#include "install/install.h"
#include "install/json_text.h"
#include "install/plan.h"
#include "install/registration.h"
#include "install/shipped.h"
#include "util/fakes.h"
#include "util/files.h"

using quarvo::agent;
using quarvo::route;
using quarvo::shape;
using testutil::TempDir;

namespace {

void put(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testutil::writeFile(path, text, 0644);
}

std::string hooksText(const agent& a) {
  quarvo::orderedJson doc = quarvo::orderedJson::object();
  quarvo::hookCount count;
  const quarvo::hookSpec spec{.command = a.command,
                              .events = a.events,
                              .toolEvents = a.toolEvents,
                              .matcher = a.matcher,
                              .members = a.entryMembers,
                              .drain = a.drainInput};
  EXPECT_FALSE(quarvo::addHooks(doc, spec, count));
  return quarvo::formatJsonText(doc, "");
}

std::string_view shippedBytes(std::string_view path) {
  for (const quarvo::shippedFile& f : quarvo::shippedFiles()) {
    if (f.path == path) return f.bytes;
  }
  ADD_FAILURE() << "not shipped: " << path;
  return {};
}

// Puts our registration of `a` on route `r` at `place`, as install writes it.
void registerOn(const agent& a, const route& r, const std::string& place) {
  switch (r.how) {
    case shape::kHooks:
      put(place, hooksText(a));
      break;
    case shape::kHooksDir:
      put(place + "/quarvo.json", hooksText(a));
      break;
    case shape::kPluginDir:
      put(place + "/" + quarvo::fileName(a.shipped), shippedBytes(a.shipped));
      break;
    case shape::kPluginList:
      put(place, "{\"plugin\": [\"" + quarvo::fileName(a.shipped) + "\"]}\n");
      break;
    case shape::kHookFiles:
      for (std::string_view event : a.events) {
        put(place + "/" + std::string(event), quarvo::hookFileText(a.command));
        chmod((place + "/" + std::string(event)).c_str(), quarvo::kHookFileMode);
      }
      break;
    case shape::kExtension: {
      // Every shipped file of the extension whose hooks file the row names.
      std::string_view root = a.shipped;
      root.remove_suffix(r.extension->hooksFile.size() + 1);
      for (const quarvo::shippedFile& f : quarvo::shippedFiles()) {
        if (f.path.starts_with(std::string(root) + "/"))
          put(place + std::string(f.path.substr(root.size())), f.bytes);
      }
      break;
    }
  }
}

// doctor's line for `a` (not on PATH here), or "" when it has none.
std::string doctorLine(const agent& a, const testutil::fakeEnv& e, const std::string& cwd) {
  std::string out;
  quarvo::doctorReport(e, cwd, out);
  const std::string mark = std::string(a.name) + " (not on PATH): ";
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.find(mark) == 8) return line;
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return "";
}

struct setUp {
  const agent* a;
  const route* r;
  bool moved;  // the route's variable set to a folder of its own
};

std::string nameOf(const setUp& s) {
  return std::string(s.a->command) + " " + std::string(s.r->path) + (s.moved ? " (moved)" : "");
}

TEST(Registration, DoctorInstallAndUninstallAgreeOnEveryRoute) {
  std::vector<setUp> setUps;
  for (const agent& a : quarvo::agents()) {
    for (const route& r : a.routes) {
      setUps.push_back({&a, &r, false});
      if (!r.dirVar.empty()) setUps.push_back({&a, &r, true});
    }
  }
  for (const setUp& s : setUps) {
    SCOPED_TRACE(nameOf(s));
    const agent& a = *s.a;
    TempDir home, project, moved;
    testutil::fakeEnv e;
    e.vars = {{"HOME", home.path()}, {"PATH", home / "bin"}, {"TERM_PROGRAM", "Quarvo"}};
    if (s.moved) e.vars[std::string(s.r->dirVar)] = moved.path();
    const quarvo::installScope scope = quarvo::scopeOf(*s.r, home.path(), project.path(), e);
    const std::optional<std::string> place = quarvo::routePath(*s.r, scope);
    ASSERT_TRUE(place);
    if (s.moved) {
      EXPECT_TRUE(place->starts_with(moved.path() + "/")) << *place;
    }

    EXPECT_EQ(doctorLine(a, e, project.path()), "");
    registerOn(a, *s.r, *place);

    // The reading they share finds it, for every event.
    const quarvo::routeHolding held = quarvo::readRoute(a, *s.r, *place);
    EXPECT_TRUE(held.holds());
    for (size_t i = 0; i < a.events.size(); ++i) EXPECT_EQ(held.counts[i], 1) << a.events[i];

    // doctor names it, with nothing missing.
    const std::string line = doctorLine(a, e, project.path());
    EXPECT_EQ(line.substr(0, 8), "ok      ") << line;
    EXPECT_NE(line.find("registered in " + *place), std::string::npos) << line;

    // install leaves it as it is, and registers nowhere else.
    const quarvo::agentPlan again = quarvo::planInstall(a, scope, {});
    EXPECT_TRUE(again.changes.empty());
    EXPECT_TRUE(again.errors.empty());
    ASSERT_FALSE(again.said.empty());
    EXPECT_TRUE(again.said[0].starts_with("already in place")) << again.said[0];

    // uninstall takes it out; then doctor finds nothing.
    testutil::memSink out, err;
    std::vector<std::string_view> args{"uninstall", a.command};
    if (scope.project) args.insert(args.end(), {"--project", project.path()});
    EXPECT_EQ(quarvo::installCommand(args, out, err, e, project.path()), 0) << err.out;
    EXPECT_FALSE(quarvo::readRoute(a, *s.r, *place).holds()) << out.out;
    EXPECT_EQ(doctorLine(a, e, project.path()), "");
  }
}

// Files that are not ours in our places: a plugin file of our name that
// starts another program, a list entry naming another file, another agent's
// hooks in the same settings file. None is taken for ours by any of them.
TEST(Registration, OthersFilesAreNotOurs) {
  struct otherCase {
    std::string_view command, file, text;
  };
  const otherCase cases[] = {
      {"pi", ".pi/agent/extensions/quarvo.js", "spawn('other-tool', ['pi']);\n"},
      {"opencode", ".config/opencode/plugin/quarvo.js", "// quarvo-hook\nspawn('quarvo-hook', ['kilo']);\n"},
      {"opencode", ".config/opencode/opencode.json", "{\"plugin\": [\"quarvo-other.js\"]}\n"},
      {"qwen", ".qwen/settings.json",
       "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"type\": \"command\", \"command\": \"quarvo-hook claude\"}]}]}}\n"},
  };
  for (const otherCase& c : cases) {
    SCOPED_TRACE(std::string(c.file));
    const agent& a = *quarvo::findAgent(c.command);
    TempDir home, project;
    testutil::fakeEnv e;
    e.vars = {{"HOME", home.path()}, {"PATH", home / "bin"}, {"TERM_PROGRAM", "Quarvo"}};
    put(home / c.file, c.text);
    EXPECT_EQ(doctorLine(a, e, project.path()), "");
    const quarvo::agentPlan plan = quarvo::planInstall(a, {home.path(), std::nullopt, &e}, {});
    for (const std::string& s : plan.said) EXPECT_EQ(s.find("also registered"), std::string::npos) << s;
    testutil::memSink out, err;
    quarvo::installCommand({"uninstall", a.command}, out, err, e, project.path());
    EXPECT_EQ(testutil::readFile(home / c.file), c.text);
  }
}

}  // namespace
