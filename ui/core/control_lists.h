#pragma once
// Child lists are walked over a copy whenever the walk calls a control's
// handler: a handler may ask for a repaint, which climbs to the parents and
// takes their list locks, and locks are only ever taken parent first.
#include <mutex>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

inline std::vector<MControl*> CopyList(const std::vector<MControl*>& list, ControlLock& lock) {
  std::lock_guard g(lock);
  return list;
}

}  // namespace kelvo
