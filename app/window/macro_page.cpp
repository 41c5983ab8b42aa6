/*
 * The macro page lists the stored macros, edits the playback settings and event list of the
 * selected one, and records new key events into it. Each change goes to the store through a
 * short-lived MacroModel and is saved at once. When a key of the current profile plays the changed
 * macro, the page queues the key map command through the host. Recording opens a KeyCapture whose
 * keys take this path: Deliver, a synchronous kWmHookKey message to the dialog, OnHookKey, then
 * recorder_, which is handed the page itself as its target; Append and SetLastDelay write into the
 * event list. StopRecording saves what the list holds. remembered_ holds the macro that Paste
 * copies, editing_ holds whether the editing area was enabled before recording, and delivering_
 * points to the key event only while it is being delivered.
 */
#include "app/window/macro_page.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "app/language.h"
#include "app/platform/wayland_session.h"
#include "app/window/exchange_page.h"
#include "app/window/file_chooser.h"
#include "app/window/key_capture_host.h"
#include "app/window/small_dialogs.h"
#include "app/window/ui_helpers.h"
#include "keys/key_codes.h"
#include "keys/macro_model.h"
#include "kelvo/control.h"
#include "kelvo/controls/button.h"
#include "kelvo/controls/check_button.h"
#include "kelvo/controls/edit.h"
#include "kelvo/controls/list_box.h"
#include "kelvo/controls/record_list.h"
#include "kelvo/window.h"
#include "kelvo/winapi.h"
#include "keys/exchange_files.h"
#include "store/name_rules.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;
using kelvo::CRect;
using kelvo::MControl;
using ui::Place;
using ui::Str;

constexpr int kStrMacroWord = 331;
constexpr int kStrInvalidNameCaption = 33, kStrEmptyName = 330, kStrForbiddenName = 621;
constexpr int kStrNameTaken = 332;
constexpr int kStrRecordingCaption = 370, kStrRecordingLimit = 369, kStrKeyboardTaken = 328;
constexpr int kStrWaylandReach = 1304;
constexpr int kStrPaste = 32;
constexpr int kStrSelectMacroText = 540, kStrExportCaption = 541, kStrImportCaption = 545;
// Context-menu command ids. OnNotify builds the menu from them and OnMenuCommand dispatches them;
// the menu's answer reaches OnMenuCommand only through OnMenu with kMenuMessage.
constexpr int kMenuNew = 600, kMenuDelete = 605, kMenuDuplicate = 606, kMenuImport = 607, kMenuExport = 608,
              kMenuRename = 609, kMenuPaste = 610;
// The three delay radios share this group name, so they act as one choice that DelayMode reads
// back.
constexpr wchar_t kDelayGroup[] = L"DELAY_TIME";
constexpr kelvo::ARGB kTextColour = 0xFFE6E9EF;
constexpr kelvo::ARGB kSubtleColour = 0xFF8A94A6;

// The controls recording leaves usable.
bool StaysEnabledWhileRecording(unsigned id) {
  return id == kMacroRecordStop || id == kMacroEvents || id == kMacroStatus;
}

// Controls that make sense only with a macro selected. EnableEditing switches all of them
// together.
constexpr unsigned kEditingArea[] = {kMacroPlayCount, kMacroDelayRecorded, kMacroDelayNone, kMacroDelayFixed,
                                     kMacroFixedDelay, kMacroRecordStart, kMacroMoveUp,    kMacroMoveDown,
                                     kMacroDeleteEvent, kMacroSaveEvents, kMacroEvents};
// Controls that SetRecordingLook disables during recording, apart from those
// StaysEnabledWhileRecording exempts. The stop button is not in this list and is enabled
// separately.
constexpr unsigned kAllControls[] = {
    kMacroList,        kMacroNew,         kMacroDelete,     kMacroDuplicate,   kMacroImport,     kMacroExport,
    kMacroRename,      kMacroPlayCount,   kMacroDelayRecorded, kMacroDelayNone, kMacroDelayFixed, kMacroFixedDelay,
    kMacroRecordStart, kMacroMoveUp,      kMacroMoveDown,   kMacroDeleteEvent, kMacroSaveEvents, kMacroEvents};

// The fallback time stamp for key events whose own time is 0.
int64_t WallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Skips leading spaces and tabs, reads the leading decimal digits and stops at the first other
// character, so " 12ab" gives 12 and "" or "x5" gives 0. It returns `cap` as soon as the running
// value passes it: with cap 1000, "5000" reads 5, 50, 500 and 5000, then returns 1000. Stopping
// early keeps the 64-bit accumulator far from overflow.
int ParseTypedNumber(const std::wstring& text, int cap) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  int64_t n = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    n = n * 10 + (text[i] - L'0');
    if (n > cap) return cap;
  }
  return static_cast<int>(n);
}

