// Inputs: edit boxes (one line and multi-line), sliders, combo boxes and
// scroll bars.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/color_combo.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/rich_edit.h"
#include "kelvo/controls/scroll_bar.h"
#include "kelvo/controls/slider.h"
#include "kelvo/paint_manager.h"

namespace gallery {
namespace {

using namespace kelvo;

// Returns null when MakeAs creates nothing, so callers wrap follow-up calls in if (auto* e = ...).
MEdit* Edit(Builder& b, const wchar_t* caption, const wchar_t* tip, const wchar_t* text, int width = 150) {
  auto* e = b.MakeAs<MEdit>(L"MEdit", b.Cell(caption, width), tip);
  if (!e) return nullptr;
  e->SetImage(L"img_edit.png", 4);
  e->SetTextColor(kText);
  // A null text leaves the field with only its tip, which is how the "empty" cell is produced.
  if (text) e->SetEditText(text);
  return e;
}

// The multi-line fields: MRichEdit and MEditEx under their own class names.
MEdit* Rich(Builder& b, const wchar_t* cls, const wchar_t* caption, const wchar_t* text, int width = 210) {
  // Unlike Edit, the class name is chosen by the caller so that one helper can serve both
  // multi-line classes, and no tip is passed.
  auto* e = b.MakeAs<MEdit>(cls, b.Cell(caption, width));
  if (!e) return nullptr;
  e->SetImage(L"img_edit.png", 4);
  e->SetTextColor(kText);
  if (text) e->SetEditText(text);
  return e;
}

MSlider* Slider(Builder& b, const wchar_t* caption, int value) {
  // The string "Brightness " is passed as the slider's title.
  auto* s = b.MakeAs<MSlider>(L"MSlider", b.Cell(caption, 150), L"Brightness ");
  if (!s) return nullptr;
  s->SetImage(L"img_slider_track.png", 1);
  s->SetThumbImage(L"img_slider_thumb.png");
  s->SetTextColor(kSubtle);
  s->SetFontWidth(12);
  s->SetProgress(value);
  return s;
}

MComboBox* Combo(Builder& b, const wchar_t* caption, int items, int selected) {
  auto* c = b.MakeAs<MComboBox>(L"MComboBox", b.Cell(caption, 150));
  if (!c) return nullptr;
  c->SetImage(L"img_combobox.png", 4);
  c->SetBackImage(L"img_combobox_bk.png");
  c->SetTextColor(kText);
  const wchar_t* names[] = {L"English", L"Portugu\u00eas (Brasil)", L"Deutsch", L"Fran\u00e7ais", L"Espa\u00f1ol",
                            L"Italiano", L"Polski"};
  // Names cycle with i % 7, so any item count works. Each item's data is its index, and items == 0
  // leaves the list empty.
  for (int i = 0; i < items; ++i) c->AddItem(names[i % 7], i);
  // The "empty" combo passes -1 because it has no item to select.
  c->SetCurSel(selected);
  return c;
}

// Scroll bars belong to panels, not to the window's factory: built by hand.
template <class T>
T* Bar(Builder& b, CRect cell) {
  if (cell.IsRectEmpty()) return nullptr;
  auto* bar = new T(&b.Dialog(), b.NextId(), cell, 1, 1);
  // The paint manager is set on the bar by hand before it is registered, which ByHand on the
  // device page does not do. CColorCombo below follows the same order.
  bar->SetManager(&b.Dialog().GetPaintManager());
  b.Dialog().GetPaintManager().AddControl(1, bar);
  return bar;
}

void Build(Builder& b) {
  // The "editing" field is remembered so that it can get the focus only after everything else on
  // the page is built.
  MEdit* editing = nullptr;
  if (b.Row(L"MEdit", 38)) {
    Edit(b, L"empty", L"Click and press a key", nullptr);
    Builder::Hover(Edit(b, L"hover", L"Macro name", L"Macro 1"));
    // The text mixes a no-break space with accented letters, so the selection set at the end
    // covers non-ASCII text.
    editing = Edit(b, L"editing, selection", L"", L"Caps\u00a0Lock \u00e7\u00e3o");
    if (auto* e = Edit(b, L"password", L"", L"secret")) e->EnablePassWord(1);
    if (auto* e = Edit(b, L"disabled", L"", L"120")) e->SetEnabled(0);
  }
  if (b.Row(L"MRichEdit", 64)) {
    Rich(b, L"MRichEdit", L"empty", nullptr);
    Rich(b, L"MRichEdit", L"lines", L"Profile notes\nGame: Fn+F1\nWork: default");
    Builder::Hover(Rich(b, L"MRichEdit", L"hover", L"One line of text"));
    if (auto* e = Rich(b, L"MRichEdit", L"disabled", L"Read from the keyboard")) e->SetEnabled(0);
  }
  if (b.Row(L"MEditEx", 64)) {
    Rich(b, L"MEditEx", L"lines", L"First line\nSecond line \u00e7\u00e3o");
    if (auto* e = Rich(b, L"MEditEx", L"read-only", L"Shown, not changed")) e->SetReadOnly(1);
  }
  if (b.Row(L"MSlider", 56)) {
    Slider(b, L"normal", 3);
    Builder::Hover(Slider(b, L"hover", 10));
    if (auto* s = Slider(b, L"dragging", 6)) {
      // The thumb rectangle comes from the value set by Slider(…, 6). The hover and the press are
      // aimed inside it, so that the press lands on the thumb.
      const CRect t = s->ThumbRect();
      s->OnMouseMove(0, t.CenterPoint());
      // The press point is 2 px in from the thumb's left edge and 10 px down.
      s->OnLButtonDown(1, CPoint(t.left + 2, t.top + 10));
    }
    if (auto* s = Slider(b, L"disabled", 5)) s->SetEnabled(0);
    // The value 0 is set first. The minimum and maximum are then both set to 4, which leaves a
    // range with no span.
    if (auto* s = Slider(b, L"empty range", 0)) {
      s->SetMinProgress(4);
      s->SetMaxProgress(4);
    }
  }
  if (b.Row(L"MComboBox", 38)) {
    Combo(b, L"normal", 7, 0);
    Builder::Hover(Combo(b, L"hover", 7, 1));
    Builder::Press(Combo(b, L"pressed", 7, 2));
    if (auto* c = Combo(b, L"disabled", 7, 3)) c->SetEnabled(0);
    // No items, and a selection of -1.
    Combo(b, L"empty", 0, -1);
  }
  if (b.Row(L"CColorCombo", 34)) {
    // Not a class the window's factory makes: built by hand.
    const struct {
      const wchar_t* caption;
      COLORREF colour;
      int state;  // 0 normal, 1 hover, 2 pressed, 3 open, 4 disabled
    } combos[] = {{L"normal", RGB(0xE5, 0x48, 0x4D), 0},
                  {L"hover", RGB(0x3D, 0x8B, 0xFF), 1},
                  {L"pressed", RGB(0x35, 0xC2, 0x7F), 2},
                  {L"open", RGB(0xFD, 0xA8, 0x10), 3},
                  {L"disabled", RGB(0x80, 0x80, 0x80), 4}};
    for (const auto& s : combos) {
      const CRect cell = b.Cell(s.caption, 130);
      if (cell.IsRectEmpty()) continue;
      // CColorCombo takes a title and two flags, which is different from the Bar template's
      // signature, so it is built inline.
      auto* c = new CColorCombo(&b.Dialog(), b.NextId(), cell, L"Colour", 1, 1);
      c->SetManager(&b.Dialog().GetPaintManager());
      b.Dialog().GetPaintManager().AddControl(1, c);
      // A field's frame: the combo box skin draws a chevron of its own.
      c->SetImage(L"img_edit.png", 4);
      c->SetTextColor(kText);
      // The colour of each combo comes from the table, so every state shows a different colour.
      c->SetAreaColor(s.colour);
      if (s.state == 1) Builder::Hover(c);
      if (s.state == 2) Builder::Press(c);
      if (s.state == 3) c->SetIsOpen(1);
      if (s.state == 4) c->SetEnabled(0);
    }
  }
  if (b.Row(L"CScrollVertical", 90)) {
    const struct {
      const wchar_t* caption;
      int position;
      int state;
    } bars[] = {{L"top", 0, 0}, {L"middle", 500, 0}, {L"end", 1000, 0}, {L"hover", 300, 1}, {L"dragging", 700, 2}};
    for (const auto& s : bars) {
      // The cell is narrowed to a 7-pixel strip that starts 26 px inside it. A cell whose left
      // edge is at 100 gives a bar spanning 126–133.
      CRect cell = b.Cell(s.caption, 60);
      if (cell.IsRectEmpty()) continue;
      cell.left += 26;
      cell.right = cell.left + 7;
      auto* bar = Bar<CScrollVertical>(b, cell);
      if (!bar) continue;
      // All bars get the same total of 1000 and the same third argument of 300; only the position
      // changes, from 0 to 500 to 1000 along the captions.
      bar->SetScrollInfo(1000, s.position, 300, 0);
      // The thumb's centre is read after SetScrollInfo, because that call places the thumb.
      const CPoint mid = bar->GetThumbRect().CenterPoint();
      // State 1 only hovers. State 2 hovers and then presses at the same point, which starts a
      // drag on the thumb.
      if (s.state >= 1) bar->OnMouseMove(0, mid);
      if (s.state == 2) bar->OnLButtonDown(1, mid);
    }
    // With arrow buttons, the pointer over the lower one.
    CRect arrows = b.Cell(L"arrows", 60);
    if (!arrows.IsRectEmpty()) {
      // This bar is wider (12 px, starting 24 px in) so that the 12-pixel arrows set below fit
      // across it.
      arrows.left += 24;
      arrows.right = arrows.left + 12;
      if (auto* bar = Bar<CScrollVertical>(b, arrows)) {
        bar->SetScrollInfo(1000, 400, 300, 0);
        bar->SetArrowLength(12);
        // Arrow rectangle 1 is the lower one, as the comment above this block says.
        bar->OnMouseMove(0, bar->GetArrowRect(1).CenterPoint());
      }
    }
    CRect cell = b.Cell(L"nothing to scroll", 120);
    if (!cell.IsRectEmpty()) {
      cell.left += 56;
      cell.right = cell.left + 7;
      // The first argument, 100, is smaller than the 300 the other bars use as their third
      // argument; the caption calls this "nothing to scroll".
      if (auto* bar = Bar<CScrollVertical>(b, cell)) bar->SetScrollInfo(100, 0, 300, 0);
    }
  }
  if (b.Row(L"CScrollHorizontal", 7)) {
    for (int pos : {0, 500, 1000}) {
      // The caption is picked from the position: 0 gives "start", 500 gives "middle", and anything
      // else gives "end".
      auto* bar = Bar<CScrollHorizontal>(b, b.Cell(pos == 0 ? L"start" : pos == 500 ? L"middle" : L"end", 150));
      if (bar) bar->SetScrollInfo(1000, pos, 300, 0);
    }
  }
  // Last: the presses above move the focus, which closes an editor.
  // The field opens its editor when focused; only then is there a
  // selection to set.
  if (editing) {
    // The paint manager's focus is set before Builder::Focus so that the field's editor window
    // exists before GetEditWnd is asked for it.
    b.Dialog().GetPaintManager().SetFocusControl(editing);
    b.Focus(editing);
    // GetEditWnd can return null, and in that case no selection is made. The range 0–4 selects the
    // first four characters, "Caps".
    if (CEditWnd* w = editing->GetEditWnd()) w->SetSelection(0, 4);
  }
}

// Registers the page under the key "inputs"; Build runs only when this page is shown.
const PageRegistration kPage({"inputs", L"Inputs", 30, &Build});

}  // namespace
}  // namespace gallery
