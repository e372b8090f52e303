// Tests of the lenient JSON decoder: syntax validation, text decoding, member
// name matching and the binding rules for nulls, wrong types and repeats.
#include "json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using json::Str;
using namespace std::string_literals;

// The replacement text that the tests expect the decoder to emit for each invalid byte, each
// unpaired surrogate escape and each cut escape.
const std::string kFFFD = "\xEF\xBF\xBD";

// ---- A small record family exercising every kind of field ----

struct Item {
  Str name;
  int64_t n = 0;
};

// One field for each reader call used below: text, optional text, integer, raw, list of text,
// optional list of records and nested record.
struct Rec {
  Str text;
  std::optional<Str> opt;
  int64_t num = 0;
  // A view of the member's value text exactly as written; describe prints it as is, so a field
  // that was never set adds nothing after "r=".
  std::string_view raw;
  std::vector<Str> list;
  // Keeps "never set" apart from "present but empty": describe prints '-' for the first and '[]'
  // for the second.
  std::optional<std::vector<Item>> items;
  Item item;
};

// Name-to-handler table that record() consults for each member; each handler reads the member's
// value into its own field.
constexpr json::field<Item> kItemFields[] = {
    {"name", [](json::Reader& r, Item& it) { r.text(it.name); }},
    {"n", [](json::Reader& r, Item& it) { r.integer(it.n); }},
};

// Nested records reuse this helper, both for the single item field and for each element of the
// items list.
void readItem(json::Reader& r, Item& it) { r.record(it, kItemFields); }

// The list and items handlers capture the reader by reference, so each element's callback reads
// from the same position in the document.
constexpr json::field<Rec> kRecFields[] = {
    {"text", [](json::Reader& r, Rec& rec) { r.text(rec.text); }},
    {"opt", [](json::Reader& r, Rec& rec) { r.optText(rec.opt); }},
    {"num", [](json::Reader& r, Rec& rec) { r.integer(rec.num); }},
    {"raw", [](json::Reader& r, Rec& rec) { r.raw(rec.raw); }},
    {"list", [](json::Reader& r, Rec& rec) { r.list(rec.list, [&](Str& s) { r.text(s); }); }},
    {"items",
     [](json::Reader& r, Rec& rec) { r.optList(rec.items, [&](Item& it) { readItem(r, it); }); }},
    {"item", [](json::Reader& r, Rec& rec) { readItem(r, rec.item); }},
};

// The record is passed to decode as well; the tests below expect it to be back at its defaults
// after any syntax error, even when members were stored first.
bool decodeRec(std::string_view doc, Rec& rec) {
  return json::decode(doc, rec, [&](json::Reader& r) { r.record(rec, kRecFields); });
}

std::string describe(const Item& it) {
  std::string s = "(";
  it.name.appendTo(s);
  // Renders as "(name,n)": for example a name of x and n of 3 give "(x,3)", and a default item
  // gives "(,0)".
  return s.append(",").append(std::to_string(it.n)).append(")");
}

// A one-line picture of every field, for table comparisons.
std::string describe(const Rec& rec) {
  std::string s = "t=";
  rec.text.appendTo(s);
  s += " o=";
  // An optional that is present but empty prints as '' and an absent one as '-', so the two cases
  // stay apart in the expected strings.
  s += rec.opt ? std::string("'").append(rec.opt->str()).append("'") : "-";
  s.append(" n=").append(std::to_string(rec.num));
  s.append(" r=").append(rec.raw);
  s += " l=[";
  for (size_t i = 0; i < rec.list.size(); ++i) {
    if (i) s += ",";
    rec.list[i].appendTo(s);
  }
  s += "] i=";
  if (rec.items) {
    s += "[";
    for (const Item& it : *rec.items) s += describe(it);
    s += "]";
  } else {
    s += "-";
  }
  return s + " it=" + describe(rec.item);
}

// What describe gives for a default Rec; comparing against it shows that a failed decode reset
// every field.
const std::string kEmptyRec = "t= o=- n=0 r= l=[] i=- it=(,0)";

enum class Outcome { kOk, kTypeError, kSyntaxError };

// Decodes `doc` into a record pre-filled with other values, so that a reset
// shows; `valid` tells a syntax error from a type error.
Outcome decodeFilled(std::string_view doc, Rec& rec, bool prefill) {
  // Non-default values that describe would show, so a test can tell that a syntax error wiped them
  // rather than leaving them alone.
  if (prefill) {
    rec.num = 99;
    rec.list.emplace_back("zz", true);
  }
  bool ok = decodeRec(doc, rec);
  // Validity is checked separately from the decode result. A syntax error must also make the
  // decode fail, while a valid document that fails to decode counts as a type error; for example
  // {"text":1} is valid but gives kTypeError.
  if (!json::valid(doc)) {
    EXPECT_FALSE(ok);
    return Outcome::kSyntaxError;
  }
  return ok ? Outcome::kOk : Outcome::kTypeError;
}

// The body is inserted without escaping, so callers write it exactly as it should appear between
// the quotes.
std::string inQuotes(std::string_view body) { return std::string("\"").append(body).append("\""); }