MacroPage::MacroPage(ProfileStore& store, PageHost& host) : store_(store), host_(host) {
  // The default chooser routes to the host's file dialog. `save` picks the export or import title
  // and the matching OK text; on return `path` holds the chosen file.
  chooseFile_ = [this](bool save, const std::wstring& filter, const std::wstring& name, std::wstring& path) {
    FileRequest r;
    r.save = save;
    r.title = Str(save ? 541 : 545);
    r.okText = Str(save ? 30 : 29);
    r.filter = filter;
    r.fileName = name;
    return host_.ChooseFile(r, path);
  };
}

// Stops any capture and recording, so no key callback reaches a destroyed page.
MacroPage::~MacroPage() { Shutdown(); }

void MacroPage::Shutdown() {
  if (capture_) capture_->Stop();
  recorder_.Stop();
}

// Null until Build has stored the dialog. List and Events are also null when the control is
// missing or has another type.
MControl* MacroPage::Get(unsigned id) const { return dlg_ ? dlg_->GetControl(id) : nullptr; }
kelvo::DListBox* MacroPage::List() const { return dynamic_cast<kelvo::DListBox*>(Get(kMacroList)); }
kelvo::CRecordList* MacroPage::Events() const { return dynamic_cast<kelvo::CRecordList*>(Get(kMacroEvents)); }

// ---- building ----------------------------------------------------------------

void MacroPage::Build(kelvo::MDialog& dlg, kelvo::MPanel* page) {
  // The dialog is kept even without a panel, so Get still finds the dialog's controls.
  dlg_ = &dlg;
  if (!page) return;
  // Each control starts with an empty rectangle; Layout gives it its place.
  auto make = [&](const wchar_t* cls, unsigned id, const std::wstring& title = L"") {
    return page->CreateControl(cls, id, CRect(), title.c_str(), 1, 1);
  };
  struct Btn {
    unsigned id;
    const wchar_t* image;
    int tip;
  };
  for (const Btn& b : {Btn{kMacroNew, L"imgbtn_add.png", 26}, Btn{kMacroDelete, L"imgbtn_del.png", 27},
                       Btn{kMacroDuplicate, L"imgbtn_copy.png", 31}, Btn{kMacroImport, L"imgbtn_import.png", 335},
                       Btn{kMacroExport, L"imgbtn_export.png", 336}, Btn{kMacroRename, L"imgbtn_edit.png", 337},
                       Btn{kMacroMoveUp, L"imgbtn_up.png", 309}, Btn{kMacroMoveDown, L"imgbtn_down.png", 310}}) {
    MControl* c = make(L"CImageButton", b.id);
    ui::SetImage(c, b.image, 4);
    ui::SetTip(c, Str(b.tip));
  }
  // Exchange files only where a file dialog is at hand.
  ui::Show(Get(kMacroImport), chooseFile_ != nullptr);
  ui::Show(Get(kMacroExport), chooseFile_ != nullptr);
  ui::StyleList(make(L"DListBox", kMacroList), true);
  struct Label {
    unsigned id;
    int text;
    int size;
    bool subtle;
  };
  for (const Label& l : {Label{kMacroEventsTitle, 326, 16, false}, Label{kMacroPlaybackTitle, 327, 16, false},
                         Label{kMacroPlayLabel, 301, 14, true}, Label{kMacroDelayLabel, 302, 14, true},
                         Label{kMacroMsUnit, 306, 14, true}, Label{kMacroStatus, 329, 14, false},
                         Label{kMacroColumnKey, 322, 13, true}, Label{kMacroColumnAction, 323, 13, true},
                         Label{kMacroColumnDelay, 325, 13, true}}) {
    // Static texts get a font, an alignment and a colour; the subtle ones are the secondary
    // labels.
    if (auto* t = ui::AsFont(make(L"MText", l.id, Str(l.text)))) {
      t->SetFont(L"Arial", l.size, 0);
      // Column heads sit centred over the list's columns.
      const bool column = l.id >= kMacroColumnKey && l.id <= kMacroColumnDelay;
      t->SetAlignment(column ? 1 : 0, 4);
      t->SetTextColor(l.subtle ? kSubtleColour : kTextColour);
    }
  }
  // The status line shows only while recording (SetRecordingLook).
  ui::Show(Get(kMacroStatus), false);
  if (auto* events = dynamic_cast<kelvo::CRecordList*>(make(L"CRecordList", kMacroEvents))) events->SetEditable(1);
  struct Field {
    unsigned id;
    const wchar_t* text;
    int digits;
  };
  // Number-only fields with a digit limit: the play count takes 2 digits (up to 99), the fixed
  // delay 4 digits. The defaults match those ShowSelected restores.
  for (const Field& f : {Field{kMacroPlayCount, L"1", 2}, Field{kMacroFixedDelay, L"10", 4}}) {
    if (auto* e = dynamic_cast<kelvo::MEdit*>(make(L"MEdit", f.id))) {
      e->SetImage(L"img_edit.png", 4);
      e->SetTextColor(kTextColour);
      e->SetNumberOnly(1);
      e->SetLimitText(f.digits);
      e->SetEditText(f.text);
    }
  }
  for (const Label& r : {Label{kMacroDelayRecorded, 303, 14, false}, Label{kMacroDelayNone, 304, 14, false},
                         Label{kMacroDelayFixed, 305, 14, false}}) {
    if (auto* radio = dynamic_cast<kelvo::CRadioButton*>(make(L"CRadioButton", r.id, Str(r.text)))) {
      radio->SetImage(L"btn_radiobox.png", 8);
      radio->SetGroupName(kDelayGroup);
      radio->SetFont(L"Arial", r.size, 0);
      radio->SetTextColor(kTextColour);
    }
  }
  for (const Label& b : {Label{kMacroRecordStart, 307, 14, false}, Label{kMacroRecordStop, 308, 14, false},
                         Label{kMacroDeleteEvent, 311, 14, false}, Label{kMacroSaveEvents, 312, 14, false}}) {
    if (auto* btn = dynamic_cast<kelvo::MButton*>(make(L"MButton", b.id, Str(b.text)))) {
      btn->SetImage(L"btn_apply.png", 4);
      btn->SetTitle(Str(b.text).c_str());
      btn->SetFont(L"Arial", b.size, 0);
    }
  }
  // Start and stop share one rectangle (see Layout); SetRecordingLook shows one of them at a time.
  ui::Show(Get(kMacroRecordStop), false);
  // No macro is selected yet, so the editing area starts disabled.
  EnableEditing(false);
}

