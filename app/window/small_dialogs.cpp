/*
 * Builds and runs three modal popups: a message box with a caption, text and one or two buttons; a
 * small topmost wait square with an animated picture; and a dialog that chooses between two exit
 * modes and saves the choice in the registry. Each Show function builds its dialog on the stack,
 * loads the frame picture and creates the window. It then registers the dialog with a PopupScope
 * for as long as ShowModal blocks, so CloseAllPopups can cancel it. InitUI lays out controls by id
 * relative to the client size, and OnMessage turns clicks on those ids into DoOK or DoCancel.
 */
#include "app/window/small_dialogs.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/paths.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/text.h"
#include "kelvo/winapi.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;
using kelvo::CRect;
using kelvo::MControl;
using ui::Make;
using ui::Place;
using ui::Str;

// A visible popup window that clips its siblings and children, so painting the dialog does not
// draw over its child controls.
constexpr unsigned long kPopupStyle = pf::WS_POPUP | pf::WS_VISIBLE | pf::WS_CLIPSIBLINGS | pf::WS_CLIPCHILDREN;

// Open dialogs, UI thread only.
std::vector<kelvo::MDialog*>& OpenPopups() {
  // Built on first use, so it exists before any PopupScope touches it; it has no lock.
  static std::vector<kelvo::MDialog*> open;
  return open;
}

// A w by h rectangle centred on the owner's window rectangle. With no owner or no window handle it
// stays at (0, 0, w, h). For example, an owner at (100,100)-(500,400) with a 380x200 box gives x =
// 100 + (400-380)/2 = 110 and y = 100 + (300-200)/2 = 150, so the result is (110,150,490,350).
CRect CentredOn(kelvo::MWindow* owner, int w, int h) {
  CRect r(0, 0, w, h);
  if (owner && owner->GetSafeHwnd()) {
    CRect o;
    owner->GetWindowRect(o);
    const int x = o.left + (o.Width() - w) / 2, y = o.top + (o.Height() - h) / 2;
    r = CRect(x, y, x + w, y + h);
  }
  return r;
}

// Returns null when the toolkit cannot make an MText, so callers can test the result before using
// text-only features.
kelvo::MControlFont* Text(kelvo::MDialog& d, unsigned id, const std::wstring& text, CRect r, int size, unsigned hAlign,
                          unsigned vAlign) {
  auto* c = ui::AsFont(Make(d, L"MText", id, text));
  if (!c) return nullptr;
  c->SetFont(L"Arial", size, 0);
  c->SetAlignment(hAlign, vAlign);
  Place(c, r);
  return c;
}

// The button is skinned from btn_apply.png cut into 4 frames; a class the toolkit lacks leaves no
// button.
void Button(kelvo::MDialog& d, const wchar_t* cls, unsigned id, const std::wstring& text, CRect r, int size) {
  auto* c = ui::AsFont(Make(d, cls, id, text));
  if (!c) return;
  c->SetImage(L"btn_apply.png", 4);
  c->SetFont(L"Arial", size, 0);
  Place(c, r);
}

}  // namespace

// The dialog stays listed until this scope is destroyed, so the scope must not outlive the dialog
// it names.
PopupScope::PopupScope(kelvo::MDialog* d) : d_(d) { OpenPopups().push_back(d); }

PopupScope::~PopupScope() {
  auto& v = OpenPopups();
  // Erase-remove drops every entry equal to d_, including any duplicates.
  v.erase(std::remove(v.begin(), v.end(), d_), v.end());
}

// ---- message box --------------------------------------------------------

void CUIMessageBox::InitUI(CRect c) {
  SetLayeredWindow(1);
  const int W = c.Width(), H = c.Height();
  Text(*this, 31, title_, CRect(20, 15, W - 20, 40), 16, 0, 1);
  // Between the caption and the buttons, on as many lines as the text
  // needs: a failure's message is read whole, never cut short.
  if (auto* body = dynamic_cast<kelvo::MText*>(Text(*this, 32, text_, CRect(20, 48, W - 20, H - 52), 16, 1, 1))) {
    body->EnableMultiLine(1);
    body->EnableVCenter(1);
  }
  // Two 100-wide buttons sit 20 px either side of the middle; at W = 380 they span 70-170 and
  // 210-310. Any other style gets no buttons, so the box closes only by other means and answers
  // cancel.
  if (style_ == kBoxOkCancel) {
    Button(*this, L"MButton", 33, Str(23), CRect(W / 2 - 120, H - 40, W / 2 - 20, H - 10), 14);
    Button(*this, L"MButton", 34, Str(25), CRect(W / 2 + 20, H - 40, W / 2 + 120, H - 10), 14);
  } else if (style_ == kBoxOneButton) {
    Button(*this, L"MButton", 33, Str(20), CRect(60, H - 40, W - 60, H - 10), 14);
  }
}

long CUIMessageBox::OnMessage(unsigned id, unsigned code, unsigned, long) {
  // Only click notifications matter; every message answers 0.
  if (code != kelvo::NOTIFY_CLICK) return 0;
  if (id == 33) DoOK();
  if (id == 34) DoCancel();
  return 0;
}