// Decodes a document that is one JSON string.
Str decodeText(const std::string& doc) {
  Str s;
  EXPECT_TRUE(json::decode(doc, s, [&](json::Reader& r) { r.text(s); })) << doc;
  return s;
}

// Decodes the string with `body` between its quotes and checks its text.
void expectText(const std::string& body, const std::string& text, bool plain) {
  // plain is the expected answer from Str::plain(): the tables below expect false whenever an
  // escape or a replacement was needed, and true when the body can be used as written.
  const std::string doc = inQuotes(body);
  Str s = decodeText(doc);
  EXPECT_EQ(s.plain(), plain);
  EXPECT_EQ(s.str(), text);
}

// ---- Syntax ----

// Values that are valid wherever a value may stand.
const char* const kValidValues[] = {
    "null", "true", "false", "0", "-0", "7", "-12", "1.5", "-0.25", "1e5", "1E+5", "2e-3",
    "0.0e0", "123456789012345678901234567890", "\"\"", "\"abc\"",
    R"("\" \\ \/ \b \f \n \r \t \u0041 \uD83D\uDE00 \uDEAD \ubeeF")",
    "\"\x7F\"",                         // DEL is not a control byte
    "\"\xC3\xA9 \xE2\x82\xAC\"",        // UTF-8
    "\"\xFF\xC0\x80\xED\xA0\x80\"",     // invalid UTF-8 is not a syntax error
    "[]", "{}", "[ ]", "{ }", "[1,\"a\",null,[true,{}]]",
    "{\"a\":1,\"b\":{\"c\":[{},[]]},\"a\":2}", "{\"\":0}",
    "[\t1 ,\r\n 2\n]", "{ \"a\" : [ { \"b\" : null } ] }",
};

// Each entry must be a syntax error on its own and in every position that ValuesInvalidEverywhere
// tries; the last group adds bytes that are not part of the grammar.
const char* const kInvalidValues[] = {
    // numbers
    "01", "-01", "00", "-", "+1", "1.", ".5", "-.5", "1e", "1e+", "1.e3", "0x10", "1_0", "NaN",
    "Infinity", "-Infinity",
    // literals
    "tru", "nul", "nulll", "True", "NULL", "falsey",
    // strings
    "\"abc", "\"", "'a'", "\"a\x01\"", "\"\t\"", "\"\n\"", "\"\x1F\"", "\"\\\"",
    R"("\x")", R"("\a")", R"("\U0041")", R"("\u12")", R"("\u12G4")", R"("\u")", "\"\\\x01\"",
    "\"a\"\"b\"",
    // arrays
    "[", "]", "[1", "[1,]", "[,1]", "[1 2]", "[1,,2]", "[1}", "[[1]", "[1]]",
    // objects
    "{", "}", "{\"a\"}", "{\"a\":}", "{\"a\" 1}", "{\"a\":1,}", "{,\"a\":1}", "{a:1}",
    "{'a':1}", "{1:1}", "{\"a\":1\"b\":2}", "{\"a\":1]", "{\"a\":{\"b\":1}", "{\"a\\x\":1}",
    // stray bytes
    "x", "@", "\xEF\xBB\xBF{}",
};

// Only "not a syntax error" is required in the member and list positions, because many of these
// values have the wrong type there; for example true as a list element of text is a type error.
TEST(JsonSyntax, ValuesValidEverywhere) {
  for (const char* v : kValidValues) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(json::valid(v));
    EXPECT_TRUE(json::valid(" \t\r\n"s + v + "\n "));
    Rec rec;
    // As a skipped member, a raw field and a list element.
    EXPECT_NE(decodeFilled("{\"zz\":"s + v + "}", rec, false), Outcome::kSyntaxError);
    const std::string withRaw = "{\"raw\":"s + v + "}";
    EXPECT_NE(decodeFilled(withRaw, rec, false), Outcome::kSyntaxError);
    // The raw field keeps just the value's text and none of the surrounding structure.
    EXPECT_EQ(rec.raw, v);
    EXPECT_NE(decodeFilled("{\"list\":[\"a\","s + v + "]}", rec, false), Outcome::kSyntaxError);
  }
}

// The last document buries the value three arrays deep in a skipped member, so even text that is
// only scanned and never bound must be fully checked.
TEST(JsonSyntax, ValuesInvalidEverywhere) {
  for (const char* v : kInvalidValues) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(json::valid(v));
    for (std::string doc : {"{\"zz\":"s + v + "}", "{\"raw\":"s + v + "}",
                            "{\"text\":"s + v + "}", "{\"num\":"s + v + "}",
                            "{\"list\":[\"a\","s + v + "]}", "[{\"zz\":[[["s + v + "]]]}]"}) {
      SCOPED_TRACE(doc);
      Rec rec;
      // prefill is true, so the next check can see that fields filled before the decode were
      // reset.
      EXPECT_EQ(decodeFilled(doc, rec, true), Outcome::kSyntaxError);
      EXPECT_EQ(describe(rec), kEmptyRec);  // reset, whatever was stored first
    }
  }
}

