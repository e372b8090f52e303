// Lenient JSON decoding of the agent's hook events.
//
// The decoder validates the whole document (RFC 8259) while it binds values to
// record fields, and follows these rules at every decode site:
//  - a member selects the field whose key is spelled identically, else the one
//    equal under Unicode simple case folding; unmatched members are skipped;
//  - a repeated member is decoded again into the same field: the last one wins;
//  - null leaves a text, integer or record unchanged, makes an optional value
//    absent and a list empty, and is kept as "null" in a raw field;
//  - a value of the wrong type leaves its field as it was (an optional becomes
//    present and empty), decoding goes on, and the decode reports failure;
//  - each invalid UTF-8 byte and each unpaired surrogate escape in a text
//    decodes to U+FFFD.
// A syntax error anywhere fails the decode and the site's record is reset.
//
// Nothing here recurses per nesting level of the input: values that no field
// reads are validated by an iterative scanner with a bit stack.
#ifndef QUARVO_JSON_H_
#define QUARVO_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

// A JSON string as it stands in a document: the bytes between its quotes, with
// escapes still encoded. It views the document, which must outlive it. Decoding
// happens only when asked, so texts that are only compared, measured or counted
// are never copied.
class Str {
 public:
  Str() = default;
  // `body` is the validated text between the quotes; `plain` says that it has
  // no escape and is valid UTF-8, so that it is its own decoded text.
  Str(std::string_view body, bool plain) : raw_(body), plain_(plain) {}

  std::string_view raw() const { return raw_; }
  bool plain() const { return plain_; }

  // The decoded text (UTF-8, with U+FFFD replacements).
  std::string str() const;
  // Appends the decoded text to `out`.
  void appendTo(std::string& out) const;
  // Length of the decoded text in bytes.
  size_t size() const;
  bool empty() const { return raw_.empty(); }
  // First byte of the decoded text; 0 for an empty text.
  unsigned char front() const;
  // Whether the decoded text equals `s` byte for byte.
  bool operator==(std::string_view s) const;

  // Calls `sink(std::string_view)` with consecutive pieces of the decoded text;
  // the pieces concatenate to str(). Pieces are valid only during the call.
  template <class Sink>
  void forEachPiece(Sink&& sink) const;

 private:
  // Decodes from raw_[*pos] into buf (capacity >= 64), returns bytes written.
  size_t decodeSome(size_t* pos, char* buf, size_t cap) const;

  std::string_view raw_;
  bool plain_ = true;
};

template <class Sink>
void Str::forEachPiece(Sink&& sink) const {
  if (plain_) {
    if (!raw_.empty()) sink(raw_);
    return;
  }
  char buf[16384];
  size_t pos = 0;
  while (pos < raw_.size()) {
    size_t n = decodeSome(&pos, buf, sizeof buf);
    sink(std::string_view(buf, n));
  }
}

// Kind of the value at the reader's cursor.
enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject, kBad };

class Reader;

// One member of a record of type T: its JSON key, and how a value binds to
// the record. A record's member table is an array of these.
template <class T>
struct field {
  std::string_view key;
  void (*bind)(Reader& r, T& record);
};

// The keys of a member table, seen through their place in each entry.
struct keyList {
  const char* first;  // the first entry's key
  size_t stride;      // bytes from one entry to the next
  int count;
  std::string_view operator[](int i) const {
    return *reinterpret_cast<const std::string_view*>(first + size_t(i) * stride);
  }
};

// A cursor over one JSON document. Each value method consumes exactly one
// value at the cursor, binds it to a field by the rules above, and records a
// type error or a syntax error. After a syntax error every call does nothing.
class Reader {
 public:
  explicit Reader(std::string_view doc) : doc_(doc) {}

  Kind peek();
  // Skips one value, validating it fully, without recursion.
  void skip();
  // The exact text of one value (any type); "null" for null.
  void raw(std::string_view& field);
  void text(Str& field);
  void optText(std::optional<Str>& field);
  // A JSON integer (no fraction or exponent) within the signed 64-bit range.
  void integer(int64_t& field);
  // true or false; null makes it absent, a wrong type present and false.
  void optBoolean(std::optional<bool>& field);
  // Binds one value with `decode(Reader&)` as a decode of its own: returns
  // whether it met no type error, and its type errors do not count against
  // the enclosing decode.
  template <class Decode>
  bool separately(Decode&& decode);

  // Object of a record: each member binds through the entry of `fields` whose
  // key it selects; members that select none are skipped. Null leaves the
  // record unchanged.
  template <class T, size_t N>
  void record(T& out, const field<T> (&fields)[N]);

