/*
 * Builds and checks the focus line of the instance socket. MakeFocusMessage percent-encodes an app
 * id and an optional title into "APP" or "APP TITLE". ParseFocusMessage and ValidFocusArguments
 * both go through Split and Decode, so they accept only text that MakeFocusMessage could have
 * written. Both directions require valid UTF-8 with no C0 or C1 control characters.
 */
#include "app/platform/focus_message.h"

#include "util/text.h"

namespace brumkey {
namespace {

// Bytes that pass through unencoded. Space is not among them, so an encoded word never contains
// the separator Split looks for.
bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

// Decodes to wide characters and rejects C0 controls (below 0x20) as well as DEL and the C1 range
// (0x7F to 0x9F).
bool Printable(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return false;
  for (wchar_t c : Utf8ToWide(utf8))
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

// Each byte that is not Plain becomes %XX in upper-case hex. For example, a space (0x20) becomes
// "%20", and the two UTF-8 bytes C3 A9 of "é" become "%C3%A9".
std::string Encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Decode(std::string_view word, std::string& out) {
  out.clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      if (!Plain(static_cast<unsigned char>(word[i]))) return false;
      out += word[i];
      continue;
    }
    // A '%' needs two more characters after it. For example, "a%4" fails here because i=1 and
    // i+2=3 reaches the size of 3.
    if (i + 2 >= word.size()) return false;
    const int hi = HexValue(word[i + 1]), lo = HexValue(word[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The decoded bytes must also be printable, so "%0A" (a newline) is refused even though it is
  // well formed.
  return Printable(out);
}

// "APP" or "APP TITLE", decoded.
bool Split(std::string_view arguments, std::string& app, std::string& title) {
  const size_t space = arguments.find(' ');
  const std::string_view first = arguments.substr(0, space);
  const std::string_view second = space == std::string_view::npos ? std::string_view() : arguments.substr(space + 1);
  // Rejects a space with nothing after it, and more than one space, since MakeFocusMessage writes
  // neither. For example, "a " and "a b c" both fail.
  if (space != std::string_view::npos && (second.empty() || second.find(' ') != std::string_view::npos)) return false;
  // The app id must decode to something non-empty. With no space the title is the empty view and
  // decodes to an empty title.
  return Decode(first, app) && !app.empty() && Decode(second, title);
}

}  // namespace

bool MakeFocusMessage(std::string_view appId, std::string_view title, OutsideMessage& out) {
  if (appId.empty() || !Printable(appId) || !Printable(title)) return false;
  OutsideMessage msg;
  msg.message = kFocusMessage;
  msg.text = Encode(appId);
  if (!title.empty()) msg.text += " " + Encode(title);
  // Checks the length of the whole encoded line, so a text that fits raw can still be refused,
  // because each escaped byte takes three characters.
  if (OutsideMessageLine(msg).size() > kMaxOutsideLine + 1) return false;
  out = std::move(msg);
  return true;
}

bool ValidFocusArguments(std::string_view arguments) {
  std::string app, title;
  return Split(arguments, app, title);
}

bool ParseFocusMessage(const OutsideMessage& msg, FocusedWindow& out) {
  if (msg.message != kFocusMessage) return false;
  std::string app, title;
  if (!Split(msg.text, app, title)) return false;
  // Resets first so that every field not set below keeps its default, for example no window and no
  // process.
  out = FocusedWindow{};
  out.wmClass = app;
  out.instance = std::move(app);
  out.title = std::move(title);
  return true;
}

}  // namespace brumkey
