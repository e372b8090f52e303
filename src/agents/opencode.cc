/*
 * Turns one opencode plugin call, decoded in a single pass into a flat opencodeInput, into a
 * session's notices. The "event" hook's bus events open, stop or close a session, chat.message
 * starts a prompt, and the two tool hooks measure the files that write, edit and apply_patch
 * touch, before and after the tool runs. A child session is known by a parentID, either from the
 * plugin or from the session's info. It is reported under its parent's id, with its own id as the
 * payload's second id. Of a child's calls, only its idle event (as a subagent's stop) and its
 * edits are shown.
 */
#include "agents/opencode.h"

#include <string>
#include <utility>
#include <vector>

#include "agents/applypatch.h"
#include "agents/common.h"
#include "sys.h"

namespace quarvo {

namespace {

constexpr json::field<opencodeInput> kInfoFields[] = {
    {"id", [](json::Reader& r, opencodeInput& in) { r.text(in.InfoID); }},
    {"directory", [](json::Reader& r, opencodeInput& in) { r.text(in.InfoDir); }},
    {"parentID", [](json::Reader& r, opencodeInput& in) { r.text(in.InfoParent); }},
};

constexpr json::field<opencodeInput> kPropertiesFields[] = {
    {"sessionID", [](json::Reader& r, opencodeInput& in) { r.text(in.EventSession); }},
    {"info", [](json::Reader& r, opencodeInput& in) { r.record(in, kInfoFields); }},
};

constexpr json::field<opencodeInput> kArgsFields[] = {
    {"filePath", [](json::Reader& r, opencodeInput& in) { r.text(in.FilePath); }},
    {"patchText", [](json::Reader& r, opencodeInput& in) { r.text(in.PatchText); }},
};

// Diff stays std::nullopt unless metadata carries a diff member.
constexpr json::field<opencodeInput> kMetadataFields[] = {
    {"diff", [](json::Reader& r, opencodeInput& in) { r.optText(in.Diff); }},
};

constexpr json::field<opencodeInput> kInputFields[] = {
    {"type", [](json::Reader& r, opencodeInput& in) { r.text(in.Type); }},
    {"properties", [](json::Reader& r, opencodeInput& in) { r.record(in, kPropertiesFields); }},
    {"tool", [](json::Reader& r, opencodeInput& in) { r.text(in.Tool); }},
    {"sessionID", [](json::Reader& r, opencodeInput& in) { r.text(in.SessionID); }},
    {"args", [](json::Reader& r, opencodeInput& in) { r.record(in, kArgsFields); }},
};

constexpr json::field<opencodeInput> kOutputFields[] = {
    {"args", [](json::Reader& r, opencodeInput& in) { r.record(in, kArgsFields); }},
    {"metadata", [](json::Reader& r, opencodeInput& in) { r.record(in, kMetadataFields); }},
};

// The top of the call. input and output are read through their own nested tables into the same
// opencodeInput, so input.args and output.args both fill FilePath and PatchText, and whichever is
// read last is kept.
constexpr json::field<opencodeInput> kCallFields[] = {
    {"hook", [](json::Reader& r, opencodeInput& in) { r.text(in.Hook); }},
    {"directory", [](json::Reader& r, opencodeInput& in) { r.text(in.Directory); }},
    {"parentID", [](json::Reader& r, opencodeInput& in) { r.text(in.ParentID); }},
    {"input",
     [](json::Reader& r, opencodeInput& in) {
       r.separately([&](json::Reader& r) { r.record(in, kInputFields); });
     }},
    {"output",
     [](json::Reader& r, opencodeInput& in) {
       r.separately([&](json::Reader& r) { r.record(in, kOutputFields); });
     }},
};

// The bus events shown, for a session that is no child; a child's idle is a
// subagent's stop, its other events are not shown.
constexpr std::pair<std::string_view, eventKind> kBusEvents[] = {
    {"session.created", {"open", storeStep::kSweep}},
    {"session.idle", {"stop", storeStep::kNone, true}},
    {"session.deleted", {"close", storeStep::kRemove}},
};
// A user message in a session that is no child, with the same kind and store step that the hook
// agents give UserPromptSubmit.
constexpr eventKind kPrompt = {"start", storeStep::kRemove};
// A child's idle, shown as its parent's subagent stop, without the true that session.idle's own
// stop carries.
constexpr eventKind kChildStop = {"substop", storeStep::kNone};

constexpr std::pair<std::string_view, eventKind> kToolHooks[] = {
    {"tool.execute.before", kMeasureBefore},
    {"tool.execute.after", kMeasureAfter},
};

// `path` made absolute against the project directory; "" when it cannot be.
std::string absolute(const json::Str& path, const json::Str& directory) {
  if (path.empty()) return {};
  if (path.front() == '/') return path.str();
  // A relative path needs an absolute project directory to be joined to, or the result is empty.
  // For example, "src/a.c" under "/home/p" gives sys::joinPath("/home/p", "src/a.c").
  if (directory.front() != '/') return {};
  return sys::joinPath(directory.str(), path.str());
}

}  // namespace

bool decodeOpencodeInput(std::string_view doc, opencodeInput& out) {
  return decodeRecord(doc, out, kCallFields);
}

notices translateOpencode(std::string_view input) {
  opencodeInput in;
  if (!decodeOpencodeInput(input, in)) return {};
  // The plugin's parentID comes first; a bus event may instead carry the child's parent in
  // properties.info.parentID.
  const json::Str& parent = in.ParentID.empty() ? in.InfoParent : in.ParentID;
  const bool child = !parent.empty();

  if (in.Hook == "event") {
    // The session comes from properties.sessionID, else from properties.info.id, and the directory
    // from info.directory, else from the call's own; an event with no session gives nothing.
    const json::Str& session = in.EventSession.empty() ? in.InfoID : in.EventSession;
    if (session.empty()) return {};
    const json::Str& cwd = in.InfoDir.empty() ? in.Directory : in.InfoDir;
    const eventKind* kind = kindOf(kBusEvents, in.Type);
    if (kind == nullptr) return {};
    if (!child) return kindNotice(beginPayload(session, json::Str(), cwd), *kind);
    // For a child, only its idle event is shown, under the parent's id with the child's id second;
    // its creation and deletion give nothing.
    if (kind->code == "stop") return kindNotice(beginPayload(parent, session, cwd), kChildStop);
    return {};
  }
  // Every hook but "event" names its session in input.sessionID; without it the call gives
  // nothing.
  if (in.SessionID.empty()) return {};
  if (in.Hook == "chat.message") {
    if (child) return {};  // the prompt a subagent is given
    return kindNotice(beginPayload(in.SessionID, json::Str(), in.Directory), kPrompt);
  }

  const eventKind* measure = kindOf(kToolHooks, in.Hook);
  if (measure == nullptr) return {};
  std::vector<measuredFile> files;
  // write replaces the whole file. edit's changed lines come from the unified diff in
  // output.metadata.diff, read only after the tool ran; before the tool runs they stay unknown.
  if (in.Tool == "write" || in.Tool == "edit") {
    measuredFile f{absolute(in.FilePath, in.Directory), in.Tool == "write", std::nullopt};
    if (in.Tool == "edit" && measure->step == storeStep::kAfter) f.ranges = diffRanges(in.Diff);
    files.push_back(std::move(f));
  } else if (in.Tool == "apply_patch") {
    // apply_patch names its files inside the patch text. A relative path is joined to the project
    // directory only when that directory is absolute; unlike absolute(), it is otherwise kept as
    // given rather than emptied.
    files = patchFiles(in.PatchText);
    for (measuredFile& f : files) {
      f.path = f.path.empty() || f.path[0] == '/' || in.Directory.front() != '/'
                   ? f.path
                   : sys::joinPath(in.Directory.str(), f.path);
    }
  }
  // A child's edits go under its parent's session with the child's id second, the same pairing as
  // its stop. Any tool other than these three reaches this point with files empty.
  const payload p = child ? beginPayload(parent, in.SessionID, in.Directory)
                          : beginPayload(in.SessionID, json::Str(), in.Directory);
  return measuredNotices(p, *measure, std::move(files));
}

}  // namespace quarvo
