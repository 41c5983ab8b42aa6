#pragma once
// How a mode the host drives (music, screen) sits on the lighting page: what
// it brings to the page, and the little of the page it uses.
#include <functional>

#include "app/worker.h"
#include "kelvo/geometry.h"
#include "records/profile_records.h"

namespace kelvo {
class KeyboardCtrl;
}

namespace brumkey {

struct ModeHooks {
  // The mode was shown (true, with its row) or left (false).
  std::function<void(bool shown, const LightSetting& row)> show;
  // Notifications of the mode's own controls; true when taken.
  std::function<bool(unsigned id, unsigned code, unsigned wParam, long lParam)> message;
  // Key colours of a stream frame (worker thread); empty: nothing streamed.
  CommandWorker::StreamSource colours;
  // Language change: re-text the mode's controls.
  std::function<void()> relabel;
};

class ModeSurface {
 public:
  virtual ~ModeSurface() = default;
  // Where the mode puts its controls (window coordinates).
  virtual kelvo::CRect ModeArea() const = 0;
  // The page's keyboard view, which shows what the keys get.
  virtual kelvo::KeyboardCtrl* View() const = 0;
};

}  // namespace brumkey
