#pragma once
// One screen capture pass into 18 x 6 cells; the platform folder has the
// real one.
#include "lighting/screen_cells.h"

namespace brumkey {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // False when the pass failed; `cells` then keep their previous values.
  virtual bool Capture(ScreenCells& cells) = 0;
  // True once no pass can succeed again (a stream that ended): the capture
  // is then opened anew.
  virtual bool Ended() const { return false; }
};

}  // namespace brumkey
