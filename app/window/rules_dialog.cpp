/*
 * Edits the focus rules of one profile in a modal dialog, and offers a second modal dialog for
 * picking one of the running windows. A rule is a window property, a match mode and a pattern; the
 * dialog reads it from two combo boxes and an edit box. Add, Change and Remove write to the
 * ProfileStore first, then Load rebuilds `rules_` and the list from the store, so the list rows
 * and `rules_` share one order. After each store change that succeeded, the host's optional
 * `rulesChanged` callback runs. Every Host callback is checked before use, and a missing one is
 * skipped or replaced by a default.
 */
#include "app/window/rules_dialog.h"

#include <filesystem>

#include "app/language.h"
#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/combo_box.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/text.h"
#include "kelvo/winapi.h"
#include "util/text.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;
using kelvo::CRect;
using kelvo::MControl;
using ui::Make;
using ui::Place;
using ui::Str;

// Posted to itself once the modal loop runs.
constexpr unsigned kWmShown = pf::WM_APP + 32;
constexpr int kTooltipClose = 1, kStrOk = 20;
constexpr int kStrRulesOf = 1191, kStrClass = 1192, kStrInstance = 1193, kStrTitle = 1194, kStrProgram = 1195;
constexpr int kStrExact = 1196, kStrContains = 1197, kStrRegex = 1198, kStrAdd = 1199, kStrChange = 1200;
constexpr int kStrRemove = 1201, kStrPick = 1202, kStrPause = 1203, kStrEmpty = 1204, kStrBadRegex = 1205;
constexpr int kStrTooLong = 1206, kStrControl = 1207, kStrTooMany = 1208, kStrNotStored = 1209;
constexpr int kStrNoWindows = 1210, kStrChooseWindow = 1211, kStrIntro = 1212, kStrChooseRule = 1219;
constexpr unsigned long kPopupStyle = pf::WS_POPUP | pf::WS_VISIBLE | pf::WS_CLIPSIBLINGS | pf::WS_CLIPCHILDREN;
// The palette of the program's other dialogs.
constexpr unsigned kBandColour = 7884812, kBackColour = 0x221A14;
constexpr unsigned kNoteColour = 0xFFFF8A65;

// Only the first "%s" is replaced, and a string without one comes back unchanged. For example "A
// %s B" with value "P" gives "A P B".
std::wstring Filled(int string, const std::wstring& value) {
  std::wstring text = Str(string);
  if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, value);
  return text;
}

// A value outside the four kinds falls back to the class string.
int KindString(FocusRuleKind k) {
  switch (k) {
    case FocusRuleKind::kClass: return kStrClass;
    case FocusRuleKind::kInstance: return kStrInstance;
    case FocusRuleKind::kTitle: return kStrTitle;
    case FocusRuleKind::kExe: return kStrProgram;
  }
  return kStrClass;
}

int MatchString(FocusMatch m) {
  switch (m) {
    case FocusMatch::kExact: return kStrExact;
    case FocusMatch::kContains: return kStrContains;
    case FocusMatch::kRegex: return kStrRegex;
  }
  return kStrExact;
}

// Null when the control is missing or is not a combo box.
kelvo::MComboBox* Combo(kelvo::MDialog& d, unsigned id) { return dynamic_cast<kelvo::MComboBox*>(d.GetControl(id)); }

// A 50-pixel title band over a body band down to the dialog's bottom edge.
void Bands(kelvo::MDialog& d, int W, int H) {
  if (auto* a = dynamic_cast<kelvo::CArea*>(d.CreateArea(L"CArea", FocusRulesDlg::kTitleBand, CRect(0, 0, W, 50), L"", 1, 1)))
    a->SetTransparent(50, 50, kBandColour);
  if (auto* a = dynamic_cast<kelvo::CArea*>(d.CreateArea(L"CArea", FocusRulesDlg::kBodyBand, CRect(0, 50, W, H), L"", 1, 1)))
    a->SetTransparent(30, 30, kBandColour);
}

