// kelvo-gallery: every control class of the toolkit in each of its states,
// one page per control family, stacked in one scrollable window.
//
//   kelvo-gallery                     run until the window is closed
//   kelvo-gallery --class NAME        show the rows of one class only
//   kelvo-gallery --screenshot FILE   write one PNG per page (FILE with
//                                     "-<page>" before its extension), exit

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "examples/gallery/gallery.h"
#include "kelvo/paint_manager.h"
#include "kelvo/render.h"

using namespace kelvo;
namespace pf = kelvo::platform;

namespace {

constexpr int kWidth = 1100;
constexpr int kWindowHeight = 760;
// Pixels scrolled per wheel notch of 120 delta units.
constexpr int kWheelStep = 60;

// Each byte becomes one wide character of the same value, so class names are matched byte for
// byte.
std::wstring Widen(const char* s) {
  std::wstring w;
  for (; *s; ++s) w.push_back(static_cast<unsigned char>(*s));
  return w;
}

// Inserts "-page" before the last extension: "out/shot.png" and "buttons" give
// "out/shot-buttons.png". A dot that appears only in a directory name, as in "a.d/shot", counts as
// no extension and gives "a.d/shot-buttons.png".
std::string PageFile(const std::string& file, const std::string& page) {
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + "-" + page + ".png";
  return file.substr(0, dot) + "-" + page + file.substr(dot);
}

// The pages, stacked; one page when `only` names it.
class GalleryDialog : public MDialog {
 public:
  // A null onePage builds every page; still skips the animation timer so screenshots show a fixed
  // frame.
  GalleryDialog(std::wstring onlyClass, const gallery::Page* onePage, bool still)
      : only_(std::move(onlyClass)), onePage_(onePage), still_(still) {}

  void InitUI(CRect client) override {
    pm_.SetBackColor(RGB(0x0F, 0x12, 0x18), RGB(0x2C, 0x34, 0x44));
    // Still pictures show every animation at the step the page set.
    if (!still_) SetMTimer(10);
    int y = 0;
    for (const gallery::Page& page : gallery::Pages()) {
      if (onePage_ && &page != onePage_) continue;
      // Each page gets a fresh Builder starting at the running y; control IDs still continue from
      // the previous page through Builder's static base.
      gallery::Builder b(*this, y, client.Width(), only_);
      b.Label(CRect(36, y + 18, client.Width() - 36, y + 44), page.title.c_str(), 17, gallery::kText, kFontBold);
      page.build(b);
      // This applies only under --class. The removal takes the last control added, which is the
      // heading when the page's build created nothing else.
      if (!b.ShowsAnything() && !only_.empty()) {
        // Nothing of this page asked for: take its heading away again.
        pm_.RemoveControl(pm_.GetControls()->back());
        continue;
      }
      y += b.Finish();
    }
    // Stays 0 when every page was dropped, which Screenshots treats as nothing to write.
    contentHeight_ = y;
  }

  int ContentHeight() const { return contentHeight_; }

  int OnMouseWheel(unsigned, short delta, CPoint) override {
    CRect c;
    GetClientRect(c);
    const int maxScroll = std::max(0, contentHeight_ - c.Height());
    // Example: a delta of -240 is two notches and moves scroll_ down by 120; a delta smaller than
    // 120 in size rounds to 0 and returns without change.
    const int next = std::clamp(scroll_ - delta / 120 * kWheelStep, 0, maxScroll);
    if (next == scroll_) return 1;
    const int dy = scroll_ - next;
    scroll_ = next;
    // Scrolling shifts every area and control by dy rather than moving a viewport.
    for (auto* list : {pm_.GetAreas(), pm_.GetControls()})
      for (MControl* ctl : *list) {
        CRect r = ctl->GetRect();
        r.OffsetRect(0, dy);
        ctl->SetControlRect(r);
        ctl->SetUpdate(0, 0);
      }
    pm_.Invalidate();
    return 1;
  }

