#pragma once
// Push buttons of the device side: the upgrade button with its "new
// version" badge, and the download button that shows its progress.
#include <atomic>
#include <memory>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

// The push-button states both share: 0 normal, 1 hover, 2 pressed, 3 disabled.
class DevicePushButton : public MControlFont {
 public:
  DevicePushButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  // The frame shown: 3 while disabled, else the state.
  int Frame() const { return enabled_ ? state_ : 3; }
  int GetState() const { return state_; }

 protected:
  // Skin frame i over r: at natural size when it has r's size, else as a nine-grid.
  void DrawSkinFrame(Canvas& c, const CRect& r, int frame, int margin) const;
  int state_ = 0;
};

class UpgradeButton : public DevicePushButton {
 public:
  UpgradeButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"UpgradeButton"; }
  void DrawControl(Canvas& dc, CRect clip) override;
  void SetUpgradeStatus(int status);
  int GetUpgradeStatus() const { return status_; }
  // Where the badge sits (control coordinates).
  CRect BadgeRect() const { return CRect(rect_.Width() - 16, 0, rect_.Width(), 16); }

 private:
  int margin_ = 8;
  std::atomic<int> status_{0};
};

class DownloadButton : public DevicePushButton {
 public:
  DownloadButton(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int enabled);
  const wchar_t* GetClassNameW() const override { return L"DownloadButton"; }
  void DrawControl(Canvas& dc, CRect clip) override;
  int SetIconImage(const wchar_t* file, int count);
  void SetFrameSize(int margin) { margin_ = margin; }
  void SetTextRect(CRect rect) { textRect_ = rect; }
  // Percent, clamped to 0–100; may be called from a download thread.
  void SetDownloadProcess(int percent);
  int GetDownloadProcess() const { return progress_; }
  // The filled part of the face for the current progress (control coordinates).
  CRect ProgressRect() const;

 private:
  int margin_ = 10;
  CRect textRect_;
  std::shared_ptr<Image> icon_;
  int iconFrames_ = 1;
  std::atomic<int> progress_{0};
};

}  // namespace kelvo