// Fixed pixel positions; only the list heights follow H and the right column's width follows W.
// Example: the six top buttons are 30 wide at a 35 pitch, from 110-140 for the first to 285-315
// for the sixth.
void MacroPage::Layout(CRect c) {
  const int W = c.Width(), H = c.Height();
  // The same frame as the key page: buttons over the list on the left.
  const unsigned order[] = {kMacroNew, kMacroDelete, kMacroDuplicate, kMacroRename, kMacroImport, kMacroExport};
  for (int i = 0; i < 6; ++i) Place(Get(order[i]), CRect(110 + 35 * i, 60, 140 + 35 * i, 90));
  Place(Get(kMacroList), CRect(80, 100, 320, H - 1));
  // The event list in the middle, its column heads over its columns.
  const int listLeft = 350, listRight = listLeft + 460;
  Place(Get(kMacroEventsTitle), CRect(listLeft, 60, listLeft + 300, 90));
  Place(Get(kMacroColumnKey), CRect(listLeft, 96, listLeft + 160, 120));
  Place(Get(kMacroColumnAction), CRect(listLeft + 180, 96, listLeft + 280, 120));
  Place(Get(kMacroColumnDelay), CRect(listLeft + 300, 96, listLeft + 420, 120));
  Place(Get(kMacroEvents), CRect(listLeft, 122, listRight, H - 70));
  Place(Get(kMacroMoveUp), CRect(listLeft, H - 54, listLeft + 30, H - 24));
  Place(Get(kMacroMoveDown), CRect(listLeft + 40, H - 54, listLeft + 70, H - 24));
  Place(Get(kMacroDeleteEvent), CRect(listRight - 330, H - 58, listRight - 170, H - 20));
  Place(Get(kMacroSaveEvents), CRect(listRight - 160, H - 58, listRight, H - 20));
  // Playback and recording on the right.
  const int x = listRight + 60, right = W - 30;
  Place(Get(kMacroPlaybackTitle), CRect(x, 60, right, 90));
  Place(Get(kMacroPlayLabel), CRect(x, 110, x + 160, 142));
  Place(Get(kMacroPlayCount), CRect(x + 170, 110, x + 250, 142));
  Place(Get(kMacroDelayLabel), CRect(x, 160, right, 190));
  Place(Get(kMacroDelayRecorded), CRect(x, 196, right, 224));
  Place(Get(kMacroDelayNone), CRect(x, 230, right, 258));
  Place(Get(kMacroDelayFixed), CRect(x, 264, x + 160, 292));
  Place(Get(kMacroFixedDelay), CRect(x + 170, 262, x + 250, 294));
  Place(Get(kMacroMsUnit), CRect(x + 258, 262, right, 294));
  Place(Get(kMacroRecordStart), CRect(x, 330, x + 200, 368));
  Place(Get(kMacroRecordStop), CRect(x, 330, x + 200, 368));
  Place(Get(kMacroStatus), CRect(x, 376, right, 404));
}

