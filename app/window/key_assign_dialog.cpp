/*
 * Implements the key assignment dialog and the two sources it can capture keys from. InitUI builds
 * the controls and fills the choice list from the store. For shortcuts, a click on the capture
 * field starts a capture: the desktop-wide source when it starts, otherwise WindowKeyCapture,
 * which is fed from the dialog's own key messages in OnWindowMessage. Modifier keys tick the four
 * boxes as they are held. The first known non-modifier key down ends the capture, and Match looks
 * up the shortcut and selects it in the list. Apply checks that the keyboard is still there and
 * that a pressed combination matched, then lets SaveAssignment decide whether the dialog closes as
 * saved.
 */
#include "app/window/key_assign_dialog.h"

#include "app/language.h"
#include "app/window/key_capture_host.h"
#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "kelvo/winapi.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;
using kelvo::CRect;
using kelvo::MControl;
using ui::Make;
using ui::Place;
using ui::Str;

// Posted to itself once the modal loop runs.
constexpr unsigned kWmShown = pf::WM_APP + 31;
constexpr int kTooltipClose = 1, kStrFunction = 204, kStrApply = 22, kStrBrowse = 218;
constexpr int kStrMacro = 206, kStrShortcut = 209, kStrClickAndPress = 320;
constexpr int kStrKeyboardGone = 960;

// Any type other than kFnMacro gets the shortcut string, so the title and the single entry of the
// type list both follow the constructor's type.
int TitleString(int type) { return type == kFnMacro ? kStrMacro : kStrShortcut; }

// Returns null when no control has that id or it is of another class; every caller checks for
// that.
kelvo::MComboBox* Combo(kelvo::MDialog& d, unsigned id) { return dynamic_cast<kelvo::MComboBox*>(d.GetControl(id)); }
kelvo::CCheckButton* Check(kelvo::MDialog& d, unsigned id) {
  return dynamic_cast<kelvo::CCheckButton*>(d.GetControl(id));
}

}  // namespace

// Always succeeds, because it only keeps the sink; the keys reach it later through Feed, called
// from the dialog's key messages.
bool WindowKeyCapture::Start(Sink sink) {
  sink_ = std::move(sink);
  return true;
}

// With no sink it returns false, so OnWindowMessage hands the key on to MDialog's own handling.
bool WindowKeyCapture::Feed(int vk, bool down) {
  if (!sink_) return false;
  Sink sink = sink_;  // the sink may stop the capture
  sink(vk, down);
  return true;
}

// The capture is opened once per object. When OpenKeyCapture gives none, Start returns false and
// Active false, so the dialog falls back to its window's keys.
DesktopKeyCapture::DesktopKeyCapture() : capture_(OpenKeyCapture()) {}
DesktopKeyCapture::~DesktopKeyCapture() { Stop(); }

// Each hook event is reduced to the sink's form: down is true for key and system-key presses and
// false for every other message. The sink is copied into the callback, and the result is whatever
// the underlying capture's Start returns.
bool DesktopKeyCapture::Start(Sink sink) {
  if (!capture_) return false;
  KeyCapture::Callbacks cb;
  cb.key = [sink](const KeyHookEvent& e) {
    const bool down = e.message == kHookKeyDown || e.message == kHookSysKeyDown;
    sink(static_cast<int>(e.vkCode), down);
  };
  return capture_->Start(std::move(cb));
}

void DesktopKeyCapture::Stop() {
  if (capture_) capture_->Stop();
}

bool DesktopKeyCapture::Active() const { return capture_ && capture_->Active(); }

CustomKeyDlg::CustomKeyDlg(ProfileStore& store, int keyCode, int profile, int type, Host host,
                           std::unique_ptr<KeyCaptureSource> capture)
    : store_(store), keyCode_(keyCode), profile_(profile), type_(type), host_(std::move(host)),
      capture_(std::move(capture)) {}

CustomKeyDlg::~CustomKeyDlg() { StopCapture(); }

// Both sources are stopped because either one may be running; it is called from the destructor,
// Run, StartCapture and OnCapturedKey.
void CustomKeyDlg::StopCapture() {
  // The keyboard goes back to the desktop on every way out.
  if (capture_) capture_->Stop();
  // With its sink cleared, key messages that arrive afterwards fall through Feed to the dialog's
  // default handling.
  window_.Stop();
}

int CustomKeyDlg::Run(kelvo::MWindow* owner) {
  const unsigned long style = 0x96000000UL;  // popup, visible, clipping its children and siblings
  // A window that cannot be created counts as nothing saved.
  if (!Create(owner ? owner->GetSafeHwnd() : nullptr, L"CustomKeyDlg", style, 0, CRect(0, 0, 660, 360))) return 2;
  CenterWindow(nullptr);
  {
    PopupScope scope(this);  // a rescan closes it like the other pop-ups
    ShowModal(pf::SW_SHOW);
  }
  // The capture ends as soon as the modal loop returns, before the answer is read.
  StopCapture();
  // Whoever delivers the closing message, the answer is what was saved.
  return saved_ ? 1 : 2;
}

