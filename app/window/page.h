#pragma once
// The one shape of the window's pages. A page builds, lays out and re-texts
// its controls, takes their notifications, and reaches the rest of the
// program only through its PageHost: message boxes, worker commands that
// carry their values, file and menu choices, and events other pages follow.
// No page holds the worker.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/worker.h"
#include "kelvo/geometry.h"

namespace kelvo {
class MDialog;
class MPanel;
}  // namespace kelvo

namespace brumkey {

struct FileRequest;
struct KeyboardLayout;

// What a page tells the window and the other pages (the int beside it).
enum class PageEvent {
  kProfileShown,     // the profile now current
  kProfileChosenByHand,
  kKeysChanged,      // the current profile's key functions changed under the key page
  kKeyViewEnabled,   // 0 or 1
  kMacrosAdded,      // the store holds macros the macro list does not show yet
  kLanguageChanged,  // the whole window re-texts itself
  kExitModeChanged,
  kStoreReset,       // the current model's store is to be made new
  kCustomSlotReset,  // the lighting page's custom slot back to the first
  kModelPicked,      // a model picked in the device list: its type
  kLightModePicked,  // the user picked a light mode
  kLightCapsShown,   // the capability bits of the light mode shown
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Message boxes with language strings: 1 OK, 2 cancel.
  virtual int Ask(int captionString, int textString, int style) = 0;
  // A one-button box with a composed text.
  virtual void Tell(int captionString, const std::wstring& text) = 0;
  // A box with a text composed from string `textString`, answered like Ask.
  virtual int AskText(int captionString, int textString, const std::wstring& text, int style) = 0;
  // A worker command with its values; QueueWithWait keeps the wait dialog
  // up until the command ended.
  virtual void Queue(int code, CommandArgs args = {}) = 0;
  virtual void QueueWithWait(int code, CommandArgs args = {}) = 0;
  // No command is waiting.
  virtual bool QueueEmpty() = 0;
  // Blocks while the dialog is open; true with the chosen path.
  virtual bool ChooseFile(const FileRequest& request, std::wstring& path) = 0;
  // A menu at the pointer; the chosen item comes back to the pages'
  // OnMenu as window message `notifyMessage`.
  virtual void OpenMenu(unsigned notifyMessage, const std::vector<std::pair<unsigned, std::wstring>>& items) = 0;
  // Runs `f` on the UI thread; callable from any thread.
  virtual void Post(std::function<void()> f) = 0;
  virtual int CurrentProfile() const = 0;
  // The window does its part, then every page hears it.
  virtual void Changed(PageEvent event, int value = 0) = 0;
  // Profile `deleted` is gone from the store: the profile to show in its
  // place (the one chosen by hand when a window had chosen it), or 0 for
  // the list's own choice.
  virtual int ProfileAfterDelete(int /*deleted*/) { return 0; }
  // The window rules of `profile`, in their dialog.
  virtual void OpenWindowRules(int /*profile*/) {}
};

class Page {
 public:
  virtual ~Page() = default;
  // Creates the controls in `panel` (the page's tab, or null for a page of
  // the window itself) of `dlg`.
  virtual void Build(kelvo::MDialog& dlg, kelvo::MPanel* panel) = 0;
  virtual void Layout(kelvo::CRect client) = 0;
  // Re-texts the controls in the active language.
  virtual void Relabel() = 0;
  // A control notification; false when it is not the page's.
  virtual bool OnNotify(unsigned id, unsigned code, unsigned wParam, long lParam) = 0;
  // The choice of a menu the page opened; false when it is not the page's.
  virtual bool OnMenu(unsigned /*notifyMessage*/, int /*item*/) { return false; }
  // The page came to the front or went behind.
  virtual void Shown(bool /*shown*/) {}
  virtual void ModelLoaded(const KeyboardLayout& /*layout*/) {}
  virtual void OnPageEvent(PageEvent /*event*/, int /*value*/) {}
  // Threads of the page end; nothing calls back afterwards.
  virtual void Shutdown() {}
};

}  // namespace brumkey