// Restates every text, title and tip from the string table for the active language, using the same
// ids as Build.
void MacroPage::Relabel() {
  struct Text {
    unsigned id;
    int text;
  };
  for (const Text& t : {Text{kMacroEventsTitle, 326}, Text{kMacroPlaybackTitle, 327}, Text{kMacroPlayLabel, 301},
                        Text{kMacroDelayLabel, 302}, Text{kMacroMsUnit, 306}, Text{kMacroStatus, 329},
                        Text{kMacroColumnKey, 322}, Text{kMacroColumnAction, 323}, Text{kMacroColumnDelay, 325},
                        Text{kMacroDelayRecorded, 303}, Text{kMacroDelayNone, 304}, Text{kMacroDelayFixed, 305}})
    ui::SetText(Get(t.id), Str(t.text));
  for (const Text& t : {Text{kMacroRecordStart, 307}, Text{kMacroRecordStop, 308}, Text{kMacroDeleteEvent, 311},
                        Text{kMacroSaveEvents, 312}})
    if (auto* b = dynamic_cast<kelvo::MButton*>(Get(t.id))) b->SetTitle(Str(t.text).c_str());
  for (const Text& t : {Text{kMacroNew, 26}, Text{kMacroDelete, 27}, Text{kMacroDuplicate, 31}, Text{kMacroImport, 335},
                        Text{kMacroExport, 336}, Text{kMacroRename, 337}, Text{kMacroMoveUp, 309},
                        Text{kMacroMoveDown, 310}})
    ui::SetTip(Get(t.id), Str(t.text));
  // Stored names stay; what the list shows follows the language.
  if (auto* list = List()) {
    // Each row's item data is the macro id, so the stored name is read again and only its
    // displayed form changes.
    for (int i = 0; i < list->GetItemCount(); ++i) {
      MacroInfo info;
      if (store_.GetMacro(static_cast<int>(list->GetItemData(i)), info))
        list->ModifyItemString(i, Shown(info.name).c_str());
    }
  }
}

// ---- the macro list -----------------------------------------------------------

std::wstring MacroPage::Shown(const std::wstring& stored) const {
  // The displayed form of a stored macro name depends on the active language and on the localized
  // word for "macro".
  return MacroDisplayName(stored, GetActiveLanguage(), GetLangString(kStrMacroWord));
}

// The displayed names of all rows except `exceptRow`. EndRename passes the renamed row so that a
// name kept unchanged is not refused as taken.
std::vector<std::wstring> MacroPage::ShownNames(int exceptRow) const {
  std::vector<std::wstring> names;
  if (auto* list = List())
    for (int i = 0; i < list->GetItemCount(); ++i)
      if (i != exceptRow) names.push_back(list->GetItemText(i));
  return names;
}

// 0 means "none": callers treat any id of 0 or less as no selection.
int MacroPage::SelectedMacro() const {
  auto* list = List();
  if (!list || list->GetCurSel() < 0) return 0;
  return static_cast<int>(list->GetItemData(list->GetCurSel()));
}

// Recording stops first so that no captured key writes into the list being cleared. The list is
// then refilled from the store, and the first macro is selected and shown.
void MacroPage::Load() {
  if (Recording()) StopRecording();
  remembered_ = 0;
  auto* list = List();
  if (!list) return;
  list->DeleteAllItems();
  if (auto* events = Events()) events->DeleteAllItems();
  EnableEditing(false);
  std::vector<MacroInfo> macros;
  store_.LoadMacros(macros);
  for (const MacroInfo& m : macros) list->AddString(Shown(m.name).c_str(), m.macro_id, 0);
  if (!macros.empty()) {
    list->SetCurSel(0);
    ShowSelected();
  }
}

// The fields are first reset to their defaults (count 1, delay 10 ms, recorded delays), so they
// also apply when nothing is selected or the store has no settings for the macro.
void MacroPage::ShowSelected() {
  // Any re-show forgets the macro remembered for Paste, so the Paste item shows only until another
  // macro is shown.
  remembered_ = 0;
  auto* events = Events();
  if (events) events->DeleteAllItems();
  if (auto* e = dynamic_cast<kelvo::MEdit*>(Get(kMacroPlayCount))) e->SetEditText(L"1");
  if (auto* e = dynamic_cast<kelvo::MEdit*>(Get(kMacroFixedDelay))) e->SetEditText(L"10");
  if (auto* r = dynamic_cast<kelvo::CRadioButton*>(Get(kMacroDelayRecorded))) r->SetCheck(1);
  const int id = SelectedMacro();
  if (id <= 0) {
    EnableEditing(false);
    return;
  }
  EnableEditing(true);
  MacroInfo info;
  if (store_.GetMacro(id, info)) {
    if (auto* e = dynamic_cast<kelvo::MEdit*>(Get(kMacroPlayCount)))
      e->SetEditText(std::to_wstring(std::clamp(info.play_times, 1, 99)).c_str());
    // Stored delay type 2 maps to no delay and 3 to fixed; any other value shows as recorded
    // delays.
    const unsigned radio = info.delay_type == 2   ? kMacroDelayNone
                           : info.delay_type == 3 ? kMacroDelayFixed
                                                  : kMacroDelayRecorded;
    if (auto* r = dynamic_cast<kelvo::CRadioButton*>(Get(radio))) r->SetCheck(1);
    if (info.delay_type == 3)
      if (auto* e = dynamic_cast<kelvo::MEdit*>(Get(kMacroFixedDelay)))
        e->SetEditText(std::to_wstring(std::clamp(info.delay_time, 0, kMaxEventDelayMs)).c_str());
  }
  // The fixed-delay field is usable only while the fixed mode is chosen.
  if (MControl* f = Get(kMacroFixedDelay)) f->SetEnabled(DelayMode() == 3 ? 1 : 0);
  std::vector<MacroEvent> stored;
  store_.LoadMacroEvents(id, stored);
  if (events)
    for (const MacroEvent& e : stored) events->AddString(e.desc, e.type, e.value, e.delay_time);
}

