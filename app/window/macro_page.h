#pragma once
// The macro page: the macro list (new, duplicate, rename in place, delete),
// the event list and its edits, the playback settings, and recording from
// the whole desktop through the key capture. A macro that keys of the shown
// profile play is sent to the keyboard again whenever it changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/key_capture.h"
#include "app/window/page.h"
#include "keys/macro_recorder.h"
#include "kelvo/geometry.h"
#include "store/profile_store.h"

namespace kelvo {
class MDialog;
class MPanel;
class MControl;
class DListBox;
class CRecordList;
}  // namespace kelvo

namespace brumkey {

// Control identifiers of the page.
enum MacroControl : unsigned {
  kMacroEventsTitle = 197,
  kMacroList = 198,
  kMacroPlaybackTitle = 199,
  kMacroPlayLabel = 200,
  kMacroDelayLabel = 201,
  kMacroMsUnit = 202,
  kMacroStatus = 203,
  kMacroColumnKey = 205,
  kMacroColumnAction = 206,
  kMacroColumnDelay = 207,
  kMacroNew = 208,
  kMacroDelete = 209,
  kMacroDuplicate = 210,
  kMacroImport = 211,
  kMacroExport = 212,
  kMacroRename = 213,
  kMacroPlayCount = 214,
  kMacroDelayRecorded = 216,
  kMacroDelayNone = 217,
  kMacroDelayFixed = 218,
  kMacroFixedDelay = 219,
  kMacroRecordStart = 221,
  kMacroRecordStop = 222,
  kMacroMoveUp = 226,
  kMacroMoveDown = 227,
  kMacroDeleteEvent = 228,
  kMacroEvents = 233,
  kMacroSaveEvents = 234,
};

// The window message a captured key is delivered with.
inline constexpr unsigned kWmHookKey = 1654;

// Digits at the start of a typed number (0 without any), at most `cap`.
int ParseTypedNumber(const std::wstring& text, int cap);

class MacroPage final : public Page, private RecordTarget {
 public:
  // The file dialog: save or open, the filter's description, a proposed
  // file name; true with the chosen path.
  using ChooseFileFn =
      std::function<bool(bool save, const std::wstring& filter, const std::wstring& name, std::wstring& path)>;
  // The menu the page opens, answered through OnMenu.
  static constexpr unsigned kMenuMessage = 1827;

  MacroPage(ProfileStore& store, PageHost& host);
  ~MacroPage() override;

  // Page
  void Build(kelvo::MDialog& dlg, kelvo::MPanel* page) override;
  void Layout(kelvo::CRect client) override;
  void Relabel() override;
  bool OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) override;
  bool OnMenu(unsigned notifyMessage, int item) override;
  // The keyboard is not kept from the user while the page is not shown.
  void Shown(bool shown) override;
  void OnPageEvent(PageEvent event, int value) override;
  // The window goes: recording ends and the keyboard is given back.
  void Shutdown() override;

  // The list from the store, the first macro shown.
  void Load();
  void OnMenuCommand(int command);
  // Message 1654: taken only for the key event being delivered right now.
  long OnHookKey(uintptr_t wParam, intptr_t lParam);

  // --- the page's operations ---------------------------------------------
  void NewMacro();
  void DeleteSelected();
  void DuplicateSelected();
  void DuplicateRemembered();
  void StartRename();
  void EndRename(int row);
  void ShowSelected();
  void SavePlayback();
  void ChooseDelayMode(unsigned radio);
  void MoveEventUp();
  void MoveEventDown();
  void DeleteEvent();
  void SaveEvents();
  // Exchange files; false when nothing was written or created.
  bool ExportSelected();
  bool Import();
  void SetFileChooser(ChooseFileFn choose);
  // Macros made elsewhere (a profile import) join the list, not selected.
  void AddNewMacros();
  // False when nothing was started (no macro, full macro, keyboard refused).
  bool StartRecording();
  void StopRecording();

  bool Recording() const { return recorder_.Recording(); }
  int SelectedMacro() const;
  int Remembered() const { return remembered_; }
  kelvo::DListBox* List() const;
  kelvo::CRecordList* Events() const;

 private:
  void SetLastDelay(int delayMs) override;
  void Append(const std::wstring& legend, int type, int vk) override;

  kelvo::MControl* Get(unsigned id) const;
  void EnableEditing(bool enabled);
  void SetRecordingLook(bool recording);
  std::vector<std::wstring> ShownNames(int exceptRow = -1) const;
  std::wstring Shown(const std::wstring& stored) const;
  int DelayMode() const;
  bool MacroInUse(int macroId);
  void SendIfInUse(int macroId);
  void Deliver(const KeyHookEvent& event);
  void OnCaptureEnded();

  ProfileStore& store_;
  PageHost& host_;
  ChooseFileFn chooseFile_;
  kelvo::MDialog* dlg_ = nullptr;
  MacroRecorder recorder_;
  std::unique_ptr<KeyCapture> capture_;
  const KeyHookEvent* delivering_ = nullptr;
  int remembered_ = 0;
  bool editing_ = false;
  bool waylandTold_ = false;  // the note on what recording reaches under Wayland
};

}  // namespace brumkey
