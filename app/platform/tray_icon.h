#pragma once
// The notification-area icon: a StatusNotifierItem on the session bus with
// its menu exported as com.canonical.dbusmenu. Bus work runs on a thread of
// its own; the callbacks are called on that thread and should only post to
// the window.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brumkey {

struct TrayMenuItem {
  int id = 0;
  std::wstring label;
};

struct TrayCallbacks {
  std::function<void()> activate;          // primary click on the icon
  std::function<void(int x, int y)> menu;  // the host asks for our own menu
  std::function<void(int id)> command;     // an item of the exported menu
};

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Publishes the item and registers it with the desktop's watcher. False
  // when there is no session bus or no watcher took it; nothing stays
  // published then.
  bool Add(const std::wstring& id, const std::wstring& tip, const std::string& iconFile,
           std::vector<TrayMenuItem> menu, TrayCallbacks callbacks);
  // Withdraws the item; a no-op when it was not added.
  void Remove();
  bool Added() const;
  // The bus name the item is published under ("" when not added).
  std::string BusName() const;
  void SetMenuLabels(std::vector<TrayMenuItem> menu);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brumkey
