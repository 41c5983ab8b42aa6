// Controls created, ticked and destroyed while the periodic tick runs: no
// control is freed under a tick or an input walk, no lock-order deadlock
// between the tick list and the child lists, and repaint requests from the
// tick thread are applied on the window thread. Run under ASan and TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ui/core_test_util.h"

namespace kelvo {
namespace {

namespace pf = kelvo::platform;
using testing::Pump;
using testing::TestDialog;

std::atomic<int> g_alive{0};

// Ticks from the tick thread and asks for a repaint each time.
class Ticker : public MControlFont {
 public:
  Ticker(MObject* parent, unsigned id, CRect rect) : MControlFont(parent, id, rect, L"", 1, 1, 1) {
    g_alive.fetch_add(1);
    runTimer_ = 1;
  }
  ~Ticker() override {
    EXPECT_FALSE(inTick.load()) << "freed while the tick runs on it";
    g_alive.fetch_sub(1);
  }
  const wchar_t* GetClassNameW() const override { return L"Ticker"; }
  void DrawControl(Canvas& dc, CRect clip) override {
    DrawCached(dc, clip, 1, 0, [this](Canvas& c, const CRect& slot, int) {
      ++renders;
      c.FillRect(slot, 0xFF336699);
    });
  }
  int OnControlTimer() override {
    inTick.store(true);
    ticks.fetch_add(1);
    UpdateControl(1, 0);
    inTick.store(false);
    return 1;
  }
  std::atomic<bool> inTick{false};
  std::atomic<int> ticks{0};
  int renders = 0;
};

// A child of a ticker: a move over it re-registers its parent for ticks,
// which takes the tick-list lock while the window thread holds the parent's
// child-list lock (the order the tick takes them the other way round).
class Hand : public MControl {
 public:
  Hand(MObject* parent, Ticker* owner, CRect rect) : MControl(parent, 1, rect, 1, 1, 1), owner_(owner) {}
  void DrawControl(Canvas&, CRect) override {}
  int OnControlMouseMove(unsigned, CPoint) override {
    if (PaintManager* pm = GetManager()) {
      pm->DeleteFSTimer(owner_);
      pm->AddMTimer(owner_);
    }
    return 1;
  }

 private:
  Ticker* owner_;
};

// Takes itself out of its parent from its own click handler and goes on
// using its fields afterwards.
class Quitter : public MControl {
 public:
  Quitter(MObject* parent, unsigned id, CRect rect) : MControl(parent, id, rect, 1, 1, 1) {}
  ~Quitter() override { EXPECT_TRUE(handlerDone) << "freed inside its own click handler"; }
  void DrawControl(Canvas&, CRect) override {}
  int OnControlLButtonUp(unsigned, CPoint) override {
    if (auto* parent = dynamic_cast<MControl*>(parent_)) parent->RemoveControl(this);
    clicks += 1;
    handlerDone = true;
    return 1;
  }
  int clicks = 0;
  bool handlerDone = false;
};

// Replaces the stage's children on every click.
class Spawner : public MControl {
 public:
  Spawner(MObject* parent, unsigned id, CRect rect, MPanel* stage, int perRound)
      : MControl(parent, id, rect, 1, 1, 1), stage_(stage), perRound_(perRound) {}
  void DrawControl(Canvas&, CRect) override {}
  int OnControlLButtonUp(unsigned, CPoint) override {
    PaintManager* pm = GetManager();
    stage_->RemoveAllControl();
    for (int i = 0; i < perRound_; ++i) {
      const CRect r(10 + i * 30, 60, 10 + i * 30 + 25, 85);
      auto* t = new Ticker(stage_, 100 + i, r);
      t->SetManager(pm);
      auto* hand = new Hand(t, t, r);
      hand->SetManager(pm);
      t->AddControl(hand);
      stage_->AddControl(t);
      pm->AddMTimer(t);
    }
    auto* q = new Quitter(stage_, 99, CRect(150, 60, 190, 85));
    q->SetManager(pm);
    stage_->AddControl(q);
    ++rounds;
    return 1;
  }
  int rounds = 0;

 private:
  MPanel* stage_;
  int perRound_;
};

class TeardownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
    g_alive = 0;
  }
  void TearDown() override { pf::ShutdownBackend(); }
};