// The window's own slate, not a colour of its own.
constexpr kelvo::COLORREF kBandColour = kelvo::RGB(0x1E, 0x2A, 0x3C);

// Positions follow the client size; for a 660 by 360 client the apply button spans
// (500,306)-(640,344), from W - 160, H - 54, W - 20 and H - 16.
void CustomKeyDlg::InitUI(CRect c) {
  const int W = c.Width(), H = c.Height();
  if (auto* a = dynamic_cast<kelvo::CArea*>(CreateArea(L"CArea", kTitleBand, CRect(0, 0, W, 50), L"", 1, 1)))
    a->SetTransparent(50, 50, kBandColour);
  if (auto* a = dynamic_cast<kelvo::CArea*>(CreateArea(L"CArea", kBodyBand, CRect(0, 50, W, H), L"", 1, 1)))
    a->SetTransparent(30, 30, kBandColour);
  if (auto* t = ui::AsFont(Make(*this, L"MText", kTitle, Str(TitleString(type_))))) {
    t->SetFont(L"Arial", 16, 0);
    t->SetAlignment(0, 4);
    Place(t, CRect(20, 10, W - 60, 40));
  }
  if (MControl* b = Make(*this, L"CImageButton", kClose)) {
    ui::SetImage(b, L"main_sysbtn_close.png", 4);
    ui::SetTip(b, Str(kTooltipClose));
    Place(b, CRect(W - 40, 10, W - 10, 40));
  }
  // Codes 100 and 135 have legends that would only confuse here.
  const std::wstring legend = keyCode_ == 100 || keyCode_ == 135 ? L"" : KeyLegend(keyCode_);
  if (auto* t = ui::AsFont(Make(*this, L"MText", kKeyLegend, legend))) {
    t->SetFont(L"Arial", 28, 1);
    t->SetAlignment(1, 4);
    Place(t, CRect(0, 65, W, 115));
  }
  if (auto* t = ui::AsFont(Make(*this, L"MText", kTypeLabel, Str(kStrFunction)))) {
    t->SetFont(L"Arial", 14, 0);
    t->SetAlignment(2, 4);
    Place(t, CRect(60, 130, 190, 168));
  }
  // Both combo boxes share the same look; the type list sits at y 130 and the choice list at y
  // 180, each 38 high and 280 wide.
  for (unsigned id : {kTypeList, kChoiceList}) {
    if (auto* box = dynamic_cast<kelvo::MComboBox*>(Make(*this, L"MComboBox", id))) {
      box->SetImage(L"img_combobox.png", 4);
      box->SetShowModeMID(10, 10, 36, 10);
      box->SetBackImage(L"img_combobox_bk.png");
      box->SetFont(L"Arial", 14, 0);
      const int top = id == kTypeList ? 130 : 180;
      Place(box, CRect(200, top, 480, top + 38));
    }
  }
  // The type list holds only the dialog's own type, with type_ as its data, so FillChoices always
  // reads type_ back through GetCurData.
  if (auto* box = Combo(*this, kTypeList)) {
    box->AddItem(Str(TitleString(type_)).c_str(), type_);
    box->SetCurSel(0);
  }
  // The combination field and its modifiers serve shortcuts only; the text
  // field's other uses and the file button stay hidden.
  const bool shortcut = type_ == kFnShortcut;
  if (auto* e = dynamic_cast<kelvo::MEdit*>(Make(*this, L"MEdit", kCaptureField, L"", shortcut))) {
    e->SetImage(L"img_edit.png", 4);
    // Read-only, so typing cannot alter the text; only StartCapture and Match write it.
    e->SetReadOnly(1);
    e->SetTipInfo(Str(kStrClickAndPress).c_str());
    e->SetFont(L"Arial", 14, 0);
    Place(e, CRect(200, 230, 480, 268));
  }
  const wchar_t* names[] = {L"Shift", L"Ctrl", L"Win", L"Alt"};
  // The loop relies on kShift to kAlt being the consecutive ids 39 to 42 in the order of names;
  // kWin (41), for example, gets names[2], "Win", at x = 200 + 72 * 2 = 344.
  for (unsigned id = kShift; id <= kAlt; ++id) {
    MControl* box = Make(*this, L"CCheckButton", id, names[id - kShift], shortcut);
    ui::SetImage(box, L"btn_checkbox.png", 8);
    const int x = 200 + 72 * static_cast<int>(id - kShift);
    Place(box, CRect(x, 276, x + 70, 300));
  }
  if (MControl* b = Make(*this, L"CImageButton", kOpenFile, L"", false)) {
    ui::SetImage(b, L"btn_openfile.png", 4);
    ui::SetTip(b, Str(kStrBrowse));
    Place(b, CRect(490, 234, 520, 264));
  }
  // This note starts hidden; ShowNote shows it only while a pressed combination matches no
  // shortcut.
  if (auto* t = ui::AsFont(Make(*this, L"MText", kCaptureNote, Str(kMsgNotAShortcut), false))) {
    t->SetFont(L"Arial", 12, 0);
    t->SetTextColor(0xFFFF8A65);
    t->SetAlignment(0, 4);
    Place(t, CRect(20, H - 50, W - 180, H - 16));
  }
  if (auto* b = ui::AsFont(Make(*this, L"MButton", kApply, Str(kStrApply)))) {
    b->SetImage(L"btn_apply.png", 4);
    b->SetFont(L"Arial", 14, 0);
    Place(b, CRect(W - 160, H - 54, W - 20, H - 16));
  }
  // Runs only after both combo boxes exist, since FillChoices returns early without them.
  FillChoices();
}

