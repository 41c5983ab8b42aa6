#pragma once
// The toolkit's floating windows, for CloseTransientWindows.

namespace kelvo {

class TipWindowBase;

// Tips register for their lifetime; HideTipWindows hides every one.
void RegisterTipWindow(TipWindowBase* tip);
void UnregisterTipWindow(TipWindowBase* tip);
void HideTipWindows();

}  // namespace kelvo