TEST_F(TeardownTest, ControlsMadeTickedAndDestroyedFromClicksForThousandsOfRounds) {
  constexpr int kRounds = 3000;
  constexpr int kPerRound = 4;
  MPanel* stage = nullptr;
  Spawner* spawner = nullptr;
  Ticker* steady = nullptr;
  {
    TestDialog dlg;
    dlg.build = [&](TestDialog& d, CRect) {
      stage = d.Add<MPanel>(10, CRect(0, 50, 200, 100), 1);
      stage->SetManager(&d.GetPaintManager());
      spawner = d.Add<Spawner>(11, CRect(0, 0, 40, 40), stage, kPerRound);
      steady = d.Add<Ticker>(12, CRect(50, 0, 90, 40));
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 200, 100)), nullptr);
    PaintManager& pm = dlg.GetPaintManager();
    pm.AddMTimer(steady);
    ASSERT_NE(pm.SetMTimer(1), 0u);
    for (int round = 0; round < kRounds; ++round) {
      pm.OnMouseMove(0, CPoint(20, 20));
      pm.OnLButtonDown(0, CPoint(20, 20));
      pm.OnLButtonUp(0, CPoint(20, 20));
      // Moves over the tickers' hands, then a click on the quitter.
      pm.OnMouseMove(0, CPoint(15 + (round % kPerRound) * 30, 70));
      pm.OnMouseMove(0, CPoint(170, 70));
      pm.OnLButtonDown(0, CPoint(170, 70));
      pm.OnLButtonUp(0, CPoint(170, 70));
      EXPECT_EQ(pm.DeferredCount(), 0u) << "freed once the walk ended";
      if (round % 16 == 0) Pump(8);
    }
    EXPECT_EQ(spawner->rounds, kRounds);
    EXPECT_EQ(stage->GetControl(99), nullptr) << "the last quitter took itself out";
    EXPECT_EQ(stage->GetControl(1), stage->GetScrollVertical()) << "clearing a panel keeps its scroll bars";
    EXPECT_EQ(stage->GetControl(2), stage->GetScrollHorizontal());
    // Every live ticker is registered once; nothing freed stays registered.
    EXPECT_EQ(static_cast<int>(pm.TickControlCount()), g_alive.load());
    EXPECT_EQ(g_alive.load(), kPerRound + 1);
    const int before = steady->ticks.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (steady->ticks.load() < before + 3 && std::chrono::steady_clock::now() < end) {
      Pump(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(steady->ticks.load(), before + 3) << "the tick goes on";
    pm.KillMTimer();
    Pump(4);
  }
  EXPECT_EQ(g_alive.load(), 0) << "the dialog freed every control";
}

// Records the private messages that reach the window.
class RecordingDialog : public TestDialog {
 public:
  LRESULT OnWindowMessage(unsigned msg, WPARAM w, LPARAM l) override {
    if (msg == pf::WM_USER + 77) seen.push_back(static_cast<int>(w));
    return TestDialog::OnWindowMessage(msg, w, l);
  }
  std::vector<int> seen;
};

TEST_F(TeardownTest, PostMessageFromAnotherThreadReturnsWithoutTheWindowThreadAnswering) {
  RecordingDialog dlg;
  ASSERT_NE(dlg.Open(CRect(0, 0, 80, 60)), nullptr);
  PaintManager& pm = dlg.GetPaintManager();
  // The window thread does not pump while the other thread posts: a post
  // that waited for an answer would never return.
  std::atomic<bool> returned{false};
  std::thread other([&] {
    pm.PostMessageW(pf::WM_USER + 77, 5, 0);
    pm.PostMessageW(pf::WM_USER + 77, 6, 0);
    returned = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!returned && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(dlg.seen.empty()) << "posted, not delivered at once";
  Pump(4);
  other.join();
  EXPECT_EQ(dlg.seen, (std::vector<int>{5, 6}));
}

// Repaints asked for from the tick thread mark the caches on the window
// thread; a request from a control removed before it is applied is dropped.
TEST_F(TeardownTest, TickRepaintRequestsAreAppliedOnTheWindowThread) {
  TestDialog dlg;
  MPanel* panel = nullptr;
  Ticker* inPanel = nullptr;
  Ticker* gone = nullptr;
  dlg.build = [&](TestDialog& d, CRect) {
    panel = d.Add<MPanel>(10, CRect(0, 0, 100, 60), 1);
    panel->SetManager(&d.GetPaintManager());
    inPanel = new Ticker(panel, 20, CRect(5, 5, 40, 40));
    inPanel->SetManager(&d.GetPaintManager());
    panel->AddControl(inPanel);
    gone = new Ticker(panel, 21, CRect(50, 5, 90, 40));
    gone->SetManager(&d.GetPaintManager());
    panel->AddControl(gone);
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 100, 60)), nullptr);
  Pump(4);
  ASSERT_EQ(inPanel->GetUpdate(), 1) << "painted once";
  const int renders = inPanel->renders;
  std::thread tick([&] {
    inPanel->OnControlTimer();
    gone->OnControlTimer();
  });
  tick.join();
  EXPECT_EQ(inPanel->GetUpdate(), 1) << "not marked from the tick thread";
  panel->RemoveControl(gone);
  Pump(1);
  EXPECT_EQ(inPanel->renders, renders + 1) << "marked, then painted again";
  pf::RECT dirty;
  EXPECT_FALSE(pf::GetUpdateRect(dlg.GetSafeHwnd(), &dirty, 0));
}

}  // namespace
}  // namespace kelvo