MControl* Label(kelvo::MDialog& d, unsigned id, const std::wstring& text, CRect r, int size) {
  auto* t = ui::AsFont(Make(d, L"MText", id, text));
  // Null when the text control could not be made; callers check it.
  if (!t) return nullptr;
  t->SetFont(L"Arial", size, 0);
  t->SetAlignment(0, 4);
  Place(t, r);
  return t;
}

void Button(kelvo::MDialog& d, unsigned id, const std::wstring& text, CRect r) {
  if (auto* b = ui::AsFont(Make(d, L"MButton", id, text))) {
    b->SetImage(L"btn_apply.png", 4);
    b->SetFont(L"Arial", 14, 0);
    Place(b, r);
  }
}

void CloseButton(kelvo::MDialog& d, unsigned id, int W) {
  if (MControl* b = Make(d, L"CImageButton", id)) {
    ui::SetImage(b, L"main_sysbtn_close.png", 4);
    ui::SetTip(b, Str(kTooltipClose));
    // A 30 by 30 button 10 pixels in from the top right corner.
    Place(b, CRect(W - 40, 10, W - 10, 40));
  }
}

// The list lives in a panel of its own: a window does not make lists itself.
kelvo::DListBox* List(kelvo::MDialog& d, unsigned id, CRect r) {
  // The panel takes id + 100, so id itself names the list; a caller must keep id + 100 free. For
  // example, list 35 gets panel 135.
  auto* panel = dynamic_cast<kelvo::MPanel*>(Make(d, L"MTabLayout", id + 100));
  if (!panel) return nullptr;
  Place(panel, r);
  auto* list = dynamic_cast<kelvo::DListBox*>(panel->CreateControl(L"DListBox", id, CRect(), L"", 1, 1));
  if (!list) return nullptr;
  ui::StyleList(list, false);
  Place(list, r);
  return list;
}

// The running windows, one row each; OK takes the selected one.
class WindowPickDlg final : public kelvo::MDialog {
 public:
  // Only a reference to the vector is kept, so it must outlive the dialog; PickRunningWindow's
  // caller owns it for the whole modal run.
  explicit WindowPickDlg(const std::vector<FocusedWindow>& windows) : windows_(windows) {}
  void InitUI(CRect c) override {
    const int W = c.Width(), H = c.Height();
    Bands(*this, W, H);
    Label(*this, 31, Str(kStrChooseWindow), CRect(20, 10, W - 60, 40), 16);
    CloseButton(*this, 32, W);
    if (kelvo::DListBox* list = List(*this, 35, CRect(20, 62, W - 20, H - 66))) {
      for (size_t i = 0; i < windows_.size(); ++i) {
        const FocusedWindow& w = windows_[i];
        // A row is the class (or the instance when the class is empty), then the title after a
        // dash, then the program file name in brackets. For example, class "x", title "t" and
        // program "/usr/bin/y" give "x  — t  (y)". The item data is the index into `windows_`.
        std::wstring row = Utf8ToWide(w.wmClass.empty() ? w.instance : w.wmClass);
        if (!w.title.empty()) row += L"  \u2014  " + Utf8ToWide(w.title);
        if (!w.exe.empty()) row += L"  (" + Utf8ToWide(std::filesystem::path(w.exe).filename().string()) + L")";
        list->AddString(row.c_str(), static_cast<long>(i), 0);
      }
      if (!windows_.empty()) list->SetCurSel(0);
    }
    Button(*this, 45, Str(kStrOk), CRect(W - 160, H - 54, W - 20, H - 16));
  }
  int OnInitDialog() override {
    MDialog::OnInitDialog();
    pm_.SetBackColor(kBackColour, kBackColour);
    EnableWndDrag(1);
    return 1;
  }
  // Button 32 cancels and leaves `chosen_` at -1. Button 45 takes the selected row's index, or -1
  // without a selection.
  long OnMessage(unsigned id, unsigned code, unsigned, long) override {
    if (code != kelvo::NOTIFY_CLICK) return 0;
    if (id == 32) DoCancel();
    if (id == 45) {
      auto* list = dynamic_cast<kelvo::DListBox*>(GetControl(35));
      chosen_ = list && list->GetCurSel() >= 0 ? static_cast<int>(list->GetCurData()) : -1;
      DoOK();
    }
    return 0;
  }
  int Chosen() const { return chosen_; }