// The model picks a name unique among the names shown and returns the new id, or 0 or less on
// failure. When AddString reports no row, the last row is selected instead.
void MacroPage::NewMacro() {
  auto* list = List();
  if (!list || Recording()) return;
  MacroModel model(store_, GetLangString(kStrMacroWord));
  const int id = model.NewMacro(ShownNames());
  if (id <= 0) return;
  MacroInfo info;
  store_.GetMacro(id, info);
  const int row = list->AddString(Shown(info.name).c_str(), id, 0);
  list->SetCurSel(row >= 0 ? row : list->GetItemCount() - 1);
  ShowSelected();
}

// Deletion runs through the model; only when it succeeds is the row removed. The row above then
// becomes selected. Because deleting a macro resets the keys bound to it, the key pages are told
// and the key map is sent.
void MacroPage::DeleteSelected() {
  auto* list = List();
  if (!list || Recording()) return;
  const int row = list->GetCurSel();
  const int id = SelectedMacro();
  if (row < 0 || id <= 0) return;
  MacroModel model(store_, GetLangString(kStrMacroWord));
  if (!model.Delete(id)) return;
  list->DeleteItem(row);
  list->SetCurSel(row - 1);
  if (auto* events = Events()) events->DeleteAllItems();
  // Keys that played it are back to their defaults, on the keyboard too.
  host_.Changed(PageEvent::kKeysChanged);
  host_.QueueWithWait(kCmdSendKeyMap);
  ShowSelected();
}

// Remembers the selection for Paste, then copies it. The copy is appended but not selected, so
// remembered_ survives and Paste can copy again.
void MacroPage::DuplicateSelected() {
  remembered_ = SelectedMacro();
  DuplicateRemembered();
}

void MacroPage::DuplicateRemembered() {
  auto* list = List();
  if (!list || remembered_ <= 0 || Recording()) return;
  MacroModel model(store_, GetLangString(kStrMacroWord));
  const int id = model.DuplicateMacro(remembered_, ShownNames());
  if (id <= 0) return;
  MacroInfo info;
  store_.GetMacro(id, info);
  list->AddString(Shown(info.name).c_str(), id, 0);
}

// Opens the list's in-place editor. The typed name comes back as NOTIFY_EDIT_END with the row in
// lParam, which calls EndRename.
void MacroPage::StartRename() {
  auto* list = List();
  if (!list || list->GetCurSel() < 0 || Recording()) return;
  list->EnableShowEdit(1);
  list->ShowEdit();
}

// The checks run in this order: forbidden words or control characters, then an empty name, then a
// clash with another row's displayed name. A refusal shows a message; a refusal or a failed model
// rename puts the stored name's display back into the row, though only the page's own checks show
// a message.
void MacroPage::EndRename(int row) {
  auto* list = List();
  if (!list || row < 0 || row >= list->GetItemCount()) return;
  const int id = static_cast<int>(list->GetItemData(row));
  const std::wstring text = list->GetItemText(row);
  MacroInfo stored;
  store_.GetMacro(id, stored);
  const std::vector<std::wstring> others = ShownNames(row);
  int refusal = 0;
  if (ContainsForbiddenWord(text) || ContainsControlCharacter(text))
    refusal = kStrForbiddenName;
  else if (text.empty())
    refusal = kStrEmptyName;
  else if (std::find(others.begin(), others.end(), Shown(text)) != others.end())
    refusal = kStrNameTaken;
  MacroModel model(store_, GetLangString(kStrMacroWord));
  if (refusal == 0 && model.Rename(id, text) == RenameResult::Renamed) {
    list->ModifyItemString(row, Shown(text).c_str());
    return;
  }
  if (refusal) host_.Ask(kStrInvalidNameCaption, refusal, kBoxOneButton);
  list->ModifyItemString(row, Shown(stored.name).c_str());
}

// An empty chooser hides import and export; the context menu also leaves them out.
void MacroPage::SetFileChooser(ChooseFileFn choose) {
  chooseFile_ = std::move(choose);
  ui::Show(Get(kMacroImport), chooseFile_ != nullptr);
  ui::Show(Get(kMacroExport), chooseFile_ != nullptr);
}

// Returns false on cancel, with no selection (after a message) or on a failed export. The
// suggested file is the displayed name plus ".xml".
bool MacroPage::ExportSelected() {
  auto* list = List();
  const int id = SelectedMacro();
  if (!list || Recording() || !chooseFile_) return false;
  if (id <= 0) {
    host_.Ask(kStrExportCaption, kStrSelectMacroText, kBoxOneButton);
    return false;
  }
  std::wstring path;
  if (!chooseFile_(true, L"Macro (*.xml)", list->GetItemText(list->GetCurSel()) + L".xml", path)) return false;
  ExchangeProblem problem;
  if (!ExportMacro(store_, id, path, nullptr, &problem)) {
    host_.Tell(kStrExportCaption, ExchangeFailureText(problem, path, false));
    return false;
  }
  return true;
}