// Outside a value only space, tab, CR and LF are accepted; form feed, vertical tab and a NUL byte
// count as stray text, as does a second value.
TEST(JsonSyntax, WholeDocument) {
  struct Case {
    std::string doc;
    bool valid;
  };
  const Case cases[] = {
      {"", false},         {" \n\t\r", false},    {"1 2", false},     {"{} x", false},
      {"{}{}", false},     {"[] ,", false},       {"1\0"s, false},    {"\f1", false},
      {"\v1", false},      {"\xC2\xA0 1", false}, {"null x", false},  {"\"a\" \"b\"", false},
      {" 1 ", true},       {"\r\n{}\r\n", true},  {"\"a\"\t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(json::valid(c.doc), c.valid);
    Rec rec;
    // The decode gives a syntax error exactly when the document is invalid.
    EXPECT_EQ(decodeFilled(c.doc, rec, true) == Outcome::kSyntaxError, !c.valid);
  }
  // Text after a good record fails the decode and resets what it stored.
  Rec rec;
  // The members are bound before the trailing x is reached, yet the decode still fails and clears
  // them.
  EXPECT_FALSE(decodeRec("{\"text\":\"a\",\"num\":3} x", rec));
  EXPECT_EQ(describe(rec), kEmptyRec);
}

// Special bytes at every offset of string bodies around the 16-byte block size.
TEST(JsonSyntax, StringBodiesAtEveryOffset) {
  // Lengths up to 48 cover three 16-byte blocks, and k moves the special byte through every
  // position of each body.
  for (size_t len = 1; len <= 48; ++len) {
    for (size_t k = 0; k < len; ++k) {
      SCOPED_TRACE("len " + std::to_string(len) + " at " + std::to_string(k));
      const std::string a(k, 'a'), b(len - k - 1, 'x');
      // An unescaped quote ends the string early, which leaves the rest of the body as stray text.
      for (char bad : {'\x01', '\x1F', '\n', '\0', '"'}) {
        EXPECT_FALSE(json::valid(inQuotes(a + bad + b)));
      }
      // With b empty the backslash escapes the closing quote and the string never ends; otherwise
      // it meets 'x', which is no escape.
      EXPECT_FALSE(json::valid(inQuotes(a + "\\" + b)));  // not a known escape
      EXPECT_FALSE(json::valid(inQuotes(a + "\\u00" + b.substr(0, 1))));

      // The same body decoded at every offset: an escaped quote makes the text non-plain, a
      // well-formed sequence stays plain, and a cut sequence is replaced.
      expectText(a + "\\\"" + b, a + "\"" + b, false);
      expectText(a + "\xC3\xA9" + b, a + "\xC3\xA9" + b, true);
      expectText(a + "\xC3" + b, a + kFFFD + b, false);
      expectText(a + "\x7F" + b, a + "\x7F" + b, true);
    }
  }
}

// For example, nested(2) gives "[[]]".
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonSyntax, DeepNestingIsIterative) {
  // Three million levels, so the test passes only if validation, raw capture and skipping all cope
  // with millions of levels.
  const size_t kDepth = 3'000'000;
  const std::string deep = nested(kDepth);
  EXPECT_TRUE(json::valid(deep));
  EXPECT_FALSE(json::valid(deep.substr(0, deep.size() - 1)));  // one left open
  EXPECT_FALSE(json::valid("[" + deep));
  EXPECT_FALSE(json::valid(deep + "]"));
  EXPECT_FALSE(json::valid(std::string(kDepth, '[')));
  EXPECT_FALSE(json::valid(std::string(kDepth, '{')));
  std::string mismatched = deep;
  // kDepth + kDepth / 2 is 4,500,000, which falls in the closing half (indices 3,000,000 to
  // 5,999,999), so one ']' becomes '}'.
  mismatched[kDepth + kDepth / 2] = '}';
  EXPECT_FALSE(json::valid(mismatched));

  // As a raw field it is kept whole; as an unknown member it is skipped.
  Rec rec;
  const std::string withRaw = "{\"raw\":" + deep + ",\"num\":4}";
  EXPECT_EQ(decodeFilled(withRaw, rec, false), Outcome::kOk);
  EXPECT_EQ(rec.raw, deep);
  EXPECT_EQ(rec.num, 4);
  Rec other;
  EXPECT_EQ(decodeFilled("{\"zz\":" + deep + ",\"num\":5}", other, false), Outcome::kOk);
  EXPECT_EQ(other.num, 5);
  Rec bad;
  // The opened arrays inside a skipped member are never closed, so skipping must still report a
  // syntax error.
  EXPECT_EQ(decodeFilled("{\"zz\":" + std::string(kDepth, '[') + "}", bad, true),
            Outcome::kSyntaxError);
  // A wrong type holding deep nesting is skipped the same way.
  Rec wrong;
  // After the text field is given an array, decoding goes on past it: num still binds, and the
  // decode ends as a type error rather than a syntax error.
  EXPECT_EQ(decodeFilled("{\"text\":" + deep + ",\"num\":6}", wrong, false), Outcome::kTypeError);
  EXPECT_EQ(wrong.num, 6);
}