 private:
  const std::vector<FocusedWindow>& windows_;
  int chosen_ = -1;
};

}  // namespace

// Returns an index into `windows`, or -1 when the dialog could not be created or nothing was
// chosen.
int PickRunningWindow(kelvo::MWindow* owner, const std::vector<FocusedWindow>& windows) {
  WindowPickDlg dlg(windows);
  if (!dlg.Create(owner ? owner->GetSafeHwnd() : nullptr, L"WindowPickDlg", kPopupStyle, 0, CRect(0, 0, 620, 420)))
    return -1;
  dlg.CenterWindow(nullptr);
  PopupScope scope(&dlg);
  dlg.ShowModal(pf::SW_SHOW);
  return dlg.Chosen();
}

FocusRulesDlg::FocusRulesDlg(ProfileStore& store, int profile, std::wstring profileName, Host host)
    : store_(store), profile_(profile), profileName_(std::move(profileName)), host_(std::move(host)) {}

void FocusRulesDlg::Run(kelvo::MWindow* owner) {
  // When Create fails, nothing is shown and nothing is reported.
  if (!Create(owner ? owner->GetSafeHwnd() : nullptr, L"FocusRulesDlg", kPopupStyle, 0, CRect(0, 0, 660, 480))) return;
  CenterWindow(nullptr);
  PopupScope scope(this);  // a rescan closes it like the other pop-ups
  ShowModal(pf::SW_SHOW);
}

// The controls have fixed pixel positions inside the client rectangle. The well is created before
// the list so that it lies behind the list.
void FocusRulesDlg::InitUI(CRect c) {
  const int W = c.Width(), H = c.Height();
  Bands(*this, W, H);
  Label(*this, kTitle, Filled(kStrRulesOf, profileName_), CRect(20, 10, W - 60, 40), 16);
  CloseButton(*this, kClose, W);
  Label(*this, kIntro, Str(kStrIntro), CRect(20, 58, W - 20, 86), 14);
  // A darker well, so that an empty list still shows where rules go.
  if (auto* a = dynamic_cast<kelvo::CArea*>(CreateArea(L"CArea", kListWell, CRect(20, 90, W - 20, 250), L"", 1, 1)))
    a->SetTransparent(35, 35, 0);
  List(*this, kList, CRect(20, 90, W - 20, 250));
  for (unsigned id : {kKindList, kMatchList}) {
    if (auto* box = dynamic_cast<kelvo::MComboBox*>(Make(*this, L"MComboBox", id))) {
      box->SetImage(L"img_combobox.png", 4);
      box->SetShowModeMID(10, 10, 36, 10);
      box->SetBackImage(L"img_combobox_bk.png");
      box->SetFont(L"Arial", 14, 0);
      Place(box, id == kKindList ? CRect(20, 264, 170, 302) : CRect(180, 264, 360, 302));
    }
  }
  if (auto* box = Combo(*this, kKindList)) {
    // Item data is the enum value, which Edited and SetEditors read back and look up.
    for (FocusRuleKind k : {FocusRuleKind::kClass, FocusRuleKind::kInstance, FocusRuleKind::kTitle, FocusRuleKind::kExe})
      box->AddItem(Str(KindString(k)).c_str(), static_cast<long>(k));
    box->SetCurSel(0);
  }
  if (auto* box = Combo(*this, kMatchList)) {
    for (FocusMatch m : {FocusMatch::kExact, FocusMatch::kContains, FocusMatch::kRegex})
      box->AddItem(Str(MatchString(m)).c_str(), static_cast<long>(m));
    box->SetCurSel(0);
  }
  if (auto* e = dynamic_cast<kelvo::MEdit*>(Make(*this, L"MEdit", kPattern))) {
    e->SetImage(L"img_edit.png", 4);
    e->SetFont(L"Arial", 14, 0);
    Place(e, CRect(370, 264, W - 20, 302));
  }
  Button(*this, kAdd, Str(kStrAdd), CRect(20, 316, 140, 354));
  Button(*this, kChange, Str(kStrChange), CRect(150, 316, 270, 354));
  Button(*this, kRemove, Str(kStrRemove), CRect(280, 316, 400, 354));
  Button(*this, kPick, Str(kStrPick), CRect(W - 200, 316, W - 20, 354));
  if (auto* t = dynamic_cast<kelvo::MText*>(Label(*this, kMessage, L"", CRect(20, 362, W - 20, 412), 12))) {
    t->SetTextColor(kNoteColour);
    t->EnableMultiLine(1);
  }
  if (auto* c = dynamic_cast<kelvo::CCheckButton*>(Make(*this, L"CCheckButton", kPause, Str(kStrPause)))) {
    c->SetImage(L"btn_checkbox.png", 8);
    c->SetFont(L"Arial", 14, 0);
    Place(c, CRect(20, H - 52, W - 200, H - 18));
    // Without a `paused` callback the box starts unchecked.
    c->SetCheck(host_.paused && host_.paused() ? 1 : 0);
  }
  Button(*this, kDone, Str(kStrOk), CRect(W - 160, H - 54, W - 20, H - 16));
  // Fills the list with nothing selected.
  Load(0);
}