// On success the imported macro is appended unselected. On failure the message names the problem
// and the path.
bool MacroPage::Import() {
  auto* list = List();
  if (!list || Recording() || !chooseFile_) return false;
  std::wstring path;
  if (!chooseFile_(false, L"Macros (*.xml)", L"", path)) return false;
  int id = 0;
  std::wstring name;
  ExchangeProblem problem;
  if (!ImportMacro(store_, path, id, name, nullptr, &problem) || id <= 0) {
    // Nothing of the file is stored.
    host_.Tell(kStrImportCaption, ExchangeFailureText(problem, path, true));
    return false;
  }
  list->AddString(Shown(name).c_str(), id, 0);
  return true;
}

// Appends, without reordering, the stored macros with a positive id that no row lists yet; rows
// already shown stay untouched.
void MacroPage::AddNewMacros() {
  auto* list = List();
  if (!list) return;
  std::set<int> listed;
  for (int row = 0; row < list->GetItemCount(); ++row) listed.insert(static_cast<int>(list->GetItemData(row)));
  std::vector<MacroInfo> macros;
  store_.LoadMacros(macros);
  for (const MacroInfo& m : macros)
    if (m.macro_id > 0 && !listed.count(m.macro_id)) list->AddString(Shown(m.name).c_str(), m.macro_id, 0);
}

// Only menus opened with kMenuMessage belong to this page; any other menu message is left to
// others.
bool MacroPage::OnMenu(unsigned notifyMessage, int item) {
  if (notifyMessage != kMenuMessage) return false;
  OnMenuCommand(item);
  return true;
}

// Leaving the page ends a recording, which also saves what was captured.
void MacroPage::Shown(bool shown) {
  if (!shown) StopRecording();
}

void MacroPage::OnPageEvent(PageEvent event, int) {
  if (event == PageEvent::kMacrosAdded) AddNewMacros();
}

// ---- playback -----------------------------------------------------------------------

int MacroPage::DelayMode() const {
  auto checked = [&](unsigned id) {
    auto* r = dynamic_cast<kelvo::CRadioButton*>(Get(id));
    return r && r->GetCheck();
  };
  if (checked(kMacroDelayNone)) return 2;
  if (checked(kMacroDelayFixed)) return 3;
  return 1;
}

void MacroPage::ChooseDelayMode(unsigned radio) {
  if (auto* r = dynamic_cast<kelvo::CRadioButton*>(Get(radio))) r->SetCheck(1);
  if (MControl* f = Get(kMacroFixedDelay)) f->SetEnabled(radio == kMacroDelayFixed ? 1 : 0);
  // The choice is kept at once: a mode that shows as chosen is the stored one.
  SavePlayback();
}

// The typed count is capped at 1000 and the delay at kMaxEventDelayMs before the model stores
// them. The fields are rewritten with what the model returned, so they show the stored values. A
// missing field falls back to 1 time or 10 ms.
void MacroPage::SavePlayback() {
  const int id = SelectedMacro();
  if (id <= 0) return;
  auto* count = dynamic_cast<kelvo::MEdit*>(Get(kMacroPlayCount));
  auto* fixed = dynamic_cast<kelvo::MEdit*>(Get(kMacroFixedDelay));
  const int times = count ? ParseTypedNumber(count->GetEditText(), 1000) : 1;
  const int delay = fixed ? ParseTypedNumber(fixed->GetEditText(), kMaxEventDelayMs) : 10;
  MacroModel model(store_, GetLangString(kStrMacroWord));
  const PlaybackSettings p = model.SavePlayback(id, times, DelayMode(), delay);
  if (count) count->SetEditText(std::to_wstring(p.playTimes).c_str());
  if (fixed && p.delayType == 3) fixed->SetEditText(std::to_wstring(p.delayTime).c_str());
  SendIfInUse(id);
}

// ---- events -----------------------------------------------------------------------------

void MacroPage::MoveEventUp() {
  auto* events = Events();
  if (!events || Recording()) return;
  const int sel = events->GetCurSel();
  if (sel < 1 || sel >= events->GetItemCount()) return;
  events->SwapItem(sel, sel - 1);
  events->SetCurSel(sel - 1);
  SaveEvents();
}

void MacroPage::MoveEventDown() {
  auto* events = Events();
  if (!events || Recording()) return;
  const int sel = events->GetCurSel();
  if (sel < 0 || sel + 1 >= events->GetItemCount()) return;
  events->SwapItem(sel, sel + 1);
  events->SetCurSel(sel + 1);
  SaveEvents();
}

// The selection stays at the same index, or moves to the new last row when the last was deleted.
void MacroPage::DeleteEvent() {
  auto* events = Events();
  if (!events || Recording()) return;
  const int sel = events->GetCurSel();
  if (sel < 0 || sel >= events->GetItemCount()) return;
  events->DeleteItem(sel);
  events->SetCurSel(std::min(sel, events->GetItemCount() - 1));
  SaveEvents();
}

