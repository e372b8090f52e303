// Tests of the notification encoder: payload JSON bytes, escapes, the HMAC
// member, the output line's frame, the range cap and the shedding order that
// keeps the sequence within its budget.
#include "encode.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <climits>
#include <string>
#include <vector>

#include "util/wire.h"

namespace quarvo {
namespace {

// {"terminalSequence":"\u001b]777;quarvo-link;  and  \u0007"}\n
constexpr size_t kLineHead = 44;
// 44 is the 21 bytes of {"terminalSequence":" plus 6 for the escaped ESC plus 17 for the
// ]777;quarvo-link; prefix; 9 is 6 for the escaped BEL plus the quote, the brace and the newline.
constexpr size_t kLineTail = 9;

// Byte i of the key is i, giving the key 00 01 .. 1f that the MacHex vector uses.
linkKey testKey() {
  linkKey k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i);
  return k;
}

// First 16 bytes of HMAC-SHA-256 through the streaming API, hex by hand.
std::string referenceMac(const linkKey& key, std::string_view msg) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  unsigned char tag[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&st, tag);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += hex[tag[i] >> 4];
    out += hex[tag[i] & 0xF];
  }
  return out;
}

// Checks that `signedText` ends in a valid "h" member over the rest and
// returns the payload text it authenticates.
std::string checkSigned(const std::string& signedText, const linkKey& key) {
  // The "h" member is 40 bytes (6 for the opening, 32 hex digits, 2 for the closing quote and
  // brace), and at least one byte of the original text precedes it, so 41 is the smallest signed
  // text.
  EXPECT_GE(signedText.size(), 41u);
  if (signedText.size() < 41) return "";
  const std::string hMember = signedText.substr(signedText.size() - 40);
  EXPECT_EQ(hMember.substr(0, 6), ",\"h\":\"");
  EXPECT_EQ(hMember.substr(38), "\"}");
  const std::string digits = hMember.substr(6, 32);
  for (char c : digits) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << digits;
  // The MAC covers the unsigned text, which is everything before the member with its closing brace
  // put back.
  const std::string text = signedText.substr(0, signedText.size() - 40) + "}";
  EXPECT_EQ(digits, referenceMac(key, text));
  return text;
}

// What the hook run does: shed to the budget, then encode the payload as it stands.
std::optional<std::string> fitAndEncode(payload& p, const linkKey* key) {
  // shedToFit may trim the payload in place; false means that no line is written.
  if (!shedToFit(p, key)) return std::nullopt;
  return encodeLine(p, key);
}

// What lies between the frame's head and tail is the base64 body.
std::string bodyOfLine(const std::string& line) {
  return line.substr(kLineHead, line.size() - kLineHead - kLineTail);
}

payload promptPayload() {
  payload p;
  p.V = 1;
  p.E = "start";
  p.S = "s1";
  p.C = "/work/app";
  return p;
}

TEST(EncodeTest, MarshalExamples) {
  payload stop = promptPayload();
  stop.E = "stop";
  stop.B = 0;
  payload sub = promptPayload();
  sub.E = "substop";
  sub.A = "a7";
  payload edit = promptPayload();
  edit.E = "edit";
  edit.F = "/work/app/a.txt";
  edit.R = {{3, 2}, {10, 1}};

  // Members come out in the fixed order v, e, s, a, c, f, k, n, r, b, x; empty optional texts and
  // empty ranges are left out, while "c" is always written.
  EXPECT_EQ(marshal(promptPayload()), R"({"v":1,"e":"start","s":"s1","c":"/work/app"})");
  // "b" appears once it is set, even to zero, and is absent from a payload that never set it.
  EXPECT_EQ(marshal(stop), R"({"v":1,"e":"stop","s":"s1","c":"/work/app","b":0})");
  EXPECT_EQ(marshal(sub), R"({"v":1,"e":"substop","s":"s1","a":"a7","c":"/work/app"})");
  EXPECT_EQ(marshal(edit),
            R"({"v":1,"e":"edit","s":"s1","c":"/work/app","f":"/work/app/a.txt","r":[[3,2],[10,1]]})");
}