  // Object whose member names are chosen at run time: each member whose name
  // selects keys[i] binds through `member(i)`; members that select none are
  // skipped. Null does nothing.
  template <class Member>
  void members(std::span<const std::string_view> keys, Member&& member);

  // List: on an array, `list` is cleared and `element(T&)` decodes each
  // element into a fresh T appended to it. Null clears the list.
  template <class T, class Element>
  void list(std::vector<T>& list, Element&& element);
  // Optional list: null makes it absent; a wrong type makes it present and empty.
  template <class T, class Element>
  void optList(std::optional<std::vector<T>>& list, Element&& element);

  bool syntaxError() const { return syntax_error_; }
  bool typeError() const { return type_error_; }

  // Starts the document: false (and a syntax error) when it holds no value.
  bool begin();
  // Ends the document: only white space may follow the value.
  void finish();

 private:
  void ws();
  bool expect(char c);
  void fail() { syntax_error_ = true; pos_ = doc_.size(); }
  void wrongType() { type_error_ = true; skip(); }
  // Scans a string at the cursor (at its opening quote); false on a syntax error.
  bool scanString(Str* out);
  bool scanStringFrom(size_t start, size_t p, Str* out);
  bool scanNumber();
  // Reads a member name and its colon; returns the index of the key it selects.
  int memberKey(const keyList& keys);
  // Array protocol: call arrayBegin(), then while (arrayNext(&first)) decode a value.
  bool arrayBegin();
  bool arrayNext(bool* first);
  bool objectBegin();
  bool objectNext(bool* first);
  // An object whose members bind through `member(index)` by the key of `keys`
  // they select; the rest is skipped, null does nothing.
  template <class Member>
  void object(const keyList& keys, Member&& member);

  std::string_view doc_;
  size_t pos_ = 0;
  bool syntax_error_ = false;
  bool type_error_ = false;
};

template <class T, size_t N>
void Reader::record(T& out, const field<T> (&fields)[N]) {
  const keyList keys{reinterpret_cast<const char*>(&fields[0].key), sizeof(field<T>), int(N)};
  object(keys, [&](int index) { fields[index].bind(*this, out); });
}

template <class Member>
void Reader::members(std::span<const std::string_view> keys, Member&& member) {
  const keyList list{reinterpret_cast<const char*>(keys.data()), sizeof(std::string_view), int(keys.size())};
  object(list, [&](int index) { member(size_t(index)); });
}

template <class Member>
void Reader::object(const keyList& keys, Member&& member) {
  Kind k = peek();
  if (k == Kind::kNull) return skip();
  if (k != Kind::kObject) return k == Kind::kBad ? fail() : wrongType();
  if (!objectBegin()) return;
  bool first = true;
  while (objectNext(&first)) {
    const int index = memberKey(keys);
    if (syntax_error_) return;
    if (index < 0) {
      skip();
    } else {
      member(index);
    }
  }
}

template <class Decode>
bool Reader::separately(Decode&& decode) {
  const bool outer = type_error_;
  type_error_ = false;
  decode(*this);
  const bool ok = !type_error_;
  type_error_ = outer;
  return ok;
}

template <class T, class Element>
void Reader::list(std::vector<T>& list, Element&& element) {
  Kind k = peek();
  if (k == Kind::kNull) {
    list.clear();
    return skip();
  }
  if (k != Kind::kArray) return k == Kind::kBad ? fail() : wrongType();
  list.clear();
  if (!arrayBegin()) return;
  bool first = true;
  while (arrayNext(&first)) {
    list.emplace_back();
    element(list.back());
  }
}

template <class T, class Element>
void Reader::optList(std::optional<std::vector<T>>& field, Element&& element) {
  Kind k = peek();
  if (k == Kind::kNull) {
    field.reset();
    return skip();
  }
  if (k == Kind::kBad) return fail();
  if (!field) field.emplace();
  if (k != Kind::kArray) {
    field->clear();
    return wrongType();
  }
  list(*field, std::forward<Element>(element));
}

// Decodes `doc` as one whole document with `value(Reader&)` binding the top
// value into `record`. Returns true when the decode met neither a syntax nor a
// type error. On a syntax error (empty input included) `record` is reset to T{}.
template <class T, class Value>
bool decode(std::string_view doc, T& record, Value&& value) {
  Reader r(doc);
  if (r.begin()) {
    value(r);
    r.finish();
  }
  if (r.syntaxError()) {
    record = T{};
    return false;
  }
  return !r.typeError();
}

// Whether `name` selects `key` as a member name: identical, or equal under
// Unicode simple case folding (`key` is ASCII).
bool keyMatches(std::string_view name, std::string_view key);

// Whether `doc` is exactly one well-formed JSON value with optional white space around it.
bool valid(std::string_view doc);

}  // namespace json

#endif  // QUARVO_JSON_H_
