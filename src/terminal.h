// The terminal route, for agents that pass nothing of a hook's output on to
// the terminal: the hook writes its sequences to its controlling terminal
// itself, wrapped for the passthrough of the multiplexer it runs inside.
#ifndef QUARVO_TERMINAL_H_
#define QUARVO_TERMINAL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvo {

enum class multiplexer { kNone, kTmux, kScreen };

// The multiplexer the hook runs inside, from the values of its variables:
// tmux when TMUX is not empty, else GNU screen when STY is not empty.
multiplexer multiplexerOf(std::string_view tmuxVar, std::string_view styVar);

// The longest string GNU screen hands on whole from its passthrough (measured
// with screen 4.9.0: 767 bytes pass, 768 are dropped).
inline constexpr size_t kScreenPiece = 767;

// Appends `sequence` to `out` as written to a terminal inside `m`: as it is
// without a multiplexer; for tmux in one passthrough, ESC P "tmux;" ... ESC \,
// every ESC inside doubled; for screen cut into pieces of at most
// kScreenPiece bytes, each in a passthrough of its own, ESC P ... ESC \.
void appendWrapped(std::string& out, multiplexer m, std::string_view sequence);

// The bytes that close whatever the first `sent` bytes of `wrapped` (made by
// appendWrapped) leave open, so the terminal does not take what follows as
// part of a sequence: a BEL for an unfinished OSC 777 sequence, an ESC \ for
// an unfinished passthrough. Empty when nothing is open.
std::string closingTail(std::string_view wrapped, size_t sent);

// Longest wait for room in the terminal, for the bytes and for their closing.
inline constexpr int kTerminalWaitMs = 100;

// Writes `bytes` to the controlling terminal, /dev/tty, opened so that it can
// neither become the controlling terminal nor block, as writeOpenTerminal
// writes. Nothing happens without a controlling terminal.
void writeTerminal(std::string_view bytes);

// Writes `bytes` to the terminal open on the non-blocking `fd`, with SIGTTOU
// ignored so that a background process is not stopped. Waits at most
// kTerminalWaitMs for room; a write cut short is followed by its closingTail.
// Nothing happens when SIGTTOU cannot be ignored; failures are not reported.
void writeOpenTerminal(int fd, std::string_view bytes);

}  // namespace quarvo

#endif  // QUARVO_TERMINAL_H_