TEST(EncodeTest, MarshalMembersAndNumbers) {
  payload p;
  p.V = 1;
  p.E = "edit";
  p.S = "s";
  EXPECT_EQ(marshal(p), R"({"v":1,"e":"edit","s":"s","c":""})");

  p.A = "a";
  p.F = "/f";
  p.K = "update";
  p.N = "n";
  // The int64 extremes must print exactly, including INT64_MIN, whose magnitude has no positive
  // int64.
  p.R = {{INT64_MIN, INT64_MAX}, {-1, 0}};
  p.B = INT64_MIN;
  p.X = 1;
  EXPECT_EQ(marshal(p),
            R"({"v":1,"e":"edit","s":"s","a":"a","c":"","f":"/f","k":"update","n":"n",)"
            R"("r":[[-9223372036854775808,9223372036854775807],[-1,0]],"b":-9223372036854775808,"x":1})");

  p.V = -42;
  p.B = 7;
  p.R.clear();
  // An X of 0 leaves "x" out, and clearing R drops "r".
  p.X = 0;
  EXPECT_EQ(marshal(p), R"({"v":-42,"e":"edit","s":"s","a":"a","c":"","f":"/f","k":"update","n":"n","b":7})");
}

TEST(EncodeTest, QuotedEscapes) {
  struct Case {
    std::string in;
    std::string want;  // between the quotes
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\x00\x01\x0b\x1b\x1f", 5), "\\u0000\\u0001\\u000b\\u001b\\u001f"},
      {"&<>/\x7f", "&<>/\x7f"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},  // neighbours stay
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\x80", "\xEF\xBF\xBD"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                            // overlong NUL
      {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                            // overlong
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},            // surrogate
      {"\xF0\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // cut short at the end
      {"\xE2\x82" "A", "\xEF\xBF\xBD\xEF\xBF\xBD" "A"},     // cut short by ASCII
      {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3\"", "\xEF\xBF\xBD\\\""},                       // the next byte is still escaped
  };
  for (const Case& c : cases) {
    // Starting from "x" checks that appendQuoted appends, quotes included, without clearing what
    // the string already holds.
    std::string out = "x";
    appendQuoted(out, c.in);
    EXPECT_EQ(out, "x\"" + c.want + "\"") << testing::PrintToString(c.in);
  }
}

// Every text member goes through the same escaping as appendQuoted, including the lone 0xFF byte
// in "a".
TEST(EncodeTest, MarshalEscapesEveryText) {
  payload p;
  p.V = 1;
  p.E = "e\n";
  p.S = "s\x1f";
  p.A = "a\xFF";
  p.C = "c\xE2\x80\xA8";
  p.F = "/a&b<c>d";
  p.K = "k\"";
  p.N = "n\\";
  EXPECT_EQ(marshal(p), "{\"v\":1,\"e\":\"e\\n\",\"s\":\"s\\u001f\",\"a\":\"a\xEF\xBF\xBD\",\"c\":\"c\\u2028\","
                        "\"f\":\"/a&b<c>d\",\"k\":\"k\\\"\",\"n\":\"n\\\\\"}");
}

TEST(EncodeTest, MacHex) {
  const linkKey key = testKey();
  // HMAC-SHA-256 under the key 00 01 .. 1f, from an independent implementation.
  EXPECT_EQ(macHex(key, R"({"v":1,"e":"start","s":"s1","c":"/work/app"})"), "db08036977cab2053cb9a964e82c4ecf");
  // A NUL inside the message must be hashed as data, so the length comes from the view and not
  // from a terminator.
  const std::string withNul("a\0b}", 4);
  EXPECT_EQ(macHex(key, withNul), referenceMac(key, withNul));
  EXPECT_EQ(macHex(key, ""), referenceMac(key, ""));
  linkKey other = key;
  // Flipping the low bit of the last key byte must change the tag.
  other[31] ^= 1;
  EXPECT_NE(macHex(other, "{}"), macHex(key, "{}"));
}

TEST(EncodeTest, SignAppendsMacOnlyToQualifyingText) {
  const linkKey key = testKey();
  // Only text that ends in "}" with at least one byte before it is signed; anything else, and any
  // text under a null key, comes back unchanged.
  for (const std::string text : {"", "}", "{", "{\"a\":1", "{\"a\":1} "}) {
    EXPECT_EQ(sign(text, &key), text) << text;
  }
  EXPECT_EQ(sign("{\"a\":1}", nullptr), "{\"a\":1}");
  for (const std::string text : {"x}", "{\"a\":1}", "{\"v\":1,\"e\":\"start\",\"s\":\"s1\",\"c\":\"\"}"}) {
    const std::string s = sign(text, &key);
    // Signing drops the final "}" and appends the 40-byte member, a net growth of 39 bytes.
    EXPECT_EQ(s.size(), text.size() + 39);
    EXPECT_EQ(s.substr(0, text.size() - 1), text.substr(0, text.size() - 1));
    EXPECT_EQ(checkSigned(s, key), text);
  }
}

TEST(EncodeTest, PromptLineUnsignedAndSigned) {
  const std::string text = R"({"v":1,"e":"start","s":"s1","c":"/work/app"})";
  ASSERT_EQ(text.size(), 44u);

  payload p = promptPayload();
  const auto line = fitAndEncode(p, nullptr);
  ASSERT_TRUE(line);
  // Unsigned: 44 bytes encode to 59 base64 characters, giving a 112-byte line and a 78-byte
  // sequence (ESC, the 17-byte prefix, the body, BEL).
  EXPECT_EQ(line->size(), 112u);
  EXPECT_EQ(bodyOfLine(*line).size(), 59u);
  EXPECT_EQ(1 + 17 + bodyOfLine(*line).size() + 1, 78u);  // the sequence
  EXPECT_EQ(testutil::payloadOfLine(*line), text);
  // A prompt that fits is not marked as shed.
  EXPECT_EQ(p.X, 0);

  const linkKey key = testKey();
  payload q = promptPayload();
  const auto signedLine = fitAndEncode(q, &key);
  ASSERT_TRUE(signedLine);
  // Signed: 83 bytes encode to 111 characters, giving a 164-byte line and a 130-byte sequence.
  EXPECT_EQ(signedLine->size(), 164u);
  EXPECT_EQ(bodyOfLine(*signedLine).size(), 111u);
  EXPECT_EQ(1 + 17 + bodyOfLine(*signedLine).size() + 1, 130u);
  const std::string decoded = testutil::payloadOfLine(*signedLine);
  EXPECT_EQ(decoded, text.substr(0, 43) + ",\"h\":\"db08036977cab2053cb9a964e82c4ecf\"}");
  EXPECT_EQ(decoded.size(), 83u);
  EXPECT_EQ(checkSigned(decoded, key), text);
}

TEST(EncodeTest, LineFrameHoldsOnlyTheTwoEscapes) {
  payload p = promptPayload();
  p.E = "edit";
  p.F = "/w/\xE2\x80\xA8\x1b\"\\<&>\xFF";
  p.R = {{1, 2}};
  const linkKey key = testKey();
  const auto line = fitAndEncode(p, &key);
  ASSERT_TRUE(line);
  ASSERT_EQ(line->substr(0, kLineHead), "{\"terminalSequence\":\"\\u001b]777;quarvo-link;");
  ASSERT_EQ(line->substr(line->size() - kLineTail), "\\u0007\"}\n");
  for (char c : bodyOfLine(*line)) {
    EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }
  EXPECT_EQ(checkSigned(testutil::payloadOfLine(*line), key),
            "{\"v\":1,\"e\":\"edit\",\"s\":\"s1\",\"c\":\"/work/app\","
            "\"f\":\"/w/\\u2028\\u001b\\\"\\\\<&>\xEF\xBF\xBD\",\"r\":[[1,2]]}");
}

// Writes ranges in the [[start,length],...] form that marshal is expected to produce, so that
// texts can be sized by hand.
std::string rangesJson(const std::vector<rangePair>& r) {
  std::string s = "[";
  for (size_t i = 0; i < r.size(); ++i) {
    if (i) s += ",";
    s += "[" + std::to_string(r[i][0]) + "," + std::to_string(r[i][1]) + "]";
  }
  return s + "]";
}

std::vector<rangePair> manyRanges(size_t n, int64_t base) {
  std::vector<rangePair> r;
  // Starts lie 100 apart and lengths run 10, 11, 12 and so on, so each range's text width depends
  // on its position.
  for (size_t i = 0; i < n; ++i) r.push_back({base + int64_t(i) * 100, 10 + int64_t(i)});
  return r;
}

const std::string kSnapshot = "0123456789abcdef0123456789abcdef";

// An edit payload with a working directory of `pad` bytes.
payload editPayload(size_t pad, bool withName, std::vector<rangePair> r) {
  payload p;
  p.V = 1;
  p.E = "edit";
  p.S = "s1";
  // The working directory carries the padding because it comes before every member that shedding
  // can remove.
  p.C = std::string(pad, 'c');
  p.F = "/w/a.txt";
  p.K = "update";
  if (withName) p.N = kSnapshot;
  p.R = std::move(r);
  return p;
}

// The payload text editPayload() should give, written out by hand.
std::string editText(size_t pad, bool withName, const std::vector<rangePair>& r, bool shed) {
  std::string s = "{\"v\":1,\"e\":\"edit\",\"s\":\"s1\",\"c\":\"" + std::string(pad, 'c') +
                  "\",\"f\":\"/w/a.txt\",\"k\":\"update\"";
  if (withName) s += ",\"n\":\"" + kSnapshot + "\"";
  if (!r.empty()) s += ",\"r\":" + rangesJson(r);
  if (shed) s += ",\"x\":1";
  return s + "}";
}

// The padding that makes the signed text of editText(pad, ...) `size` bytes.
size_t padFor(size_t size, bool signedText, bool withName, const std::vector<rangePair>& r, bool shed) {
  // Measures the text at pad 0 and returns the difference as padding; signing adds its 39 bytes.
  const size_t bare = editText(0, withName, r, shed).size() + (signedText ? 39 : 0);
  EXPECT_GE(size, bare);
  return size - bare;
}

// Encodes and returns the payload text carried by the line (checking h), or
// "none" when there is no line.
std::string encodeAndOpen(payload& p, bool withKey) {
  const linkKey key = testKey();
  const auto line = fitAndEncode(p, withKey ? &key : nullptr);
  if (!line) return "none";
  // 4129 is the longest line: a 4095-byte sequence holds a 4076-character body, and 44 + 4076 + 9
  // = 4129.
  EXPECT_LE(line->size(), 4129u);
  const std::string carried = testutil::payloadOfLine(*line);
  return withKey ? checkSigned(carried, key) : carried;
}

TEST(EncodeTest, BudgetEdgeIsInclusive) {
  const auto r = manyRanges(3, 1000);
  for (bool withKey : {false, true}) {
    SCOPED_TRACE(withKey ? "signed" : "unsigned");
    // A 3057-byte text encodes to exactly 4076 base64 characters (3057 × 4 / 3), so the sequence
    // is 1 + 17 + 4076 + 1 = 4095 bytes, the largest that fits.
    const size_t pad = padFor(3057, withKey, true, r, false);
    payload fits = editPayload(pad, true, r);
    const linkKey key = testKey();
    const auto line = fitAndEncode(fits, withKey ? &key : nullptr);
    ASSERT_TRUE(line);
    EXPECT_EQ(1 + 17 + bodyOfLine(*line).size() + 1, 4095u);
    EXPECT_EQ(line->size(), 4129u);
    const std::string carried = testutil::payloadOfLine(*line);
    EXPECT_EQ(carried.size(), 3057u);
    EXPECT_EQ(withKey ? checkSigned(carried, key) : carried, editText(pad, true, r, false));
    EXPECT_EQ(fits.R.size(), 3u);
    EXPECT_EQ(fits.X, 0);

    // One byte more: the last range goes (and x comes) although dropping the
    // name alone would also have been enough.
    payload over = editPayload(pad + 1, true, r);
    // At 3058 bytes the body needs 4078 characters; dropping the third range removes ",[1200,12]"
    // (10 bytes), and adding the x member puts 6 back, leaving 3054 bytes, which fits.
    EXPECT_EQ(encodeAndOpen(over, withKey), editText(pad + 1, true, {r[0], r[1]}, true));
    EXPECT_EQ(over.R.size(), 2u);
    EXPECT_EQ(over.N, kSnapshot);
    EXPECT_EQ(over.X, 1);
  }
}

TEST(EncodeTest, ShedsRangesFromTheEndThenTheName) {
  const auto all = manyRanges(5, 1000);
  const auto first = [&](size_t k) { return std::vector<rangePair>(all.begin(), all.begin() + k); };
  struct Case {
    const char* name;
    size_t keptRanges;  // ranges of the state sized to `size`
    bool sizedWithName;
    bool sizedShed;
    size_t size;        // signed (or unsigned) text size of that state
    int wantRanges;     // -1: no line
    bool wantName;
  };
  const std::vector<Case> cases = {
      {"all fit", 5, true, false, 3057, 5, true},
      {"one range shed", 4, true, true, 3057, 4, true},
      {"three ranges shed", 2, true, true, 3057, 2, true},
      {"last range left", 1, true, true, 3057, 1, true},
      {"all ranges shed, name kept", 0, true, true, 3057, 0, true},
      {"name shed", 0, true, true, 3058, 0, false},
      {"nothing left to shed", 0, false, true, 3058, -1, false},
  };
  for (bool withKey : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withKey ? " signed" : " unsigned"));
      // Each case pads so that the state it names is exactly the given size: at 3057 shedding
      // stops at that state, and at 3058 it has to go one step further.
      const size_t pad = padFor(c.size, withKey, c.sizedWithName, first(c.keptRanges), c.sizedShed);
      payload p = editPayload(pad, true, all);
      const std::string got = encodeAndOpen(p, withKey);
      // When nothing fits, the payload is still left with its ranges and name removed and x set.
      if (c.wantRanges < 0) {
        EXPECT_EQ(got, "none");
        EXPECT_TRUE(p.R.empty());
        EXPECT_TRUE(p.N.empty());
        EXPECT_EQ(p.X, 1);
        continue;
      }
      // x is set whenever any range or the name was removed.
      const bool shed = c.wantRanges < 5 || !c.wantName;
      EXPECT_EQ(got, editText(pad, c.wantName, first(c.wantRanges), shed));
      EXPECT_EQ(p.R, first(c.wantRanges));
      EXPECT_EQ(p.N, c.wantName ? kSnapshot : "");
      EXPECT_EQ(p.X, shed ? 1 : 0);
    }
  }
}

