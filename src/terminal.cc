#include "terminal.h"

#include <fcntl.h>
#include <signal.h>

#include "sys.h"

namespace quarvo {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kTmuxOpen = "\x1bPtmux;";
constexpr std::string_view kScreenOpen = "\x1bP";
constexpr std::string_view kST = "\x1b\\";

}  // namespace

multiplexer multiplexerOf(std::string_view tmuxVar, std::string_view styVar) {
  if (!tmuxVar.empty()) return multiplexer::kTmux;
  if (!styVar.empty()) return multiplexer::kScreen;
  return multiplexer::kNone;
}

void appendWrapped(std::string& out, multiplexer m, std::string_view sequence) {
  switch (m) {
    case multiplexer::kNone:
      out.append(sequence);
      return;
    case multiplexer::kTmux:
      out.append(kTmuxOpen);
      for (char c : sequence) {
        if (c == kEsc) out += kEsc;
        out += c;
      }
      out.append(kST);
      return;
    case multiplexer::kScreen:
      for (size_t at = 0; at < sequence.size(); at += kScreenPiece) {
        out.append(kScreenOpen);
        out.append(sequence.substr(at, kScreenPiece));
        out.append(kST);
      }
      return;
  }
}

std::string closingTail(std::string_view wrapped, size_t sent) {
  // Where the reader of the stream stands after `sent` bytes: outside any
  // string, just after an ESC, inside an OSC string (a sequence written as it
  // is), or inside a passthrough (and after an ESC there). A passthrough's
  // content is followed on its own, for the OSC string it hands on.
  enum { kGround, kEscape, kOsc, kOscEscape, kPass, kPassEscape } at = kGround;
  bool innerEsc = false, innerOsc = false;
  const auto inner = [&](char c) {
    if (innerEsc && c == ']') innerOsc = true;
    if (c == kBel) innerOsc = false;
    innerEsc = c == kEsc;
  };
  for (char c : wrapped.substr(0, sent)) {
    switch (at) {
      case kGround:
        if (c == kEsc) at = kEscape;
        break;
      case kEscape:
        at = c == 'P' ? kPass : c == ']' ? kOsc : kGround;
        break;
      case kOsc:
        if (c == kBel) at = kGround;
        if (c == kEsc) at = kOscEscape;
        break;
      case kOscEscape:
        at = c == '\\' ? kGround : kOsc;
        break;
      case kPass:
        if (c == kEsc) {
          at = kPassEscape;
        } else {
          inner(c);
        }
        break;
      case kPassEscape:
        if (c == '\\') {
          at = kGround;
          break;
        }
        inner(kEsc);  // a doubled ESC stands for one; screen hands ESC and the next byte on
        if (c != kEsc) inner(c);
        at = kPass;
        break;
    }
  }
  std::string tail;
  switch (at) {
    case kGround:
      break;
    case kEscape:
    case kOscEscape:
    case kPassEscape:
      tail = "\\";  // with the ESC before it, a string terminator
      break;
    case kOsc:
      tail = kBel;
      break;
    case kPass:
      // A lone ESC handed on is finished as a string terminator, which also
      // ends an OSC string; an OSC string alone ends with its BEL.
      if (innerEsc) {
        tail = "\\";
      } else if (innerOsc) {
        tail = kBel;
      }
      tail.append(kST);
      return tail;
  }
  if (innerOsc) {
    // The sequence was cut between two passthroughs: its BEL goes through one more.
    tail.append(wrapped.substr(0, kTmuxOpen.size()) == kTmuxOpen ? kTmuxOpen : kScreenOpen);
    tail += kBel;
    tail.append(kST);
  }
  return tail;
}

void writeTerminal(std::string_view bytes) {
  const sys::Fd fd(
      sys::retry([] { return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (fd.ok()) writeOpenTerminal(fd.get(), bytes);
}

void writeOpenTerminal(int fd, std::string_view bytes) {
  // A process outside the terminal's foreground group that writes to it while
  // `tostop` is set is stopped by SIGTTOU, unless it ignores the signal: then
  // the write goes ahead. Without the signal ignored nothing is written.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sys::retry([&] { return ::sigaction(SIGTTOU, &ignore, &previous); }) != 0) return;
  const size_t sent = sys::writeWithin(fd, bytes, kTerminalWaitMs);
  // A sequence cut short would leave the terminal reading everything after it
  // as part of the sequence: it is closed, as far as there is room.
  if (sent > 0 && sent < bytes.size()) {
    sys::writeWithin(fd, closingTail(bytes, sent), kTerminalWaitMs);
  }
  sys::retry([&] { return ::sigaction(SIGTTOU, &previous, nullptr); });
}

}  // namespace quarvo