// The whole event list replaces the stored one, in the order shown, with each row's text kept as
// the event description.
void MacroPage::SaveEvents() {
  const int id = SelectedMacro();
  auto* list = Events();
  if (id <= 0 || !list) return;
  std::vector<MacroEvent> events;
  for (const kelvo::RecordItem& item : list->GetRecordItemsCopy()) {
    MacroEvent e;
    e.type = item.type;
    e.value = item.value;
    e.delay_time = item.delay;
    e.desc = item.text;
    events.push_back(e);
  }
  MacroModel model(store_, GetLangString(kStrMacroWord));
  if (!model.SaveEvents(id, std::move(events))) {
    // The store kept the old list: show what it holds.
    ShowSelected();
    return;
  }
  SendIfInUse(id);
}

// Scans the current profile's key functions (layer argument 0) for a macro binding to this id.
bool MacroPage::MacroInUse(int macroId) {
  std::vector<KeyFunction> rows;
  store_.LoadKeyFunctions(host_.CurrentProfile(), 0, rows);
  return std::any_of(rows.begin(), rows.end(),
                     [&](const KeyFunction& k) { return k.macro_type == kFnMacro && k.macro_value == macroId; });
}

// Nothing is sent while recording; StopRecording saves, and sends, once at the end.
void MacroPage::SendIfInUse(int macroId) {
  if (Recording() || !MacroInUse(macroId)) return;
  host_.QueueWithWait(kCmdSendKeyMap);
}

// ---- recording ------------------------------------------------------------------------------

bool MacroPage::StartRecording() {
  const int id = SelectedMacro();
  if (id <= 0 || Recording() || !dlg_) return false;
  const int keyEvents = store_.CountMacroKeyEvents(id);
  if (keyEvents >= kMaxMacroKeyEvents) {
    host_.Ask(kStrRecordingCaption, kStrRecordingLimit, kBoxOneButton);
    return false;
  }
  // Under Wayland the desktop's keys reach the capture only from XWayland's
  // programs (and typed text only them): said once, before the first
  // recording.
  if (!waylandTold_ && InWaylandSession()) {
    waylandTold_ = true;
    host_.Ask(kStrRecordingCaption, kStrWaylandReach, kBoxOneButton);
  }
  const int mode = DelayMode();
  auto* fixed = dynamic_cast<kelvo::MEdit*>(Get(kMacroFixedDelay));
  // The fixed delay is read only in the fixed mode; otherwise the recorder gets 10 ms.
  const int fixedDelay = mode == 3 && fixed ? ParseTypedNumber(fixed->GetEditText(), kMaxEventDelayMs) : 10;
  // A capture stopped from inside its own delivery is freed only here.
  capture_ = OpenKeyCapture();
  KeyCapture::Callbacks cb;
  cb.key = [this](const KeyHookEvent& e) { Deliver(e); };
  cb.ended = [this](CaptureEnd) { OnCaptureEnded(); };
  if (!capture_->Start(std::move(cb))) {
    // Another program holds the keyboard: nothing is recorded, and the
    // user learns why.
    host_.Ask(kStrRecordingCaption, kStrKeyboardTaken, kBoxOneButton);
    return false;
  }
  // The recorder starts only after the capture has the keyboard, so a refused grab leaves no
  // recording state behind.
  recorder_.Start(mode, fixedDelay, keyEvents);
  SetRecordingLook(true);
  // Every key is the recording's: none moves the focus or presses a button.
  dlg_->GetPaintManager().SetKeyNavigation(false);
  return true;
}

// Capture and recorder stop before the look is restored and key navigation comes back. The events
// are saved last, from the list as the recording left it.
void MacroPage::StopRecording() {
  if (!Recording()) return;
  if (capture_) capture_->Stop();
  recorder_.Stop();
  SetRecordingLook(false);
  if (dlg_) dlg_->GetPaintManager().SetKeyNavigation(true);
  SaveEvents();
}

void MacroPage::OnCaptureEnded() {
  // The grab was taken away: what was recorded so far is kept.
  StopRecording();
}

// SendMessage is synchronous, so `event` stays alive for the whole handling. delivering_ marks it
// as genuine only for that call.
void MacroPage::Deliver(const KeyHookEvent& event) {
  if (!dlg_ || !dlg_->GetSafeHwnd()) return;
  delivering_ = &event;
  pf::SendMessage(dlg_->GetSafeHwnd(), kWmHookKey, static_cast<kelvo::WPARAM>(event.message),
                  reinterpret_cast<kelvo::LPARAM>(&event));
  delivering_ = nullptr;
}

// Returns 1 when the key was taken into the recording, 0 when the message was ignored.
long MacroPage::OnHookKey(uintptr_t wParam, intptr_t lParam) {
  // Anything but the event in delivery (a stray or forged message) is not
  // read: lParam is a pointer only while the capture hands it over.
  if (!Recording() || !delivering_ || lParam != reinterpret_cast<intptr_t>(delivering_)) return 0;
  const KeyHookEvent& e = *delivering_;
  if (wParam != e.message) return 0;
  // The hook's own time is used when present, so the delays between keys come from when they were
  // pressed.
  const int64_t now = e.time != 0 ? static_cast<int64_t>(e.time) : WallClockMs();
  const MacroRecorder::Outcome outcome = recorder_.OnKey(e.message, e.vkCode, e.scanCode, e.flags, now, *this);
  if (outcome == MacroRecorder::Outcome::LimitReached) {
    StopRecording();
    host_.Ask(kStrRecordingCaption, kStrRecordingLimit, kBoxOneButton);
  }
  return 1;
}

