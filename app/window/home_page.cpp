#include "app/window/home_page.h"

#include "app/window/ui_helpers.h"
#include "kelvo/controls/device_ctrl.h"

namespace brumkey {
namespace {

using kelvo::CRect;
using kelvo::MControl;
using ui::Make;
using ui::Place;
using ui::Str;

constexpr int kStrConnected = 60, kStrNoKeyboard = 61;

}  // namespace

MControl* HomePage::Get(unsigned id) const { return dlg_ ? dlg_->GetControl(id) : nullptr; }

void HomePage::Build(kelvo::MDialog& dlg, std::vector<MControl*>& shown) {
  dlg_ = &dlg;
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kStatus, Str(statusString_)))) {
    t->SetFont(L"Arial", 18, 0);
    t->SetAlignment(1, 1);
    shown.push_back(t);
  }
  if (auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Make(dlg, L"CDeviceCtrl", kDeviceList))) {
    list->SetImage(L"img_device_state.png", 2);
    for (const DeviceEntry& k : config_.keyboards) list->AddDevice(k.name, 0, 0, k.deviceType, false);
    shown.push_back(list);
  }
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kVersion, L"Ver: " + config_.version))) {
    t->SetFont(L"Arial", 12, 0);
    t->SetAlignment(0, 1);
    shown.push_back(t);
  }
  if (auto* t = ui::AsFont(Make(dlg, L"MText", kCopyright, config_.copyright))) {
    t->SetFont(L"Arial", 12, 0);
    t->SetAlignment(1, 1);
    shown.push_back(t);
  }
}

void HomePage::Layout(CRect c) {
  const int W = c.Width(), H = c.Height();
  // The home page spans the page area (x 80 to W-1).
  Place(Get(kStatus), ui::CentredH(80, W - 1, 280, 372, 38));
  Place(Get(kDeviceList), ui::CentredH(80, W - 1, 318, 372, 262));
  Place(Get(kVersion), CRect(90, H - 40, 400, H - 5));
  Place(Get(kCopyright), ui::CentredH(80, W - 1, H - 40, 600, 35));
}

void HomePage::ShowScan(const ScanShown& scan) {
  if (auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Get(kDeviceList))) {
    list->ResetAllState();
    for (int type : scan.state.connectedDeviceTypes) list->SetDeviceState(type, 1);
  }
  SetStatus(scan.pages ? kStrConnected : kStrNoKeyboard);
}

void HomePage::SetStatus(int stringId) {
  statusString_ = stringId;
  ui::SetText(Get(kStatus), Str(stringId));
}

void HomePage::Relabel() { SetStatus(statusString_); }

bool HomePage::OnMessage(unsigned id, unsigned code) {
  if (id != kDeviceList) return false;
  if (code == kelvo::NOTIFY_LBUTTONDOWN) OnDeviceListClick();
  return true;
}

void HomePage::OnDeviceListClick() {
  auto* list = dynamic_cast<kelvo::CDeviceCtrl*>(Get(kDeviceList));
  if (!list) return;
  const int picked = list->GetCurDeviceType();
  if (picked == 0) return;
  host_.modelPicked(picked);
}

}  // namespace brumkey
