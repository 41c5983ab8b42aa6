#pragma once
// The battery indicator of the caption: an outline, the filled part for
// the level, and beside it either the level as text or the charging bolt.
#include <atomic>
#include <memory>
#include <string>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;

class BatteryCtrl : public MControlFont {
 public:
  BatteryCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible);
  ~BatteryCtrl() override;
  const wchar_t* GetClassNameW() const override { return L"BatteryCtrl"; }

  void InitControl(PaintManager* manager) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  // Runs on the tick thread: while charging the fill climbs from the level
  // to full and starts again.
  int OnControlTimer() override;

  // The background outline (its own copy of the file).
  int SetImage(const wchar_t* file, int count) override;
  int SetBatteryIcon(const wchar_t* valueImage, const wchar_t* chargeImage);
  // Levels are percentages; anything outside 0–100 is clamped.
  void SetBatteryInfo(int level, int charging);
  int GetLevel() const { return level_; }
  int GetCharging() const { return charging_; }
  int GetChargingLevel() const { return chargingLevel_; }
  // Width of the value image shown for the current state.
  int ValueWidth() const;
  // Where the outline and the level's text are drawn, in control
  // coordinates; the text stands right of the outline, never over it.
  CRect IconRect() const;
  CRect TextRect() const;
  // Ticks between two steps of the charging fill.
  static constexpr int kChargeStepTicks = 40;

 private:
  std::shared_ptr<Image> back_;
  std::shared_ptr<Image> value_;
  std::shared_ptr<Image> charge_;
  std::atomic<int> level_{100};
  std::atomic<int> charging_{0};
  std::atomic<int> chargingLevel_{0};
  int ticks_ = 0;
};

}  // namespace kelvo