int CustomKeyDlg::OnInitDialog() {
  MDialog::OnInitDialog();
  pm_.SetBackColor(0x221A14, 0x221A14);
  EnableWndDrag(1);
  // The message is only handled once the modal loop is pumping, so host_.shown runs with the
  // dialog on screen rather than during creation.
  PostMessageW(kWmShown, 0, 0);
  return 1;
}

// The list is cleared and refilled, and choices_ keeps the same order as the rows, so Apply can
// index choices_ by the selected row. Without both combo boxes, choices_ is left as it was.
void CustomKeyDlg::FillChoices() {
  auto* list = Combo(*this, kChoiceList);
  auto* types = Combo(*this, kTypeList);
  if (!list || !types) return;
  list->DelAllItems();
  choices_ = AssignmentChoices(store_, static_cast<int>(types->GetCurData()), GetActiveLanguage(),
                               [](int n) { return Str(n); });
  for (const AssignChoice& c : choices_) list->AddItem(c.text.c_str(), c.data);
  if (!choices_.empty()) list->SetCurSel(0);
}

std::wstring CustomKeyDlg::CaptureText() const {
  // GetControl is not const, hence the cast; a missing field reads as an empty string.
  auto* e = dynamic_cast<kelvo::MEdit*>(const_cast<CustomKeyDlg*>(this)->GetControl(kCaptureField));
  return e ? e->GetEditText() : L"";
}

long CustomKeyDlg::OnMessage(unsigned id, unsigned code, unsigned, long) {
  switch (id) {
    case kTypeList:
      if (code == kelvo::NOTIFY_CLICK) FillChoices();
      break;
    case kChoiceList:
      // A choice from the list replaces a combination that matched none.
      if (code == kelvo::NOTIFY_CLICK && captured_ == 0 && capturedKey_ != 0) {
        capturedKey_ = 0;
        ShowNote(false);
      }
      break;
    case kCaptureField:
      if (code == kelvo::NOTIFY_LBUTTONDOWN) StartCapture();
      break;
    case kShift:
    case kCtrl:
    case kWin:
    case kAlt:
      if (code == kelvo::NOTIFY_CLICK) ModifierBoxesChanged();
      break;
    case kClose:
      if (code == kelvo::NOTIFY_CLICK) DoCancel();
      break;
    case kApply:
      if (code == kelvo::NOTIFY_CLICK) Apply();
      break;
    default: break;
  }
  return 0;
}

kelvo::LRESULT CustomKeyDlg::OnWindowMessage(unsigned msg, kelvo::WPARAM w, kelvo::LPARAM l) {
  switch (msg) {
    case kWmShown:
      // shownReported_ makes host_.shown fire at most once, even if kWmShown arrives again.
      if (!shownReported_ && host_.shown) {
        shownReported_ = true;
        host_.shown(*this);
      }
      return 0;
    case pf::WM_KEYDOWN:
    case pf::WM_SYSKEYDOWN:
    case pf::WM_KEYUP:
    case pf::WM_SYSKEYUP:
      // A key message is taken only while the window source has a sink; otherwise it reaches
      // MDialog's handling.
      if (window_.Feed(static_cast<int>(w), msg == pf::WM_KEYDOWN || msg == pf::WM_SYSKEYDOWN))
        return 0;
      break;
    default: break;
  }
  return MDialog::OnWindowMessage(msg, w, l);
}

