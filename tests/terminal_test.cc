// The terminal route's wrapping for multiplexers, and the closing of a write
// that was cut short.
#include "terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvo {
namespace {

const std::string kSeq = "\x1b]777;quarvo-link;eyJ2IjoxfQ\x07";

std::string wrapped(multiplexer m, const std::string& seq) {
  std::string out;
  appendWrapped(out, m, seq);
  return out;
}

TEST(Multiplexer, ItsOwnVariablesDecide) {
  EXPECT_EQ(multiplexerOf("", ""), multiplexer::kNone);
  EXPECT_EQ(multiplexerOf("/tmp/tmux-0/default,123,0", ""), multiplexer::kTmux);
  EXPECT_EQ(multiplexerOf("", "1234.pts-0.host"), multiplexer::kScreen);
  // screen inside tmux's pane or tmux inside screen: TMUX names the nearer one.
  EXPECT_EQ(multiplexerOf("/tmp/tmux-0/default,123,0", "1234.pts-0.host"), multiplexer::kTmux);
}

TEST(Wrapping, Table) {
  const std::string esc = "\x1b";
  struct Case {
    multiplexer m;
    std::string seq, want;
  } cases[] = {
      {multiplexer::kNone, kSeq, kSeq},
      {multiplexer::kTmux, kSeq, "\x1bPtmux;\x1b\x1b]777;quarvo-link;eyJ2IjoxfQ\x07\x1b\\"},
      {multiplexer::kScreen, kSeq, "\x1bP" + kSeq + "\x1b\\"},
      // Every ESC doubled for tmux, not only the first.
      {multiplexer::kTmux, esc + "a" + esc + "b", "\x1bPtmux;" + esc + esc + "a" + esc + esc + "b\x1b\\"},
      {multiplexer::kScreen, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapped(c.m, c.seq), c.want) << int(c.m) << " " << c.seq;
}

// A 4096-byte sequence, the largest the program writes.
std::string longSequence() {
  std::string seq = "\x1b]777;quarvo-link;";
  while (seq.size() < 4095) seq += char('A' + seq.size() % 26);
  return seq + "\x07";
}

TEST(Wrapping, ScreenTakesALongSequenceInPiecesThatJoinUp) {
  const std::string seq = longSequence();
  const std::string w = wrapped(multiplexer::kScreen, seq);
  std::string joined;
  size_t pieces = 0;
  for (size_t at = 0; at < w.size();) {
    ASSERT_EQ(w.substr(at, 2), "\x1bP") << at;
    const size_t end = w.find("\x1b\\", at + 2);
    ASSERT_NE(end, std::string::npos);
    const std::string piece = w.substr(at + 2, end - at - 2);
    EXPECT_LE(piece.size(), kScreenPiece);
    joined += piece;
    ++pieces;
    at = end + 2;
  }
  EXPECT_EQ(joined, seq);
  EXPECT_EQ(pieces, (seq.size() + kScreenPiece - 1) / kScreenPiece);
}

// What reaches the terminal outside: passthrough content handed on (tmux's
// doubled ESC as one), everything else as it is. Then whether that terminal is
// left inside an escape or an OSC string at the end.
std::string handedOn(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "\x1bP") != 0) {
      out += s[i++];
      continue;
    }
    size_t j = i + 2;
    const bool tmux = s.compare(j, 5, "tmux;") == 0;
    if (tmux) j += 5;
    for (;;) {
      if (j >= s.size()) return out + "<open passthrough>";
      if (s.compare(j, 2, "\x1b\\") == 0) {
        j += 2;
        break;
      }
      if (tmux && s.compare(j, 2, "\x1b\x1b") == 0) ++j;
      out += s[j++];
    }
    i = j;
  }
  return out;
}

bool terminalAtRest(const std::string& stream) {
  enum { kText, kEsc, kOsc, kOscEsc } at = kText;
  for (char c : stream) {
    switch (at) {
      case kText: at = c == '\x1b' ? kEsc : kText; break;
      case kEsc: at = c == ']' ? kOsc : kText; break;
      case kOsc: at = c == '\x07' ? kText : c == '\x1b' ? kOscEsc : kOsc; break;
      case kOscEsc: at = c == '\\' ? kText : kOsc; break;
    }
  }
  return at == kText;
}

TEST(ClosingTail, EveryCutLeavesTheTerminalAtRest) {
  for (multiplexer m : {multiplexer::kNone, multiplexer::kTmux, multiplexer::kScreen}) {
    for (const std::string& seq : {kSeq, longSequence()}) {
      const std::string w = wrapped(m, seq) + wrapped(m, kSeq);  // two sequences in one write
      for (size_t cut = 0; cut <= w.size(); ++cut) {
        const std::string out = handedOn(w.substr(0, cut) + closingTail(w, cut));
        ASSERT_TRUE(out.find("<open passthrough>") == std::string::npos && terminalAtRest(out))
            << "multiplexer " << int(m) << ", cut at " << cut << " of " << w.size();
      }
    }
  }
}

TEST(ClosingTail, NothingWhenNothingIsOpen) {
  const std::string w = wrapped(multiplexer::kTmux, kSeq);
  EXPECT_EQ(closingTail(w, 0), "");
  EXPECT_EQ(closingTail(w, w.size()), "");
  EXPECT_EQ(closingTail(kSeq, 5), "\x07");
}

}  // namespace
}  // namespace quarvo