// Objects and arrays mixed past the 64 levels that one word of the kind stack
// holds: every closer must match its own opener.
TEST(JsonSyntax, MixedNestingMatchesClosers) {
  const size_t kDepth = 300;
  std::vector<bool> object(kDepth);
  // A fixed mix of kinds; for example i = 0 and i = 3 give objects, while i = 1 gives an array.
  for (size_t i = 0; i < kDepth; ++i) object[i] = (i * 7 + i / 5) % 3 == 0;
  auto build = [&](size_t flip) {
    std::string doc;
    // Objects open with a key and arrays with a first element, so the innermost 1 is always in a
    // valid value position.
    for (size_t i = 0; i < kDepth; ++i) doc += object[i] ? "{\"k\" :" : "[0, ";
    doc += "1";
    for (size_t i = kDepth; i-- > 0;) {
      // Only the closer at depth flip gets the other kind; flip == kDepth matches no index, so
      // build(kDepth) is the fully matching document.
      bool obj = object[i] != (i == flip);
      doc += obj ? "}" : "]";
    }
    return doc;
  };
  EXPECT_TRUE(json::valid(build(kDepth)));
  // Indices 63, 64, 65 and 128 sit on either side of 64-level boundaries; 0 and kDepth - 1 are the
  // outermost and innermost levels.
  for (size_t flip : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(128),
                      size_t(200), kDepth - 1}) {
    SCOPED_TRACE(flip);
    EXPECT_FALSE(json::valid(build(flip)));
  }
}

// ---- Text decoding ----

TEST(JsonText, DecodesEscapesAndInvalidBytes) {
  struct Case {
    std::string body;  // between the quotes, as written in the document
    std::string text;  // decoded
    bool plain;
  };
  const std::string R = kFFFD;
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", true},
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t", false},
      {R"(\u0041\u00e9\u20AC\uFFFF)", "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF", false},
      {R"(\u0000)", "\0"s, false},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80", false},
      {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF", false},
      // unpaired surrogate escapes
      {R"(\uD83D)", R, false},
      {R"(\uDE00)", R, false},
      {R"(\uD83Dx)", R + "x", false},
      {R"(\uD83D\u0041)", R + "A", false},
      {R"(\uD83D\uE000)", R + "\xEE\x80\x80", false},
      {R"(\uD83D\n)", R + "\n", false},
      {R"(\uD83D\uD83D\uDE00)", R + "\xF0\x9F\x98\x80", false},
      {R"(\uDE00\uD83D)", R + R, false},
      {"\\uD83D\xED\xB8\x80", R + R + R + R, false},  // raw low surrogate bytes
      // invalid UTF-8: one U+FFFD per byte that starts no well-formed sequence
      {"\xE2\x82", R + R, false},
      {"\xE2\x82" "A", R + R + "A", false},
      {"\xF0\x9F\x98", R + R + R, false},
      {"\x80", R, false},
      {"a\xBF" "b", "a" + R + "b", false},
      {"\xC0\x80", R + R, false},              // overlong NUL
      {"\xC1\xBF", R + R, false},              // overlong
      {"\xE0\x80\xAF", R + R + R, false},      // overlong '/'
      {"\xF0\x8F\xBF\xBF", R + R + R + R, false},  // overlong U+FFFF
      {"\xED\xA0\x80", R + R + R, false},      // surrogate D800
      {"\xED\xBF\xBF", R + R + R, false},      // surrogate DFFF
      {"\xF4\x90\x80\x80", R + R + R + R, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", R + R + R + R, false},
      {"\xFE\xFF", R + R, false},
      {"\xC3\xA9\xC3", "\xC3\xA9" + R, false},
      {"\xE2\x82\xE2\x82\xAC", R + R + "\xE2\x82\xAC", false},
      {"\xC3\\n", R + "\n", false},
  };
  // For each case, every accessor of Str must agree with the expected text: size, emptiness, first
  // byte, append, pieces and comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string doc = inQuotes(c.body);
    Str s = decodeText(doc);
    // raw() gives the body as written, before any decoding.
    EXPECT_EQ(s.raw(), c.body);
    EXPECT_EQ(s.plain(), c.plain);
    EXPECT_EQ(s.str(), c.text);
    EXPECT_EQ(s.size(), c.text.size());
    EXPECT_EQ(s.empty(), c.text.empty());
    // front() is compared as an unsigned byte, and 0 is expected for empty text.
    EXPECT_EQ(s.front(), c.text.empty() ? 0 : static_cast<unsigned char>(c.text[0]));
    std::string appended = "pre";
    s.appendTo(appended);
    EXPECT_EQ(appended, "pre" + c.text);
    std::string pieces;
    s.forEachPiece([&](std::string_view p) { pieces += p; });
    EXPECT_EQ(pieces, c.text);
    EXPECT_TRUE(s == c.text);
    EXPECT_FALSE(s == c.text + "x");
    if (!c.text.empty()) {
      EXPECT_FALSE(s == c.text.substr(0, c.text.size() - 1));
      std::string changed = c.text;
      // Flipping one bit of the last byte keeps the length the same, so equality must compare
      // every byte and not only the sizes.
      changed.back() ^= 1;
      EXPECT_FALSE(s == changed);
    }
  }
}

