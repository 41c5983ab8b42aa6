#pragma once
// The list of supported keyboard models on the home page: connected models
// first, then those listed but unavailable; pressing one opens it.
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;

struct DeviceEntry {
  std::wstring name;
  int value1 = 0;
  int value2 = 0;
  int deviceType = 0;
  int state = 0;  // 0 not shown, 1 connected, 2 listed but unavailable
  bool unavailable = false;
  CRect rect;  // in control coordinates, where it is laid out (GetEntries)
};

class CDeviceCtrl : public MControlFont {
 public:
  CDeviceCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible);
  const wchar_t* GetClassNameW() const override { return L"CDeviceCtrl"; }

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override { return 0; }

  void AddDevice(const std::wstring& name, int value1, int value2, int deviceType, bool unavailable);
  // May be called from the command worker.
  void SetDeviceState(int deviceType, int state);
  void ResetAllState();
  int GetCurDeviceType() const;
  int GetConnectCount() const;
  void ClearList();

  std::vector<DeviceEntry> GetEntries() const;
  int GetHoverEntry() const { return hover_; }
  int GetCurrentEntry() const;
  // Where each shown entry lies (control coordinates): state-1 entries in
  // list order, then state-2 ones, one row pitch apart; empty rectangles
  // for hidden entries and for all while nothing is connected.
  std::vector<CRect> EntryRects() const;
  // The shown entry holding pt (window coordinates), -1 for none.
  int EntryAt(CPoint pt) const;

  static constexpr int kRowPitch = 50;
  static constexpr int kRowHeight = 38;

 private:
  void Render(Canvas& cache, const CRect& slot);
  std::vector<CRect> EntryRectsLocked() const;

  std::vector<DeviceEntry> entries_;
  mutable std::recursive_mutex lock_;
  int connected_ = 0;
  int hover_ = -1;
  int current_ = -1;
};

}  // namespace kelvo
