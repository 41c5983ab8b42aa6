/*
 * A modal file picker that lists one folder's subfolders and its files that match a pattern, lets
 * the user walk between folders, and turns a typed name into a full path. InitUI builds the
 * controls and ends with Fill, which reads folder_ into the list. EnterFolder changes folder_ and
 * refills the list. Double-clicking a file, the OK button and the Enter key all lead to Accept,
 * which resolves the name against folder_ and, on success, stores path_, sets accepted_ and closes
 * the dialog. DoModal places the window, runs the modal loop and reports accepted_. A process-wide
 * hook, when one is set, runs after the dialog is shown.
 */
#include "kelvo/dialogs/file_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kelvo/controls/edit.h"
#include "kelvo/controls/list_box.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/common/wide.h"
#include "ui/platform/gfx/resources.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;

constexpr int kWidth = 560, kHeight = 440;
constexpr ARGB kTextColour = 0xFFFFFFFF, kDimColour = 0xFF9AA4B4;

// Both conversions go through UTF-8, so a path is built from and read back as a narrow string.
fs::path ToPath(const std::wstring& w) { return fs::path(WideToUtf8(w)); }
std::wstring FromPath(const fs::path& p) { return Utf8ToWide(p.string()); }

bool Matches(const std::wstring& filter, const std::wstring& name) {
  return gfx::MatchesFileFilter(WideToUtf8(filter), WideToUtf8(name));
}

// ".xml" of "*.xml" (of its first pattern when there are several); empty
// when that pattern is not of that form.
std::wstring PatternExtension(const std::wstring& filter) {
  std::wstring pattern = filter.substr(0, filter.find(L';'));
  const size_t first = pattern.find_first_not_of(L" \t"), last = pattern.find_last_not_of(L" \t");
  pattern = first == std::wstring::npos ? L"" : pattern.substr(first, last - first + 1);
  // For example, "*.xml;*.txt" trims to "*.xml" and yields ".xml". "*." is too short and "x.xml"
  // lacks the leading "*.", so both yield empty.
  if (pattern.size() < 3 || pattern.rfind(L"*.", 0) != 0) return L"";
  const std::wstring ext = pattern.substr(1);
  if (ext.find_first_of(L"*?[") != std::wstring::npos) return L"";
  return ext;
}

// The fallbacks run in order: wanted if it is a directory, then a non-empty HOME that is a
// directory, then the current directory, then "/" if that lookup fails. is_directory with an error
// code gives false on error, so one ec serves every check.
std::wstring StartFolder(const std::wstring& wanted) {
  std::error_code ec;
  if (!wanted.empty() && fs::is_directory(ToPath(wanted), ec)) return wanted;
  if (const char* home = std::getenv("HOME"); home && *home && fs::is_directory(home, ec)) return Utf8ToWide(home);
  const fs::path cwd = fs::current_path(ec);
  return ec ? L"/" : FromPath(cwd);
}

MControlFont* Font(MControl* c) { return dynamic_cast<MControlFont*>(c); }

// The dialog posts this private message to itself, so the hook runs from the message loop after
// OnInitDialog has returned.
constexpr unsigned kWmShown = pf::WM_USER + 0x31;

// The hook is a function-local static shared by every dialog in the process; an empty function
// means no hook.
std::function<void(CFileDialog&)>& ShownHook() {
  static std::function<void(CFileDialog&)> hook;
  return hook;
}

}  // namespace

// The start folder is resolved at construction, so InitUI can already show it in the folder line.
CFileDialog::CFileDialog(FileDialogOptions options) : options_(std::move(options)) {
  folder_ = StartFolder(options_.folder);
}

DListBox* CFileDialog::List() { return dynamic_cast<DListBox*>(GetControl(kIdList)); }
MEdit* CFileDialog::Name() { return dynamic_cast<MEdit*>(GetControl(kIdName)); }

