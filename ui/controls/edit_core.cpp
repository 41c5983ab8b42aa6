/*
 * Keeps the text of an edit field as UTF-8 together with a caret, an anchor and an undo history,
 * and performs every edit through byte offsets. Incoming text passes through ValidUtf8 and Filter,
 * which replace bad bytes, drop control characters and enforce the character limit. Replace then
 * applies the edit, records a Step and recomputes breaks_, the per-offset flags that mark where
 * the caret may stand and where words start and end. Cursor movement and selection snap to offsets
 * that breaks_ marks as cursor positions, so breaks_ must be rebuilt after every change to text_
 * before any index is used.
 */
#include "kelvo/controls/edit_core.h"

#include <algorithm>

#include "ui/platform/gfx/text_layout.h"

namespace kelvo {
namespace {

// Stands in for any byte sequence that does not decode and for any value Encode cannot write.
constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kMaxHistory = 200;

// Decodes one character at s[i]; advances i. Overlong forms, surrogates and
// values past U+10FFFF count as one bad byte each.
char32_t Decode(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n = 0;
  char32_t c = 0, min = 0;
  // The lead byte sets how many continuation bytes follow and the smallest value that length may
  // encode; 0xC3 gives n = 1 and payload 0x03, and with 0xA9 after it the result is (0x03 << 6) |
  // 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) n = 1, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 2, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 3, c = b0 & 0x07, min = 0x10000;
  else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the input yields one replacement and resumes at the next
  // byte, so each remaining byte is decoded again on its own.
  if (i + n >= s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence starts the next decode.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += n + 1;
  return c;
}

// Out-of-range values and surrogates become U+FFFD first, so every call writes a well-formed
// sequence of one to four bytes.
void Encode(char32_t c, std::string& out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Counts code points by counting bytes that are not continuation bytes (10xxxxxx); the count is
// exact for text built by Encode.
int CountChars(std::string_view s) {
  int n = 0;
  for (char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// Re-encodes every decoded value, so each invalid byte becomes U+FFFD and valid text comes back
// byte for byte.
std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) Encode(Decode(bytes, i), out);
  return out;
}

// Each wchar_t is encoded on its own, so where wchar_t holds UTF-16 units a surrogate pair becomes
// two replacement characters.
std::string ToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) Encode(static_cast<char32_t>(static_cast<uint32_t>(w)), out);
  return out;
}

std::wstring FromUtf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out.push_back(static_cast<wchar_t>(Decode(utf8, i)));
  return out;
}

// Builds breaks_ for the empty text so cursor queries work before any SetText.
EditCore::EditCore() { Rebreak(); }

void EditCore::Rebreak() { breaks_ = ComputeTextBreaks(text_); }

int EditCore::CharCount() const { return CountChars(text_); }

// CR and CRLF become LF; LF and tab turn into spaces in single-line mode; other C0 and C1 controls
// and DEL are dropped; digitsOnly_ keeps ASCII digits only. roomChars is ignored when limit_ < 1.
std::string EditCore::Filter(std::string_view utf8, int roomChars) const {
  std::string kept;
  kept.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = Decode(utf8, i);
    if (c == '\r') {
      // CR LF and a lone CR are one line break.
      if (i < utf8.size() && utf8[i] == '\n') ++i;
      c = '\n';
    }
    if (c == '\n' || c == '\t') {
      if (!multiLine_) c = ' ';
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      continue;
    }
    if (digitsOnly_ && (c < '0' || c > '9')) continue;
    Encode(c, kept);
  }
  if (limit_ < 1 || CountChars(kept) <= roomChars) return kept;
  // With a limit and no room left, nothing is accepted.
  if (roomChars <= 0) return {};
  // Cut at the last cursor position that fits, so a cluster is never split.
  const std::vector<uint8_t> br = ComputeTextBreaks(kept);
  int chars = 0;
  size_t best = 0;
  // Counts code points at each lead byte and remembers the furthest offset after which br allows a
  // cursor. With roomChars = 1 and an "e" followed by a two-byte combining mark, if offset 1 is
  // not a cursor position, the mark's lead byte reaches the limit, best stays 0 and nothing is
  // inserted.
  for (size_t off = 0; off < kept.size(); ++off) {
    if ((static_cast<unsigned char>(kept[off]) & 0xC0) != 0x80) {
      if (chars >= roomChars) break;
      ++chars;
    }
    if (br[off + 1] & kBreakCursor) best = off + 1;
  }
  return kept.substr(0, best);
}

// Replaces the whole text without recording undo, empties the history and leaves a collapsed caret
// at the end; text over the limit is cut to limit_ characters.
void EditCore::SetText(std::string_view utf8) {
  const bool ro = readOnly_;
  readOnly_ = false;
  text_ = Filter(ValidUtf8(utf8), limit_ > 0 ? limit_ : 0);
  readOnly_ = ro;
  Rebreak();
  history_.clear();
  done_ = 0;
  caret_ = anchor_ = Length();
}

bool EditCore::IsCursorPosition(int index) const {
  return index >= 0 && index <= Length() && (breaks_[index] & kBreakCursor);
}

// Offset 0 is returned unchecked when no offset above it qualifies; NextCursor does the same with
// Length().
int EditCore::PrevCursor(int index) const {
  index = std::clamp(index, 0, Length());
  for (int i = index - 1; i > 0; --i)
    if (breaks_[i] & kBreakCursor) return i;
  return 0;
}

int EditCore::NextCursor(int index) const {
  index = std::clamp(index, 0, Length());
  for (int i = index + 1; i < Length(); ++i)
    if (breaks_[i] & kBreakCursor) return i;
  return Length();
}

