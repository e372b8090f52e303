/*
 * Builds the constant table of agent rows declared in agents.h, and the lookups over it. Each
 * agent's hook event names are computed at compile time from its translation's code tables: the
 * full list merges the lifecycle and tool tables, and the tool-only list is what gets registered
 * with the row's matcher. Its registration routes are arrays of shape, path and optional folder
 * variable. agents() hands out the table in row order. findAgent resolves a command to its row,
 * which servingAgent in the header also uses to reach a hosting agent.
 */
#include "agents.h"

#include "agents/claude.h"
#include "agents/codex.h"
#include "agents/copilot.h"
#include "agents/droid.h"
#include "agents/gemini.h"
#include "agents/opencode.h"
#include "agents/pi.h"
#include "agents/qwen.h"

namespace quarvo {

namespace {

// Constant, so that no run pays for making them at start-up.

constexpr auto kClaudeEvents = eventNames(eventCodes, claudeToolEvents);
// Only the tool events, the subset registered with the matcher
// "Edit|Write|MultiEdit|NotebookEdit|Create"; the merged list above also holds the lifecycle
// events.
constexpr auto kClaudeToolEvents = eventNames(claudeToolEvents);
// Read in this order: the user's settings under HOME first, then the project's shared and local
// files.
constexpr route kClaudeRoutes[] = {
    {shape::kHooks, "~/.claude/settings.json", {}},
    {shape::kHooks, "./.claude/settings.json", {}},
    {shape::kHooks, "./.claude/settings.local.json", {}},
};

constexpr auto kGeminiEvents = eventNames(geminiEventCodes, geminiToolEvents);
constexpr auto kGeminiToolEvents = eventNames(geminiToolEvents);
// The third route is not a settings file but the extension folder as a whole, read by the
// kExtension rules.
constexpr route kGeminiRoutes[] = {
    {shape::kHooks, "~/.gemini/settings.json", {}},
    {shape::kHooks, "./.gemini/settings.json", {}},
    {shape::kExtension, "~/.gemini/extensions/quarvo-hook", {}},
};

constexpr auto kCopilotEvents = eventNames(copilotEventCodes, copilotToolEvents);
constexpr auto kCopilotToolEvents = eventNames(copilotToolEvents);
// When COPILOT_HOME is set and not empty, it names the folder that holds settings.json, in place
// of ~/.copilot; the project side is a folder of *.json hook files instead.
constexpr route kCopilotRoutes[] = {
    {shape::kHooks, "~/.copilot/settings.json", "COPILOT_HOME"},
    {shape::kHooksDir, "./.github/hooks", {}},
};

// opencode registers through plugin files, so it has no event lists; both the singular and plural
// folder names are routes, and so is each JSON file whose "plugin" list can name ours.
constexpr route kOpencodeRoutes[] = {
    {shape::kPluginDir, "~/.config/opencode/plugin", {}},
    {shape::kPluginDir, "~/.config/opencode/plugins", {}},
    {shape::kPluginDir, "./.opencode/plugin", {}},
    {shape::kPluginDir, "./.opencode/plugins", {}},
    {shape::kPluginList, "~/.config/opencode/opencode.json", {}},
    {shape::kPluginList, "./opencode.json", {}},
};

constexpr auto kQwenEvents = eventNames(qwenEventCodes, qwenToolEvents);
constexpr auto kQwenToolEvents = eventNames(qwenToolEvents);
constexpr route kQwenRoutes[] = {
    {shape::kHooks, "~/.qwen/settings.json", {}},
    {shape::kHooks, "./.qwen/settings.json", {}},
};

constexpr auto kDroidEvents = eventNames(droidEventCodes, droidToolEvents);
constexpr auto kDroidToolEvents = eventNames(droidToolEvents);
constexpr route kDroidRoutes[] = {
    {shape::kHooks, "~/.factory/settings.json", {}},
    {shape::kHooks, "./.factory/settings.json", {}},
};

// Codex's hooks file takes no tool matcher that was seen at work, so its tool
// events are registered for every tool; the translation reads apply_patch's.
constexpr auto kCodexEvents = eventNames(codexEventCodes, codexToolEvents);
// CODEX_HOME, when set and not empty, stands in for ~/.codex as the folder of hooks.json.
constexpr route kCodexRoutes[] = {
    {shape::kHooks, "~/.codex/hooks.json", "CODEX_HOME"},
    {shape::kHooks, "./.codex/hooks.json", {}},
};

// Kilo Code CLI reads opencode's plugins from folders of its own.
constexpr route kKiloRoutes[] = {
    {shape::kPluginDir, "~/.config/kilo/plugin", {}},
    {shape::kPluginDir, "~/.config/kilo/plugins", {}},
    {shape::kPluginDir, "~/.kilo/plugin", {}},
    {shape::kPluginDir, "~/.kilo/plugins", {}},
    {shape::kPluginDir, "~/.kilocode/plugin", {}},
    {shape::kPluginDir, "~/.kilocode/plugins", {}},
    {shape::kPluginDir, "./.kilo/plugin", {}},
    {shape::kPluginDir, "./.kilo/plugins", {}},
    {shape::kPluginDir, "./.kilocode/plugin", {}},
    {shape::kPluginDir, "./.kilocode/plugins", {}},
    {shape::kPluginList, "~/.config/kilo/kilo.json", {}},
    {shape::kPluginList, "./kilo.json", {}},
};

// PI_CODING_AGENT_DIR names pi's agent folder, ~/.pi/agent.
constexpr route kPiRoutes[] = {
    {shape::kPluginDir, "~/.pi/agent/extensions", "PI_CODING_AGENT_DIR"},
    {shape::kPluginDir, "./.pi/extensions", {}},
};

// Positional rows in struct agent's member order, listed in the order `doctor` reports them. In
// the Claude row, the last two members make servingAgent return the droid row whenever
// DROID_PROJECT_DIR is set and not empty. The Codex row passes empty hostVar and hostCommand only
// to reach trustStep. Rows with empty events and matcher (opencode, kilo, pi) rely on a plugin
// file instead. Kilo shares opencode's translation and shipped file.
constexpr agent kAgents[] = {
    {"claude", "Claude Code", "claude", translateClaude, destination::kStdout, kClaudeEvents, kClaudeToolEvents,
     "Edit|Write|MultiEdit|NotebookEdit|Create", kClaudeRoutes, "plugin/hooks/hooks.json",
     // Droid sets DROID_PROJECT_DIR for every hook it starts, neither for the
     // commands its tools run nor does Claude Code set it.
     "DROID_PROJECT_DIR", "droid"},
    {"gemini", "Gemini CLI", "gemini", translateGemini, destination::kTerminal, kGeminiEvents,
     kGeminiToolEvents, "^(write_file|replace)$", kGeminiRoutes, "extensions/gemini/hooks/hooks.json"},
    {"copilot", "Copilot CLI", "copilot", translateCopilot, destination::kTerminal, kCopilotEvents,
     kCopilotToolEvents, "Edit|Write", kCopilotRoutes, {}},
    {"opencode", "opencode", "opencode", translateOpencode, destination::kTerminal, {}, {}, {},
     kOpencodeRoutes, "extensions/opencode/quarvo.js"},
    {"qwen", "Qwen Code", "qwen", translateQwen, destination::kAncestor, kQwenEvents, kQwenToolEvents,
     "^(write_file|edit)$", kQwenRoutes, {}},
    {"droid", "Factory Droid", "droid", translateDroid, destination::kAncestor, kDroidEvents,
     kDroidToolEvents, "Create|Edit", kDroidRoutes, {}},
    {"codex", "Codex CLI", "codex", translateCodex, destination::kAncestor, kCodexEvents, {}, {},
     kCodexRoutes, {}, {}, {},
     "Codex runs these hooks only once you trust them: open /hooks in Codex and trust each quarvo-hook codex"},
    // opencode's plugin, which starts `quarvo-hook kilo` inside Kilo Code CLI:
    // the same calls, so the same translation.
    {"kilo", "Kilo Code CLI", "kilo", translateOpencode, destination::kTerminal, {}, {}, {}, kKiloRoutes,
     "extensions/opencode/quarvo.js"},
    {"pi", "pi", "pi", translatePi, destination::kTerminal, {}, {}, {}, kPiRoutes, "extensions/pi/quarvo.js"},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const agent> agents() { return kAgents; }

// A linear byte-for-byte scan: no case folding. Each command appears in only one row, so the first
// match is the only match. An unknown or empty command gives nullptr.
const agent* findAgent(std::string_view command) {
  for (const agent& a : kAgents) {
    if (a.command == command) return &a;
  }
  return nullptr;
}

}  // namespace quarvo