TEST(EncodeTest, RangeCap) {
  const auto r64 = manyRanges(64, 1);
  payload p = editPayload(10, true, r64);
  // 64 ranges pass untouched; a 65th is cut by the cap and sets x even though the text would fit.
  EXPECT_EQ(encodeAndOpen(p, true), editText(10, true, r64, false));
  EXPECT_EQ(p.X, 0);

  auto r65 = r64;
  r65.push_back({99999, 1});
  payload q = editPayload(10, true, r65);
  EXPECT_EQ(encodeAndOpen(q, true), editText(10, true, r64, true));
  EXPECT_EQ(q.R, r64);
  EXPECT_EQ(q.X, 1);

  // Capped and then shed further: the cap keeps the first 64, shedding
  // continues from the end of those.
  const size_t pad = padFor(3057, true, true, manyRanges(60, 1), true);
  payload big = editPayload(pad, true, manyRanges(200, 1));
  EXPECT_EQ(encodeAndOpen(big, true), editText(pad, true, manyRanges(60, 1), true));
}

TEST(EncodeTest, OversizedWithoutDetailGivesNoLine) {
  for (bool withKey : {false, true}) {
    payload p = editPayload(0, false, {});
    // A 5001-byte path alone is over the budget, and with no ranges and no name there is nothing
    // to shed, so X stays 0.
    p.F = "/" + std::string(5000, 'p');
    EXPECT_EQ(encodeAndOpen(p, withKey), "none");
    EXPECT_EQ(p.X, 0);  // nothing was shed

    // A 1 MiB working directory cannot fit even after every range and the name have been shed.
    payload q = editPayload(1 << 20, true, manyRanges(64, 1));
    EXPECT_EQ(encodeAndOpen(q, withKey), "none");
    EXPECT_TRUE(q.R.empty());
    EXPECT_TRUE(q.N.empty());
  }
}

