// The device list: which models show, in which order, what a press opens,
// and the list changed from another thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "kelvo/controls/device_ctrl.h"
#include "tests/ui/controls/kbd_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
using testing::ColourDiff;
using testing::ControlHost;

// Control rectangle inside a 420 by 320 host; entry rectangles are relative to its top left, so
// RowCentre adds 20, 30.
constexpr CRect kRect(20, 30, 392, 292);

class DeviceList : public ::testing::Test {
 protected:
  // Each test starts with entries of types 100, 201 and 300, all in state 0; only the third is
  // added with true, and it is the entry drawn as unavailable once another is connected.
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    host_ = std::make_unique<ControlHost>(L"CDeviceCtrl", kRect, CSize(420, 320));
    list_ = dynamic_cast<CDeviceCtrl*>(host_->control());
    ASSERT_NE(list_, nullptr);
    EXPECT_TRUE(list_->IsEnabled()) << "always created enabled";
    // The strip has two frames; frame 1 is used for connected rows and frame 0 for the others, as
    // a later test checks.
    ASSERT_EQ(list_->SetImage(L"img_device_state.png", 2), 1);
    list_->AddDevice(L"K100", 0, 0, 100, false);
    list_->AddDevice(L"K201", 0, 0, 201, false);
    list_->AddDevice(L"K300", 0, 0, 300, true);
  }
  // The host and its control go before the backend shuts down.
  void TearDown() override {
    host_.reset();
    pf::ShutdownBackend();
  }
  // Maps an entry's rectangle to host coordinates and takes its centre; the index is the entry's
  // place in the list, not the row it is drawn in.
  CPoint RowCentre(int entry) const {
    CRect r = list_->EntryRects()[entry];
    r.OffsetRect(kRect.left, kRect.top);
    return r.CenterPoint();
  }
  std::unique_ptr<ControlHost> host_;
  CDeviceCtrl* list_ = nullptr;
};

// With nothing connected every rectangle is empty, a column sampled every 7 pixels matches the
// background outside the control, and a press near its top sends nothing.
TEST_F(DeviceList, NothingConnectedDrawsNothingAndOpensNothing) {
  EXPECT_EQ(list_->GetCurDeviceType(), 0);
  EXPECT_EQ(list_->GetConnectCount(), 0);
  for (const CRect& r : list_->EntryRects()) EXPECT_TRUE(r.IsRectEmpty());
  Canvas f = host_->Render();
  const ARGB back = f.PixelAt(kRect.left - 5, kRect.top - 5);
  for (int y = kRect.top; y < kRect.bottom; y += 7) ASSERT_EQ(f.PixelAt(kRect.left + 60, y), back) << y;
  host_->Click(CPoint(kRect.left + 50, kRect.top + 10));
  EXPECT_TRUE(host_->dialog().notes.empty());
}

// Type 201 in state 1 connects entry 1 and makes it current; it takes the first 38-pixel row and
// entry 2 the next, 50 pixels down, while entry 0 in state 0 gets no row.
TEST_F(DeviceList, ConnectedModelsComeFirstThenUnavailableOnes) {
  list_->SetDeviceState(201, 1);
  EXPECT_EQ(list_->GetConnectCount(), 1);
  EXPECT_EQ(list_->GetCurDeviceType(), 201);
  const auto rects = list_->EntryRects();
  EXPECT_TRUE(rects[0].IsRectEmpty()) << "K100 is in state 0";
  EXPECT_EQ(rects[1], CRect(0, 0, kRect.Width(), 38)) << "the connected one on top";
  EXPECT_EQ(rects[2], CRect(0, 50, kRect.Width(), 88)) << "then the unavailable one";
  // Frame 1 for connected rows, frame 0 for unavailable ones: their status bars differ.
  Canvas f = host_->Render();
  // The middles of the two rows, 19 and 50 + 19 down, near the left edge where the status bars
  // differ.
  const ARGB bar1 = f.PixelAt(kRect.left + 5, kRect.top + 19), bar2 = f.PixelAt(kRect.left + 5, kRect.top + 69);
  EXPECT_GT(ColourDiff(bar1, bar2), 40);
  EXPECT_LE(ColourDiff(bar1, 0xFF35C27F), 10) << "the green bar of a connected row";

  // A press on the unavailable row reports its index; pressing a gap does not.
  host_->Click(RowCentre(2));
  ASSERT_EQ(host_->dialog().notes.size(), 1u);
  EXPECT_EQ(host_->dialog().notes[0].code, NOTIFY_LBUTTONDOWN);
  EXPECT_EQ(host_->dialog().notes[0].wParam, 2u);
  host_->Click(CPoint(kRect.left + 50, kRect.top + 44));
  EXPECT_EQ(host_->dialog().notes.size(), 1u);
  host_->Click(RowCentre(1));
  ASSERT_EQ(host_->dialog().notes.size(), 2u);
  EXPECT_EQ(host_->dialog().notes[1].wParam, 1u);
  EXPECT_EQ(list_->GetCurDeviceType(), 201);
}

