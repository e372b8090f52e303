#include "encode.h"

#include <sodium.h>

#include <charconv>

#include "scan.h"
#include "utf8.h"

namespace quarvo {

namespace {

constexpr std::string_view kOpener = "\x1b]777;quarvo-link;";
constexpr size_t kMacBytes = 16;
// `,"h":"` + 32 digits + `"}` replaces the final "}".
constexpr size_t kSignatureGrowth = 6 + 2 * kMacBytes + 2 - 1;

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendKey(std::string& out, std::string_view key) {
  out += ",\"";
  out += key;
  out += "\":";
}

void appendTextMember(std::string& out, std::string_view key, std::string_view value) {
  appendKey(out, key);
  appendQuoted(out, value);
}

void appendControlEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(esc, sizeof esc);
}

// The members up to "k": they never change while encodeLine sheds detail.
void appendHead(std::string& out, const payload& p) {
  out += "{\"v\":";
  appendInt(out, p.V);
  appendTextMember(out, "e", p.E);
  appendTextMember(out, "s", p.S);
  if (!p.A.empty()) appendTextMember(out, "a", p.A);
  appendTextMember(out, "c", p.C);
  if (!p.F.empty()) appendTextMember(out, "f", p.F);
  if (!p.K.empty()) appendTextMember(out, "k", p.K);
}

// The members from "n" on, which shedding changes, and the closing brace.
void appendTail(std::string& out, const payload& p) {
  if (!p.N.empty()) appendTextMember(out, "n", p.N);
  if (!p.R.empty()) {
    appendKey(out, "r");
    out += '[';
    for (size_t i = 0; i < p.R.size(); ++i) {
      if (i > 0) out += ',';
      out += '[';
      appendInt(out, p.R[i][0]);
      out += ',';
      appendInt(out, p.R[i][1]);
      out += ']';
    }
    out += ']';
  }
  if (p.B) {
    appendKey(out, "b");
    appendInt(out, *p.B);
  }
  if (p.X != 0) {
    appendKey(out, "x");
    appendInt(out, p.X);
  }
  out += '}';
}

// Room for a member key and a quoted value with a few escapes.
size_t textRoom(const std::string& s) { return s.size() + 16; }

size_t headRoom(const payload& p) {
  return 32 + textRoom(p.E) + textRoom(p.S) + textRoom(p.A) + textRoom(p.C) + textRoom(p.F) +
         textRoom(p.K);
}

size_t tailRoom(const payload& p) { return 96 + textRoom(p.N) + p.R.size() * 44; }

size_t base64Length(size_t n) {
  return sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING) - 1;
}

// The output line for `signedText`: the output object whose one member holds
// the sequence ESC "]777;quarvo-link;" base64url BEL as a JSON string. Of the
// sequence's bytes only ESC and BEL need escaping (base64url never does), so
// the line is written directly around the encoded body.
std::string outputLine(std::string_view signedText) {
  static constexpr std::string_view kLineHead = "{\"terminalSequence\":\"\\u001b]777;quarvo-link;";
  static constexpr std::string_view kLineTail = "\\u0007\"}\n";
  const size_t encodedWithNul =
      sodium_base64_ENCODED_LEN(signedText.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string line;
  line.resize(kLineHead.size() + encodedWithNul - 1 + kLineTail.size() + 1);
  line.replace(0, kLineHead.size(), kLineHead);
  sodium_bin2base64(line.data() + kLineHead.size(), encodedWithNul,
                    reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  line.replace(kLineHead.size() + encodedWithNul - 1, kLineTail.size() + 1, kLineTail);
  return line;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  size_t run = 0;  // start of the bytes copied unchanged, not yet appended
  size_t i = 0;
  const auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
#ifdef QUARVO_SCAN_BLOCKS
    // Printable ASCII other than '"' and '\\' is copied as it stands: skip it
    // 16 bytes at a time.
    if (i + 16 <= s.size()) {
      const unsigned m = scan::unsafeBits(bytes + i);
      if (m == 0) {
        i += 16;
        continue;
      }
      i += unsigned(__builtin_ctz(m));
    }
#endif
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      flush();
      if (c < 0x20) {
        appendControlEscape(out, c);
      } else {
        out += '\\';
        out += static_cast<char>(c);
      }
      run = ++i;
      continue;
    }
    const size_t len = utf8::sequence(bytes + i, s.size() - i);
    if (len == 0) {
      flush();
      out += utf8::kReplacement;
      run = ++i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8/A9) break JavaScript string literals.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      const unsigned char c2 = static_cast<unsigned char>(s[i + 2]);
      if (c2 == 0xA8 || c2 == 0xA9) {
        flush();
        out += c2 == 0xA8 ? "\\u2028" : "\\u2029";
        run = i += 3;
        continue;
      }
    }
    i += len;
  }
  flush();
  out += '"';
}

