#pragma once
// MRichEdit: the multi-line text field the toolkit offers in place of a
// hosted rich-text control; its editing window carries the context menu
// (Undo, Redo, Cut, Copy, Paste, Clear, Select all). MEditEx is the same
// field under its own class name.
#include "kelvo/controls/edit.h"

namespace kelvo {

class MRichEdit : public MEdit {
 public:
  MRichEdit(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"MRichEdit"; }
};

class MEditEx : public MRichEdit {
 public:
  using MRichEdit::MRichEdit;
  const wchar_t* GetClassNameW() const override { return L"MEditEx"; }
};

}  // namespace kelvo