TEST_F(DeviceList, TheRowUnderTheMouseIsOutlinedInTheAccentWhenItOpens) {
  list_->SetDeviceState(201, 1);
  const Canvas plain = host_->Render();
  // Inside the row's edge, half way down, and a point in its middle.
  const CPoint edge(kRect.left + 1, kRect.top + 19), inside(kRect.left + 60, kRect.top + 8);
  struct Step {
    CPoint at;
    int hover;
    bool outlined, washed;
  } steps[] = {
      {RowCentre(1), 1, true, true},    // the connected model
      {RowCentre(2), 2, false, true},   // listed only: a wash, no outline
      {CPoint(kRect.left + 50, kRect.top + 44), -1, false, false},  // the gap
      {CPoint(5, 5), -1, false, false},  // outside
  };
  for (const Step& s : steps) {
    host_->Move(s.at);
    EXPECT_EQ(list_->GetHoverEntry(), s.hover);
    const Canvas f = host_->Render();
    // Entry 1 is drawn at the top and entry 2 one row of 50 lower; the gap and outside steps check
    // the top row, which must then match the plain render.
    const int row = s.hover < 0 ? 1 : s.hover;
    const int dy = (row - 1) * 50;
    // The outline turns the row's edge towards the accent's blue.
    auto blueness = [](ARGB p) { return static_cast<int>(p & 0xFF) - static_cast<int>((p >> 16) & 0xFF); };
    // Blueness is blue minus red; an outline raises it by more than 20 at the row's edge.
    EXPECT_EQ(blueness(f.PixelAt(edge.x, edge.y + dy)) - blueness(plain.PixelAt(edge.x, edge.y + dy)) > 20,
              s.outlined)
        << std::hex << f.PixelAt(edge.x, edge.y + dy) << " over " << plain.PixelAt(edge.x, edge.y + dy);
    EXPECT_EQ(f.PixelAt(inside.x, inside.y + dy) != plain.PixelAt(inside.x, inside.y + dy), s.washed)
        << s.at.x << "," << s.at.y;
  }
}

// A second entry of type 201 shows that only the first entry with a type is changed. Table: 201
// connects one; 100 connects a second and becomes current; unknown 999 changes nothing; 100 back
// to 0 leaves one connected while 100 stays current; 201 in state 2 leaves none connected and
// current 0.
TEST_F(DeviceList, StateChangesTableAndTheFirstOfTwoEntriesWithOneType) {
  list_->AddDevice(L"K201 again", 0, 0, 201, false);
  struct {
    int type, state, connected, current;
  } rows[] = {
      {201, 1, 1, 201}, {100, 1, 2, 100}, {999, 1, 2, 100}, {100, 0, 1, 100}, {201, 2, 0, 0},
  };
  for (auto& r : rows) {
    list_->SetDeviceState(r.type, r.state);
    EXPECT_EQ(list_->GetConnectCount(), r.connected) << r.type << "/" << r.state;
    EXPECT_EQ(list_->GetCurDeviceType(), r.current) << r.type << "/" << r.state;
  }
  EXPECT_EQ(list_->GetEntries()[3].state, 0) << "the second K201 is never touched";
  // ResetAllState zeroes every state yet leaves the connected count at 1.
  list_->SetDeviceState(201, 1);
  list_->ResetAllState();
  for (const DeviceEntry& e : list_->GetEntries()) EXPECT_EQ(e.state, 0);
  EXPECT_EQ(list_->GetConnectCount(), 1) << "kept until the next SetDeviceState";
  // A name of 100000 characters, connected so that it is drawn, still renders.
  list_->AddDevice(std::wstring(100000, L'K'), 0, 0, 777, false);
  list_->SetDeviceState(777, 1);
  EXPECT_TRUE(host_->Render().IsValid()) << "a name of any length is drawn cut";
  // ClearList empties the entries and the current type returns to 0.
  list_->ClearList();
  EXPECT_TRUE(list_->GetEntries().empty());
  EXPECT_EQ(list_->GetCurDeviceType(), 0);
}

// The worker alternates types 100 and 201 for 300 rounds while this thread renders and pumps; the
// last round, i = 299, is odd, so 201 is current at the end.
TEST_F(DeviceList, TheWorkerMayChangeStatesWhileTheWindowPaints) {
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      list_->ResetAllState();
      list_->SetDeviceState(i % 2 ? 201 : 100, 1);
    }
  });
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(host_->Render().IsValid());
    testing::Pump(1);
  }
  worker.join();
  testing::Pump();
  EXPECT_EQ(list_->GetCurDeviceType(), 201);
}

}  // namespace
}  // namespace kelvo
