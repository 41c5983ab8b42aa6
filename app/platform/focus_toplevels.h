#pragma once
// The focused window among a compositor's toplevels, as the
// foreign-toplevel protocol tells them: each toplevel's app_id, title and
// activated state arrive piecemeal and hold only once its `done` comes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/focus_rules.h"

namespace brumkey {

class ToplevelFocus {
 public:
  // `ownAppId`: the app_id this program's own windows carry (never chooses).
  explicit ToplevelFocus(std::string ownAppId = {}) : ownAppId_(std::move(ownAppId)) {}

  void Title(uint32_t id, std::string title) { pending_[id].title = std::move(title); }
  void AppId(uint32_t id, std::string appId) { pending_[id].appId = std::move(appId); }
  void Activated(uint32_t id, bool on) { pending_[id].activated = on; }
  // The toplevel's changes so far hold; the window to tell when the focus
  // now differs from the one told before.
  std::optional<FocusedWindow> Done(uint32_t id);
  std::optional<FocusedWindow> Closed(uint32_t id);

 private:
  struct Toplevel {
    std::optional<std::string> appId, title;
    std::optional<bool> activated;
  };
  struct Shown {
    std::string appId, title;
    bool activated = false;
  };
  std::optional<FocusedWindow> Tell();

  std::string ownAppId_;
  std::map<uint32_t, Toplevel> pending_;
  std::map<uint32_t, Shown> shown_;
  uint32_t focused_ = 0;  // the toplevel told last; 0: none
  FocusedWindow told_;  // none at first: nothing to tell
};

}  // namespace brumkey
