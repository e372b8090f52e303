/*
 * A plain JSON reader and the lenient decoders built on it, used as the oracle against which the
 * decoder under test is compared. Parser builds a Node tree whose `text` and `body` views point
 * into the parsed document, so that document must outlive the tree and every view decoded from it.
 * valid checks syntax without recursion: Tokenizer cuts the document into structural bytes and
 * leaf tokens, hands each leaf alone to Parser, and a state machine with a stack of open brackets
 * checks their order. The decoders walk a tree through record, list, text, optText and integer,
 * noting type errors but decoding on, and changedRanges turns hunks into changed line ranges.
 */
#include "reference.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ref {

namespace {

using uchar = unsigned char;

// A value at depth 201 fails and sets deep_; with 202 nested brackets the innermost one is that
// value.
constexpr int kMaxDepth = 200;

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hex digits at s[i], or -1.
int hex4(std::string_view s, size_t i) {
  // Fewer than four bytes left from i gives -1.
  if (s.size() < i + 4) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int d = hexDigit(s[k]);
    if (d < 0) return -1;
    // For example "00e9" gives 0xE9, that is 233.
    v = v * 16 + d;
  }
  return v;
}

// Length of the well-formed UTF-8 character at s[i] (its code point in *cp), or 0.
size_t utf8Char(std::string_view s, size_t i, uint32_t* cp) {
  // Indexed by sequence length, this rejects overlong forms: C0 80 decodes to 0, below 0x80, and
  // gives 0.
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const uchar c = uchar(s[i]);
  size_t len;
  uint32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c >> 5) == 0x6) {
    len = 2, v = c & 0x1F;
  } else if ((c >> 4) == 0xE) {
    len = 3, v = c & 0x0F;
  } else if ((c >> 3) == 0x1E) {
    len = 4, v = c & 0x07;
  } else {
    // A continuation byte (10xxxxxx) or F8 to FF cannot start a character.
    return 0;
  }
  // A sequence cut short by the end of s.
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const uchar d = uchar(s[i + k]);
    if ((d >> 6) != 0x2) return 0;
    v = v << 6 | (d & 0x3F);
  }
  // ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000; both give 0.
  if (v < kMinimum[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// Callers pass either a hex4 value (at most 0xFFFF) or a joined surrogate pair (at most 0x10FFFF);
// for example 0xE9 is written as C3 A9.
void putUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Recursive-descent parser building a Node tree.
class Parser {
 public:
  explicit Parser(std::string_view doc) : d_(doc) {}

  // *tooDeep is set even on failure, so the caller can tell nesting too deep from a syntax error;
  // anything but white space after the one value is rejected.
  std::optional<Node> document(bool* tooDeep) {
    Node n;
    bool ok = value(n, 0);
    *tooDeep = deep_;
    if (!ok) return std::nullopt;
    skipWs();
    if (i_ != d_.size()) return std::nullopt;
    return n;
  }

 private:
  void skipWs() {
    while (i_ < d_.size() && isWs(d_[i_])) ++i_;
  }
  bool at(char c) const { return i_ < d_.size() && d_[i_] == c; }

  // The first byte picks the kind; any other byte falls to number, which rejects it. `text` is set
  // even when parsing fails.
  bool value(Node& n, int depth) {
    if (depth > kMaxDepth) {
      deep_ = true;
      return false;
    }
    skipWs();
    if (i_ >= d_.size()) return false;
    const size_t start = i_;
    bool ok;
    switch (d_[i_]) {
      case '{': n.type = Node::kObject; ok = object(n, depth); break;
      case '[': n.type = Node::kArray; ok = array(n, depth); break;
      // `body` keeps the raw escapes; decodeString resolves them.
      case '"': n.type = Node::kString; ok = string(&n.body); break;
      case 't': n.type = Node::kBool; ok = word("true"); break;
      case 'f': n.type = Node::kBool; ok = word("false"); break;
      case 'n': n.type = Node::kNull; ok = word("null"); break;
      default: n.type = Node::kNumber; ok = number(); break;
    }
    n.text = d_.substr(start, i_ - start);
    return ok;
  }

  bool word(std::string_view w) {
    // substr stops at the end, so a truncated "tru" compares unequal and fails.
    if (d_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool digits() {
    size_t start = i_;
    while (i_ < d_.size() && d_[i_] >= '0' && d_[i_] <= '9') ++i_;
    return i_ > start;
  }

  // JSON number grammar: a lone leading zero, so "[01]" fails when "1" follows "0" where a comma
  // or bracket must be; a leading '+' never reaches here successfully.
  bool number() {
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
    } else if (i_ < d_.size() && d_[i_] >= '1' && d_[i_] <= '9') {
      digits();
    } else {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  bool string(std::string_view* body) {
    const size_t start = ++i_;
    while (i_ < d_.size()) {
      const uchar c = uchar(d_[i_]);
      if (c == '"') {
        *body = d_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++i_;
        continue;
      }
      if (i_ + 1 >= d_.size()) return false;
      const char e = d_[i_ + 1];
      if (e == 'u') {
        if (hex4(d_, i_ + 2) < 0) return false;
        i_ += 6;
      } else if (e != 0 && std::strchr("\"\\/bfnrt", e) != nullptr) {
        i_ += 2;
      } else {
        return false;
      }
    }
    // The document ended before the closing quote.
    return false;
  }

  bool array(Node& n, int depth) {
    ++i_;
    skipWs();
    if (at(']')) {
      ++i_;
      return true;
    }
    for (;;) {
      // The element is appended before it is parsed; a partial tree left by a failure is dropped
      // by document returning nothing.
      n.elements.emplace_back();
      if (!value(n.elements.back(), depth + 1)) return false;
      skipWs();
      if (at(',')) {
        ++i_;
        continue;
      }
      if (!at(']')) return false;
      ++i_;
      return true;
    }
  }

  bool object(Node& n, int depth) {
    ++i_;
    skipWs();
    if (at('}')) {
      ++i_;
      return true;
    }
    for (;;) {
      skipWs();
      std::string_view name;
      if (!at('"') || !string(&name)) return false;
      skipWs();
      if (!at(':')) return false;
      ++i_;
      // Names are decoded, and duplicates are kept in order, each beside its own value.
      n.names.push_back(decodeString(name));
      n.elements.emplace_back();
      if (!value(n.elements.back(), depth + 1)) return false;
      skipWs();
      if (at(',')) {
        ++i_;
        continue;
      }
      if (!at('}')) return false;
      ++i_;
      return true;
    }
  }

  std::string_view d_;
  size_t i_ = 0;
  bool deep_ = false;
};

// Tokens of the iterative validator.
enum Token { kEnd, kError, kOpenObject, kCloseObject, kOpenArray, kCloseArray, kColon, kComma, kString, kScalar };

// Finds the end of each string or scalar without recursion, so valid takes any depth while every
// Parser it calls sees one leaf at depth 0.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view doc) : d_(doc) {}
  Token next() {
    while (i_ < d_.size() && isWs(d_[i_])) ++i_;
    if (i_ >= d_.size()) return kEnd;
    const char c = d_[i_];
    switch (c) {
      case '{': ++i_; return kOpenObject;
      case '}': ++i_; return kCloseObject;
      case '[': ++i_; return kOpenArray;
      case ']': ++i_; return kCloseArray;
      case ':': ++i_; return kColon;
      case ',': ++i_; return kComma;
      default: break;
    }
    // A string or a scalar: find its end, then let the parser judge it alone.
    const size_t start = i_;
    size_t end = start;
    if (c == '"') {
      bool escape = false;
      // Only escapes are skipped to find the closing quote; whether the string is well formed is
      // left to Parser.
      for (end = start + 1; end < d_.size(); ++end) {
        if (escape) {
          escape = false;
        } else if (d_[end] == '\\') {
          escape = true;
        } else if (d_[end] == '"') {
          break;
        }
      }
      if (end >= d_.size()) return kError;
      ++end;
    } else {
      // Up to the next structural byte, white space or NUL (which strchr finds
      // as the terminator).
      while (end < d_.size() && std::strchr("{}[]:,\" \t\r\n", d_[end]) == nullptr) ++end;
      if (end == start) return kError;
    }
    bool deep = false;
    // The leaf is parsed alone, so for example "01" as one scalar is rejected here.
    if (!Parser(d_.substr(start, end - start)).document(&deep)) return kError;
    i_ = end;
    return c == '"' ? kString : kScalar;
  }

 private:
  std::string_view d_;
  size_t i_ = 0;
};

// Lenient decoding of one field kind each; false on a type error.
bool text(const Node& v, std::string& field) {
  if (v.type == Node::kString) field = decodeString(v.body);
  return v.type == Node::kString || v.type == Node::kNull;
}

// Null resets the field; a wrong type makes it an empty string and returns false.
bool optText(const Node& v, std::optional<std::string>& field) {
  if (v.type == Node::kString) {
    field = decodeString(v.body);
  } else if (v.type == Node::kNull) {
    field.reset();
  } else {
    field = std::string();
    return false;
  }
  return true;
}

// Plain decimal integers only: "1.0" and "1e3" are rejected, as is 9223372036854775808, outside
// int64_t; null leaves the field unchanged.
bool integer(const Node& v, int64_t& field) {
  if (v.type == Node::kNull) return true;
  if (v.type != Node::kNumber) return false;
  const std::string t(v.text);
  if (t.find_first_of(".eE") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long long x = std::strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE || *end != 0) return false;
  field = x;
  return true;
}

// Exact matches are tried first, so an exact key wins over an earlier key matched only by folding;
// for example "NEWSTART" matches "newStart" by folding only.
int selectKey(const std::string& name, const std::vector<std::string_view>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (name == keys[i]) return int(i);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (selects(name, keys[i])) return int(i);
  }
  return -1;
}

template <class Member>
bool record(const Node& v, const std::vector<std::string_view>& keys, Member member) {
  // Unselected names are ignored; duplicate members are applied in order, so for a plain field the
  // last wins, and a type error does not stop later members.
  if (v.type == Node::kNull) return true;
  if (v.type != Node::kObject) return false;
  bool ok = true;
  for (size_t i = 0; i < v.names.size(); ++i) {
    const int index = selectKey(v.names[i], keys);
    if (index >= 0 && !member(index, v.elements[i])) ok = false;
  }
  return ok;
}

template <class T, class Element>
bool list(const Node& v, std::vector<T>& out, Element element) {
  if (v.type == Node::kNull) {
    out.clear();
    return true;
  }
  if (v.type != Node::kArray) return false;
  out.clear();
  bool ok = true;
  for (const Node& e : v.elements) {
    out.emplace_back();
    if (!element(e, out.back())) ok = false;
  }
  return ok;
}

bool hunkRecord(const Node& v, Hunk& h) {
  return record(v, {"newStart", "lines"}, [&](int index, const Node& m) {
    if (index == 0) return integer(m, h.newStart);
    return list(m, h.lines, [](const Node& e, std::string& line) { return text(e, line); });
  });
}

}  // namespace

bool utf8Valid(std::string_view s) {
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    const size_t len = utf8Char(s, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The body must have passed Parser::string, so every escape is complete.
std::string decodeString(std::string_view body) {
  std::string out;
  size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '\\') {
      uint32_t cp;
      const size_t len = utf8Char(body, i, &cp);
      if (len == 0) {
        // Each byte outside well-formed UTF-8 becomes one U+FFFD: "\xff+" gives EF BF BD then '+'.
        out += "\xEF\xBF\xBD";
        i += 1;
      } else {
        out.append(body.substr(i, len));
        i += len;
      }
      continue;
    }
    const char e = body[i + 1];
    if (e != 'u') {
      const char* from = "\"\\/bfnrt";
      const char* to = "\"\\/\b\f\n\r\t";
      // The position of e in `from` picks its replacement: 'n' sits at index 5 and maps to '\n'.
      out += to[std::strchr(from, e) - from];
      i += 2;
      continue;
    }
    const int cp = hex4(body, i + 2);
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < body.size() && body[i] == '\\' && body[i + 1] == 'u') {
      const int low = hex4(body, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        putUtf8(out, 0x10000 + ((uint32_t(cp) - 0xD800) << 10) + (uint32_t(low) - 0xDC00));
        i += 6;
        continue;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out += "\xEF\xBF\xBD";
    } else {
      putUtf8(out, uint32_t(cp));
    }
  }
  return out;
}

bool valid(std::string_view doc) {
  enum Want { kValue, kValueOrClose, kKey, kKeyOrClose, kColonNext, kAfterValue } want = kValue;
  std::vector<char> open;
  Tokenizer tokens(doc);
  for (;;) {
    const Token t = tokens.next();
    if (t == kError) return false;
    // End is valid only after a complete value with every bracket closed, so an empty document
    // gives false.
    if (t == kEnd) return want == kAfterValue && open.empty();
    switch (want) {
      case kValue:
      case kValueOrClose:
        // A close is taken only directly after its open, so "[1,]" fails: after the comma a value
        // is wanted.
        if (want == kValueOrClose && t == kCloseArray) {
          open.pop_back();
          want = kAfterValue;
        } else if (t == kOpenArray) {
          open.push_back('[');
          want = kValueOrClose;
        } else if (t == kOpenObject) {
          open.push_back('{');
          want = kKeyOrClose;
        } else if (t == kString || t == kScalar) {
          want = kAfterValue;
        } else {
          return false;
        }
        break;
      case kKey:
      case kKeyOrClose:
        if (want == kKeyOrClose && t == kCloseObject) {
          open.pop_back();
          want = kAfterValue;
        } else if (t == kString) {
          want = kColonNext;
        } else {
          return false;
        }
        break;
      case kColonNext:
        if (t != kColon) return false;
        want = kValue;
        break;
      case kAfterValue:
        // A second top-level value, as in "1 2", fails here.
        if (open.empty()) return false;
        if (t == kComma) {
          want = open.back() == '[' ? kValue : kKey;
        } else if (t == (open.back() == '[' ? kCloseArray : kCloseObject)) {
          open.pop_back();
        } else {
          return false;
        }
        break;
    }
  }
}

std::optional<Node> parse(std::string_view doc, bool* tooDeep) {
  return Parser(doc).document(tooDeep);
}

// ASCII letters are folded, and U+017F and U+212A map to 's' and 'k'; any other non-ASCII code
// point or invalid UTF-8 fails, so "\xc5\xbftatus" selects "status".
bool selects(std::string_view name, std::string_view key) {
  if (name == key) return true;
  std::string folded;
  for (size_t i = 0; i < name.size();) {
    uint32_t cp;
    size_t len = utf8Char(name, i, &cp);
    if (len == 0) return false;
    i += len;
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == 0x17F) cp = 's';   // LATIN SMALL LETTER LONG S
    if (cp == 0x212A) cp = 'k';  // KELVIN SIGN
    if (cp >= 0x80) return false;
    folded += char(cp);
  }
  std::string lowerKey(key);
  for (char& c : lowerKey) {
    if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
  }
  return folded == lowerKey;
}

// "a\nb" gives 1 + 1 = 2, "a\n" gives 1 and "" gives 0.
int64_t countLines(std::string_view text) {
  if (text.empty()) return 0;
  int64_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (text.back() != '\n');
}

// tool_input, tool_response and background_tasks are kept as raw text views for later decoding.
bool decodeHook(const Node& top, Hook& out) {
  return record(top,
                {"hook_event_name", "session_id", "agent_id", "cwd", "tool_name", "tool_input",
                 "tool_response", "background_tasks"},
                [&](int index, const Node& v) {
                  switch (index) {
                    case 0: return text(v, out.event);
                    case 1: return text(v, out.session);
                    case 2: return text(v, out.agent);
                    case 3: return text(v, out.cwd);
                    case 4: return text(v, out.tool);
                    case 5: out.toolInput = v.text; return true;
                    case 6: out.toolResponse = v.text; return true;
                    default: out.tasks = v.text; return true;
                  }
                });
}

bool decodeToolInput(const Node& top, ToolInput& out) {
  return record(top, {"file_path", "notebook_path", "content"}, [&](int index, const Node& v) {
    switch (index) {
      case 0: return text(v, out.filePath);
      case 1: return text(v, out.notebookPath);
      default: return optText(v, out.content);
    }
  });
}

// A structuredPatch that is neither null nor an array leaves an empty patch present and returns
// false.
bool decodeToolResponse(const Node& top, ToolResponse& out) {
  return record(top, {"type", "content", "structuredPatch", "originalFile"},
                [&](int index, const Node& v) {
                  switch (index) {
                    case 0: return text(v, out.type);
                    case 1: return optText(v, out.content);
                    case 2:
                      if (v.type == Node::kNull) {
                        out.patch.reset();
                        return true;
                      }
                      if (!out.patch) out.patch.emplace();
                      if (v.type != Node::kArray) {
                        out.patch->clear();
                        return false;
                      }
                      return list(v, *out.patch, hunkRecord);
                    default: out.originalFile = v.text; return true;
                  }
                });
}

// -1 when the text nests too deep, 0 on a syntax or type error; otherwise it counts the tasks
// whose status is exactly "running", and a null task keeps an empty status.
int64_t runningTasks(std::string_view text) {
  bool deep = false;
  std::optional<Node> top = parse(text, &deep);
  if (!top) return deep ? -1 : 0;
  std::vector<std::string> statuses;
  bool ok = list(*top, statuses, [](const Node& task, std::string& status) {
    // "status" is the only key, so every selected member is index 0 and a duplicate overwrites the
    // status.
    return record(task, {"status"}, [&](int, const Node& v) { return ref::text(v, status); });
  });
  if (!ok) return 0;
  int64_t running = 0;
  for (const std::string& s : statuses) running += s == "running";
  return running;
}

// The cursor starts at newStart, raised to at least 1. '+' and '-' lines open or extend a run at
// the cursor, but only '+' adds to its length and moves the cursor. Other lines close the run and
// move on, while lines starting with '\\' do neither. For newStart 3 with lines " a", "-b", "+c",
// " d" this gives (4, 1).
std::vector<std::pair<int64_t, int64_t>> changedRanges(const std::vector<Hunk>& hunks) {
  constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const Hunk& h : hunks) {
    int64_t cursor = h.newStart >= 1 ? h.newStart : 1;
    std::optional<std::pair<int64_t, int64_t>> run;
    for (const std::string& line : h.lines) {
      // An empty line counts as context.
      const char marker = line.empty() ? ' ' : line[0];
      if (marker == '+' || marker == '-') {
        if (!run) run.emplace(cursor, 0);
        if (marker == '+') {
          ++run->second;
          if (cursor < kTop) ++cursor;  // line numbers stop at the largest count
        }
      } else if (marker != '\\') {
        if (run) out.push_back(*run);
        run.reset();
        if (cursor < kTop) ++cursor;
      }
    }
    // A run still open at the hunk's end is kept; a run of '-' lines alone has length 0.
    if (run) out.push_back(*run);
  }
  return out;
}

}  // namespace ref