TEST(JsonText, BodyCutInsideAnEscapeReadsNoFurther) {
  // A view ending inside "\u00e9": the bytes beyond it must not be decoded.
  const std::string doc = "\\u00e9";
  for (size_t len = 1; len < doc.size(); ++len) {
    SCOPED_TRACE(len);
    // The view stops before the escape is complete; false marks the body as needing decoding,
    // matching what plain() reports for escaped text.
    Str s(std::string_view(doc.data(), len), false);
    EXPECT_EQ(s.str(), kFFFD + doc.substr(1, len - 1));
    EXPECT_EQ(s.size(), s.str().size());
  }
}

// A long text made of units whose decoding does not depend on their
// neighbours, so that the expected text is the concatenation of their texts.
TEST(JsonText, PiecesOfLongTextsConcatenate) {
  struct Unit {
    std::string body, text;
  };
  // Each unit decodes the same wherever it appears, so the expected text can be built unit by
  // unit.
  const std::string R = kFFFD;
  const Unit units[] = {
      {"a", "a"},
      {"hello world ", "hello world "},
      {std::string(700, 'q'), std::string(700, 'q')},
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\u00e9", "\xC3\xA9"},
      {"\\u20ac", "\xE2\x82\xAC"},
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"\\uD800x", R + "x"},
      {"\\uDC00", R},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82!", R + R + "!"},
      {"\xFF", R},
  };
  // A fixed seed makes the random body the same on every run.
  std::mt19937 rng(12345);
  std::string body, text;
  // Grows the body to roughly 200,000 bytes, far larger than one 16384-byte block, so the text is
  // delivered in several pieces.
  while (body.size() < 200'000) {
    const Unit& u = units[rng() % std::size(units)];
    body += u.body;
    text += u.text;
  }
  // Also every alignment of a pair, a sequence and a replacement against the
  // end of the decode buffer.
  std::vector<std::pair<std::string, std::string>> docs = {{body, text}};
  // Runs of 16384 - k bytes for k from 0 to 8 shift the surrogate pair, the escape, the sequence
  // and the cut sequence across the block boundary one byte at a time.
  for (size_t k = 0; k <= 8; ++k) {
    std::string a(16384 - k, 'a');
    docs.push_back({a + "\\uD83D\\uDE00\\u00e9\xE2\x82\xAC\xE2\x82z" + a,
                    a + "\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC" + R + R + "z" + a});
  }
  for (const auto& [b, t] : docs) {
    const std::string doc = inQuotes(b);
    Str s = decodeText(doc);
    // Escapes in every document mean the text can never be plain.
    ASSERT_FALSE(s.plain());
    std::string joined;
    int pieces = 0;
    s.forEachPiece([&](std::string_view p) {
      EXPECT_FALSE(p.empty());
      joined += p;
      ++pieces;
    });
    // More than one piece shows the decoded text really is delivered in parts, and the check
    // before it ensures that no part is empty.
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(joined == t);
    EXPECT_EQ(s.str(), t);
    EXPECT_EQ(s.size(), t.size());
    EXPECT_TRUE(s == t);
    std::string changed = t;
    changed[changed.size() - 1] ^= 1;
    EXPECT_FALSE(s == changed);
    changed = t;
    // Changing a middle byte catches a comparison that only looks at the ends or at single pieces.
    changed[t.size() / 2] ^= 1;
    EXPECT_FALSE(s == changed);
    EXPECT_FALSE(s == t.substr(0, t.size() - 1));
  }
}

// ---- Member names ----

