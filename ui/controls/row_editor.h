#pragma once
// The text-editing window a list opens over one of its rows. The lists ask
// only this much of it; the toolkit's edit window does the editing.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "kelvo/geometry.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

class MControl;

struct RowEditorSetup {
  CRect rect;  // window client coordinates of the list's window
  std::wstring text;
  int limit = 10;
  bool digitsOnly = false;
  bool selectAll = false;  // else the caret goes to the end
  COLORREF background = 0x351806;
  COLORREF textColour = 0xFFFFFF;
  FontSpec font;
  unsigned hAlign = 0;  // 0 left, 1 centre, 2 right
};

// Enter makes the editor take the owner's focus away (SetControlFocus(0)),
// which is where a list applies the text; Escape puts the opening text back
// first, so nothing changes.
class RowEditor {
 public:
  // The editor becomes the owner's child; null when it cannot be made.
  static std::unique_ptr<RowEditor> Create(MControl* owner);

  virtual ~RowEditor() = default;
  // Places the editor, gives it the text, shows it and gives it the focus.
  virtual bool Open(const RowEditorSetup& setup) = 0;
  virtual void Hide() = 0;
  virtual bool IsShown() const = 0;
  virtual std::wstring GetText() const = 0;
  virtual void SetText(const std::wstring& text) = 0;
};

// One row edited in place, the way every list does it, over the list's own
// members: the open row (-1 when none) and its editor. What the editor
// starts with and what its text does to the row stay with the list.
class RowEdit {
 public:
  RowEdit(MControl* owner, int& row, std::unique_ptr<RowEditor>& editor, std::function<void(int)> repaintRow)
      : owner_(owner), row_(row), editor_(editor), repaintRow_(std::move(repaintRow)) {}

  bool IsEditing() const { return row_ >= 0 && editor_ && editor_->IsShown(); }
  // Opens the editor over `row` with what setup() gives; false, with no row
  // open, when the editor cannot be made or opened.
  bool Open(int row, const std::function<RowEditorSetup()>& setup);
  // Closes the open row: apply gets the editor's text before the editor
  // hides and says whether the row changed, which NOTIFY_EDIT_END reports.
  void Close(const std::function<bool(int row, const std::wstring& text)>& apply);
  // Closes the open row and leaves it as it was (Escape).
  void Cancel();

 private:
  MControl* owner_;
  int& row_;
  std::unique_ptr<RowEditor>& editor_;
  std::function<void(int)> repaintRow_;
};

}  // namespace kelvo
