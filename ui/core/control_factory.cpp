// The class-name factory: each control class registers its maker from its
// own source file, so adding a class never edits a list here.
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

namespace {

// Function-local statics exist before any registration run from another file's static initialiser.
std::mutex& FactoryMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::wstring, ControlMaker>& Makers() {
  static std::map<std::wstring, ControlMaker> m;
  return m;
}

// Class names a panel accepts as children.
const wchar_t* const kPanelNames[] = {
    L"CArea",         L"MText",          L"MPicture",      L"CPhotoFrame",   L"CSliderPicture", L"CGifPicture",
    L"MProgress",     L"MSlider",        L"MLevelCtrl",    L"MButton",       L"CImageButton",   L"CTextButton",
    L"CCheckButton",  L"CRadioButton",   L"CColorButton",  L"MSpinButton",   L"CSpinButton",    L"CSwitchButton",
    L"CIconButton",   L"CTimerButton",   L"CHelpButton",   L"MEdit",         L"MRichEdit",      L"MEditEx",
    L"MComboBox",     L"MTabCtrl",       L"MTabLayout",    L"MListBox",      L"MPalette",       L"CColorPalette",
    L"CColorSelect",  L"CirclePalette",  L"MenuItem",      L"KeyboardCtrl",  L"KeyFuncControl", L"DListBox",
    L"CRecordList",   L"CDeviceCtrl",    L"UpgradeButton", L"DownloadButton"};

// Class names a window accepts as children.
const wchar_t* const kWindowNames[] = {
    L"CArea",        L"MText",         L"MPicture",      L"CPhotoFrame",  L"CSliderPicture", L"CGifPicture",
    L"MProgress",    L"MSlider",       L"MLevelCtrl",    L"MButton",      L"CImageButton",   L"CTextButton",
    L"CCheckButton", L"CRadioButton",  L"CColorButton",  L"MSpinButton",  L"CSpinButton",    L"CSwitchButton",
    L"CIconButton",  L"CTimerButton",  L"CHelpButton",   L"MEdit",        L"MRichEdit",      L"MEditEx",
    L"MComboBox",    L"MTabCtrl",      L"MTabLayout",    L"MListBox",     L"MPalette",       L"CColorPalette",
    L"CColorSelect", L"CirclePalette", L"CComboBoxList", L"MenuItem",     L"KeyboardCtrl",   L"CDeviceCtrl",
    L"BatteryCtrl"};

// Exact, case-sensitive match; a null name is never accepted.
template <size_t N>
bool InList(const wchar_t* const (&list)[N], const wchar_t* name) {
  if (!name) return false;
  for (const wchar_t* n : list)
    if (std::wcscmp(n, name) == 0) return true;
  return false;
}

}  // namespace

// Returns the maker it replaces, or null. A null maker removes the entry, and a null class name
// changes nothing.
ControlMaker ControlFactory::Register(const wchar_t* className, ControlMaker maker) {
  if (!className) return nullptr;
  std::lock_guard lock(FactoryMu());
  auto& makers = Makers();
  auto it = makers.find(className);
  ControlMaker previous = it != makers.end() ? it->second : nullptr;
  if (maker)
    makers[className] = maker;
  else if (it != makers.end())
    makers.erase(it);
  return previous;
}

// An empty or unknown name gives null.
MControl* ControlFactory::Create(const wchar_t* className, MObject* parent, unsigned id, CRect rect,
                                 const wchar_t* title, int visible, int enabled) {
  if (!className || !*className) return nullptr;
  ControlMaker maker = nullptr;
  {
    std::lock_guard lock(FactoryMu());
    auto it = Makers().find(className);
    if (it != Makers().end()) maker = it->second;
  }
  // The maker runs after the lock is released, so a maker that registers or creates controls does
  // not block on this non-recursive mutex.
  return maker ? maker(parent, id, rect, title, visible, enabled) : nullptr;
}

bool ControlFactory::PanelAccepts(const wchar_t* className) { return InList(kPanelNames, className); }
bool ControlFactory::WindowAccepts(const wchar_t* className) { return InList(kWindowNames, className); }

}  // namespace kelvo