int ShowMessageBox(kelvo::MWindow* owner, const std::wstring& title, const std::wstring& text, int style) {
  CUIMessageBox box(title, text, style);
  box.LoadBKImage(L"bk_prompt.png");
  box.SetBackMode(kelvo::BACK_MODE_FRAME, 30);
  // When the window cannot be created, nothing is shown and the caller sees cancel.
  if (!box.Create(owner ? owner->GetSafeHwnd() : nullptr, L"MessageBox", kPopupStyle, pf::WS_EX_TOOLWINDOW,
                  CentredOn(owner, 380, 200)))
    return kelvo::IDCANCEL;
  if (!owner) box.CenterWindow(nullptr);  // before any window: the screen's middle
  // Declared after box, so it is destroyed first and the list never names a destroyed dialog.
  PopupScope scope(&box);
  const unsigned r = box.ShowModal(1);
  // A box closed by other means than its buttons answers cancel.
  return r == kelvo::IDOK ? kelvo::IDOK : kelvo::IDCANCEL;
}

// ---- wait dialog -----------------------------------------------------------

void WaitDlg::InitUI(CRect) {
  SetLayeredWindow(1);
  // With no CGifPicture class the square stays empty.
  if (MControl* gif = Make(*this, L"CGifPicture", 30)) {
    ui::SetImage(gif, L"loading.gif", 1);
    Place(gif, CRect(1, 1, 101, 101));
    // Registers the picture with the paint manager's timer, which advances its animation.
    pm_.AddMTimer(gif);
  }
}

int WaitDlg::OnInitDialog() {
  MDialog::OnInitDialog();
  // The window's slate: without a compositor the square is drawn opaque.
  pm_.SetBackColor(kelvo::RGB(0x1E, 0x2A, 0x3C), kelvo::RGB(0x1E, 0x2A, 0x3C));
  // Keeps the square above other windows without moving or resizing it.
  SetWindowPos(pf::HWND_TOPMOST, 0, 0, 0, 0, pf::SWP_NOMOVE | pf::SWP_NOSIZE);
  SetMTimer(10);
  EnableWndDrag(1);
  return 1;
}

// ---- exit-mode dialog --------------------------------------------------------

void CloseWindowTipDlg::InitUI(CRect c) {
  const int W = c.Width(), H = c.Height();
  // Id 30 is left unused by OnMessage, so clicks on the caption do nothing.
  Text(*this, 30, Str(170), CRect(20, 15, W - 20, 40), 16, 0, 1);
  // Both radios share one group name, so checking one clears the other. They sit at y 60 and 95,
  // each 30 px high.
  for (unsigned id : {31u, 32u}) {
    auto* r = dynamic_cast<kelvo::CRadioButton*>(Make(*this, L"CRadioButton", id, Str(id == 31 ? 171 : 172)));
    if (!r) continue;
    r->SetImage(L"btn_radiobox.png", 8);
    r->SetGroupName(L"exit_mode");
    const int top = id == 31 ? 60 : 95;
    Place(r, CRect(30, top, 355, top + 30));
  }
  Button(*this, L"MButton", 33, Str(22), CRect(W - 120, H - 50, W - 20, H - 20), 14);
}

int CloseWindowTipDlg::OnInitDialog() {
  MDialog::OnInitDialog();
  SetWindowPos(pf::HWND_TOPMOST, 0, 0, 0, 0, pf::SWP_NOMOVE | pf::SWP_NOSIZE | pf::SWP_SHOWWINDOW);
  // Any stored value but 2, including a missing one, selects option 1.
  choice_ = ReadRegistryNumber(L"exit_mode") == 2 ? 2 : 1;
  if (auto* r = dynamic_cast<kelvo::CRadioButton*>(GetControl(choice_ == 2 ? 32 : 31))) r->SetCheck(1);
  return 1;
}

long CloseWindowTipDlg::OnMessage(unsigned id, unsigned code, unsigned, long) {
  if (code != kelvo::NOTIFY_CLICK) return 0;
  // Clicks only change choice_; the registry is written when OK (id 33) is clicked, so closing any
  // other way keeps the old setting.
  if (id == 31) choice_ = 1;
  if (id == 32) choice_ = 2;
  if (id == 33) {
    WriteRegistryText(L"exit_mode", choice_ == 1 ? L"1" : L"2");
    DoOK();
  }
  return 0;
}

void ShowExitModeDialog(kelvo::MWindow* owner) {
  CloseWindowTipDlg dlg;
  // The message box's frame: without a back picture the toolkit's plain
  // colours show.
  dlg.LoadBKImage(L"bk_prompt.png");
  dlg.SetBackMode(kelvo::BACK_MODE_FRAME, 30);
  if (!dlg.Create(owner ? owner->GetSafeHwnd() : nullptr, L"CloseWindowTipDlg", kPopupStyle, 0,
                  CRect(0, 0, 360, 200)))
    return;
  // Centred on the screen whatever the owner, since the dialog was created at the origin.
  dlg.CenterWindow(nullptr);
  PopupScope scope(&dlg);
  dlg.ShowModal(pf::SW_SHOW);
}

void CloseAllPopups() {
  // Cancels each dialog registered by a live PopupScope, then lets the toolkit close its transient
  // windows.
  for (kelvo::MDialog* d : OpenPopups()) d->DoCancel();
  kelvo::CloseTransientWindows();
}

}  // namespace brumkey
