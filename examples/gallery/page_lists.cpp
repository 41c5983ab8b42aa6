// Lists and tabs: the list boxes with their rows, selection, hover, scroll
// and in-place editing, the macro record list, and the tab bar.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/record_list.h"
#include "kelvo/controls/tab_ctrl.h"
#include "kelvo/controls/text.h"

namespace gallery {
namespace {

using namespace kelvo;

// Lists are made inside panels by the program; here they sit on the window
// itself so the gallery can scroll them.
template <class T, class... A>
T* Own(Builder& b, A&&... args) {
  // The parent and a fresh id are always the first two constructor arguments; the rest are passed
  // on unchanged, so one helper can build each list and tab class.
  auto* c = new T(&b.Dialog(), b.NextId(), std::forward<A>(args)...);
  b.Dialog().GetPaintManager().AddControl(1, c);
  return c;
}

// Each row reads "Profile n" and has the data value 100 + i, so row 0 has 100.
DListBox* Profiles(Builder& b, const wchar_t* caption, int rows, int width = 220) {
  const CRect r = b.Cell(caption, width);
  if (r.IsRectEmpty()) return nullptr;
  auto* l = Own<DListBox>(b, r, 1, 1);
  l->SetImage(L"img_list_icon.png", 2);
  l->SetEditImage(L"img_list_edit.png", 4);
  l->EnableShowEdit(1);
  for (int i = 0; i < rows; ++i) l->AddString((L"Profile " + std::to_wstring(i + 1)).c_str(), 100L + i, 0);
  // The list is scrolled back to its top after filling, so the long lists start at their first
  // row.
  l->GetScrollVertical()->SetPosition(0);
  return l;
}

CRecordList* Steps(Builder& b, const wchar_t* caption, int rows) {
  const CRect r = b.Cell(caption, 440);
  if (r.IsRectEmpty()) return nullptr;
  auto* l = Own<CRecordList>(b, r, 1);
  const wchar_t* keys[] = {L"Ctrl", L"C", L"Space", L"Shift", L"F5", L"Enter"};
  // Rows come in pairs, and each key name is used twice. The even row has type 2 and a value of
  // 120 + 5i, and the odd row has type 3 and 15. For i = 4 that is "Space", type 2, 140, and for i
  // = 5 it is "Space", type 3, 15.
  for (int i = 0; i < rows; ++i) l->AddString(keys[(i / 2) % 6], i % 2 ? 3 : 2, i, i % 2 ? 15 : 120 + 5 * i);
  return l;
}

void Build(Builder& b) {
  if (b.Row(L"DListBox", 160)) {
    if (auto* l = Profiles(b, L"current row", 4)) l->SetCurSel(1);
    if (auto* l = Profiles(b, L"hover", 4)) {
      l->SetCurSel(0);
      Builder::Hover(l);
    }
    // The list has 30 rows, and row 12 is selected.
    if (auto* l = Profiles(b, L"scrolled (30 rows)", 30)) l->SetCurSel(12);
    if (auto* l = Profiles(b, L"editing in place", 4)) {
      l->SetCurSel(2);
      // Row 2 is selected first, and then the in-place editor is opened.
      l->ShowEdit();
    }
    Profiles(b, L"empty", 0);
    if (auto* l = Profiles(b, L"disabled", 3)) {
      l->SetCurSel(0);
      l->SetEnabled(0);
    }
    if (auto* l = Profiles(b, L"scrolled, arrow buttons", 30)) {
      l->SetScrollArrowLength(10);
      l->SetCurSel(3);
    }
    // The list starts with no rows and then gets three awkward strings: 5000 characters of W, a
    // tab and a newline, and accented letters with a check mark.
    if (auto* l = Profiles(b, L"any text", 0)) {
      l->AddString(std::wstring(5000, L'W').c_str(), 0);
      l->AddString(L"tab\there\nnew line", 0);
      l->AddString(L"Perfil ação ✓", 0);
    }
  }
  if (b.Row(L"MListBox", 160)) {
    auto plain = [&](const wchar_t* caption, int rows) -> MListBox* {
      const CRect r = b.Cell(caption, 220);
      if (r.IsRectEmpty()) return nullptr;
      auto* l = Own<MListBox>(b, r, 1, 1);
      for (int i = 0; i < rows; ++i) l->AddString((L"Item " + std::to_wstring(i + 1)).c_str(), 0);
      l->GetScrollVertical()->SetPosition(0);
      return l;
    };
    if (auto* l = plain(L"current row + hover", 5)) {
      l->SetCurSel(0);
      // The pointer is 40 px in from the left and 74 px down (two 32-pixel steps plus 10).
      l->OnMouseMove(0, CPoint(l->GetRect().left + 40, l->GetRect().top + 32 * 2 + 10));
    }
    if (auto* l = plain(L"scrolled (40 rows)", 40)) l->SetCurSel(20);
    plain(L"empty", 0);
  }
  if (b.Row(L"CRecordList", 205)) {
    if (auto* l = Steps(b, L"selected row", 4)) l->SetCurSel(1);
    if (auto* l = Steps(b, L"hover, other step type", 3)) {
      l->AddString(L"Wait", 1, 0, 500);
      // The added "Wait" row has type 1. The pointer is 51 px below the list's top (41 + 10).
      l->OnMouseMove(0, CPoint(l->GetRect().left + 100, l->GetRect().top + 41 + 10));
    }
    // With 300 steps, step 296 is selected near the end.
    if (auto* l = Steps(b, L"scrolled (300 steps)", 300)) l->SetCurSel(296);
    if (auto* l = Steps(b, L"editing a delay", 4)) {
      l->SetCurSel(2);
      l->ShowEdit();
    }
    Steps(b, L"empty", 0);
  }
  if (b.Row(L"MTabCtrl", 420)) {
    const CRect r = b.Cell(L"hover 2, sel. 3", 80);
    // Both cells are requested before r is tested, so the page area is claimed even when the tab
    // cell is empty.
    const CRect pageArea = b.Cell(L"the selected item's page", 300);
    if (!r.IsRectEmpty()) {
      auto* tabs = Own<MTabCtrl>(b, r, L"", 1, 1);
      tabs->SetTabType(TAB_TYPE_VERTICAL);
      tabs->SetTabCtrlWidth(80);
      tabs->SetTabCtrlHeight(80);
      const wchar_t* names[][2] = {{L"Home", L"icon/tab_home.png"},
                                   {L"Keys", L"icon/tab_customkey.png"},
                                   {L"Macro", L"icon/tab_macro.png"},
                                   {L"Light", L"icon/tab_light.png"},
                                   {L"Settings", L"icon/tab_config.png"}};
      unsigned id = 0;
      for (auto& n : names) {
        // Every page is an MText over the same page area. Each one is handed to InsertItem with
        // its tab, so only the selected tab's page is shown.
        auto* page = Own<MText>(b, pageArea, (std::wstring(n[0]) + L" page").c_str(), 0, 1);
        page->SetFont(nullptr, 16, 0);
        page->SetTextColor(kText);
        tabs->InsertItem(id++, n[0], n[1], page, 4, 0);
      }
      // Indices are 0-based: 2 is "Macro" and is selected, and hovering index 1 ("Keys") matches
      // the caption's 1-based "hover 2, sel. 3".
      tabs->SetSelectItem(2);
      // The item's rectangle is read after all tabs are inserted, once the layout has placed them.
      tabs->OnMouseMove(0, tabs->GetItemInfo(1)->rect.CenterPoint());
    }
  }
  if (b.Row(L"MTabCtrl horizontal", 40)) {
    const CRect r = b.Cell(L"item widths 120, minimum 80; hover on 1, selected 0", 520);
    if (!r.IsRectEmpty()) {
      auto* tabs = Own<MTabCtrl>(b, r, L"", 1, 1);
      tabs->SetTabCtrlHeight(40);
      tabs->SetLeftRightPading(0, 0);
      const wchar_t* names[] = {L"General", L"Lighting", L"Macros", L"About"};
      // These tabs get neither an icon nor a page.
      for (int i = 0; i < 4; ++i) tabs->InsertItem(i, names[i], nullptr, nullptr, 3, 0);
      // The arguments 120 and 80 match the caption's item width and minimum.
      tabs->SetItemWidth(120, 80, 1);
      tabs->SetSelectItem(0);
      tabs->OnMouseMove(0, tabs->GetItemInfo(1)->rect.CenterPoint());
    }
  }
}

const PageRegistration kPage({"lists", L"Lists and tabs", 50, &Build});

}  // namespace
}  // namespace gallery
