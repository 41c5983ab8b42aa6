/*
 * Holds process-wide toolkit settings in one lazily built State, guarded by a single mutex. These
 * are the device name, theme, instance handle, font, program directory, registered application
 * resources and the list of live windows. Skin and program paths are built from the program
 * directory and the theme, then normalised to forward slashes. Resources come first from the
 * application's registrations, and a few PNG and TTF ids fall back to toolkit files. MessageLoop
 * pumps messages and drops any message seen while Alt+F4 is held.
 */
#include "kelvo/manager.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "kelvo/render.h"
#include "ui/platform/common/platform.h"
#include "ui/platform/gfx/resources.h"
#include "ui/platform/common/wide.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {
namespace {

// Holds either a file path or in-memory bytes; an empty file marks a byte entry.
struct Resource {
  std::string file;
  std::vector<uint8_t> bytes;
};

struct State {
  std::mutex mu;
  std::wstring deviceName;
  std::wstring theme = L"theme1";
  void* instance = nullptr;
  std::wstring fontName = L"Arial";
  int fontSize = 14;
  std::wstring programDir;
  std::map<std::pair<unsigned, std::wstring>, Resource> appResources;
  std::vector<MWindow*> windows;
};

// Built on its first call; every field is read and written under mu.
State& S() {
  static State s;
  return s;
}

// Only '/' is checked: "dir\" becomes "dir\/", which Normalise later reduces to "dir/". An empty
// string stays empty.
std::wstring WithSlash(std::wstring d) {
  if (!d.empty() && d.back() != L'/') d += L'/';
  return d;
}

// '\' becomes '/', runs of '/' collapse to one.
std::string Normalise(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (c == '\\') c = '/';
    // Skips a slash that follows another, so "a\\/b" becomes "a/b".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// Types are keyed upper-case, so "png" and "PNG" find the same entry.
std::wstring UpperType(const std::wstring& t) { return ToUpperAscii(t); }

}  // namespace

void Manager::SetDeviceName(const std::wstring& name) {
  std::lock_guard lock(S().mu);
  S().deviceName = name;
}
std::wstring Manager::GetDeviceName() {
  std::lock_guard lock(S().mu);
  return S().deviceName;
}
void Manager::SetInstance(void* instance) {
  std::lock_guard lock(S().mu);
  S().instance = instance;
}
void* Manager::GetInstance() {
  std::lock_guard lock(S().mu);
  return S().instance;
}
void Manager::SetTheme(const std::wstring& theme) {
  std::lock_guard lock(S().mu);
  S().theme = theme;
}
std::wstring Manager::GetTheme() {
  std::lock_guard lock(S().mu);
  return S().theme;
}

void Manager::SetWindowClassName(const std::wstring& name) { platform::SetApplicationClass(name); }
std::wstring Manager::GetWindowClassName() { return platform::GetApplicationClass(); }

bool Manager::SetProgramIcon(const std::string& path) {
  const std::wstring file = Utf8ToWide(path);
  ImagePtr img = MRender::LoadIconFromFile(file);
  // The icon loader is tried first and the generic image loader second; both failing, or an image
  // with a zero side, leaves the program icon unchanged.
  if (!img) img = MRender::LoadImageFromFile(file);
  if (!img || img->Width() <= 0 || img->Height() <= 0) return false;
  platform::HICON icons[2] = {};
  const int sizes[2] = {48, 16};
  // The image is scaled into a 48 px and a 16 px canvas, passed on as large and small icons.
  for (int i = 0; i < 2; ++i) {
    Canvas c(sizes[i], sizes[i]);
    c.DrawImage(*img, CRect(0, 0, sizes[i], sizes[i]), 0, 0, img->Width(), img->Height());
    icons[i] = platform::CreateIconFromSurface(c.Surface());
  }
  platform::SetApplicationIcon(icons[0], icons[1]);
  return true;
}

void Manager::SetFont(const std::wstring& face, int size) {
  std::lock_guard lock(S().mu);
  S().fontName = face;
  // A non-positive size keeps the previous size.
  if (size > 0) S().fontSize = size;
}
void Manager::SetFontName(const std::wstring& face) {
  std::lock_guard lock(S().mu);
  S().fontName = face;
}
std::wstring Manager::GetFontName() {
  std::lock_guard lock(S().mu);
  return S().fontName;
}
// Returns the stored font size.
int Manager::GetFontWidth() {
  std::lock_guard lock(S().mu);
  return S().fontSize;
}
// The accent's deeper blue: white text stays legible on it.
ARGB Manager::GetSelectColor() { return 0xFF2C6CD0u; }

void Manager::SetProgramDirectory(const std::wstring& dir) {
  std::lock_guard lock(S().mu);
  S().programDir = WithSlash(dir);
}

std::wstring Manager::GetProgramDirectory() {
  std::lock_guard lock(S().mu);
  // Filled on first read while the lock is held, so concurrent first calls agree.
  if (S().programDir.empty()) S().programDir = WithSlash(Utf8ToWide(gfx::ProgramDirectory()));
  return S().programDir;
}

std::wstring Manager::GetSkinDirectory() {
  std::wstring theme = GetTheme();
  while (!theme.empty() && (theme.back() == L'/' || theme.back() == L'\\')) theme.pop_back();
  return GetProgramDirectory() + L"skins/" + theme + L"/";
}

std::string Manager::SkinPath(const std::wstring& name) {
  return Normalise(WideToUtf8(GetSkinDirectory() + name));
}

std::string Manager::ProgramPath(const std::wstring& name) {
  return Normalise(WideToUtf8(GetProgramDirectory() + name));
}

void Manager::SetAppResource(unsigned id, const std::wstring& type, const std::string& file) {
  std::lock_guard lock(S().mu);
  // Replaces any earlier entry for the same id and type, including a byte entry.
  S().appResources[{id, UpperType(type)}] = Resource{file, {}};
}

void Manager::SetAppResourceBytes(unsigned id, const std::wstring& type, std::vector<uint8_t> bytes) {
  std::lock_guard lock(S().mu);
  S().appResources[{id, UpperType(type)}] = Resource{"", std::move(bytes)};
}

// A registered entry's file is returned even when it is a byte entry's empty path. Unregistered
// application lookups fall back only for PNG 101 and 102. For example, (101, "png", true) with
// nothing registered gives the skin's img_scroll_h.png. TTF 106 is found only when application is
// false.
std::string Manager::ResourceFile(unsigned id, const std::wstring& type, bool application) {
  const std::wstring t = UpperType(type);
  if (application) {
    std::lock_guard lock(S().mu);
    auto it = S().appResources.find({id, t});
    if (it != S().appResources.end()) return it->second.file;
    // The scroll bar images are looked up among the application resources;
    // the toolkit's own copies stand in when the program has none.
    if (!(t == L"PNG" && (id == 101 || id == 102))) return "";
  }
  if (t == L"PNG" && id == 101) return SkinPath(L"img_scroll_h.png");
  if (t == L"PNG" && id == 102) return SkinPath(L"img_scroll_v.png");
  if (t == L"TTF" && id == 106) return gfx::FindFontFile("Open Sans", "Semibold");
  return "";
}

std::vector<uint8_t> Manager::LoadResource(unsigned id, const std::wstring& type, bool application) {
  if (application) {
    std::lock_guard lock(S().mu);
    auto it = S().appResources.find({id, UpperType(type)});
    // Byte entries are returned directly; file entries fall through to be read from disk.
    if (it != S().appResources.end() && it->second.file.empty()) return it->second.bytes;
  }
  const std::string file = ResourceFile(id, type, application);
  if (file.empty()) return {};
  // A missing or unopenable file yields an empty vector, the same as an unknown id.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only resets the window list and always succeeds.
bool Manager::InitGdiplus() {
  std::lock_guard lock(S().mu);
  S().windows.clear();
  return true;
}

void Manager::UnInitGdiplus() {
  std::lock_guard lock(S().mu);
  S().windows.clear();
}

void Manager::AddWnd(MWindow* wnd) {
  std::lock_guard lock(S().mu);
  // Null and already-listed windows are ignored.
  if (wnd && std::find(S().windows.begin(), S().windows.end(), wnd) == S().windows.end())
    S().windows.push_back(wnd);
}

void Manager::DeleteWnd(MWindow* wnd) {
  std::lock_guard lock(S().mu);
  auto& w = S().windows;
  w.erase(std::remove(w.begin(), w.end(), wnd), w.end());
}

std::vector<MWindow*> Manager::GetWnds() {
  std::lock_guard lock(S().mu);
  // A copy, so callers iterate without holding the lock.
  return S().windows;
}

namespace {
bool AltF4Down() {
  namespace pf = kelvo::platform;
  // The high bit of GetKeyState is set while a key is down.
  return (pf::GetKeyState(pf::VK_MENU) & 0x8000) && (pf::GetKeyState(pf::VK_F1 + 3) & 0x8000);
}
}  // namespace

int Manager::PreTranslateMessage(const void*) { return AltF4Down() ? 1 : 0; }

int Manager::MessageLoop() {
  namespace pf = kelvo::platform;
  pf::MSG msg;
  while (pf::GetMessage(&msg, nullptr, 0, 0)) {
    // A nonzero result skips translation and dispatch of that message.
    if (PreTranslateMessage(&msg)) continue;
    pf::TranslateMessage(&msg);
    pf::DispatchMessage(&msg);
  }
  // The loop ends on WM_QUIT, whose wParam carries the exit code.
  return static_cast<int>(msg.wParam);
}

}  // namespace kelvo
