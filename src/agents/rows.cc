#include "agents/rows.h"

#include "agents/claude.h"
#include "agents/cline.h"
#include "agents/commandcode.h"
#include "agents/codex.h"
#include "agents/copilot.h"
#include "agents/droid.h"
#include "agents/gemini.h"
#include "agents/letta.h"
#include "agents/opencode.h"
#include "agents/pi.h"
#include "agents/qwen.h"

namespace quarvo {

namespace {

// Constant, so that no run pays for making them at start-up.

constexpr auto kClaudeEvents = eventNames(eventCodes, claudeToolEvents);
constexpr auto kClaudeToolEvents = eventNames(claudeToolEvents);
constexpr route kClaudeRoutes[] = {
    {.how = shape::kHooks, .path = "~/.claude/settings.json"},
    {.how = shape::kHooks, .path = "./.claude/settings.json"},
    {.how = shape::kHooks, .path = "./.claude/settings.local.json"},
};

constexpr auto kGeminiEvents = eventNames(geminiEventCodes, geminiToolEvents);
constexpr auto kGeminiToolEvents = eventNames(geminiToolEvents);
constexpr extensionLayout kGeminiExtension = {
    .hooksFile = "hooks/hooks.json",
    .installRecord = ".gemini-extension-install.json",
};
constexpr folderTrustFiles kGeminiTrust = {
    .dir = ".gemini",
    .homeVar = "GEMINI_CLI_HOME",
    .rulesFile = "trustedFolders.json",
    .rulesVar = "GEMINI_CLI_TRUSTED_FOLDERS_PATH",
    .trustVar = "GEMINI_CLI_TRUST_WORKSPACE",
    .restrictedVar = "GEMINI_RESTRICTED_MODE",
    .trustCommand = "/permissions",
};
constexpr route kGeminiRoutes[] = {
    {.how = shape::kHooks, .path = "~/.gemini/settings.json"},
    {.how = shape::kHooks, .path = "./.gemini/settings.json"},
    {.how = shape::kExtension, .path = "~/.gemini/extensions/quarvo-hook", .extension = &kGeminiExtension},
};

constexpr auto kCopilotEvents = eventNames(copilotEventCodes, copilotToolEvents);
constexpr auto kCopilotToolEvents = eventNames(copilotToolEvents);
constexpr route kCopilotRoutes[] = {
    {.how = shape::kHooks, .path = "~/.copilot/settings.json", .dirVar = "COPILOT_HOME"},
    {.how = shape::kHooksDir, .path = "./.github/hooks"},
};

constexpr route kOpencodeRoutes[] = {
    {.how = shape::kPluginDir, .path = "~/.config/opencode/plugin"},
    {.how = shape::kPluginDir, .path = "~/.config/opencode/plugins"},
    {.how = shape::kPluginDir, .path = "./.opencode/plugin"},
    {.how = shape::kPluginDir, .path = "./.opencode/plugins"},
    {.how = shape::kPluginList, .path = "~/.config/opencode/opencode.json"},
    {.how = shape::kPluginList, .path = "./opencode.json"},
};

constexpr auto kQwenEvents = eventNames(qwenEventCodes, qwenToolEvents);
constexpr auto kQwenToolEvents = eventNames(qwenToolEvents);
constexpr route kQwenRoutes[] = {
    {.how = shape::kHooks, .path = "~/.qwen/settings.json"},
    {.how = shape::kHooks, .path = "./.qwen/settings.json"},
};

constexpr auto kDroidEvents = eventNames(droidEventCodes, droidToolEvents);
constexpr auto kDroidToolEvents = eventNames(droidToolEvents);
constexpr route kDroidRoutes[] = {
    {.how = shape::kHooks, .path = "~/.factory/settings.json"},
    {.how = shape::kHooks, .path = "./.factory/settings.json"},
};

// Codex's hooks file takes no tool matcher that was seen at work, so its tool
// events are registered for every tool; the translation reads apply_patch's.
constexpr auto kCodexEvents = eventNames(codexEventCodes, codexToolEvents);
constexpr route kCodexRoutes[] = {
    {.how = shape::kHooks, .path = "~/.codex/hooks.json", .dirVar = "CODEX_HOME"},
    {.how = shape::kHooks, .path = "./.codex/hooks.json"},
};

// Kilo Code CLI reads opencode's plugins from folders of its own.
constexpr route kKiloRoutes[] = {
    {.how = shape::kPluginDir, .path = "~/.config/kilo/plugin"},
    {.how = shape::kPluginDir, .path = "~/.config/kilo/plugins"},
    {.how = shape::kPluginDir, .path = "~/.kilo/plugin"},
    {.how = shape::kPluginDir, .path = "~/.kilo/plugins"},
    {.how = shape::kPluginDir, .path = "~/.kilocode/plugin"},
    {.how = shape::kPluginDir, .path = "~/.kilocode/plugins"},
    {.how = shape::kPluginDir, .path = "./.kilo/plugin"},
    {.how = shape::kPluginDir, .path = "./.kilo/plugins"},
    {.how = shape::kPluginDir, .path = "./.kilocode/plugin"},
    {.how = shape::kPluginDir, .path = "./.kilocode/plugins"},
    {.how = shape::kPluginList, .path = "~/.config/kilo/kilo.json"},
    {.how = shape::kPluginList, .path = "./kilo.json"},
};

// PI_CODING_AGENT_DIR names pi's agent folder, ~/.pi/agent.
constexpr route kPiRoutes[] = {
    {.how = shape::kPluginDir, .path = "~/.pi/agent/extensions", .dirVar = "PI_CODING_AGENT_DIR"},
    {.how = shape::kPluginDir, .path = "./.pi/extensions"},
};

// oh-my-pi's agent folder, ~/.omp/agent, is moved by the same variable as
// pi's; its project folder is .omp.
constexpr route kOmpRoutes[] = {
    {.how = shape::kPluginDir, .path = "~/.omp/agent/extensions", .dirVar = "PI_CODING_AGENT_DIR"},
    {.how = shape::kPluginDir, .path = "./.omp/extensions"},
};

// Cline CLI reads hook files from each of these folders (CLINE_DIR names its
// ~/.cline; CLINE_HOOKS_DIR, which --hooks-dir sets, is read by nothing in
// 3.0.65); its tool hooks run for every tool, the translation reads editor's.
constexpr route kClineRoutes[] = {
    {.how = shape::kHookFiles, .path = "~/.cline/hooks", .dirVar = "CLINE_DIR"},
    {.how = shape::kHookFiles, .path = "~/Documents/Cline/Hooks"},
    {.how = shape::kHookFiles, .path = "./.clinerules/hooks"},
    {.how = shape::kHookFiles, .path = "./.cline/hooks"},
};

// The first Cline CLI started leaves its hub daemon running after it quits;
// every cline started while it runs hands its session to it.
constexpr sessionTakeover kClineHub = {
    .argument = "--cline-hub-daemon",
    .what = "Cline CLI's hub daemon",
    .remedy = "then start cline again: the first cline started while none runs shows its events",
};

constexpr auto kLettaEvents = eventNames(lettaEventCodes, lettaToolEvents);
constexpr auto kLettaToolEvents = eventNames(lettaToolEvents);
constexpr route kLettaRoutes[] = {
    {.how = shape::kHooks, .path = "~/.letta/settings.json"},
    {.how = shape::kHooks, .path = "./.letta/settings.json"},
    {.how = shape::kHooks, .path = "./.letta/settings.local.json"},
};

// Command Code's tool events are registered for every tool: the first of a
// turn begins it (it has no prompt event), and the translation reads its file
// tools'. Its matcher is tested against a tool's display name.
constexpr auto kCommandcodeEvents = eventNames(commandcodeEventCodes, commandcodeToolEvents);
constexpr route kCommandcodeRoutes[] = {
    {.how = shape::kHooks, .path = "~/.commandcode/settings.json"},
    {.how = shape::kHooks, .path = "./.commandcode/settings.json"},
};

constexpr agent kAgents[] = {
    {.command = "claude",
     .name = "Claude Code",
     .program = "claude",
     .translate = translateClaude,
     .to = destination::kStdout,
     .events = kClaudeEvents,
     .toolEvents = kClaudeToolEvents,
     .matcher = "Edit|Write|MultiEdit|NotebookEdit|Create",
     .routes = kClaudeRoutes,
     .shipped = "plugin/hooks/hooks.json",
     .pluginId = "quarvo-hook@quarvo"},
    {.command = "gemini",
     .name = "Gemini CLI",
     .program = "gemini",
     .translate = translateGemini,
     .to = destination::kTerminal,
     .events = kGeminiEvents,
     .toolEvents = kGeminiToolEvents,
     .matcher = "^(write_file|replace)$",
     .routes = kGeminiRoutes,
     .shipped = "extensions/gemini/hooks/hooks.json",
     .folderTrust = &kGeminiTrust},
    {.command = "copilot",
     .name = "Copilot CLI",
     .program = "copilot",
     .translate = translateCopilot,
     .to = destination::kTerminal,
     .events = kCopilotEvents,
     .toolEvents = kCopilotToolEvents,
     .matcher = "Edit|Write",
     .routes = kCopilotRoutes},
    {.command = "opencode",
     .name = "opencode",
     .program = "opencode",
     .translate = translateOpencode,
     .to = destination::kTerminal,
     .routes = kOpencodeRoutes,
     .shipped = "extensions/opencode/quarvo.js"},
    {.command = "qwen",
     .name = "Qwen Code",
     .program = "qwen",
     .translate = translateQwen,
     .to = destination::kAncestor,
     .events = kQwenEvents,
     .toolEvents = kQwenToolEvents,
     .matcher = "^(write_file|edit)$",
     .routes = kQwenRoutes},
    {.command = "droid",
     .name = "Factory Droid",
     .program = "droid",
     .translate = translateDroid,
     .to = destination::kAncestor,
     .events = kDroidEvents,
     .toolEvents = kDroidToolEvents,
     .matcher = "Create|Edit",
     .routes = kDroidRoutes,
     // Droid sets DROID_PROJECT_DIR for every hook it starts, neither for the
     // commands its tools run nor does Claude Code set it.
     .runsRegistrationOf = "claude",
     .hostVar = "DROID_PROJECT_DIR"},
    {.command = "codex",
     .name = "Codex CLI",
     .program = "codex",
     .translate = translateCodex,
     .to = destination::kAncestor,
     .events = kCodexEvents,
     .routes = kCodexRoutes,
     .trustStep = "Codex runs these hooks only once you trust them: open /hooks in Codex and trust each "
                  "quarvo-hook codex"},
    // opencode's plugin, which starts `quarvo-hook kilo` inside Kilo Code CLI:
    // the same calls, so the same translation.
    {.command = "kilo",
     .name = "Kilo Code CLI",
     .program = "kilo",
     .translate = translateOpencode,
     .to = destination::kTerminal,
     .routes = kKiloRoutes,
     .shipped = "extensions/opencode/quarvo.js"},
    {.command = "pi",
     .name = "pi",
     .program = "pi",
     .translate = translatePi,
     .to = destination::kTerminal,
     .routes = kPiRoutes,
     .shipped = "extensions/pi/quarvo.js"},
    // pi's extension, which starts `quarvo-hook omp` inside oh-my-pi: the same
    // calls, so the same translation.
    {.command = "omp",
     .name = "oh-my-pi",
     .program = "omp",
     .translate = translatePi,
     .to = destination::kTerminal,
     .routes = kOmpRoutes,
     .shipped = "extensions/pi/quarvo.js"},
    // Tool hooks run attached to the UI's terminal, the others detached below
    // it: the ancestor route starts at the hook itself, so it serves both.
    {.command = "cline",
     .name = "Cline CLI",
     .program = "cline",
     .translate = translateCline,
     .to = destination::kAncestor,
     .events = clineHookFiles,
     .routes = kClineRoutes,
     .takeover = &kClineHub},
    // Letta prints every hook run and its output in its UI unless the entry
    // is quiet.
    {.command = "letta",
     .name = "Letta Code",
     .program = "letta",
     .translate = translateLetta,
     .to = destination::kTerminal,
     .events = kLettaEvents,
     .toolEvents = kLettaToolEvents,
     .matcher = "Write|Edit|MultiEdit|ApplyPatch",
     .entryMembers = R"({"quiet": true})",
     .routes = kLettaRoutes},
    // Command Code's hooks run detached, in a session of their own under the
    // TUI. Its commands are cmd, cmdc and command-code; the last is its own.
    {.command = "commandcode",
     .name = "Command Code",
     .program = "command-code",
     .translate = translateCommandcode,
     .to = destination::kAncestor,
     .events = kCommandcodeEvents,
     .routes = kCommandcodeRoutes,
     // It writes the event after starting the hook, and a write that meets
     // a hook already gone ends it (EPIPE, an uncaught exception).
     .drainInput = true},
};

}  // namespace

std::span<const agent> agents() { return kAgents; }

const extensionLayout* extensionOf(const agent& a) {
  for (const route& r : a.routes) {
    if (r.how == shape::kExtension && r.extension != nullptr) return r.extension;
  }
  return nullptr;
}

const agent* findAgent(std::string_view command) {
  for (const agent& a : kAgents) {
    if (a.command == command) return &a;
  }
  return nullptr;
}

}  // namespace quarvo
