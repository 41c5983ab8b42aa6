#pragma once
// The notification-area icon where no StatusNotifierItem watcher runs: a
// small X window docked into the XEmbed system tray of the display. Its
// events are read on the thread that watches Fd().
#include <functional>
#include <string>

struct _XDisplay;

namespace brumkey {

class XEmbedTray {
 public:
  XEmbedTray() = default;
  ~XEmbedTray();
  XEmbedTray(const XEmbedTray&) = delete;
  XEmbedTray& operator=(const XEmbedTray&) = delete;

  // Docks the icon; false when there is no display or no tray manager owns
  // the display's tray selection. `clicked` gets the X button number.
  bool Add(const std::string& iconFile, const std::string& title, std::function<void(int button)> clicked);
  void Remove();
  bool Added() const { return window_ != 0; }
  // The display connection, readable when events wait; -1 when not added.
  int Fd() const;
  // Handles every waiting event.
  void Dispatch();

 private:
  void Paint();

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  int width_ = 22, height_ = 22;
  std::string iconFile_;
  std::function<void(int)> clicked_;
};

}  // namespace brumkey
