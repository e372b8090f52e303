#include "agents.h"

#include "claude.h"
#include "copilot.h"
#include "gemini.h"
#include "opencode.h"
#include "pi.h"

namespace quarvo {

namespace {

constexpr agent kAgents[] = {
    {"claude", buildPayload, encodeLine, destination::kStdout},
    {"gemini", buildGeminiPayload, encodeSequence, destination::kTerminal},
    {"copilot", buildCopilotPayload, encodeSequence, destination::kTerminal},
    {"opencode", buildOpencodePayload, encodeSequence, destination::kTerminal},
    // Kilo Code CLI runs opencode's plugin unchanged, which runs `quarvo-hook opencode`.
    {"kilo", buildOpencodePayload, encodeSequence, destination::kTerminal},
    {"pi", buildPiPayload, encodeSequence, destination::kTerminal},
};

}  // namespace

const agent* findAgent(std::string_view command) {
  for (const agent& a : kAgents) {
    if (a.command == command) return &a;
  }
  return nullptr;
}

}  // namespace quarvo
