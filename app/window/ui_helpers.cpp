/*
 * Thin wrappers over the kelvo toolkit for the dialogs: each one accepts a null or differently
 * typed control and then does nothing, so callers can chain Make, Place and the setters without
 * checks. Setters repaint the control after changing it.
 */
#include "app/window/ui_helpers.h"

#include "kelvo/controls/list_box.h"

namespace brumkey::ui {

std::wstring Str(int n) {
  std::wstring s = GetLangString(n);
  // For example, a missing text 23 yields L"23".
  return s.empty() ? std::to_wstring(n) : s;
}

MControl* Make(kelvo::MDialog& dlg, const wchar_t* className, unsigned id, const std::wstring& title, bool visible) {
  // The empty rectangle leaves placing to the caller, for example through Place.
  return dlg.CreateControl(className, id, CRect(), title.c_str(), visible ? 1 : 0, 1);
}

MControlFont* AsFont(MControl* c) { return dynamic_cast<MControlFont*>(c); }

void SetText(MControl* c, const std::wstring& text) {
  if (auto* f = AsFont(c)) {
    f->SetTitle(text.c_str());
    // Redraws at once, so the new title shows without waiting for another repaint.
    f->UpdateControl(1, 0);
  }
}

std::wstring GetText(MControl* c) {
  auto* f = AsFont(c);
  return f ? f->GetControlTitle() : std::wstring();
}

void SetImage(MControl* c, const wchar_t* file, int frames) {
  if (auto* f = AsFont(c)) {
    f->SetImage(file, frames);
    f->UpdateControl(1, 0);
  }
}

void SetTip(MControl* c, const std::wstring& text) {
  if (c) c->SetTooltip(text.c_str());
}

void Place(MControl* c, CRect rect) {
  if (c) c->SetRect(rect);
}

void Show(MControl* c, bool visible) {
  // SetVisible is only called when the state really changes.
  if (c && (c->IsVisible() != 0) != visible) c->SetVisible(visible ? 1 : 0);
}

bool Visible(MControl* c) { return c && c->IsVisible(); }

CRect CentredH(int left, int right, int y, int w, int h) {
  // For example, left 0, right 200 and w 100 give x = 50. Odd remainders round toward zero.
  const int x = left + (right - left - w) / 2;
  return CRect(x, y, x + w, y + h);
}

void StyleList(MControl* c, bool editable) {
  auto* list = dynamic_cast<kelvo::DListBox*>(c);
  // Any control that is not a DListBox is left unchanged.
  if (!list) return;
  list->SetItemHeight(32);
  list->SetTextInset(50);
  list->SetImage(L"img_list_icon.png", 2);
  if (editable) {
    list->SetEditImage(L"img_list_edit.png", 4);
    list->EnableShowEdit(1);
  }
  list->SetSelectColor(0xFF24406E);
  list->SetHoverColor(0xFF1E2A3C);
}

}  // namespace brumkey::ui