int FocusRulesDlg::OnInitDialog() {
  MDialog::OnInitDialog();
  pm_.SetBackColor(kBackColour, kBackColour);
  EnableWndDrag(1);
  // The post is handled only once the modal loop pumps messages, so `host_.shown` sees a dialog
  // that is already shown; `shownReported_` keeps it to one call.
  PostMessageW(kWmShown, 0, 0);
  return 1;
}

kelvo::LRESULT FocusRulesDlg::OnWindowMessage(unsigned msg, kelvo::WPARAM w, kelvo::LPARAM l) {
  if (msg == kWmShown) {
    if (!shownReported_ && host_.shown) {
      shownReported_ = true;
      host_.shown(*this);
    }
    return 0;
  }
  return MDialog::OnWindowMessage(msg, w, l);
}

long FocusRulesDlg::OnMessage(unsigned id, unsigned code, unsigned wParam, long) {
  if (code != kelvo::NOTIFY_CLICK) return 0;
  switch (id) {
    // For a list click, wParam carries the clicked row.
    case kList: SelectRow(static_cast<int>(wParam)); break;
    case kAdd: Add(); break;
    case kChange: Change(); break;
    case kRemove: Remove(); break;
    case kPick: PickWindow(); break;
    case kPause: TogglePause(); break;
    case kClose:
    case kDone: DoOK(); break;
    default: break;
  }
  return 0;
}

// Kind, match and the quoted pattern, two spaces apart.
std::wstring FocusRulesDlg::RowText(const FocusRule& rule) {
  return Str(KindString(rule.kind)) + L"  " + Str(MatchString(rule.match)) + L"  \u201C" + rule.pattern + L"\u201D";
}

std::vector<std::wstring> FocusRulesDlg::Rows() const {
  std::vector<std::wstring> rows;
  // GetControl is not const, hence the cast; Rows and Message read the list and the message line
  // back without changing them.
  auto* list = dynamic_cast<kelvo::DListBox*>(const_cast<FocusRulesDlg*>(this)->GetControl(kList));
  for (int i = 0; list && i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i));
  return rows;
}