TEST(JsonKeys, KeyMatches) {
  struct Case {
    std::string name;
    std::string key;
    bool match;
  };
  // The table expects ASCII case to be ignored while underscores, dashes, spaces and length still
  // count; the long s and Kelvin sign match s and k, and other look-alikes do not.
  const Case cases[] = {
      {"session_id", "session_id", true},
      {"SESSION_ID", "session_id", true},
      {"Session_Id", "session_id", true},
      {"structuredpatch", "structuredPatch", true},
      {"\xC5\xBF" "ession_id", "session_id", true},   // U+017F LONG S
      {"\xC5\xBF" "ESSION_ID", "session_id", true},
      {"bac\xE2\x84\xAAground_tasks", "background_tasks", true},  // U+212A KELVIN
      {"sessionid", "session_id", false},
      {"session-id", "session_id", false},
      {"session_i", "session_id", false},
      {"session_idd", "session_id", false},
      {"", "session_id", false},
      {"session_id ", "session_id", false},
      {"\xC5\xBF", "k", false},                       // long s is no k
      {"\xE2\x84\xAA", "s", false},
      {"\xC4\xB0", "i", false},                       // dotted capital I: no simple folding
      {"\xC4\xB1", "i", false},                       // dotless i
      {"\xEF\xBD\x8B", "k", false},                   // fullwidth k
      {"\xC5", "s", false},                           // cut sequence
      {"\xBF", "s", false},
      {"@", "`", false},                              // not letters: no case
      {"[", "{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.key);
    EXPECT_EQ(json::keyMatches(c.name, c.key), c.match);
  }
}

// Escapes in a member name are decoded before it is matched, and a name that matches no field is
// skipped without failing the decode.
TEST(JsonKeys, RecordSelectsFieldsByDecodedName) {
  struct Case {
    std::string doc;
    std::string want;
  };
  const Case cases[] = {
      {R"({"TEXT":"a","Num":2})", "t=a o=- n=2 r= l=[] i=- it=(,0)"},
      {R"({"\u0074ext":"a","\u004eUM":2})", "t=a o=- n=2 r= l=[] i=- it=(,0)"},
      {R"({"\u017Fext":"a"})", kEmptyRec},  // long s is not t
      {R"({"li\u017Ft":["a"]})", "t= o=- n=0 r= l=[a] i=- it=(,0)"},
      {"{\"LI\xC5\xBFT\":[\"a\"]}", "t= o=- n=0 r= l=[a] i=- it=(,0)"},
      {"{\"item\":{\"N\":3,\"NAME\":\"x\"}}", "t= o=- n=0 r= l=[] i=- it=(x,3)"},
      {R"({"list":["a"],"LIST":["b"]})", "t= o=- n=0 r= l=[b] i=- it=(,0)"},
      {R"({"te_xt":"a","text ":"b","tex":"c"})", kEmptyRec},
      {"{\"text\xFF\":\"a\"}", kEmptyRec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Rec rec;
    EXPECT_EQ(decodeFilled(c.doc, rec, false), Outcome::kOk);
    EXPECT_EQ(describe(rec), c.want);
  }
}

// Member names chosen at run time: every key of a long list binds to its own
// index (the doctor reads a hooks block for every event any agent uses, more
// than a dozen), case folding applies as for a record, and other names, null
// and a wrong type bind nothing.
TEST(JsonKeys, MembersChosenAtRunTime) {
  std::vector<std::string> names;
  // Twenty names from Event0 to Event19, enough to test indices beyond the first dozen.
  for (int i = 0; i < 20; ++i) names.push_back("Event" + std::to_string(i));
  const std::vector<std::string_view> keys(names.begin(), names.end());
  const struct {
    std::string doc;
    std::string want;
  } cases[] = {
      {R"({"Event0":0,"Event12":12,"Event13":13,"Event19":19})", "0=0 12=12 13=13 19=19 "},
      {R"({"EVENT13":13,"event19":19,"Event20":20,"Event1x":1})", "13=13 19=19 "},
      {R"({"Event7":7,"Event7":8})", "7=7 7=8 "},
      {"null", ""},
      {"[]", ""},
  };
  for (const auto& c : cases) {
    std::string got;
    // The reader is driven directly here: begin, then members, then finish, then syntaxError is
    // read.
    json::Reader r(c.doc);
    ASSERT_TRUE(r.begin());
    // The callback gets the index into keys of the name that matched, and it must read the value
    // itself.
    r.members(keys, [&](size_t i) {
      int64_t v = -1;
      r.integer(v);
      got += std::to_string(i) + "=" + std::to_string(v) + " ";
    });
    r.finish();
    EXPECT_FALSE(r.syntaxError()) << c.doc;
    EXPECT_EQ(got, c.want) << c.doc;
  }
}

TEST(JsonKeys, ExactSpellingWinsOverFolding) {
  struct Chosen {
    int index = -1;  // of the field the member selected, -1 for none
  };
  static constexpr json::field<Chosen> fields[] = {
      {"k", [](json::Reader& r, Chosen& c) { c.index = 0, r.skip(); }},
      {"K", [](json::Reader& r, Chosen& c) { c.index = 1, r.skip(); }},
  };
  const std::pair<std::string, int> cases[] = {
      {"k", 0}, {"K", 1}, {"\\u004B", 1}, {"\\u212a", 0}, {"\xE2\x84\xAA", 0}, {"kk", -1},
  };
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    const std::string doc = std::string("{").append(inQuotes(name)).append(":0}");
    Chosen got;
    json::Reader r(doc);
    ASSERT_TRUE(r.begin());
    r.record(got, fields);
    r.finish();
    EXPECT_FALSE(r.syntaxError());
    EXPECT_EQ(got.index, index);
  }
}

// ---- Binding rules ----

TEST(JsonRules, NullsWrongTypesAndRepeats) {
  struct Case {
    std::string doc;
    Outcome outcome;
    std::string want;
  };
  using enum Outcome;
  const Case cases[] = {
      {R"({"text":"a","opt":"b","num":5,"raw":[1, 2],"list":["x","y"],)"
       R"("items":[{"name":"p","n":1}],"item":{"name":"q","n":2}})",
       kOk, "t=a o='b' n=5 r=[1, 2] l=[x,y] i=[(p,1)] it=(q,2)"},
      {"{}", kOk, kEmptyRec},
      {"null", kOk, kEmptyRec},
      {" null ", kOk, kEmptyRec},
      // null: unchanged, absent, empty, or "null"
      {R"({"text":"a","text":null,"opt":"b","opt":null,"num":3,"num":null,"raw":null,)"
       R"("list":["x"],"list":null,"items":[],"items":null,"item":{"n":1},"item":null})",
       kOk, "t=a o=- n=3 r=null l=[] i=- it=(,1)"},
      {R"({"list":[null,"b"],"items":[null,{"name":null,"n":null}]})", kOk,
       "t= o=- n=0 r= l=[,b] i=[(,0)(,0)] it=(,0)"},
      // wrong types: the field stays, an optional becomes present and empty
      {R"({"text":"a","text":1})", kTypeError, "t=a o=- n=0 r= l=[] i=- it=(,0)"},
      {R"({"text":true,"num":2})", kTypeError, "t= o=- n=2 r= l=[] i=- it=(,0)"},
      {R"({"text":[],"opt":{}})", kTypeError, "t= o='' n=0 r= l=[] i=- it=(,0)"},
      {R"({"opt":"b","opt":1})", kTypeError, "t= o='' n=0 r= l=[] i=- it=(,0)"},
      {R"({"num":7,"num":"8"})", kTypeError, "t= o=- n=7 r= l=[] i=- it=(,0)"},
      {R"({"list":["x"],"list":"y"})", kTypeError, "t= o=- n=0 r= l=[x] i=- it=(,0)"},
      {R"({"list":["x",1,{},"z"]})", kTypeError, "t= o=- n=0 r= l=[x,,,z] i=- it=(,0)"},
      {R"({"items":{}})", kTypeError, "t= o=- n=0 r= l=[] i=[] it=(,0)"},
      {R"({"items":[{"name":"p"}],"items":7})", kTypeError, "t= o=- n=0 r= l=[] i=[] it=(,0)"},
      {R"({"items":[1,{"n":2},{"n":"x","name":"b"}]})", kTypeError,
       "t= o=- n=0 r= l=[] i=[(,0)(,2)(b,0)] it=(,0)"},
      {R"({"item":{"n":1},"item":"x"})", kTypeError, "t= o=- n=0 r= l=[] i=- it=(,1)"},
      {R"([{"text":"a"}])", kTypeError, kEmptyRec},
      {R"("text")", kTypeError, kEmptyRec},
      {"5", kTypeError, kEmptyRec},
      // repeats: decoded each time, the last wins; lists are refilled
      {R"({"text":"a","text":"b"})", kOk, "t=b o=- n=0 r= l=[] i=- it=(,0)"},
      {R"({"list":["a","b"],"list":["c"]})", kOk, "t= o=- n=0 r= l=[c] i=- it=(,0)"},
      {R"({"items":[{"n":1},{"n":2}],"items":[{"n":3}]})", kOk,
       "t= o=- n=0 r= l=[] i=[(,3)] it=(,0)"},
      {R"({"item":{"name":"a","n":1},"item":{"n":2}})", kOk, "t= o=- n=0 r= l=[] i=- it=(a,2)"},
      {R"({"raw":1,"raw":{"a" : 2}})", kOk, "t= o=- n=0 r={\"a\" : 2} l=[] i=- it=(,0)"},
      // unknown members are skipped, whatever they hold
      {R"({"zz":{"text":"no","a":[1,{"b":null}]},"text":"a","tex":5,"opt":"b"})", kOk,
       "t=a o='b' n=0 r= l=[] i=- it=(,0)"},
      {R"({"item":{"zz":[{"n":9}],"n":4}})", kOk, "t= o=- n=0 r= l=[] i=- it=(,4)"},
      // syntax errors anywhere reset the record
      {R"({"text":"a",})", kSyntaxError, kEmptyRec},
      {R"({"text":"a","zz":[1,,2]})", kSyntaxError, kEmptyRec},
      {R"({"text":"a","raw":[1,})", kSyntaxError, kEmptyRec},
      {R"({"text":1,"zz":tru})", kSyntaxError, kEmptyRec},
      {R"({"list":["a" "b"]})", kSyntaxError, kEmptyRec},
      {R"({"items":[{"n":1.}]})", kSyntaxError, kEmptyRec},
      {R"({"text":"a")", kSyntaxError, kEmptyRec},
      {R"({"text":"a"}})", kSyntaxError, kEmptyRec},
      {"", kSyntaxError, kEmptyRec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Rec rec;
    // Only syntax-error cases are pre-filled, because in the other cases the pre-filled num and
    // list would show up in the expected strings.
    EXPECT_EQ(decodeFilled(c.doc, rec, c.outcome == kSyntaxError), c.outcome);
    EXPECT_EQ(describe(rec), c.want);
  }
}

TEST(JsonRules, IntegerRange) {
  struct Case {
    std::string value;
    std::optional<int64_t> want;  // nothing: a type error leaving the field
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"-42", -42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775807", -INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"100000000000000000000000", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"1E0", std::nullopt},
      {"-1.5", std::nullopt},
      {"0e0", std::nullopt},
      {"\"1\"", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The second num replaces the 7 only when it is an integer in range; otherwise 7 remains.
    const std::string doc = "{\"num\":7,\"num\":" + c.value + "}";
    Rec rec;
    EXPECT_EQ(decodeFilled(doc, rec, false), c.want ? Outcome::kOk : Outcome::kTypeError);
    EXPECT_EQ(rec.num, c.want.value_or(7));
  }
  Rec rec;
  // Null is not a type error and leaves the earlier integer in place.
  EXPECT_EQ(decodeFilled(R"({"num":7,"num":null})", rec, false), Outcome::kOk);
  EXPECT_EQ(rec.num, 7);
}

TEST(JsonRules, RawKeepsExactText) {
  struct Case {
    std::string value;  // as written after the colon, white space included
    std::string raw;
  };
  const Case cases[] = {
      {"null", "null"},
      {" null ", "null"},
      {"true", "true"},
      {"-1.5e3", "-1.5e3"},
      {R"("a\"b\u00e9")", R"("a\"b\u00e9")"},
      {"\t[ 1 , {\"a\" : [ ] } ]\n", "[ 1 , {\"a\" : [ ] } ]"},
      {"{}", "{}"},
      {"\"\xFF\"", "\"\xFF\""},
  };
  // The raw text excludes the white space around the value but keeps the space inside it, and the
  // escapes stay as written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string doc = "{\"raw\":" + c.value + ",\"num\":1}";
    Rec rec;
    EXPECT_EQ(decodeFilled(doc, rec, false), Outcome::kOk);
    EXPECT_EQ(rec.raw, c.raw);
    EXPECT_EQ(rec.num, 1);
  }
  // A raw field decodes again on its own.
  const std::string doc = R"({"raw": {"text" : "in", "num": 3} })";
  Rec outer, inner;
  ASSERT_EQ(decodeFilled(doc, outer, false), Outcome::kOk);
  // The captured text is a complete value, so it can be decoded as a document of its own.
  EXPECT_EQ(decodeFilled(outer.raw, inner, false), Outcome::kOk);
  EXPECT_EQ(describe(inner), "t=in o=- n=3 r= l=[] i=- it=(,0)");
  Rec absent;
  EXPECT_EQ(decodeFilled(absent.raw, absent, false), Outcome::kSyntaxError);  // empty text
}

TEST(JsonRules, ListAtTopLevel) {
  std::vector<Item> items;
  auto decodeItems = [&](std::string_view doc) {
    return json::decode(doc, items, [&](json::Reader& r) {
      r.list(items, [&](Item& it) { readItem(r, it); });
    });
  };
  // A null element becomes a default item, and N matches the n field through case folding.
  EXPECT_TRUE(decodeItems(R"([{"name":"a"},null,{"N":2}])"));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name.str(), "a");
  EXPECT_EQ(items[2].n, 2);
  EXPECT_TRUE(decodeItems("null"));
  // A null document empties the list.
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(decodeItems(R"({"name":"a"})"));
  EXPECT_FALSE(decodeItems(R"([{"name":"a"},5])"));
  // The wrong-typed 5 still takes a slot, so two elements remain after the type error.
  EXPECT_EQ(items.size(), 2u);
  // The decode fails on the trailing array, and the items stored before it are cleared.
  EXPECT_FALSE(decodeItems(R"([{"name":"a"}] [])"));
  EXPECT_TRUE(items.empty());
}

}  // namespace

