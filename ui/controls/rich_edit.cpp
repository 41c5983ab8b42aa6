/*
 * Registers two edit controls by name, each with a factory that builds it from parent, id, rect,
 * title and visibility flags; MRichEdit is an MEdit switched to multi-line with a higher text
 * limit.
 */
#include "kelvo/controls/rich_edit.h"

namespace kelvo {

namespace {
MControl* MakeRich(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new MRichEdit(parent, id, rect, title, visible, enabled);
}
MControl* MakeEx(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled) {
  return new MEditEx(parent, id, rect, title, visible, enabled);
}
// Namespace-scope constants, so each name is paired with its factory during static initialization.
const ControlRegistration kRegRich(L"MRichEdit", &MakeRich);
const ControlRegistration kRegEx(L"MEditEx", &MakeEx);
}  // namespace

MRichEdit::MRichEdit(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled)
    : MEdit(parent, id, rect, title, visible, enabled) {
  EnableMultLine(1);
  // As much text as a rich-text control holds by default.
  SetLimitText(32767);
}

}  // namespace kelvo
