/*
 * A fixed table of four agents, each with its command, display name, program, hook events, the
 * subset of those that are tool events, a tool matcher, the routes where its registration may live
 * and a shipped file path. `agents()` hands out the whole table as a span over static storage, so
 * callers may keep it for the life of the program.
 */
#include "install/rows.h"

namespace quarvo::rows {

namespace {

constexpr std::string_view kClaudeEvents[] = {"UserPromptSubmit", "SessionStart", "SessionEnd", "Stop",
                                              "SubagentStop",     "PreToolUse",   "PostToolUse"};
constexpr std::string_view kClaudeTools[] = {"PreToolUse", "PostToolUse"};
// Each route pairs a shape with a path: "~/" paths are read under the user's home, "./" paths
// under a project.
constexpr route kClaudeRoutes[] = {{shape::kHooks, "~/.claude/settings.json"},
                                   {shape::kHooks, "./.claude/settings.json"},
                                   {shape::kHooks, "./.claude/settings.local.json"}};
constexpr std::string_view kGeminiEvents[] = {"SessionStart", "SessionEnd", "BeforeAgent",
                                              "AfterAgent",   "BeforeTool", "AfterTool"};
constexpr std::string_view kGeminiTools[] = {"BeforeTool", "AfterTool"};
constexpr route kGeminiRoutes[] = {{shape::kHooks, "~/.gemini/settings.json"},
                                   {shape::kHooks, "./.gemini/settings.json"},
                                   {shape::kExtension, "~/.gemini/extensions/quarvo-hook"}};
constexpr std::string_view kCopilotEvents[] = {"SessionStart", "UserPromptSubmit", "Stop",        "SubagentStop",
                                               "SessionEnd",   "PreToolUse",       "PostToolUse", "PostToolUseFailure"};
constexpr std::string_view kCopilotTools[] = {"PreToolUse", "PostToolUse", "PostToolUseFailure"};
// The user route names "COPILOT_HOME", whose folder routePath follows when that variable is set
// and not empty.
constexpr route kCopilotRoutes[] = {{shape::kHooks, "~/.copilot/settings.json", "COPILOT_HOME"},
                                    {shape::kHooksDir, "./.github/hooks"}};
// Opencode lists no events or tool events: all its routes are plugin folders or plugin lists.
constexpr route kOpencodeRoutes[] = {{shape::kPluginDir, "~/.config/opencode/plugin"},
                                     {shape::kPluginDir, "~/.config/opencode/plugins"},
                                     {shape::kPluginDir, "./.opencode/plugin"},
                                     {shape::kPluginDir, "./.opencode/plugins"},
                                     {shape::kPluginList, "~/.config/opencode/opencode.json"},
                                     {shape::kPluginList, "./opencode.json"}};

// Fields are positional, in struct order: command, name, program, events, tool events, matcher,
// routes, shipped.
constexpr agent kAgents[] = {
    {"claude", "Claude Code", "claude", kClaudeEvents, kClaudeTools, "Edit|Write|MultiEdit|NotebookEdit",
     kClaudeRoutes, ""},
    {"gemini", "Gemini CLI", "gemini", kGeminiEvents, kGeminiTools, "^(write_file|replace)$", kGeminiRoutes,
     "extensions/gemini"},
    {"copilot", "Copilot CLI", "copilot", kCopilotEvents, kCopilotTools, "Edit|Write", kCopilotRoutes, ""},
    {"opencode", "opencode", "opencode", {}, {}, "", kOpencodeRoutes, "extensions/opencode/quarvo.js"},
};

}  // namespace

// The array converts to a span of all four agents, in declaration order.
std::span<const agent> agents() { return kAgents; }

}  // namespace quarvo::rows
