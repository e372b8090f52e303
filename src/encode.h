// The notification payload and the output line that carries it.
//
// A payload is written as compact JSON in a fixed member order, signed with the
// terminal's link key (HMAC-SHA-256 cut to 16 bytes, appended as member "h"),
// encoded as unpadded base64url and framed as an OSC 777 "quarvo-link"
// sequence. Line ranges, then the snapshot name, are shed until the sequence
// fits in 4096 bytes.
#ifndef QUARVO_ENCODE_H_
#define QUARVO_ENCODE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvo {

// [start, count]: a run of changed lines in the file after an edit.
using rangePair = std::array<int64_t, 2>;

// The 32 raw bytes of link.key.
using linkKey = std::array<unsigned char, 32>;

// The notification record; members in the order they are serialised.
struct payload {
  int64_t V = 0;           // "v": format version, 1
  std::string E;           // "e": event code
  std::string S;           // "s": session id
  std::string A;           // "a": agent id, left out when empty
  std::string C;           // "c": working directory, always written
  std::string F;           // "f": absolute path of the edited file, left out when empty
  std::string K;           // "k": change kind, left out when empty
  std::string N;           // "n": snapshot name, left out when empty
  std::vector<rangePair> R;  // "r": changed line ranges, left out when empty
  std::optional<int64_t> B;  // "b": running background tasks, left out when unset
  int64_t X = 0;           // "x": 1 when detail was shed, left out when 0
};

inline constexpr size_t kMaxRanges = 64;
inline constexpr size_t kSequenceBudget = 4096;

// Appends `s` as a JSON string (quotes included) with the payload's escapes;
// bytes outside well-formed UTF-8 become U+FFFD.
void appendQuoted(std::string& out, std::string_view s);

// The payload's compact JSON text.
std::string marshal(const payload& p);

// HMAC-SHA-256 of `message` under `key`, first 16 bytes as 32 lowercase hex digits.
std::string macHex(const linkKey& key, std::string_view message);

// `text` with `,"h":"<macHex>"` inserted before its final "}"; `text` itself when
// there is no key, or it is shorter than 2 bytes or does not end in "}".
std::string sign(std::string_view text, const linkKey* key);

// Brings `p` within the sequence budget: keeps the first 64 ranges, then drops
// ranges from the end and then the snapshot name until the sequence (signed
// when `key` is given) fits, setting p.X whenever detail goes. False when it
// cannot fit even so.
bool shedToFit(payload& p, const linkKey* key);

// The output line ({"terminalSequence":"..."} and a line feed) for `p` as it
// stands, signed when `key` is given; nothing when its sequence is over budget.
std::optional<std::string> encodeLine(const payload& p, const linkKey* key);

// The bare sequence ESC "]777;quarvo-link;" base64url BEL for `p` as it
// stands, signed when `key` is given; nothing when it is over budget.
std::optional<std::string> encodeSequence(const payload& p, const linkKey* key);

}  // namespace quarvo

#endif  // QUARVO_ENCODE_H_