void CustomKeyDlg::StartCapture() {
  // Macros have no combination to capture, so a click on the field does nothing for them.
  if (type_ != kFnShortcut) return;
  if (auto* e = dynamic_cast<kelvo::MEdit*>(GetControl(kCaptureField))) {
    // The field only shows what was pressed; keys come to the capture.
    e->HideEdit();
    e->SetEditText(L"");
  }
  // Every trace of an earlier combination is cleared, boxes and note included, before the new
  // capture begins.
  mods_ = Modifiers{};
  for (unsigned id = kShift; id <= kAlt; ++id)
    if (auto* b = Check(*this, id)) b->SetCheck(0);
  capturedKey_ = 0;
  captured_ = 0;
  ShowNote(false);
  // Any running capture is stopped first, so only one source ever delivers keys.
  StopCapture();
  auto sink = [this](int vk, bool down) { OnCapturedKey(vk, down); };
  if (capture_ && capture_->Start(sink)) return;
  // No grab to be had: the keys this window receives still serve.
  window_.Start(sink);
  // The focus moves to the dialog so its key messages arrive while the window source is listening.
  if (GetSafeHwnd()) pf::SetFocus(GetSafeHwnd());
}

void CustomKeyDlg::OnCapturedKey(int vk, bool down) {
  // When ApplyModifierKey takes the key, mods_ has been updated and the four boxes mirror it, both
  // on press and on release.
  if (ApplyModifierKey(vk, down, mods_)) {
    // Held modifiers show at once; a release before the key clears them.
    const bool states[] = {mods_.shift, mods_.ctrl, mods_.win, mods_.alt};
    for (unsigned id = kShift; id <= kAlt; ++id)
      if (auto* b = Check(*this, id)) b->SetCheck(states[id - kShift] ? 1 : 0);
    return;
  }
  // Releases of other keys are ignored; only a press chooses the key.
  if (!down) return;
  const int code = VkToKeyCode(vk);
  if (code == 0) return;  // keys the tables do not know are passed over
  // The first known key pressed ends the capture, so keys that follow cannot change the
  // combination already shown.
  capturedKey_ = code;
  StopCapture();
  Match();
}

void CustomKeyDlg::ModifierBoxesChanged() {
  auto on = [this](unsigned id) {
    auto* b = Check(*this, id);
    return b && b->GetCheck() != 0;
  };
  // On a click, the boxes become the modifiers; if a key was already captured, ticking Ctrl, for
  // example, looks the combination up again with Ctrl added.
  mods_ = Modifiers{on(kShift), on(kCtrl), on(kWin), on(kAlt)};
  if (capturedKey_ != 0) Match();
}

void CustomKeyDlg::Match() {
  if (auto* e = dynamic_cast<kelvo::MEdit*>(GetControl(kCaptureField)))
    e->SetEditText(CombinationText(mods_, capturedKey_).c_str());
  // A value of 0 means no shortcut matches. The list keeps its selection and the note is shown,
  // and Apply refuses to save.
  captured_ = ShortcutForCombination(mods_, capturedKey_);
  if (captured_ != 0)
    if (auto* list = Combo(*this, kChoiceList)) list->SelectData(captured_);
  ShowNote(captured_ == 0);
}

void CustomKeyDlg::ShowNote(bool show) { ui::Show(GetControl(kCaptureNote), show); }

void CustomKeyDlg::Apply() {
  // When keyboardThere is not set, the check is skipped.
  if (host_.keyboardThere && !host_.keyboardThere()) {
    // A click that came in after the keyboard left: its key may not exist
    // on whatever is plugged next, so nothing is stored.
    if (host_.message) host_.message(TitleString(type_), kStrKeyboardGone);
    DoCancel();
    return;
  }
  // Only a shortcut with a captured key that matched nothing stops here; the dialog stays open for
  // another try.
  if (type_ == kFnShortcut && capturedKey_ != 0 && captured_ == 0) {
    // A pressed combination the keyboard cannot hold is not silently
    // replaced by whatever the list shows.
    if (host_.message) host_.message(kStrShortcut, kMsgNotAShortcut);
    return;
  }
  auto* list = Combo(*this, kChoiceList);
  const int row = list ? list->GetCurSel() : -1;
  // With no row selected (-1) or a row past choices_, SaveAssignment receives a null choice.
  const AssignChoice* choice = row >= 0 && row < static_cast<int>(choices_.size()) ? &choices_[row] : nullptr;
  // Only Saved closes the dialog; saved_ is set before DoOK so that Run returns 1. EmptyMacro
  // shows a message and NoChoice does nothing, and the dialog stays open in both cases.
  switch (SaveAssignment(store_, profile_, keyCode_, type_, choice)) {
    case AssignOutcome::EmptyMacro:
      if (host_.message) host_.message(kMsgEmptyMacroCaption, kMsgEmptyMacroText);
      return;
    case AssignOutcome::NoChoice: return;
    case AssignOutcome::Saved:
      saved_ = true;
      DoOK();
      return;
  }
}

}  // namespace brumkey