std::wstring CFileDialog::GetFileName() const {
  // The file name is everything after the last '/': "/tmp/a.xml" gives "a.xml", and an empty path_
  // gives empty.
  const size_t slash = path_.find_last_of(L'/');
  return slash == std::wstring::npos ? path_ : path_.substr(slash + 1);
}

void CFileDialog::InitUI(CRect c) {
  SetLayeredWindow(1);
  const int W = c.Width(), H = c.Height();
  auto text = [&](unsigned id, const std::wstring& s, CRect r, int size, ARGB colour) {
    if (auto* t = Font(CreateControl(L"MText", id, r, s.c_str(), 1, 1))) {
      t->SetFont(L"Arial", size, 0);
      t->SetTextColor(colour);
      t->SetAlignment(0, 4);
    }
  };
  text(kIdTitle, options_.title, CRect(24, 15, W - 24, 40), 16, kTextColour);
  text(kIdFolder, folder_, CRect(24, 46, W - 24, 66), 12, kDimColour);
  // A well behind the rows sets the list apart from the dialog.
  if (auto* well = dynamic_cast<CArea*>(CreateArea(L"CArea", kIdWell, CRect(24, 72, W - 24, H - 132), L"", 1, 1))) {
    well->SetTransparent(40, 40, 0x000000);
    well->SetFrame(1, 0x40FFFFFF);
  }
  // The list has the same rectangle as the well and is created after it, so the well is drawn
  // behind the rows.
  if (auto* list = dynamic_cast<DListBox*>(CreateControl(L"MListBox", kIdList, CRect(24, 72, W - 24, H - 132), L"", 1, 1))) {
    list->SetItemHeight(26);
    list->SetTextInset(12);
    list->SetFont(L"Arial", 13, 0);
    list->SetTextColor(kTextColour);
    list->SetSelectColor(0xFF24406E);
    list->SetHoverColor(0xFF1E2A3C);
    list->EnableShowEdit(0);
  }
  text(kIdNameLabel, options_.nameLabel, CRect(24, H - 121, 124, H - 93), 13, kTextColour);
  if (auto* edit = dynamic_cast<MEdit*>(CreateControl(L"MEdit", kIdName, CRect(130, H - 122, W - 24, H - 92), L"", 1, 1))) {
    if (!options_.editImage.empty()) edit->SetImage(options_.editImage.c_str(), 4);
    edit->SetFont(L"Arial", 13, 0);
    edit->SetTextColor(kTextColour);
    edit->SetLimitText(255);
    edit->SetEditText(options_.fileName.c_str());
  }
  text(kIdFilter, options_.filterText, CRect(130, H - 86, W - 24, H - 62), 12, kDimColour);
  auto button = [&](unsigned id, const std::wstring& s, CRect r) {
    if (auto* b = Font(CreateControl(L"MButton", id, r, s.c_str(), 1, 1))) {
      if (!options_.buttonImage.empty()) b->SetImage(options_.buttonImage.c_str(), 4);
      b->SetFont(L"Arial", 14, 0);
    }
  };
  // Each button is 110 wide, and the two sit 40 apart around the centre line W / 2.
  button(kIdOk, options_.okText, CRect(W / 2 - 130, H - 50, W / 2 - 20, H - 18));
  button(kIdCancel, options_.cancelText, CRect(W / 2 + 20, H - 50, W / 2 + 130, H - 18));
  Fill();
}

int CFileDialog::OnInitDialog() {
  MDialog::OnInitDialog();
  // The two-colour back is used only when no background image is given; DoModal loads the image
  // otherwise.
  if (options_.background.empty()) pm_.SetBackColor(0x2A2018, 0x4A3A2C);
  // The hook is posted rather than called, so it sees a dialog whose window is already up.
  if (ShownHook()) PostMessageW(kWmShown, 0, 0);
  return 1;
}