std::wstring FocusRulesDlg::Message() const {
  return ui::GetText(const_cast<FocusRulesDlg*>(this)->GetControl(kMessage));
}

void FocusRulesDlg::Say(const std::wstring& text) { ui::SetText(GetControl(kMessage), text); }

void FocusRulesDlg::Load(int selectRuleId) {
  rules_.clear();
  // A negative result from the store counts as no rules at all.
  if (store_.LoadFocusRules(profile_, rules_) < 0) rules_.clear();
  auto* list = dynamic_cast<kelvo::DListBox*>(GetControl(kList));
  if (!list) return;
  list->DeleteAllItems();
  for (const FocusRule& r : rules_) list->AddString(RowText(r).c_str(), r.rule_id, 0);
  // Rows carry the rule id as item data. An id of 0 selects nothing, and so does an id that is no
  // longer listed.
  list->SetCurSel(selectRuleId ? list->FindItemData(selectRuleId) : -1);
}

void FocusRulesDlg::SetEditors(FocusRuleKind kind, FocusMatch match, const std::wstring& text) {
  // The entries are found by item data, that is, by the enum value.
  if (auto* box = Combo(*this, kKindList)) box->SetCurSel(box->FindData(static_cast<long>(kind)));
  if (auto* box = Combo(*this, kMatchList)) box->SetCurSel(box->FindData(static_cast<long>(match)));
  if (auto* e = dynamic_cast<kelvo::MEdit*>(GetControl(kPattern))) e->SetEditText(text.c_str());
}

FocusRule FocusRulesDlg::Edited() const {
  auto* self = const_cast<FocusRulesDlg*>(this);
  // Kind and match keep the FocusRule defaults unless their combo has a selection.
  FocusRule r;
  r.profile = profile_;
  if (auto* box = Combo(*self, kKindList); box && box->GetCurSel() >= 0)
    FocusRuleKindFromNumber(static_cast<int>(box->GetCurData()), r.kind);
  if (auto* box = Combo(*self, kMatchList); box && box->GetCurSel() >= 0)
    FocusMatchFromNumber(static_cast<int>(box->GetCurData()), r.match);
  if (auto* e = dynamic_cast<kelvo::MEdit*>(self->GetControl(kPattern))) r.pattern = e->GetEditText();
  return r;
}

void FocusRulesDlg::SelectRow(int row) {
  auto* list = dynamic_cast<kelvo::DListBox*>(GetControl(kList));
  // Rows past the end of `rules_` are ignored; the row index also indexes `rules_`, because Load
  // builds both in the same order.
  if (!list || row < 0 || row >= static_cast<int>(rules_.size())) return;
  list->SetCurSel(row);
  const FocusRule& r = rules_[row];
  SetEditors(r.kind, r.match, r.pattern);
  Say(L"");
}

// Returns true after writing the problem to the message line; for control and regex faults,
// `p.value` is filled into the text.
bool FocusRulesDlg::Refused(const FocusRule& rule) {
  const FocusPatternProblem p = CheckFocusPattern(rule.match, rule.pattern);
  switch (p.fault) {
    case FocusPatternProblem::Fault::kNone: return false;
    case FocusPatternProblem::Fault::kEmpty: Say(Str(kStrEmpty)); break;
    case FocusPatternProblem::Fault::kTooLong: Say(Str(kStrTooLong)); break;
    case FocusPatternProblem::Fault::kControl: Say(Filled(kStrControl, std::to_wstring(p.value))); break;
    case FocusPatternProblem::Fault::kRegex: Say(Filled(kStrBadRegex, std::to_wstring(p.value))); break;
  }
  return true;
}

