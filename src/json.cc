// Lenient JSON decoding: an RFC 8259 scanner that binds values to fields, and
// the lazy decoding of JSON string bodies.
//
// String bodies are scanned a block at a time where the processor has the
// vector operations of scan.h; the scalar loops below are the portable
// fallback and give the same results.
#include "json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scan.h"
#include "utf8.h"

namespace json {

namespace {

using uchar = unsigned char;

constexpr size_t kNone = size_t(-1);

bool isDigit(uchar c) { return unsigned(c - '0') < 10; }

bool isSpace(uchar c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hexValue(uchar c) {
  if (isDigit(c)) return c - '0';
  c |= 0x20;  // lower case
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the four hex digits at `p` (`avail` bytes readable), or -1.
int hex4(const uchar* p, size_t avail) {
  if (avail < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

bool validUtf8(const uchar* p, size_t n) {
  size_t i = 0;
  while (i < n) {
#ifdef QUARVO_SCAN_BLOCKS
    if (i + 16 <= n && scan::ascii16(p + i)) {
      i += 16;
      continue;
    }
#endif
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8::sequence(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Bit i of *special is set when p[i] is '"', '\\' or a control byte, and bit
// i of *high when p[i] >= 0x80, for the `width` (at most 64) bytes at `p`.
inline void blockMasks(const uchar* p, size_t width, uint64_t* special, uint64_t* high) {
#ifdef QUARVO_SCAN_BLOCKS
  if (width == 64) {
    scan::masks64(p, special, high);
    return;
  }
#endif
  uint64_t s = 0, h = 0;
  for (size_t i = 0; i < width; ++i) {
    const uchar c = p[i];
    if (c == '"' || c == '\\' || c < 0x20) s |= uint64_t{1} << i;
    if (c >= 0x80) h |= uint64_t{1} << i;
  }
  *special = s;
  *high = h;
}

// The byte each one-letter escape stands for, indexed by the letter; 0 for
// letters that make no such escape.
constexpr auto kShortEscape = [] {
  std::array<char, 256> t{};
  t['"'] = '"', t['\\'] = '\\', t['/'] = '/', t['b'] = '\b', t['f'] = '\f';
  t['n'] = '\n', t['r'] = '\r', t['t'] = '\t';
  return t;
}();

// Length of the valid escape whose backslash is at d[q] (2, or 6 for \uXXXX),
// or 0 when it is not one.
inline size_t escapeLength(const uchar* d, size_t n, size_t q) {
  if (q + 1 >= n) return 0;
  const uchar e = d[q + 1];
  if (kShortEscape[e] != 0) return 2;
  return e == 'u' && hex4(d + q + 2, n - q - 2) >= 0 ? 6 : 0;
}

// Number of leading bytes of `p[0..n)` that decode to themselves without
// inspection: ASCII other than the backslash.
size_t asciiRun(const uchar* p, size_t n) {
  size_t i = 0;
#ifdef QUARVO_SCAN_BLOCKS
  for (; i + 16 <= n; i += 16) {
    const unsigned m = scan::escapeBits(p + i);
    if (m != 0) return i + unsigned(__builtin_ctz(m));
  }
#endif
  while (i < n && p[i] < 0x80 && p[i] != '\\') ++i;
  return i;
}

// asciiRun that also copies the run to `out`, which has room for `room` bytes:
// returns the run's length, at most `room`. Bytes after the run may be written
// too, within `room`.
size_t copyRun(const uchar* p, size_t n, char* out, size_t room) {
  const size_t limit = std::min(n, room);
  size_t i = 0;
#ifdef QUARVO_SCAN_BLOCKS
  for (; i + 16 <= limit; i += 16) {
    const unsigned m = scan::copyEscapeBits(p + i, out + i);
    if (m != 0) return i + unsigned(__builtin_ctz(m));
  }
#endif
  for (; i < limit && p[i] < 0x80 && p[i] != '\\'; ++i) out[i] = char(p[i]);
  return i;
}

// Decodes the escape at s[*i] (a backslash) into `out` (room for 4 bytes),
// advances *i past it and returns the bytes written. A high surrogate escape
// followed by a low one decodes as their pair; any other surrogate escape gives
// U+FFFD, and a following escape is decoded on its own. A malformed escape
// (which a scanned body never holds) gives U+FFFD for its backslash.
size_t decodeEscape(const uchar* s, size_t n, size_t* i, char* out) {
  const size_t at = *i;
  const uchar e = at + 1 < n ? s[at + 1] : 0;
  if (const char c = kShortEscape[e]; c != 0) {
    *i = at + 2;
    out[0] = c;
    return 1;
  }
  const int cp = e == 'u' ? hex4(s + at + 2, n - at - 2) : -1;
  if (cp < 0) {  // malformed
    *i = at + 1;
    std::memcpy(out, utf8::kReplacement.data(), 3);
    return 3;
  }
  *i = at + 6;
  if (cp >= 0xD800 && cp <= 0xDBFF && *i + 1 < n && s[*i] == '\\' && s[*i + 1] == 'u') {
    const int lo = hex4(s + *i + 2, n - *i - 2);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      *i += 6;
      return utf8::encode(0x10000 + (char32_t(cp - 0xD800) << 10) + char32_t(lo - 0xDC00), out);
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    std::memcpy(out, utf8::kReplacement.data(), 3);
    return 3;
  }
  return utf8::encode(char32_t(cp), out);
}

// Decodes s[*pos..n) until it ends or fewer than 4 bytes of `cap` are left,
// stopping only between whole input units; advances *pos and returns the
// number of output bytes. With kWrite false nothing is written: it counts.
template <bool kWrite>
size_t decodeRun(const uchar* s, size_t n, size_t* pos, char* out, size_t cap) {
  size_t i = *pos;
  size_t o = 0;
  char scratch[4];
#ifdef QUARVO_SCAN_BLOCKS
  // Source text has an escape every few words: copy 16 bytes, then settle the
  // first backslash or non-ASCII byte among them, short escapes inline.
  while (i + 16 <= n && cap - o >= 16) {
    unsigned m;
    if constexpr (kWrite) {
      m = scan::copyEscapeBits(s + i, out + o);
    } else {
      m = scan::escapeBits(s + i);
    }
    if (m == 0) {
      i += 16;
      o += 16;
      continue;
    }
    const unsigned at = unsigned(__builtin_ctz(m));
    i += at;
    o += at;
    if (s[i] != '\\' || i + 1 == n) break;  // UTF-8, or a cut-off escape: the general loop
    const char c = kShortEscape[s[i + 1]];
    if (c == 0) break;  // \u or malformed: the general loop below
    if constexpr (kWrite) out[o] = c;
    ++o;
    i += 2;
  }
#endif
  while (i < n && cap - o >= 4) {
    const size_t run = kWrite ? copyRun(s + i, n - i, out + o, cap - o) : asciiRun(s + i, n - i);
    if (run != 0) {
      o += run;
      i += run;
      continue;
    }
    char* dst = kWrite ? out + o : scratch;
    if (s[i] == '\\') {
      o += decodeEscape(s, n, &i, dst);
    } else if (const size_t len = utf8::sequence(s + i, n - i)) {
      if constexpr (kWrite) std::memcpy(dst, s + i, len);
      o += len;
      i += len;
    } else {
      if constexpr (kWrite) std::memcpy(dst, utf8::kReplacement.data(), 3);
      o += 3;
      i += 1;
    }
  }
  *pos = i;
  return o;
}

const uchar* bytes(std::string_view s) { return reinterpret_cast<const uchar*>(s.data()); }

uchar asciiLower(uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c | 0x20) : c; }

// Whether `name` equals the ASCII `key` under simple case folding. The only
// characters beyond ASCII that fold into ASCII are U+017F LATIN SMALL LETTER
// LONG S ("s") and U+212A KELVIN SIGN ("k").
bool foldEquals(std::string_view name, std::string_view key) {
  if (name.size() < key.size() || name.size() > 3 * key.size()) return false;
  size_t i = 0;
  for (char kc : key) {
    const uchar k = asciiLower(uchar(kc));
    if (i >= name.size()) return false;
    const uchar c = uchar(name[i]);
    if (c < 0x80) {
      if (asciiLower(c) != k) return false;
      ++i;
    } else if (k == 's' && name.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (k == 'k' && name.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == name.size();
}

// The index of the key that the decoded member name selects, or -1.
int selectKey(std::string_view name, const keyList& keys) {
  if (name.empty()) return -1;  // no key is empty
  for (int i = 0; i < keys.count; ++i) {
    const std::string_view key = keys[i];
    if (name.size() == key.size() && name[0] == key[0] && name == key) return i;
  }
  // A first byte that folds to no key's first letter rules a name out at once
  // (keys are ASCII; U+017F and U+212A lead with 0xC5 and 0xE2).
  const uchar first = asciiLower(uchar(name[0]));
  for (int i = 0; i < keys.count; ++i) {
    const uchar k = asciiLower(uchar(keys[i][0]));
    if (first != k && first < 0x80) continue;
    if (foldEquals(name, keys[i])) return i;
  }
  return -1;
}

bool literalAt(std::string_view doc, size_t pos, std::string_view word) {
  return doc.size() - pos >= word.size() && std::memcmp(doc.data() + pos, word.data(), word.size()) == 0;
}

// One bit per open container (1 for an object), 64 levels to a word; only
// nesting deeper than 64 levels allocates.
class BitStack {
 public:
  bool empty() const { return depth_ == 0; }
  bool top() const { return bits_ & 1; }
  void push(bool bit) {
    if (depth_ != 0 && depth_ % 64 == 0) {
      spill_.push_back(bits_);
      bits_ = 0;
    }
    bits_ = bits_ << 1 | uint64_t(bit);
    ++depth_;
  }
  void pop() {
    bits_ >>= 1;
    --depth_;
    if (depth_ != 0 && depth_ % 64 == 0) {
      bits_ = spill_.back();
      spill_.pop_back();
    }
  }

 private:
  uint64_t bits_ = 0;
  size_t depth_ = 0;
  std::vector<uint64_t> spill_;
};

// Parses a scanned JSON number as a signed 64-bit integer; false when it has a
// fraction or exponent or lies outside the range.
bool parseInteger(std::string_view num, int64_t* out) {
  const bool negative = num[0] == '-';
  const std::string_view digits = num.substr(negative ? 1 : 0);
  if (digits.size() > 19) return false;  // 10^19 exceeds the range
  uint64_t v = 0;
  for (char c : digits) {
    if (!isDigit(uchar(c))) return false;  // '.', 'e' or 'E'
    v = v * 10 + uint64_t(c - '0');        // below 10^19: no wrap
  }
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (v > limit) return false;
  *out = negative ? int64_t(0 - v) : int64_t(v);
  return true;
}

}  // namespace

// ---- Str ----

size_t Str::decodeSome(size_t* pos, char* buf, size_t cap) const {
  return decodeRun<true>(bytes(raw_), raw_.size(), pos, buf, cap);
}

std::string Str::str() const {
  std::string out;
  appendTo(out);
  return out;
}

void Str::appendTo(std::string& out) const {
  if (plain_) {
    out.append(raw_);
    return;
  }
  // Decode in place: escapes only shrink the text, so one round usually does;
  // invalid bytes (three output bytes each) may need another.
  size_t used = out.size();
  size_t room = raw_.size() + 64;
  size_t pos = 0;
  while (pos < raw_.size()) {
    out.resize(used + room);
    used += decodeSome(&pos, out.data() + used, room);
    room = 3 * (raw_.size() - pos) + 64;
  }
  out.resize(used);
}

size_t Str::size() const {
  if (plain_) return raw_.size();
  size_t pos = 0;
  return decodeRun<false>(bytes(raw_), raw_.size(), &pos, nullptr, size_t(-1));
}

unsigned char Str::front() const {
  if (raw_.empty()) return 0;
  if (plain_) return uchar(raw_[0]);
  char buf[64];
  size_t pos = 0;
  return decodeSome(&pos, buf, sizeof buf) != 0 ? uchar(buf[0]) : 0;
}

bool Str::operator==(std::string_view s) const {
  if (plain_) return raw_ == s;
  // Each input byte gives at most 3 output bytes, each escape at least one.
  if (s.size() > 3 * raw_.size() || 6 * s.size() < raw_.size()) return false;
  char buf[1024];
  size_t pos = 0;
  size_t matched = 0;
  while (pos < raw_.size()) {
    const size_t cap = std::min(sizeof buf, std::max<size_t>(64, s.size() - matched + 4));
    const size_t n = decodeSome(&pos, buf, cap);
    if (n > s.size() - matched || std::memcmp(buf, s.data() + matched, n) != 0) return false;
    matched += n;
  }
  return matched == s.size();
}

// ---- Reader ----

void Reader::ws() {
  const char* d = doc_.data();
  const size_t n = doc_.size();
  while (pos_ < n && isSpace(uchar(d[pos_]))) ++pos_;
}

bool Reader::expect(char c) {
  ws();
  if (pos_ < doc_.size() && doc_[pos_] == c) {
    ++pos_;
    return true;
  }
  fail();
  return false;
}

bool Reader::begin() {
  ws();
  if (pos_ >= doc_.size()) fail();
  return !syntax_error_;
}

void Reader::finish() {
  if (syntax_error_) return;
  ws();
  if (pos_ != doc_.size()) fail();
}

Kind Reader::peek() {
  ws();
  if (pos_ >= doc_.size()) return Kind::kBad;
  switch (doc_[pos_]) {
    case 'n': return Kind::kNull;
    case 't': case 'f': return Kind::kBool;
    case '"': return Kind::kString;
    case '[': return Kind::kArray;
    case '{': return Kind::kObject;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return Kind::kNumber;
    default: return Kind::kBad;
  }
}

bool Reader::scanString(Str* out) {
  [[maybe_unused]] const uchar* d = bytes(doc_);
  [[maybe_unused]] const size_t n = doc_.size();
  const size_t start = pos_ + 1;  // past the opening quote
  size_t p = start;
#ifdef QUARVO_SCAN_BLOCKS
  // Most strings are plain ASCII without escapes: step 16 bytes at a time
  // until the closing quote settles it, or a backslash, a control byte or a
  // byte >= 0x80 hands over to the full scan below from where this stopped.
  while (p + 16 <= n) {
    unsigned h;
    const unsigned m = scan::specialBits(d + p, &h);
    if (m == 0 && h == 0) {
      p += 16;
      continue;
    }
    if (m != 0) {
      const unsigned at = unsigned(__builtin_ctz(m));
      if (d[p + at] == '"' && (h & ((1u << at) - 1)) == 0) {
        pos_ = p + at + 1;
        if (out != nullptr) *out = Str(doc_.substr(start, p + at - start), true);
        return true;
      }
    }
    break;
  }
#endif
  return scanStringFrom(start, p, out);
}

// The full scan of a string body from `p` on: escapes, control bytes and
// UTF-8, with every special byte of a 64-byte block handled from its mask.
bool Reader::scanStringFrom(size_t start, size_t p, Str* out) {
  const uchar* d = bytes(doc_);
  const size_t n = doc_.size();
  size_t high = kNone;  // at or before the first byte >= 0x80, while no escape is seen
  bool escaped = false;
  for (;;) {
    // Every special byte of a block is handled from its mask, so a text with
    // frequent escapes costs no more loads than one without.
    const size_t width = std::min<size_t>(64, n - p);
    if (width == 0) {  // unterminated
      fail();
      return false;
    }
    uint64_t special, hi;
    blockMasks(d + p, width, &special, &hi);
    size_t next = p + width;
    while (special != 0) {
      const unsigned at = unsigned(__builtin_ctzll(special));
      const uchar c = d[p + at];
      // Non-ASCII bytes matter only while no escape has made the text non-plain.
      if (!escaped && high == kNone && (hi & ((uint64_t{1} << at) - 1)) != 0) high = p;
      if (c != '\\') {
        if (c != '"') {  // a raw control byte
          fail();
          return false;
        }
        pos_ = p + at + 1;
        if (out != nullptr) {
          const size_t end = p + at;
          const bool plain = !escaped && (high == kNone || validUtf8(d + high, end - high));
          *out = Str(doc_.substr(start, end - start), plain);
        }
        return true;
      }
      const size_t len = escapeLength(d, n, p + at);
      if (len == 0) {  // a bad escape
        fail();
        return false;
      }
      escaped = true;
      const size_t after = p + at + len;
      if (after >= next) {  // the escape runs into the next block
        next = after;
        break;
      }
      special &= ~uint64_t{0} << (after - p);
    }
    if (!escaped && high == kNone && hi != 0) high = p;
    p = next;
  }
}

bool Reader::scanNumber() {
  const uchar* d = bytes(doc_);
  const size_t n = doc_.size();
  size_t p = pos_;
  if (p < n && d[p] == '-') ++p;
  if (p < n && d[p] == '0') {
    ++p;
  } else if (p < n && isDigit(d[p])) {
    while (p < n && isDigit(d[p])) ++p;
  } else {
    fail();
    return false;
  }
  if (p < n && d[p] == '.') {
    ++p;
    if (p >= n || !isDigit(d[p])) {
      fail();
      return false;
    }
    while (p < n && isDigit(d[p])) ++p;
  }
  if (p < n && (d[p] == 'e' || d[p] == 'E')) {
    ++p;
    if (p < n && (d[p] == '+' || d[p] == '-')) ++p;
    if (p >= n || !isDigit(d[p])) {
      fail();
      return false;
    }
    while (p < n && isDigit(d[p])) ++p;
  }
  pos_ = p;
  return true;
}

void Reader::skip() {
  if (syntax_error_) return;
  const char* d = doc_.data();
  const size_t n = doc_.size();
  BitStack open;  // the containers around the cursor
  for (;;) {
    // A value is due at the cursor.
    ws();
    if (pos_ >= n) return fail();
    const char c = d[pos_];
    if (c == '[' || c == '{') {
      ++pos_;
      ws();
      if (pos_ < n && d[pos_] == (c == '[' ? ']' : '}')) {
        ++pos_;  // empty: a complete value
      } else {
        open.push(c == '{');
        if (c == '{' && !(peek() == Kind::kString && scanString(nullptr) && expect(':'))) return fail();
        continue;
      }
    } else if (c == '"') {
      if (!scanString(nullptr)) return;
    } else if (c == '-' || isDigit(uchar(c))) {
      if (!scanNumber()) return;
    } else if (c == 't' && literalAt(doc_, pos_, "true")) {
      pos_ += 4;
    } else if (c == 'f' && literalAt(doc_, pos_, "false")) {
      pos_ += 5;
    } else if (c == 'n' && literalAt(doc_, pos_, "null")) {
      pos_ += 4;
    } else {
      return fail();
    }
    // A value is complete: close containers until one goes on with a comma.
    for (;;) {
      if (open.empty()) return;
      ws();
      if (pos_ >= n) return fail();
      const char next = d[pos_++];
      const bool object = open.top();
      if (next == ',') {
        if (object && !(peek() == Kind::kString && scanString(nullptr) && expect(':'))) return fail();
        break;
      }
      if (next != (object ? '}' : ']')) return fail();
      open.pop();
    }
  }
}

void Reader::raw(std::string_view& field) {
  ws();
  const size_t start = pos_;
  skip();
  if (!syntax_error_) field = doc_.substr(start, pos_ - start);
}

void Reader::text(Str& field) {
  switch (peek()) {
    case Kind::kString: {
      Str s;
      if (scanString(&s)) field = s;
      return;
    }
    case Kind::kNull: return skip();
    case Kind::kBad: return fail();
    default: return wrongType();
  }
}

void Reader::optText(std::optional<Str>& field) {
  switch (peek()) {
    case Kind::kString: {
      Str s;
      if (scanString(&s)) field = s;
      return;
    }
    case Kind::kNull:
      skip();
      if (!syntax_error_) field.reset();
      return;
    case Kind::kBad: return fail();
    default:
      field = Str();
      return wrongType();
  }
}

void Reader::integer(int64_t& field) {
  switch (peek()) {
    case Kind::kNumber: {
      const size_t start = pos_;
      if (!scanNumber()) return;
      if (!parseInteger(doc_.substr(start, pos_ - start), &field)) type_error_ = true;
      return;
    }
    case Kind::kNull: return skip();
    case Kind::kBad: return fail();
    default: return wrongType();
  }
}

void Reader::optBoolean(std::optional<bool>& field) {
  switch (peek()) {
    case Kind::kBool: {
      const bool value = doc_[pos_] == 't';
      skip();
      if (!syntax_error_) field = value;
      return;
    }
    case Kind::kNull:
      skip();
      if (!syntax_error_) field.reset();
      return;
    case Kind::kBad: return fail();
    default:
      field = false;
      return wrongType();
  }
}

int Reader::memberKey(const keyList& keys) {
  Str name;
  if (!scanString(&name) || !expect(':')) return -1;
  if (name.plain()) return selectKey(name.raw(), keys);
  // A key of k bytes matches a name of at most 3k bytes; longer names are not decoded.
  size_t longest = 0;
  for (int i = 0; i < keys.count; ++i) longest = std::max(longest, keys[i].size());
  if (name.size() > 3 * longest) return -1;
  return selectKey(name.str(), keys);
}

bool Reader::arrayBegin() { return expect('['); }

bool Reader::arrayNext(bool* first) {
  if (syntax_error_) return false;
  ws();
  if (pos_ < doc_.size() && doc_[pos_] == ']') {
    ++pos_;
    return false;
  }
  // A missing element after a comma fails in the element's own decode.
  if (!*first && !expect(',')) return false;
  *first = false;
  return true;
}

bool Reader::objectBegin() { return expect('{'); }

bool Reader::objectNext(bool* first) {
  if (syntax_error_) return false;
  ws();
  if (pos_ < doc_.size() && doc_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (!*first && !expect(',')) return false;
  *first = false;
  if (peek() != Kind::kString) {
    fail();
    return false;
  }
  return true;
}

bool keyMatches(std::string_view name, std::string_view key) {
  return name == key || foldEquals(name, key);
}

bool valid(std::string_view doc) {
  Reader r(doc);
  if (r.begin()) {
    r.skip();
    r.finish();
  }
  return !r.syntaxError();
}

}  // namespace json