// Rows go in this order: "..", then sorted folders with a trailing '/', then sorted matching
// files. Each row's kind is stored as item data for OpenRow and OnMessage. An iteration error ends
// the loop and leaves the rows read so far.
void CFileDialog::Fill() {
  DListBox* list = List();
  if (!list) return;
  list->DeleteAllItems();
  const fs::path here = ToPath(folder_);
  // "/" has an empty relative path and gets no ".." row, while "/home" does.
  if (here.has_relative_path()) list->AddString(L"..", kRowParent, 0);
  std::vector<std::wstring> folders, files;
  std::error_code ec;
  for (fs::directory_iterator it(here, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::wstring name = FromPath(it->path().filename());
    if (name.empty() || name[0] == L'.') continue;  // hidden entries stay hidden
    std::error_code typeEc;
    // An entry whose type cannot be read counts as a non-directory and must still match the
    // pattern.
    if (it->is_directory(typeEc))
      folders.push_back(name);
    else if (Matches(options_.pattern, name))
      files.push_back(name);
  }
  // Sorted as people read them: case does not split the list.
  auto byName = [](const std::wstring& a, const std::wstring& b) {
    // Characters are compared after towlower, so "b" sorts after "A".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  for (const std::wstring& f : folders) list->AddString((f + L"/").c_str(), kRowFolder, 0);
  for (const std::wstring& f : files) list->AddString(f.c_str(), kRowFile, 0);
  list->SetCurSel(-1);
  if (auto* t = Font(GetControl(kIdFolder))) {
    t->SetTitle(folder_.c_str());
    t->UpdateControl(1, 0);
  }
  list->UpdateControl(1, 0);
}

bool CFileDialog::EnterFolder(const std::wstring& folder) {
  std::error_code ec;
  // weakly_canonical removes ".." and resolves links in the part that exists. Opening the
  // directory then rejects an unreadable folder, leaving folder_ and the list unchanged.
  fs::path p = fs::weakly_canonical(ToPath(folder), ec);
  if (ec || !fs::is_directory(p, ec)) return false;
  fs::directory_iterator probe(p, ec);
  if (ec) return false;  // unreadable: stay where we are
  folder_ = FromPath(p);
  Fill();
  return true;
}

// Rows are handled by the kind Fill stored: the parent row goes up, a folder row drops the '/'
// Fill added and goes in, and any other row puts its name in the edit and accepts.
void CFileDialog::OpenRow(int row) {
  DListBox* list = List();
  if (!list || row < 0 || row >= list->GetItemCount()) return;
  const long kind = list->GetItemData(row);
  std::wstring text = list->GetItemText(row);
  if (kind == kRowParent) {
    EnterFolder(FromPath(ToPath(folder_).parent_path()));
  } else if (kind == kRowFolder) {
    if (!text.empty() && text.back() == L'/') text.pop_back();
    EnterFolder(FromPath(ToPath(folder_) / ToPath(text)));
  } else {
    if (MEdit* e = Name()) e->SetEditText(text.c_str());
    Accept();
  }
}

// A false result keeps the dialog open. Only a resolved file closes it.
bool CFileDialog::Accept() {
  MEdit* edit = Name();
  if (edit) edit->HideEdit();
  std::wstring name = edit ? edit->GetEditText() : L"";
  while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) name.pop_back();
  if (name.empty()) return false;
  // A name may carry a folder ("sub/x.xml", "/tmp/x.xml", "~/x.xml").
  fs::path p = ToPath(name);
  // "~/" is expanded only when HOME is set. Otherwise "~" stays a relative folder name joined to
  // folder_.
  if (name.rfind(L"~/", 0) == 0) {
    if (const char* home = std::getenv("HOME")) p = fs::path(home) / ToPath(name.substr(2));
  }
  if (p.is_relative()) p = ToPath(folder_) / p;
  std::error_code ec;
  // A typed folder is entered, and the name is cleared only when that succeeds.
  if (fs::is_directory(p, ec)) {
    if (EnterFolder(FromPath(p)) && edit) edit->SetEditText(L"");
    return false;
  }
  if (options_.save) {
    const std::wstring ext = PatternExtension(options_.pattern);
    // The pattern's extension is added only to a name with none: "report" with "*.xml" becomes
    // "report.xml", but "report.txt" stays as it is.
    if (!ext.empty() && !p.has_extension()) p += ToPath(ext);
    if (!fs::is_directory(p.parent_path(), ec)) return false;
  } else if (!fs::exists(p, ec)) {
    return false;
  }
  // For example, "/a/./b/../c.xml" is stored as "/a/c.xml".
  path_ = FromPath(p.lexically_normal());
  accepted_ = true;
  DoOK();
  return true;
}

long CFileDialog::OnMessage(unsigned id, unsigned code, unsigned wParam, long) {
  switch (id) {
    case kIdOk:
      if (code == NOTIFY_CLICK) Accept();
      break;
    case kIdCancel:
      if (code == NOTIFY_CLICK) DoCancel();
      break;
    case kIdList:
      // A single click copies only a file row's name; a click on a folder or ".." row leaves the
      // edit alone.
      if (code == NOTIFY_CLICK) {
        DListBox* list = List();
        const int row = static_cast<int>(wParam);
        if (list && row >= 0 && row < list->GetItemCount() && list->GetItemData(row) == kRowFile)
          if (MEdit* e = Name()) e->SetEditText(list->GetItemText(row).c_str());
      }
      if (code == NOTIFY_DBLCLK) OpenRow(static_cast<int>(wParam));
      break;
    default: break;
  }
  return 0;
}

void CFileDialog::SetShownHook(std::function<void(CFileDialog&)> hook) { ShownHook() = std::move(hook); }

LRESULT CFileDialog::OnWindowMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWmShown) {
    if (auto hook = ShownHook()) hook(*this);
    return 0;
  }
  // Escape and Return are handled here before the base dialog sees them, so Return accepts
  // whichever control has focus.
  if (msg == pf::WM_KEYDOWN) {
    if (wParam == pf::VK_ESCAPE) {
      DoCancel();
      return 0;
    }
    if (wParam == pf::VK_RETURN) {
      Accept();
      return 0;
    }
  }
  return MDialog::OnWindowMessage(msg, wParam, lParam);
}