// Sets the delay of the last event row in the list.
void MacroPage::SetLastDelay(int delayMs) {
  if (auto* events = Events()) events->UpdateDelayTime(delayMs);
}

// A new event row starts with a delay of 0; SetLastDelay fills it in later.
void MacroPage::Append(const std::wstring& legend, int type, int vk) {
  if (auto* events = Events()) events->AddString(legend, type, vk, 0);
}

// ---- control state ----------------------------------------------------------------------

void MacroPage::EnableEditing(bool enabled) {
  editing_ = enabled;
  for (unsigned id : kEditingArea)
    if (MControl* c = Get(id)) c->SetEnabled(enabled ? 1 : 0);
  if (enabled)
    if (MControl* f = Get(kMacroFixedDelay)) f->SetEnabled(DelayMode() == 3 ? 1 : 0);
}

// Swaps start and stop, shows the status line and disables every control except the exempt ones.
// Ending a recording re-enables them all, then puts the editing area back as it was before.
void MacroPage::SetRecordingLook(bool recording) {
  ui::Show(Get(kMacroRecordStart), !recording);
  ui::Show(Get(kMacroRecordStop), recording);
  ui::Show(Get(kMacroStatus), recording);
  for (unsigned id : kAllControls) {
    if (StaysEnabledWhileRecording(id)) continue;
    if (MControl* c = Get(id)) c->SetEnabled(recording ? 0 : 1);
  }
  if (MControl* stop = Get(kMacroRecordStop)) stop->SetEnabled(1);
  if (!recording) EnableEditing(editing_);
}

// ---- notifications ------------------------------------------------------------------------

bool MacroPage::OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) {
  const bool click = code == kelvo::NOTIFY_CLICK;
  switch (id) {
    case kMacroList:
      if (click && !Recording()) ShowSelected();
      if (code == kelvo::NOTIFY_EDIT_END) EndRename(static_cast<int>(lParam));
      if (code == kelvo::NOTIFY_RCLICK && !Recording()) {
        // The menu always offers New. Duplicate, Rename, Delete and Export need a selection;
        // Import and Export need a file chooser; Paste needs a remembered macro.
        std::vector<std::pair<unsigned, std::wstring>> items = {{kMenuNew, Str(26)}};
        if (SelectedMacro() > 0) {
          items.push_back({kMenuDuplicate, Str(31)});
          items.push_back({kMenuRename, Str(28)});
          items.push_back({kMenuDelete, Str(27)});
          if (chooseFile_) items.push_back({kMenuExport, Str(336)});
        }
        if (chooseFile_) items.push_back({kMenuImport, Str(335)});
        if (remembered_ > 0) items.push_back({kMenuPaste, Str(kStrPaste)});
        host_.OpenMenu(kMenuMessage, items);
      }
      return true;
    case kMacroNew: if (click) NewMacro(); return true;
    case kMacroDelete: if (click) DeleteSelected(); return true;
    case kMacroDuplicate: if (click) DuplicateSelected(); return true;
    case kMacroRename: if (click) StartRename(); return true;
    case kMacroImport: if (click) Import(); return true;
    case kMacroExport: if (click) ExportSelected(); return true;
    case kMacroPlayCount:
    case kMacroFixedDelay:
      if (code == kelvo::NOTIFY_EDIT_END) SavePlayback();
      return true;
    case kMacroDelayRecorded:
    case kMacroDelayNone:
    case kMacroDelayFixed:
      if (click || code == kelvo::NOTIFY_CHECK_KEY) ChooseDelayMode(id);
      return true;
    case kMacroRecordStart: if (click) StartRecording(); return true;
    case kMacroRecordStop: if (click) StopRecording(); return true;
    case kMacroMoveUp: if (click) MoveEventUp(); return true;
    case kMacroMoveDown: if (click) MoveEventDown(); return true;
    case kMacroDeleteEvent: if (click) DeleteEvent(); return true;
    case kMacroSaveEvents: if (click && !Recording()) SaveEvents(); return true;
    case kMacroEvents:
      if (code == kelvo::NOTIFY_EDIT_END && !Recording()) SaveEvents();
      return true;
    default: break;
  }
  (void)wParam;
  // Ids 196-234 are claimed as this page's even though no case handles them; any other id is left
  // to other handlers.
  return id >= 196 && id <= 234;
}

// Menu commands call the same actions as the buttons; Paste copies the remembered macro again.
void MacroPage::OnMenuCommand(int command) {
  switch (command) {
    case kMenuNew: NewMacro(); break;
    case kMenuDelete: DeleteSelected(); break;
    case kMenuDuplicate: DuplicateSelected(); break;
    case kMenuRename: StartRename(); break;
    case kMenuPaste: DuplicateRemembered(); break;
    case kMenuImport: Import(); break;
    case kMenuExport: ExportSelected(); break;
    default: break;
  }
}

}  // namespace brumkey