// encodeLine written the plain way: every attempt marshals, signs, encodes and
// frames the whole payload and measures the real sequence.
std::optional<std::string> plainEncodeLine(payload& p, const linkKey* key) {
  // The cap applies before the first measurement, so ranges beyond it are dropped and x is set
  // even when everything would fit.
  if (p.R.size() > kMaxRanges) {
    p.R.resize(kMaxRanges);
    p.X = 1;
  }
  for (;;) {
    const std::string text = sign(marshal(p), key);
    // ENCODED_LEN counts the terminating NUL, so the string built from b64.data() ends where the
    // base64 text ends.
    std::vector<char> b64(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING));
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    const std::string seq = "\x1b]777;quarvo-link;" + std::string(b64.data()) + "\x07";
    if (seq.size() <= kSequenceBudget) {
      // substr drops the raw ESC and BEL, and the line writes them as JSON escapes instead.
      return "{\"terminalSequence\":\"\\u001b" + seq.substr(1, seq.size() - 2) + "\\u0007\"}\n";
    }
    // Each attempt removes one range from the end; only after all ranges are gone does the name
    // go, and then the attempt gives up.
    if (!p.R.empty()) {
      p.R.pop_back();
      p.X = 1;
    } else if (!p.N.empty()) {
      p.N.clear();
      p.X = 1;
    } else {
      return std::nullopt;
    }
  }
}