std::string marshal(const payload& p) {
  std::string out;
  out.reserve(headRoom(p) + tailRoom(p));
  appendHead(out, p);
  appendTail(out, p);
  return out;
}

// HMAC, hashing and the encoders need no sodium_init(): it only detects CPU
// features and prepares the random source, and the latter can abort the
// process when getrandom(2) fails.
std::string macHex(const linkKey& key, std::string_view message) {
  unsigned char tag[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(tag, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.data());
  char hex[2 * kMacBytes + 1];
  sodium_bin2hex(hex, sizeof hex, tag, kMacBytes);
  return std::string(hex, 2 * kMacBytes);
}

std::string sign(std::string_view text, const linkKey* key) {
  if (key == nullptr || text.size() < 2 || text.back() != '}') return std::string(text);
  std::string out;
  out.reserve(text.size() + kSignatureGrowth);
  out.append(text.data(), text.size() - 1);
  out += ",\"h\":\"";
  out += macHex(*key, text);
  out += "\"}";
  return out;
}

namespace {

// A bound on the length of the payload text: each byte of a text is written
// as at most six, each integer in at most 20 digits and a sign.
size_t textBound(const payload& p) {
  size_t n = 2 + 3 * 26;  // the braces; v, b and x with their keys and commas
  for (const std::string* s : {&p.E, &p.S, &p.A, &p.C, &p.F, &p.K, &p.N}) n += 7 + 6 * s->size();
  return n + 7 + 44 * p.R.size();  // "r" and its pairs
}

// Length of the sequence that carries a payload text of `textSize` bytes.
size_t sequenceLength(size_t textSize, const linkKey* key) {
  const size_t signedSize = key != nullptr ? textSize + kSignatureGrowth : textSize;
  return kOpener.size() + base64Length(signedSize) + 1;
}

}  // namespace

bool shedToFit(payload& p, const linkKey* key) {
  if (p.R.size() > kMaxRanges) {
    p.R.resize(kMaxRanges);
    p.X = 1;
  }
  // Most payloads fit by far: measured against a bound, they need no writing.
  if (sequenceLength(textBound(p), key) <= kSequenceBudget) return true;
  // Only the members from "n" on change while shedding, and the signed text
  // is always 39 bytes longer (a payload text ends in "}" and is longer than
  // 2 bytes) while base64url has a fixed length: each attempt measures the
  // tail alone.
  std::string head;
  head.reserve(headRoom(p));
  appendHead(head, p);
  std::string tail;
  tail.reserve(tailRoom(p));
  for (;;) {
    tail.clear();
    appendTail(tail, p);
    if (sequenceLength(head.size() + tail.size(), key) <= kSequenceBudget) return true;
    if (!p.R.empty()) {
      p.R.pop_back();
      p.X = 1;
    } else if (!p.N.empty()) {
      p.N.clear();
      p.X = 1;
    } else {
      return false;
    }
  }
}

namespace {

// The signed text of `p`, or nothing when its sequence is over budget.
std::optional<std::string> signedWithin(const payload& p, const linkKey* key) {
  const std::string text = marshal(p);
  if (sequenceLength(text.size(), key) > kSequenceBudget) return std::nullopt;
  return sign(text, key);
}

// ESC "]777;quarvo-link;" <base64url of signedText> BEL.
std::string sequenceOf(std::string_view signedText) {
  const size_t encodedWithNul =
      sodium_base64_ENCODED_LEN(signedText.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string sequence;
  sequence.resize(kOpener.size() + encodedWithNul);
  sequence.replace(0, kOpener.size(), kOpener);
  sodium_bin2base64(sequence.data() + kOpener.size(), encodedWithNul,
                    reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sequence.back() = '\x07';  // BEL in place of the encoder's terminating NUL
  return sequence;
}

}  // namespace

std::optional<std::string> encodeLine(const payload& p, const linkKey* key) {
  std::optional<std::string> text = signedWithin(p, key);
  if (!text) return std::nullopt;
  return outputLine(*text);
}

std::optional<std::string> encodeSequence(const payload& p, const linkKey* key) {
  std::optional<std::string> text = signedWithin(p, key);
  if (!text) return std::nullopt;
  return sequenceOf(*text);
}

}  // namespace quarvo
