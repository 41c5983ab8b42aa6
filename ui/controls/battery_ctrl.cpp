/*
 * Draws a battery gauge: a back image, a fill image cut to the charge level, and beside them
 * either the percentage text or, while charging, a charge icon. SetBatteryInfo stores the level
 * and charging flag, and while charging the manager's periodic tick calls OnControlTimer, which
 * steps a separate shown level so the fill animates. Every change asks for a repaint, and
 * DrawControl paints through a one-frame cache.
 */
#include "kelvo/controls/battery_ctrl.h"

#include <algorithm>
#include <string>

#include "kelvo/manager.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"
#include "ui/platform/gfx/canvas.h"

namespace kelvo {

namespace {
constexpr int kTextGap = 4;
MControl* MakeBatteryCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible, int) {
  return new BatteryCtrl(parent, id, rect, title, visible);
}
const ControlRegistration kReg(L"BatteryCtrl", &MakeBatteryCtrl);
}  // namespace

BatteryCtrl::BatteryCtrl(MObject* parent, unsigned id, CRect rect, const wchar_t* title, int visible)
    : MControlFont(parent, id, rect, title, visible, 1, 1) {
  fontSize_ = 14;
  title_ = L"100%";
}

BatteryCtrl::~BatteryCtrl() {
  // Off the tick list first: a tick in flight is waited for.
  if (manager_) manager_->ForgetControl(this);
}

// Without a manager the control never joins the tick list, so the charging animation never runs.
void BatteryCtrl::InitControl(PaintManager* manager) {
  if (!manager) return;
  manager->AddMTimer(this);
  SetRunTimer(1);
}

int BatteryCtrl::SetImage(const wchar_t* file, int) {
  if (!file) return 0;
  ImagePtr img = Image::FromFile(Manager::SkinPath(file));
  if (!img) return 0;
  back_ = img;
  UpdateControl(1, 0);
  return 1;
}

int BatteryCtrl::SetBatteryIcon(const wchar_t* valueImage, const wchar_t* chargeImage) {
  value_ = valueImage ? Image::FromFile(Manager::SkinPath(valueImage)) : nullptr;
  charge_ = chargeImage ? Image::FromFile(Manager::SkinPath(chargeImage)) : nullptr;
  UpdateControl(1, 0);
  return 1;
}

// The level is clamped to 0..100 and charging folded to 0 or 1, so a call that lands on the stored
// values returns without a repaint. The animation restarts from the real level only on the change
// from not charging to charging.
void BatteryCtrl::SetBatteryInfo(int level, int charging) {
  level = std::clamp(level, 0, 100);
  charging = charging ? 1 : 0;
  if (level == level_ && charging == charging_) return;
  level_ = level;
  title_ = std::to_wstring(level) + L"%";
  if (charging && !charging_) chargingLevel_ = level;
  charging_ = charging;
  UpdateControl(1, 0);
}

// The fill is a share of the fill image's width: level 45 with a 40-pixel image gives 45 * 40 /
// 100 = 18 pixels. While charging, the animated level is used instead.
int BatteryCtrl::ValueWidth() const {
  if (!value_) return 0;
  const int shown = charging_ ? chargingLevel_.load() : level_.load();
  return std::clamp(shown, 0, 100) * value_->Width() / 100;
}

CRect BatteryCtrl::IconRect() const {
  const int h = rect_.Height();
  if (!back_) return CRect(0, 0, 0, h);
  return CRect(0, 0, back_->Width(), back_->Height());
}

// Text starts 4 pixels right of the back image, e.g. at 34 for a 30-pixel image, or at 0 when
// there is no back image.
CRect BatteryCtrl::TextRect() const {
  const CRect icon = IconRect();
  return CRect(icon.right ? icon.right + kTextGap : 0, 0, std::max(icon.right, rect_.Width()), rect_.Height());
}

int BatteryCtrl::OnControlTimer() {
  if (!charging_ || !visible_) return 0;
  // Each step is held for kChargeStepTicks ticks, then the shown level rises by 20; past 100 it
  // drops back to the real level, so level 50 cycles 50, 70, 90, 50.
  if (++ticks_ < kChargeStepTicks) return 1;
  ticks_ = 0;
  const int next = chargingLevel_ + 20;
  chargingLevel_ = next > 100 ? level_.load() : next;
  UpdateControl(1, 0);
  return 1;
}

void BatteryCtrl::DrawControl(Canvas& dc, CRect clip) {
  DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
    if (back_) c.DrawImage(*back_, slot.left, slot.top);
    const int w = ValueWidth();
    if (value_ && w > 0)
      c.DrawImage(*value_, CRect(slot.left, slot.top, slot.left + w, slot.top + value_->Height()), 0, 0, w,
                  value_->Height());
    CRect text = TextRect();
    text.OffsetRect(slot.left, slot.top);
    if (charging_) {
      if (charge_) c.DrawImage(*charge_, text.left, slot.top + (slot.Height() - charge_->Height()) / 2);
    } else if (level_ != 0) {
      c.DrawText(title_, text, GetGDIFont(), textColour_, TextFormat{TextAlign::Near, TextAlign::Center, false, false});
    }
  });
}

}  // namespace kelvo