TEST(EncodeTest, SameLineAsRebuildingEveryAttempt) {
  const linkKey key = testKey();
  for (bool withKey : {false, true}) {
    // Pads from 2000 to 3112 in steps of 8, with 0 to 69 ranges, cross both the budget edge and
    // the 64-range cap; every third payload has no name and every fifth sets b.
    for (size_t i = 0; i < 140; ++i) {
      const size_t pad = 2000 + 8 * i;
      payload p = editPayload(pad, i % 3 != 0, manyRanges(i % 70, 1));
      if (i % 5 == 0) p.B = 2;
      payload q = p;
      const auto got = fitAndEncode(p, withKey ? &key : nullptr);
      const auto want = plainEncodeLine(q, withKey ? &key : nullptr);
      // Besides the line itself, the payload fields that shedding touches must end up the same.
      ASSERT_EQ(got, want) << "pad " << pad << (withKey ? " signed" : "");
      ASSERT_EQ(p.R, q.R);
      ASSERT_EQ(p.N, q.N);
      ASSERT_EQ(p.X, q.X);
    }
  }
}

// Encoding itself takes the payload as it stands: no cap, no shedding; only
// the named shedding step trims it.
TEST(EncodeTest, EncodeLineDoesNotShed) {
  payload p = editPayload(10, true, manyRanges(65, 1));
  const auto whole = encodeLine(p, nullptr);
  ASSERT_TRUE(whole);
  // 65 ranges encode whole, without x, because the cap belongs to shedToFit.
  EXPECT_EQ(testutil::payloadOfLine(*whole), editText(10, true, manyRanges(65, 1), false));

  payload big = editPayload(2960, true, manyRanges(3, 1));
  // An over-budget payload gives no line and keeps its ranges; shedToFit then trims it, here down
  // to no ranges and no name.
  EXPECT_FALSE(encodeLine(big, nullptr));  // over budget as it stands
  EXPECT_EQ(big.R.size(), 3u);
  ASSERT_TRUE(shedToFit(big, nullptr));
  EXPECT_TRUE(big.R.empty());
  EXPECT_TRUE(big.N.empty());
  EXPECT_EQ(big.X, 1);
  EXPECT_TRUE(encodeLine(big, nullptr));
}

}  // namespace
}  // namespace quarvo