// Like PrevCursor, but the stop must also start a word, so Ctrl+Left lands at the start of a word
// or at 0.
int EditCore::PrevWordStart(int index) const {
  index = std::clamp(index, 0, Length());
  for (int i = index - 1; i > 0; --i)
    if ((breaks_[i] & kBreakWordStart) && (breaks_[i] & kBreakCursor)) return i;
  return 0;
}

// Stops at the end of a word, not at the start of the next one.
int EditCore::NextWordEnd(int index) const {
  index = std::clamp(index, 0, Length());
  for (int i = index + 1; i < Length(); ++i)
    if ((breaks_[i] & kBreakWordEnd) && (breaks_[i] & kBreakCursor)) return i;
  return Length();
}

// Both ends are clamped and pulled back to the nearest cursor position at or before them, so a
// selection never ends inside a cluster.
void EditCore::SetSelection(int anchor, int caret) {
  auto snap = [this](int i) {
    i = std::clamp(i, 0, Length());
    return IsCursorPosition(i) ? i : PrevCursor(i);
  };
  anchor_ = snap(anchor);
  caret_ = snap(caret);
}

void EditCore::MoveTo(int index, bool extend) { SetSelection(extend ? anchor_ : index, index); }

// An index at the very end is pulled back onto the last character; the end search starts one past
// index, so a non-empty text always gets at least one character selected.
void EditCore::SelectWordAt(int index) {
  index = std::clamp(index, 0, Length());
  if (index == Length()) index = PrevCursor(index);
  auto boundary = [this](int i) { return (breaks_[i] & (kBreakWordStart | kBreakWordEnd)) && (breaks_[i] & kBreakCursor); };
  int start = index;
  while (start > 0 && !boundary(start)) --start;
  int end = index + 1;
  while (end < Length() && !boundary(end)) ++end;
  SetSelection(start, std::min(end, Length()));
}

// Without Shift, an existing selection collapses to its left edge instead of moving; with Ctrl the
// caret moves by word from where it is.
void EditCore::Left(bool word, bool extend) {
  if (!extend && HasSelection() && !word) {
    MoveTo(SelStart(), false);
    return;
  }
  MoveTo(word ? PrevWordStart(caret_) : PrevCursor(caret_), extend);
}

void EditCore::Right(bool word, bool extend) {
  if (!extend && HasSelection() && !word) {
    MoveTo(SelEnd(), false);
    return;
  }
  MoveTo(word ? NextWordEnd(caret_) : NextCursor(caret_), extend);
}

// An empty edit returns false and records nothing; steps past done_ are discarded, so an edit
// after Undo drops the redo branch.
bool EditCore::Replace(int from, int to, const std::string& with, bool typed) {
  if (from == to && with.empty()) return false;
  Step step{from, text_.substr(from, to - from), with, anchor_, caret_, typed};
  history_.resize(done_);
  // A typed insertion right after the previous typed insertion merges into the same Step, but a
  // space ends the run: after "hi " is typed, "t" starts a new Step, so undo goes back about a
  // word at a time.
  const bool join = typed && !history_.empty() && history_.back().typed && step.removed.empty() &&
                    history_.back().pos + static_cast<int>(history_.back().inserted.size()) == from &&
                    !(history_.back().inserted.back() == ' ' && with != " ");
  if (join) {
    history_.back().inserted += with;
  } else {
    history_.push_back(std::move(step));
    // Keeps at most kMaxHistory steps by dropping the oldest.
    if (history_.size() > kMaxHistory) history_.erase(history_.begin());
  }
  done_ = static_cast<int>(history_.size());
  text_.replace(from, to - from, with);
  Rebreak();
  caret_ = anchor_ = from + static_cast<int>(with.size());
  return true;
}

bool EditCore::Insert(std::string_view utf8, bool typed) {
  if (readOnly_) return false;
  // Room is the limit minus the characters that remain; with limit 10, 8 characters and 3 of them
  // selected, room is 5.
  const int room = limit_ > 0 ? limit_ - (CharCount() - CountChars(SelectedText())) : 0;
  const std::string kept = Filter(utf8, room);
  if (kept.empty()) return false;
  return Replace(SelStart(), SelEnd(), kept, typed);
}

bool EditCore::DeleteSelection() {
  if (readOnly_ || !HasSelection()) return false;
  return Replace(SelStart(), SelEnd(), {}, false);
}

bool EditCore::Backspace(bool word) {
  if (readOnly_) return false;
  if (HasSelection()) return DeleteSelection();
  if (caret_ == 0) return false;
  const int from = word ? PrevWordStart(caret_) : PrevCursor(caret_);
  return Replace(from, caret_, {}, false);
}

bool EditCore::Delete(bool word) {
  if (readOnly_) return false;
  if (HasSelection()) return DeleteSelection();
  if (caret_ >= Length()) return false;
  return Replace(caret_, word ? NextWordEnd(caret_) : NextCursor(caret_), {}, false);
}

// Puts the step's removed bytes back in place of its inserted ones, then restores the selection
// saved before it, snapped to the new breaks_.
bool EditCore::Undo() {
  if (readOnly_ || done_ == 0) return false;
  const Step& s = history_[--done_];
  text_.replace(s.pos, s.inserted.size(), s.removed);
  Rebreak();
  anchor_ = s.anchorBefore;
  caret_ = s.caretBefore;
  SetSelection(anchor_, caret_);
  return true;
}

// Reapplies the step at done_ and leaves a collapsed caret after its insertion, as Replace does.
bool EditCore::Redo() {
  if (readOnly_ || done_ >= static_cast<int>(history_.size())) return false;
  const Step& s = history_[done_++];
  text_.replace(s.pos, s.removed.size(), s.inserted);
  Rebreak();
  caret_ = anchor_ = s.pos + static_cast<int>(s.inserted.size());
  return true;
}

}  // namespace kelvo
