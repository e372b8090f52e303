/*
 * Edits the hooks object of a parsed settings document through a set of helpers. findOurs locates
 * our hooks by their command as group and hook indexes, removeAt drops them back to front, and
 * ourHook, withMatcher and matcherOf build and compare what addHooks wants each event to hold.
 * addHooks and removeHooks edit a copy of the hooks object and write it back only after every
 * check has passed and something changed. hasHooks and countHooks only read.
 */
#include "install/hooks_block.h"

#include <algorithm>

namespace quarvo {

namespace {

// The hook object's command when it is one of ours.
bool ours(const orderedJson& hook, std::string_view agentCommand) {
  // Hooks that are not objects, or whose command is missing or not a string, are passed over
  // rather than reported.
  if (!hook.is_object()) return false;
  auto c = hook.find("command");
  return c != hook.end() && c->is_string() && isOurCommand(c->get_ref<const std::string&>(), agentCommand);
}

orderedJson ourHook(const hookSpec& spec) {
  orderedJson h = orderedJson::object();
  h["type"] = "command";
  h["command"] = hookCommandLine(spec.command, spec.drain);
  if (!spec.members.empty()) {
    // The spec's members are assigned after type and command, so a member of the same name
    // replaces them; nlohmann's parse throws on text that is not valid JSON.
    const orderedJson members = orderedJson::parse(spec.members);
    for (const auto& [name, value] : members.items()) h[name] = value;
  }
  return h;
}

// The group `g` with its matcher set to `matcher` or removed when that is
// nothing: a matcher already there keeps its place, a new one comes first (as
// the README writes it).
orderedJson withMatcher(const orderedJson& g, const std::optional<std::string>& matcher) {
  if (g.contains("matcher")) {
    orderedJson out = g;
    if (matcher) {
      out["matcher"] = *matcher;
    } else {
      out.erase("matcher");
    }
    return out;
  }
  // An ordered_json object keeps insertion order, so setting the matcher before copying the rest
  // puts it first: {"hooks":[h]} with "X" becomes {"matcher":"X","hooks":[h]}.
  orderedJson out = orderedJson::object();
  if (matcher) out["matcher"] = *matcher;
  for (auto it = g.begin(); it != g.end(); ++it) out[it.key()] = it.value();
  return out;
}

std::optional<std::string> matcherOf(const orderedJson& g) {
  auto m = g.find("matcher");
  // An absent or null matcher reads as no matcher; a non-string one is compared by its JSON text.
  if (m == g.end() || m->is_null()) return std::nullopt;
  if (m->is_string()) return m->get<std::string>();
  return m->dump();
}

// Checks the shape along the way to an event's groups; the message when wrong.
std::optional<std::string> checkEvent(const orderedJson& list, const std::string& event) {
  if (!list.is_array()) return "\"hooks\".\"" + event + "\" is not a list";
  return std::nullopt;
}

std::optional<std::string> checkBlock(const orderedJson& doc) {
  if (!doc.is_object()) return std::string("the file is not a JSON object");
  auto h = doc.find("hooks");
  if (h != doc.end() && !h->is_object() && !h->is_null()) return std::string("\"hooks\" is not an object");
  return std::nullopt;
}

// Where one of our hooks is: the group's and the hook's index.
struct place {
  size_t group, hook;
};

std::vector<place> findOurs(const orderedJson& list, std::string_view agentCommand) {
  std::vector<place> found;
  for (size_t g = 0; g < list.size(); ++g) {
    const orderedJson& group = list[g];
    if (!group.is_object()) continue;
    auto hooks = group.find("hooks");
    if (hooks == group.end() || !hooks->is_array()) continue;
    for (size_t h = 0; h < hooks->size(); ++h) {
      if (ours((*hooks)[h], agentCommand)) found.push_back({g, h});
    }
  }
  return found;
}

// Removes the hooks at `places` (in the order found) from `list`, and any
// group that this leaves without hooks.
void removeAt(orderedJson& list, const std::vector<place>& places) {
  // Working from the last place back keeps the indexes of places not yet erased valid, and a group
  // can only empty at its lowest found hook, after which no place refers to it. For
  // (0,0),(0,1),(2,0), group 2 goes first, then both hooks of group 0 and group 0 itself.
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    orderedJson& hooks = list[it->group]["hooks"];
    hooks.erase(hooks.begin() + std::ptrdiff_t(it->hook));
    if (hooks.empty()) list.erase(list.begin() + std::ptrdiff_t(it->group));
  }
}

}  // namespace

