#include "agents.h"

#include "claude.h"
#include "copilot.h"
#include "gemini.h"
#include "opencode.h"

namespace quarvo {

namespace {

// Constant, so that no run pays for making them at start-up.

constexpr auto kClaudeEvents = eventNames(eventCodes, claudeToolEvents);
constexpr auto kClaudeToolEvents = eventNames(claudeToolEvents);
constexpr route kClaudeRoutes[] = {
    {shape::kHooks, "~/.claude/settings.json", {}},
    {shape::kHooks, "./.claude/settings.json", {}},
    {shape::kHooks, "./.claude/settings.local.json", {}},
};

constexpr auto kGeminiEvents = eventNames(geminiEventCodes, geminiToolEvents);
constexpr auto kGeminiToolEvents = eventNames(geminiToolEvents);
constexpr route kGeminiRoutes[] = {
    {shape::kHooks, "~/.gemini/settings.json", {}},
    {shape::kHooks, "./.gemini/settings.json", {}},
    {shape::kExtension, "~/.gemini/extensions/quarvo-hook", {}},
};

constexpr auto kCopilotEvents = eventNames(copilotEventCodes, copilotToolEvents);
constexpr auto kCopilotToolEvents = eventNames(copilotToolEvents);
constexpr route kCopilotRoutes[] = {
    {shape::kHooks, "~/.copilot/settings.json", "COPILOT_HOME"},
    {shape::kHooksDir, "./.github/hooks", {}},
};

constexpr route kOpencodeRoutes[] = {
    {shape::kPluginDir, "~/.config/opencode/plugin", {}},
    {shape::kPluginDir, "~/.config/opencode/plugins", {}},
    {shape::kPluginDir, "./.opencode/plugin", {}},
    {shape::kPluginDir, "./.opencode/plugins", {}},
    {shape::kPluginList, "~/.config/opencode/opencode.json", {}},
    {shape::kPluginList, "./opencode.json", {}},
};

constexpr agent kAgents[] = {
    {"claude", "Claude Code", "claude", buildPayload, destination::kStdout, kClaudeEvents, kClaudeToolEvents,
     "Edit|Write|MultiEdit|NotebookEdit", kClaudeRoutes, "plugin/hooks/hooks.json"},
    {"gemini", "Gemini CLI", "gemini", buildGeminiPayload, destination::kTerminal, kGeminiEvents,
     kGeminiToolEvents, "^(write_file|replace)$", kGeminiRoutes, "extensions/gemini/hooks/hooks.json"},
    {"copilot", "Copilot CLI", "copilot", buildCopilotPayload, destination::kTerminal, kCopilotEvents,
     kCopilotToolEvents, "Edit|Write", kCopilotRoutes, {}},
    {"opencode", "opencode", "opencode", buildOpencodePayload, destination::kTerminal, {}, {}, {},
     kOpencodeRoutes, "extensions/opencode/quarvo.js"},
};

}  // namespace

std::span<const agent> agents() { return kAgents; }

const agent* findAgent(std::string_view command) {
  for (const agent& a : kAgents) {
    if (a.command == command) return &a;
  }
  return nullptr;
}

}  // namespace quarvo