namespace quarvo {
namespace {

// The bare sequence carries what the output line carries, with the same caps,
// shedding and signature: ESC, the line's escaped text between its two
// escapes, BEL.
TEST(EncodeTest, SequenceIsTheLinesSequence) {
  const linkKey key = testKey();
  // The 21-byte key prefix plus the 6-byte escaped ESC; the sequence text follows it in the line.
  constexpr size_t kBeforeOpener = 27;  // {"terminalSequence":"\u001b
  for (bool withKey : {false, true}) {
    for (size_t i = 0; i < 140; ++i) {
      const size_t pad = 2000 + 8 * i;
      payload p = editPayload(pad, i % 3 != 0, manyRanges(i % 70, 1));
      if (i % 5 == 0) p.B = 2;
      payload q = p;
      const linkKey* k = withKey ? &key : nullptr;
      const auto got = shedToFit(p, k) ? encodeSequence(p, k) : std::nullopt;
      const auto line = plainEncodeLine(q, withKey ? &key : nullptr);
      ASSERT_EQ(got.has_value(), line.has_value()) << "pad " << pad;
      if (line) {
        // Because the body holds only base64 characters, the line's text between its two escapes
        // equals the sequence between ESC and BEL byte for byte.
        ASSERT_EQ(*got, "\x1b" + line->substr(kBeforeOpener, line->size() - kBeforeOpener - kLineTail) + "\x07")
            << "pad " << pad << (withKey ? " signed" : "");
        ASSERT_LE(got->size(), kSequenceBudget);
      }
      ASSERT_EQ(p.R, q.R);
      ASSERT_EQ(p.N, q.N);
      ASSERT_EQ(p.X, q.X);
    }
  }
  payload prompt = promptPayload();
  const auto seq = encodeSequence(prompt, nullptr);
  ASSERT_TRUE(seq);
  EXPECT_EQ(*seq, "\x1b]777;quarvo-link;" + std::string("eyJ2IjoxLCJlIjoic3RhcnQiLCJzIjoiczEiLCJjIjoiL3dvcmsvYXBwIn0") + "\x07");
  // 78 bytes, the same as the unsigned prompt sequence measured in PromptLineUnsignedAndSigned.
  EXPECT_EQ(seq->size(), 78u);
  payload huge = editPayload(0, false, {});
  huge.F = "/" + std::string(5000, 'p');
  // Oversized and with nothing to trim, the bare sequence is refused as well.
  EXPECT_FALSE(encodeSequence(huge, &key));
}

}  // namespace
}  // namespace quarvo