  long OnMessage(unsigned id, unsigned code, unsigned wParam, long lParam) override {
    // Notifications are printed only with --verbose; the handler returns 0 in every case.
    if (verbose_) std::printf("kelvo-gallery: control %u reports %u (%u, %ld)\n", id, code, wParam, lParam);
    return 0;
  }

  int OnKeyDown(unsigned vk, unsigned, unsigned) override {
    if (vk == 0x1B) DoClose();  // Escape
    return 0;
  }

  bool verbose_ = false;

 private:
  std::wstring only_;
  const gallery::Page* onePage_;
  bool still_;
  int contentHeight_ = 0;
  int scroll_ = 0;
};

// Drains and dispatches window messages for about ms milliseconds, sleeping 5 ms between passes,
// so painting and timers run before a capture or after a destroy.
void Pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pf::MSG m;
    while (pf::PeekMessage(&m, nullptr, 0, 0, pf::PM_REMOVE)) {
      pf::TranslateMessage(&m);
      pf::DispatchMessage(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Capture(HWND hwnd, const std::string& file) { return MRender::SaveWindowFrame(hwnd, file); }

// Each page gets its own still window, first 2400 pixels tall so the layout has room, then resized
// to the content height before capture. A page with no content is skipped. A failed window or
// write returns 1, and so does writing no page at all.
int Screenshots(const std::string& file, const std::wstring& only) {
  int written = 0;
  for (const gallery::Page& page : gallery::Pages()) {
    GalleryDialog dlg(only, &page, true);
    if (!dlg.Create(nullptr, L"KelvoUI gallery", pf::WS_POPUP, 0, CRect(0, 0, kWidth, 2400))) {
      std::fprintf(stderr, "kelvo-gallery: cannot create the window\n");
      return 1;
    }
    const int h = dlg.ContentHeight();
    if (h <= 0) {
      dlg.DestroyWindow();
      continue;
    }
    dlg.MoveWindow(0, 0, kWidth, h);
    dlg.ShowWindow(pf::SW_SHOWNOACTIVATE);
    Pump(400);
    const std::string out = PageFile(file, page.name);
    if (!Capture(dlg.GetSafeHwnd(), out)) {
      std::fprintf(stderr, "kelvo-gallery: cannot write %s\n", out.c_str());
      dlg.DestroyWindow();
      return 1;
    }
    std::printf("kelvo-gallery: %s page \"%s\" written to %s\n", pf::BackendName(), page.name.c_str(), out.c_str());
    ++written;
    dlg.DestroyWindow();
    Pump(20);
  }
  if (written == 0) {
    std::fprintf(stderr, "kelvo-gallery: no page shows that class\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string shot;
  std::wstring only;
  bool verbose = false;
  // An option that takes a value needs one after it; anything else prints the usage and exits with
  // 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      shot = argv[++i];
    } else if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
      only = Widen(argv[++i]);
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else {
      std::fprintf(stderr, "usage: kelvo-gallery [--class NAME] [--screenshot FILE] [--verbose]\n");
      return 2;
    }
  }
  // stable_sort keeps registration order among pages with equal order; that order comes from
  // static initialisation, which is unspecified across files.
  std::stable_sort(gallery::Pages().begin(), gallery::Pages().end(),
                   [](const gallery::Page& a, const gallery::Page& b) { return a.order < b.order; });
  // The backend must exist before any window is made; ShutdownBackend runs on both paths below.
  if (!pf::InitBackend(nullptr)) {
    std::fprintf(stderr, "kelvo-gallery: no window system\n");
    return 1;
  }
  int rc = 0;
  if (!shot.empty()) {
    rc = Screenshots(shot, only);
  } else {
    GalleryDialog dlg(only, nullptr, false);
    dlg.verbose_ = verbose;
    if (!dlg.Create(nullptr, L"KelvoUI gallery", pf::WS_POPUP, 0, CRect(60, 40, 60 + kWidth, 40 + kWindowHeight))) {
      std::fprintf(stderr, "kelvo-gallery: cannot create the window\n");
      rc = 1;
    } else {
      dlg.CenterWindow();
      dlg.ShowModal();
    }
  }
  pf::ShutdownBackend();
  return rc;
}
