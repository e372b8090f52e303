#include "usage.h"

namespace quarvo {

namespace {

constexpr std::string_view kProgram =
    "usage: quarvo-hook COMMAND [ARGS]\n"
    "\n"
    "Shows what a coding agent does in the Quarvo terminal: the agent runs it once\n"
    "per hook event. Commands for you:\n"
    "  install [AGENT...]     register the hook with the agents on PATH (or those named)\n"
    "  uninstall [AGENT...]   take that registration out again\n"
    "  doctor [--probe]       say whether a hook run here would reach the terminal, and why not\n"
    "  help, --help, -h       this text (`quarvo-hook COMMAND --help` for one command)\n"
    "  version, --version     the version\n"
    "\n"
    "The agents run it as `quarvo-hook AGENT` with the event on standard input:\n"
    "  claude, gemini, copilot, opencode, kilo, pi, qwen, droid, codex\n"
    "\n"
    "The README (/usr/share/doc/quarvo-hook/README.md when installed from the .deb)\n"
    "describes each agent's registration.\n";

constexpr std::string_view kInstall =
    "usage: quarvo-hook install [--dry-run] [--project DIR] [--extension] [AGENT...]\n"
    "\n"
    "Registers the hook with every agent whose program is on PATH, or with the agents\n"
    "named (claude, gemini, copilot, opencode, kilo, pi, qwen, droid, codex).\n"
    "  -n, --dry-run    write nothing; show what would change, as a diff\n"
    "  --project DIR    into the project's settings, for the agents that have them\n"
    "  --extension      Gemini CLI: install its extension instead of editing settings.json\n"
    "A file changed the first time is kept beside it as FILE.quarvo-backup.\n";

constexpr std::string_view kUninstall =
    "usage: quarvo-hook uninstall [--dry-run] [--project DIR] [AGENT...]\n"
    "\n"
    "Takes out what install added (for every agent, with none named): our hooks,\n"
    "our plugin and extension files, and the folders install made when they are left\n"
    "empty. Backups (FILE.quarvo-backup) are left where they are, and named.\n"
    "  -n, --dry-run    write nothing; show what would change, as a diff\n"
    "  --project DIR    from the project's settings\n";

constexpr std::string_view kDoctor =
    "usage: quarvo-hook doctor [--probe]\n"
    "\n"
    "Walks the chain from the agents to the terminal, one line per check (ok, warning,\n"
    "problem and what to do), then the verdict. Exit status 0 when a hook run here\n"
    "would reach the terminal and nothing is to be fixed, else 1.\n"
    "  --probe    also send a test session (opened, closed) to this terminal\n";

}  // namespace

std::string_view programUsage() { return kProgram; }

std::string_view commandUsage(std::string_view command) {
  if (command == "install") return kInstall;
  if (command == "uninstall") return kUninstall;
  if (command == "doctor") return kDoctor;
  return kProgram;
}

}  // namespace quarvo
