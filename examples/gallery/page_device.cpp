// The device side: the list of models, the battery indicator, the upgrade
// and download buttons and a group of DPI steps.
#include "examples/gallery/gallery.h"
#include "kelvo/controls/battery_ctrl.h"
#include "kelvo/controls/device_ctrl.h"
#include "kelvo/controls/dpi_control.h"
#include "kelvo/controls/upgrade_button.h"

namespace gallery {
namespace {

using namespace kelvo;

// Classes only panels make, built by hand for the gallery.
template <class T>
T* ByHand(Builder& b, CRect r, const wchar_t* title) {
  // An empty cell makes no control; every caller tests the result for null and skips that cell.
  if (r.IsRectEmpty()) return nullptr;
  // The control's parent is the dialog and its id comes from NextId, so the hand-built controls
  // never share an id with the ones MakeAs creates.
  auto* c = new T(&b.Dialog(), b.NextId(), r, title, 1, 1);
  // Without this registration the control exists but the dialog's paint manager never draws it or
  // gives it input.
  b.Dialog().GetPaintManager().AddControl(1, c);
  return c;
}

void Build(Builder& b) {
  // When Row returns false, the whole section is skipped, and none of its cells are requested.
  if (b.Row(L"CDeviceCtrl", 138)) {
    struct {
      const wchar_t* caption;
      // Two model codes to mark connected; a zero slot marks nothing, so {201, 0} connects only
      // K201 and {0, 0} leaves every entry in its default state.
      int connect[2];
    } lists[] = {{L"one connected, one unavailable", {201, 0}}, {L"two connected, hover", {201, 100}},
                 {L"nothing connected: empty", {0, 0}}};
    for (auto& l : lists) {
      auto* d = b.MakeAs<CDeviceCtrl>(L"CDeviceCtrl", b.Cell(l.caption, 240));
      if (!d) continue;
      d->SetImage(L"img_device_state.png", 2);
      d->SetTextColor(kText);
      d->AddDevice(L"Brumkey K100", 0, 0, 100, false);
      d->AddDevice(L"Brumkey K201", 0, 0, 201, false);
      // All three lists get the same three entries; only the third passes true, and its name says
      // it is not supported.
      d->AddDevice(L"Brumkey K300 (not supported)", 0, 0, 300, true);
      // Each nonzero code gets state 1. For {201, 100} both K201 and K100 end up connected.
      for (int t : l.connect)
        if (t) d->SetDeviceState(t, 1);
      // Only the middle list has a second code, so it is the only one that gets a simulated
      // pointer.
      if (l.connect[1]) {
        // The pointer over the second connected model.
        CRect r = d->EntryRects()[0];
        // The entry rectangles are offset by the control's top-left corner before use, which gives
        // the point in the dialog's coordinates that OnMouseMove takes.
        r.OffsetRect(d->GetRect().left, d->GetRect().top);
        d->OnMouseMove(0, r.CenterPoint());
      }
    }
  }
  if (b.Row(L"BatteryCtrl", 24)) {
    struct {
      const wchar_t* caption;
      int level, charging;
    } levels[] = {{L"100 %", 100, 0}, {L"50 %", 50, 0}, {L"15 %", 15, 0}, {L"charging", 40, 1}, {L"0 %", 0, 0}};
    for (auto& l : levels) {
      auto* bat = b.MakeAs<BatteryCtrl>(L"BatteryCtrl", b.Cell(l.caption, 80));
      if (!bat) continue;
      // The background strip has one frame, and the value and charge icons are drawn over it.
      bat->SetImage(L"icon/icon_battery_bkg.png", 1);
      bat->SetBatteryIcon(L"icon/icon_batteryvalue.png", L"icon/icon_charge.png");
      bat->SetFont(nullptr, 11, kFontBold);
      bat->SetTextColor(kText);
      bat->SetBatteryInfo(l.level, l.charging);
    }
  }
  if (b.Row(L"UpgradeButton", 36)) {
    const wchar_t* captions[] = {L"normal", L"new version (badge)", L"badge, hover", L"badge, pressed", L"disabled"};
    // Each index is one visual state: 0 is plain, 1–4 all get the badge, and 2, 3 and 4 then add
    // hover, press and disabled on top of it.
    for (int i = 0; i < 5; ++i) {
      auto* u = ByHand<UpgradeButton>(b, b.Cell(captions[i], 130), L"Check update");
      if (!u) continue;
      u->SetImage(L"btn_apply.png", 4);
      u->SetTextColor(kText);
      if (i > 0) u->SetUpgradeStatus(1);
      if (i == 2) Builder::Hover(u);
      if (i == 3) Builder::Press(u);
      if (i == 4) u->SetEnabled(0);
    }
  }
  if (b.Row(L"DownloadButton", 36)) {
    struct {
      const wchar_t* caption;
      int progress;
      bool hover;
    } rows[] = {{L"idle", 0, false}, {L"hover", 0, true}, {L"downloading 45 %", 45, false}, {L"done", 100, false}};
    for (auto& r : rows) {
      // DownloadButton is made by the same by-hand template as UpgradeButton, with a wider cell
      // for the progress text.
      auto* d = ByHand<DownloadButton>(b, b.Cell(r.caption, 170), L"Download");
      if (!d) continue;
      d->SetImage(L"btn_apply.png", 4);
      d->SetIconImage(L"icon/mode_usb.png", 1);
      d->SetTextColor(kText);
      // Progress runs 0 for idle and hover, 45 mid-download and 100 for done. Hover is applied
      // after the progress is set.
      d->SetDownloadProcess(r.progress);
      if (r.hover) Builder::Hover(d);
    }
  }
  if (b.Row(L"DPIControl", 26)) {
    const int values[] = {800, 1600, 3200, 6400};
    const COLORREF colours[] = {RGB(255, 64, 64), RGB(64, 200, 255), RGB(80, 220, 120), RGB(253, 168, 16)};
    for (int i = 0; i < 4; ++i) {
      // Only indices 1 and 3 get a caption, because they are the only ones with a special state.
      // The other two cells are labelled with an empty string.
      const CRect r = b.Cell(i == 1 ? L"checked" : i == 3 ? L"disabled" : L"", 120);
      if (r.IsRectEmpty()) continue;
      // This constructor takes no title and one flag, so the ByHand template above cannot build
      // it.
      auto* s = new DPIControl(&b.Dialog(), b.NextId(), r, 1);
      b.Dialog().GetPaintManager().AddControl(1, s);
      s->SetTextColor(kText);
      // All four controls share one group name, so they form a single group in which index 1
      // (1600) is the checked one.
      s->SetGroupName(L"gallery_dpi");
      s->SetDPIValue(values[i]);
      s->SetColor(colours[i]);
      if (i == 1) s->SetCheck(1);
      if (i == 3) s->SetEnabled(0);
    }
  }
}

// Registers Build under the key "device"; the third field is 70 here, while the other pages use
// their own numbers.
const PageRegistration kPage({"device", L"Device controls", 70, &Build});

}  // namespace
}  // namespace gallery