bool CFileDialog::DoModal(HWND owner) {
  if (!options_.background.empty()) {
    LoadBKImage(options_.background);
    SetBackMode(BACK_MODE_FRAME, 30);
  }
  CRect r(0, 0, kWidth, kHeight);
  if (owner) {
    pf::RECT o;
    pf::GetWindowRect(owner, &o);
    // The dialog is centred on the owner: for an owner with left 100 and width 1000, x = 100 +
    // (1000 - 560) / 2 = 320.
    const int x = o.left + (o.right - o.left - kWidth) / 2, y = o.top + (o.bottom - o.top - kHeight) / 2;
    r = CRect(x, y, x + kWidth, y + kHeight);
  }
  const unsigned long style = pf::WS_POPUP | pf::WS_VISIBLE | pf::WS_CLIPSIBLINGS | pf::WS_CLIPCHILDREN;
  const std::wstring caption = options_.title.empty() ? L"File" : options_.title;
  if (!Create(owner, caption.c_str(), style, pf::WS_EX_TOOLWINDOW, r)) return false;
  if (!owner) CenterWindow(nullptr);
  // The result is the dialog's own: a nested loop of the hook may take the
  // closing message before this loop sees it.
  ShowModal(pf::SW_SHOW);
  return accepted_ && !path_.empty();
}

// path is written only on success, so a cancelled dialog leaves the caller's string untouched.
bool ShowFileDialog(HWND owner, const FileDialogOptions& options, std::wstring& path) {
  CFileDialog dlg(options);
  if (!dlg.DoModal(owner)) return false;
  path = dlg.GetPathName();
  return true;
}

}  // namespace kelvo
