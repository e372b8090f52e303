/*
 * Builds the help texts from fixed usage strings that hold the placeholders AGENTS and EXTENDED.
 * withList fills each placeholder with the agents' commands or names, taken from agents() in the
 * rows' order, wrapping the lines before 80 columns. commandUsage picks the text by command; any
 * unknown command gets the program's usage.
 */
#include "usage.h"

#include <vector>

#include "agents/rows.h"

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
    "  AGENTS\n"
    "\n"
    "The README (/usr/share/doc/quarvo-hook/README.md when installed from the .deb)\n"
    "describes each agent's registration.\n";

constexpr std::string_view kInstall =
    "usage: quarvo-hook install [--dry-run] [--project DIR] [--extension] [AGENT...]\n"
    "\n"
    "Registers the hook with every agent whose program is on PATH, or with the agents\n"
    "named (AGENTS).\n"
    "  -n, --dry-run    write nothing; show what would change, as a diff\n"
    "  --project DIR    into the project's settings, for the agents that have them\n"
    "  --extension      EXTENDED: install its extension instead of editing settings.json\n"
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

constexpr size_t kWidth = 80;

// `text` with `mark` replaced by `items` joined with ", ", the lines that
// makes wrapped before `kWidth` columns, each after the first starting as the
// line `mark` was on does (its leading spaces).
std::string withList(std::string_view text, std::string_view mark, const std::vector<std::string_view>& items) {
  const size_t at = text.find(mark);
  // The line holding `mark` starts after the last newline before it, or at 0 when there is none.
  const size_t lineStart = text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
  // The leading spaces of that line: two for kProgram's "  AGENTS" line, so every wrapped line of
  // the list also starts two columns in.
  const std::string indent(text.substr(lineStart, text.find_first_not_of(' ', lineStart) - lineStart));
  std::string out(text.substr(0, at));
  // Characters already on the current line before the first item.
  size_t column = at - lineStart;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string word(items[i]);
    // Each item but the last carries its comma, so the comma counts toward the width.
    if (i + 1 < items.size()) word += ',';
    if (i > 0) {
      // A break comes when the space and the word would reach column 80. Example: at column 70, a
      // six-byte word needs 70 + 1 + 6 = 77 and goes on the line; at column 75, a five-byte word
      // needs 81 and starts a new line. The first item never breaks.
      if (column + 1 + word.size() >= kWidth) {
        out += '\n' + indent;
        column = indent.size();
      } else {
        out += ' ';
        ++column;
      }
    }
    out += word;
    column += word.size();
  }
  // Whatever followed the mark is kept as it is, newlines included.
  out += text.substr(at + mark.size());
  return out;
}

std::vector<std::string_view> agentCommands() {
  std::vector<std::string_view> commands;
  for (const agent& a : agents()) commands.push_back(a.command);
  return commands;
}

std::vector<std::string_view> extensionNames() {
  std::vector<std::string_view> names;
  for (const agent& a : agents()) {
    // Only agents whose extensionOf is non-null are named.
    if (extensionOf(a) != nullptr) names.push_back(a.name);
  }
  return names;
}

}  // namespace

std::string programUsage() { return withList(kProgram, "AGENTS", agentCommands()); }

std::string commandUsage(std::string_view command) {
  if (command == "install") {
    // AGENTS is filled first and EXTENDED is then found in that result; each mark's own line sets
    // its indent.
    return withList(withList(kInstall, "AGENTS", agentCommands()), "EXTENDED", extensionNames());
  }
  if (command == "uninstall") return std::string(kUninstall);
  if (command == "doctor") return std::string(kDoctor);
  // Any other word, misspelled commands included, gets the whole program's usage rather than an
  // error.
  return programUsage();
}

}  // namespace quarvo