namespace {

// Optional booleans: true and false bind, null makes the field absent, any
// other value makes it present and false and fails the decode.
TEST(JsonRules, OptionalBoolean) {
  static constexpr json::field<std::optional<bool>> fields[] = {
      {"flag", [](json::Reader& r, std::optional<bool>& flag) { r.optBoolean(flag); }},
  };
  struct Case {
    const char* doc;
    bool ok;
    std::optional<bool> want;
  } cases[] = {
      {R"({"flag":true})", true, true},
      {R"({"flag":false})", true, false},
      {R"({"FLAG":true})", true, true},
      {R"({})", true, std::nullopt},
      {R"({"flag":null})", true, std::nullopt},
      {R"({"flag":true,"flag":null})", true, std::nullopt},
      {R"({"flag":false,"flag":true})", true, true},
      {R"({"flag":"true"})", false, false},
      {R"({"flag":1})", false, false},
      {R"({"flag":[true]})", false, false},
      {R"({"flag":{}})", false, false},
      {R"({"flag":tru})", false, std::nullopt},
      {R"({"flag":trueish})", false, std::nullopt},
      {R"({"flag":true)", false, std::nullopt},
  };
  // A fresh optional for each case, so a missing entry in a case shows as nullopt.
  for (const Case& c : cases) {
    std::optional<bool> flag;
    // The optional itself serves as the record object, and the field's handler writes straight
    // into it.
    const bool ok = json::decode(c.doc, flag, [&](json::Reader& r) { r.record(flag, fields); });
    EXPECT_EQ(ok, c.ok) << c.doc;
    EXPECT_EQ(flag, c.want) << c.doc;
  }
}

}  // namespace
