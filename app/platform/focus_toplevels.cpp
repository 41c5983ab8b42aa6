#include "app/platform/focus_toplevels.h"

namespace brumkey {

std::optional<FocusedWindow> ToplevelFocus::Done(uint32_t id) {
  auto p = pending_.find(id);
  Shown& s = shown_[id];
  if (p != pending_.end()) {
    if (p->second.appId) s.appId = std::move(*p->second.appId);
    if (p->second.title) s.title = std::move(*p->second.title);
    if (p->second.activated) s.activated = *p->second.activated;
    pending_.erase(p);
  }
  return Tell();
}

std::optional<FocusedWindow> ToplevelFocus::Closed(uint32_t id) {
  pending_.erase(id);
  shown_.erase(id);
  return Tell();
}

std::optional<FocusedWindow> ToplevelFocus::Tell() {
  // Only one toplevel is activated at a time; while a new one has said so
  // but the old one has not yet let go, the new one wins.
  uint32_t active = 0;
  const Shown* shown = nullptr;
  for (const auto& [id, s] : shown_) {
    if (!s.activated) continue;
    if (!shown || active == focused_) {
      active = id;
      shown = &s;
    }
  }
  FocusedWindow w;
  if (shown) {
    // Without its app_id a window cannot be matched yet: it is told when
    // the app_id comes.
    if (shown->appId.empty()) return std::nullopt;
    w.window = active;
    w.wmClass = shown->appId;
    w.instance = shown->appId;
    w.title = shown->title;
    w.own = !ownAppId_.empty() && shown->appId == ownAppId_;
  }
  if (told_.window == w.window && told_.wmClass == w.wmClass && told_.title == w.title) return std::nullopt;
  focused_ = active;
  told_ = w;
  return w;
}

}  // namespace brumkey
