#pragma once
// Values shown as bars: MProgress (a foreground image uncovered over a
// background image as the progress grows, with an optional percentage and
// a running sheen on the tick) and MLevelCtrl (a row of level segments the
// user clicks).
#include <atomic>
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

class MProgress : public MControlFont {
 public:
  MProgress(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  ~MProgress() override;
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }
  void DescribeAccessible(AccInfo& info) override;

  // Both images come from the skin directory (or the program's resources)
  // and are drawn as nine-grids with the frame margin; 1 when loaded.
  int SetBackGroundImage(const wchar_t* file);
  int SetBackGroundImage(unsigned resourceId, const std::wstring& type = L"PNG");
  int SetForeGroundImage(const wchar_t* file);
  int SetForeGroundImage(unsigned resourceId, const std::wstring& type = L"PNG");
  // Clamped to 0..max.
  void SetProgress(int progress);
  int GetProgress() const { return progress_; }
  // A maximum of 0 or less shows an empty bar.
  void SetMaxProgress(int max);
  int GetMaxProgress() const { return max_; }
  // The sheen that runs over the filled part, `step` pixels a tick.
  void SetRun(int run, int step);
  int IsRunning() const { return running_; }
  void EnableShowText(int on);
  void SetFrameMargin(int margin);
  // Width of the filled part for the current progress.
  int FilledWidth() const;
  std::wstring PercentText() const;

  void InitControl(PaintManager* manager) override;
  int OnControlTimer() override;
  void DrawControl(Canvas& dc, CRect clip) override;

 private:
  std::shared_ptr<Image> back_, fore_;
  int progress_ = 0;
  int max_ = 100;
  int showText_ = 0;
  int margin_ = 4;
  std::atomic<int> running_{0};
  std::atomic<int> step_{4};
  std::atomic<int> sheen_{0};
};

class MLevelCtrl : public MControlFont {
 public:
  MLevelCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"FSControl"; }

  // Clamped to the range.
  void SetLevelValue(int level);
  int GetLevelValue() const { return level_; }
  // first and last are taken in either order.
  void SetRangeValue(int first, int last);
  int GetFirst() const { return first_; }
  int GetLast() const { return last_; }
  // 0 = the control's height.
  void SetSegmentHeight(int h);
  int SegmentCount() const { return last_ - first_ + 1; }
  // Segment k in control coordinates; empty when it has no room.
  CRect SegmentRect(int k) const;
  // Segment under a point in window coordinates, -1 for none.
  int SegmentAt(CPoint pt) const;

  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;

 private:
  int level_ = 1;
  int first_ = 1;
  int last_ = 5;
  int segmentHeight_ = 0;
  int hot_ = -1;
};

}  // namespace kelvo
