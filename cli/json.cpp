/*
 * Builds JSON text in one string as calls arrive. first_ holds one flag per open container, and
 * BeforeValue uses it to put a comma before every element but the first. afterKey_ stops the value
 * that follows a Key from adding a second comma. Callers must pair each Begin with its End and
 * call Key before each object member, because nothing here checks nesting. Strings are widened,
 * escaped character by character and converted back to UTF-8, and CreatedLine uses the writer for
 * its single-object output.
 */
#include "cli/json.h"

#include <cstdio>

#include "util/text.h"

namespace brumkey::cli {

// A value that follows a Key uses up the flag and gets no comma. In {"a":1,"b":2}, "a" gets none
// because it is first, 1 gets none because it follows a key, and "b" gets the comma.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  text_ += '}';
  // With no container open, the pop is skipped, so an extra End only appends its bracket.
  if (!first_.empty()) first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_ += ']';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

// The name is written through String, so the comma logic runs for the key. afterKey_ then keeps
// the value from adding a comma of its own.
JsonWriter& JsonWriter::Key(std::string_view name) {
  String(name);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

// Widened first, so escaping walks whole characters rather than UTF-8 bytes.
JsonWriter& JsonWriter::String(std::string_view utf8) { return String(Utf8ToWide(utf8)); }

// Control characters (C0, DEL and C1) always as \u escapes: the output stays
// valid JSON and a terminal showing it is never driven by a stored name.
JsonWriter& JsonWriter::String(std::wstring_view text) {
  BeforeValue();
  // Holds runs of characters needing no escape. Each run is converted to UTF-8 at once, at every
  // escape and at the end.
  std::wstring plain;
  const auto flush = [&] {
    text_ += WideToUtf8(plain);
    plain.clear();
  };
  text_ += '"';
  for (wchar_t c : text) {
    const char* named = nullptr;
    switch (c) {
      case L'"': named = "\\\""; break;
      case L'\\': named = "\\\\"; break;
      case L'\n': named = "\\n"; break;
      case L'\r': named = "\\r"; break;
      case L'\t': named = "\\t"; break;
      default: break;
    }
    if (named) {
      flush();
      text_ += named;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      flush();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      text_ += buf;
    } else {
      plain.push_back(c);
    }
  }
  flush();
  text_ += '"';
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

// Without --json the name goes through PrintableText after a tab. With --json the writer escapes
// it.
std::string CreatedLine(bool json, int id, std::wstring_view name) {
  if (!json) return std::to_string(id) + "\t" + PrintableText(name) + "\n";
  JsonWriter j;
  j.BeginObject().Key("id").Int(id).Key("name").String(name).EndObject();
  return j.Text() + "\n";
}

}  // namespace brumkey::cli
