#pragma once
// The model behind every text field of the toolkit: UTF-8 text, caret and
// selection anchor on cursor positions (never inside a character or a
// cluster), the input rules (limit, digits only, read-only, single line)
// and an undo history. No drawing and no window: the editing controls feed
// it keys and points and paint what it holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class EditCore {
 public:
  EditCore();

  // ---- rules ----
  void SetMultiLine(bool on) { multiLine_ = on; }
  bool IsMultiLine() const { return multiLine_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool IsReadOnly() const { return readOnly_; }
  void SetDigitsOnly(bool on) { digitsOnly_ = on; }
  bool IsDigitsOnly() const { return digitsOnly_; }
  // Maximum number of characters (code points); < 1 means no limit.
  void SetLimit(int chars) { limit_ = chars; }
  int GetLimit() const { return limit_; }

  // ---- text ----
  // Replaces everything: invalid bytes become U+FFFD, characters the field
  // cannot hold are dropped, the limit is applied; forgets the history and
  // puts the caret at the end.
  void SetText(std::string_view utf8);
  const std::string& Text() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }
  int CharCount() const;

  // ---- caret and selection (byte offsets on cursor positions) ----
  int Caret() const { return caret_; }
  int Anchor() const { return anchor_; }
  int SelStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  int SelEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::string SelectedText() const { return text_.substr(SelStart(), SelEnd() - SelStart()); }
  // Both ends are snapped to cursor positions.
  void SetSelection(int anchor, int caret);
  void MoveTo(int index, bool extend);
  void SelectAll() { SetSelection(0, Length()); }
  // The word (or the run of spaces or punctuation) around index.
  void SelectWordAt(int index);

  // Cursor positions around an offset.
  int PrevCursor(int index) const;
  int NextCursor(int index) const;
  int PrevWordStart(int index) const;
  int NextWordEnd(int index) const;
  bool IsCursorPosition(int index) const;

  void Left(bool word, bool extend);
  void Right(bool word, bool extend);

  // ---- editing; each returns true when the text changed ----
  // Replaces the selection with text filtered by the rules; a typed run of
  // characters is undone as one step.
  bool Insert(std::string_view utf8, bool typed = false);
  bool Backspace(bool word);
  bool Delete(bool word);
  bool DeleteSelection();
  bool Undo();
  bool Redo();
  bool CanUndo() const { return done_ > 0; }
  bool CanRedo() const { return done_ < static_cast<int>(history_.size()); }

 private:
  struct Step {
    int pos;
    std::string removed;
    std::string inserted;
    int anchorBefore, caretBefore;
    bool typed;
  };
  // Keeps what the rules allow of text, in characters that fit the limit.
  std::string Filter(std::string_view utf8, int roomChars) const;
  bool Replace(int from, int to, const std::string& with, bool typed);
  void Rebreak();

  std::string text_;
  std::vector<uint8_t> breaks_;
  int caret_ = 0;
  int anchor_ = 0;
  bool multiLine_ = false;
  bool readOnly_ = false;
  bool digitsOnly_ = false;
  int limit_ = 0;
  std::vector<Step> history_;
  int done_ = 0;
};

// UTF-8 and wide strings of the toolkit's interface; invalid input becomes
// U+FFFD.
std::string ToUtf8(std::wstring_view wide);
std::wstring FromUtf8(std::string_view utf8);
// Invalid sequences replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

}  // namespace kelvo