void FocusRulesDlg::Add() {
  const FocusRule rule = Edited();
  // The pattern is checked before the count limit, so a bad pattern is reported even when the list
  // is full.
  if (Refused(rule)) return;
  if (static_cast<int>(rules_.size()) >= kMaxFocusRulesPerProfile) {
    Say(Filled(kStrTooMany, std::to_wstring(kMaxFocusRulesPerProfile)));
    return;
  }
  const int id = store_.AddFocusRule(rule);
  // The store returns the new rule id; 0 or less means nothing was stored.
  if (id <= 0) {
    Say(Str(kStrNotStored));
    return;
  }
  Say(L"");
  Load(id);
  if (host_.rulesChanged) host_.rulesChanged();
}

void FocusRulesDlg::Change() {
  auto* list = dynamic_cast<kelvo::DListBox*>(GetControl(kList));
  const int row = list ? list->GetCurSel() : -1;
  if (row < 0 || row >= static_cast<int>(rules_.size())) {
    Say(Str(kStrChooseRule));
    return;
  }
  FocusRule rule = Edited();
  if (Refused(rule)) return;
  // The edit keeps the selected rule's id, so the store updates that rule instead of adding one.
  rule.rule_id = rules_[row].rule_id;
  // Anything other than exactly 1 counts as failure. The list is reloaded even then, so it shows
  // what the store holds.
  if (store_.UpdateFocusRule(rule) != 1) {
    Say(Str(kStrNotStored));
    Load(rule.rule_id);
    return;
  }
  Say(L"");
  Load(rule.rule_id);
  if (host_.rulesChanged) host_.rulesChanged();
}

void FocusRulesDlg::Remove() {
  auto* list = dynamic_cast<kelvo::DListBox*>(GetControl(kList));
  const int row = list ? list->GetCurSel() : -1;
  if (row < 0 || row >= static_cast<int>(rules_.size())) {
    Say(Str(kStrChooseRule));
    return;
  }
  if (store_.RemoveFocusRule(rules_[row].rule_id) < 0) {
    Say(Str(kStrNotStored));
    return;
  }
  Say(L"");
  // After a removal nothing is selected.
  Load(0);
  if (host_.rulesChanged) host_.rulesChanged();
}

void FocusRulesDlg::PickWindow() {
  std::vector<FocusedWindow> windows;
  if (!host_.listWindows || !host_.listWindows(windows) || windows.empty()) {
    Say(Str(kStrNoWindows));
    return;
  }
  // A host `pick` callback replaces the built-in dialog; a cancel comes back as -1 and is ignored
  // below.
  const int chosen = host_.pick ? host_.pick(windows) : PickRunningWindow(this, windows);
  if (chosen < 0 || chosen >= static_cast<int>(windows.size())) return;
  const FocusedWindow& w = windows[chosen];
  // The part the kind list asks for; the class when the window has none.
  FocusRuleKind kind = Edited().kind;
  std::string text;
  switch (kind) {
    case FocusRuleKind::kClass: text = w.wmClass; break;
    case FocusRuleKind::kInstance: text = w.instance; break;
    case FocusRuleKind::kTitle: text = w.title; break;
    case FocusRuleKind::kExe: text = w.exe; break;
  }
  // For example, with kind title and a window without a title, the editors get the class and kind
  // class. If the class is empty too, the pattern stays empty.
  if (text.empty()) {
    kind = FocusRuleKind::kClass;
    text = w.wmClass;
  }
  // A picked value is always set up as an exact match.
  SetEditors(kind, FocusMatch::kExact, Utf8ToWide(text));
  Say(L"");
}

void FocusRulesDlg::TogglePause() {
  auto* box = dynamic_cast<kelvo::CCheckButton*>(GetControl(kPause));
  if (!box) return;
  if (host_.setPaused) host_.setPaused(box->GetCheck() != 0);
  // The box is set again from the host's state, so it shows what the host accepted. Without a
  // `paused` callback it ends unchecked.
  box->SetCheck(host_.paused && host_.paused() ? 1 : 0);
}

}  // namespace brumkey
