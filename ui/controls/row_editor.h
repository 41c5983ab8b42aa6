#pragma once
// The text-editing window a list opens over one of its rows. The lists ask
// only this much of it; the toolkit's edit window does the editing.
#include <memory>
#include <string>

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

}  // namespace kelvo