std::optional<std::string> addHooks(orderedJson& doc, const hookSpec& spec, hookCount& count) {
  if (doc.is_null()) doc = orderedJson::object();
  if (std::optional<std::string> wrong = checkBlock(doc)) return wrong;
  // Because this is a copy, a wrong event list found partway returns without touching doc's hooks
  // member.
  orderedJson hooks = doc.contains("hooks") && doc["hooks"].is_object() ? doc["hooks"] : orderedJson::object();
  hookCount c;
  for (std::string_view e : spec.events) {
    const std::string event(e);
    const bool tool = std::find(spec.toolEvents.begin(), spec.toolEvents.end(), e) != spec.toolEvents.end();
    const std::optional<std::string> want = tool ? std::optional<std::string>(spec.matcher) : std::nullopt;
    if (!hooks.contains(event) || hooks[event].is_null()) hooks[event] = orderedJson::array();
    orderedJson& list = hooks[event];
    if (std::optional<std::string> wrong = checkEvent(list, event)) return wrong;
    std::vector<place> found = findOurs(list, spec.command);
    if (found.empty()) {
      orderedJson g = orderedJson::object();
      if (want) g["matcher"] = *want;
      g["hooks"] = orderedJson::array({ourHook(spec)});
      list.push_back(std::move(g));
      ++c.added;
      continue;
    }
    // The first one found is kept and made exactly ours; the others go.
    const place first = found.front();
    // The duplicates all come after the first in the order found, and the first's group still
    // holds it, so removing them never shifts first.group or first.hook. Each duplicate counts as
    // one update: three of ours with the first already exact give updated 2.
    found.erase(found.begin());
    if (!found.empty()) {
      c.updated += int(found.size());
      removeAt(list, found);
    }
    orderedJson& group = list[first.group];
    orderedJson& hook = group["hooks"][first.hook];
    const orderedJson exact = ourHook(spec);
    bool changed = false;
    // Only the members ourHook sets are compared and overwritten; any other member the hook
    // carries stays.
    for (const auto& [name, value] : exact.items()) {
      if (!hook.contains(name) || hook[name] != value) {
        hook[name] = value;
        changed = true;
      }
    }
    if (matcherOf(group) != want) {
      changed = true;
      // The matcher is rewritten in place only when no other tool's hook shares the group, since
      // that hook would otherwise take the new matcher too.
      const bool alone = std::all_of(group["hooks"].begin(), group["hooks"].end(),
                                     [&](const orderedJson& h) { return ours(h, spec.command); });
      if (alone) {
        group = withMatcher(group, want);
      } else {
        // The copy is taken before the erase because `hook` refers into the array being erased
        // from; the new group goes just after the old one, which keeps the other hooks and its own
        // matcher.
        orderedJson moved = hook;
        group["hooks"].erase(group["hooks"].begin() + std::ptrdiff_t(first.hook));
        orderedJson g = orderedJson::object();
        if (want) g["matcher"] = *want;
        g["hooks"] = orderedJson::array({std::move(moved)});
        list.insert(list.begin() + std::ptrdiff_t(first.group + 1), std::move(g));
      }
    }
    if (changed) ++c.updated;
  }
  // When nothing was added or updated, doc keeps its own hooks member, so a run that finds
  // everything current changes nothing.
  if (c.any()) doc["hooks"] = std::move(hooks);
  count.added += c.added;
  count.updated += c.updated;
  return std::nullopt;
}

std::optional<std::string> removeHooks(orderedJson& doc, std::string_view agentCommand, hookCount& count) {
  if (doc.is_null()) return std::nullopt;
  if (std::optional<std::string> wrong = checkBlock(doc)) return wrong;
  if (!doc.contains("hooks") || !doc["hooks"].is_object()) return std::nullopt;
  orderedJson hooks = doc["hooks"];
  int removed = 0;
  std::vector<std::string> emptied;
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    // Event values that are not lists are skipped here, whereas addHooks reports one of its own
    // events as wrong.
    if (!it.value().is_array()) continue;
    std::vector<place> found = findOurs(it.value(), agentCommand);
    if (found.empty()) continue;
    removed += int(found.size());
    removeAt(it.value(), found);
    // Keys are erased after the loop so the iteration is not disturbed; a list that was already
    // empty is kept, since only lists this run emptied are recorded.
    if (it.value().empty()) emptied.push_back(it.key());
  }
  if (removed == 0) return std::nullopt;
  for (const std::string& e : emptied) hooks.erase(e);
  if (hooks.empty()) {
    doc.erase("hooks");
  } else {
    doc["hooks"] = std::move(hooks);
  }
  count.removed += removed;
  return std::nullopt;
}

bool hasHooks(const orderedJson& doc, std::string_view agentCommand) {
  if (!doc.is_object() || !doc.contains("hooks") || !doc["hooks"].is_object()) return false;
  for (const auto& [event, list] : doc["hooks"].items()) {
    if (list.is_array() && !findOurs(list, agentCommand).empty()) return true;
  }
  return false;
}

std::vector<int> countHooks(const orderedJson& doc, std::string_view agentCommand,
                            std::span<const std::string_view> events) {
  std::vector<int> counts(events.size(), 0);
  if (!doc.is_object() || !doc.contains("hooks") || !doc["hooks"].is_object()) return counts;
  const orderedJson& block = doc["hooks"];
  for (size_t e = 0; e < events.size(); ++e) {
    auto list = block.find(std::string(events[e]));
    // Events missing from the block, or not a list, count 0.
    if (list != block.end() && list->is_array()) counts[e] = int(findOurs(*list, agentCommand).size());
  }
  return counts;
}

}  // namespace quarvo
