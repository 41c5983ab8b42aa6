// Each page of the window, in English and Portuguese, looks as it was
// recorded: the --screenshot frame on the headless window system, shrunk to
// an eighth (each pixel the mean of an 8x8 block), is compared with the
// picture kept in tests/app/window/golden/ within a few levels per channel.
// A page that changes by accident fails; a change made on purpose records
// the pictures again, in the same commit:
//   BRUMKEY_UPDATE_GOLDEN=1 build/tests/window_tests --gtest_filter='PageGolden*'
// The frame as it is now and the differing blocks are left beside the test's
// output (its name in the failure) for a look.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>

#include "tests/app/window/window_fixture.h"
#include "tests/support/png_content.h"

namespace brumkey::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 8;
// Text drawn by the same fonts lands on the same pixels; what differs
// between runs (antialiasing of a moved picture) stays well below this.
constexpr int kTolerance = 6;

struct Case {
  const char* locale;
  const char* tag;
  int page;
};

std::vector<Case> Cases() {
  std::vector<Case> out;
  for (const auto& [locale, tag] : {std::pair{"en_US.UTF-8", "en"}, std::pair{"pt_BR.UTF-8", "pt"}})
    for (int page = 0; page <= 4; ++page) out.push_back({locale, tag, page});
  return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.tag << " page " << c.page; }

fs::path GoldenDir() { return fs::path(BRUMKEY_TEST_SOURCE_DIR) / "tests/app/window/golden"; }

// Channel means of each block, as an opaque RGB picture.
cairo_surface_t* Shrink(const Frame& f) {
  const int w = f.width / kBlock, h = f.height / kBlock;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int by = 0; by < h; ++by)
    for (int bx = 0; bx < w; ++bx) {
      unsigned sum[3] = {0, 0, 0};
      for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
        for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
          const uint32_t p = f.At(x, y);
          for (int c = 0; c < 3; ++c) sum[c] += (p >> (16 - 8 * c)) & 0xFF;
        }
      uint32_t out = 0xFF000000u;
      for (int c = 0; c < 3; ++c) out |= ((sum[c] + kBlock * kBlock / 2) / (kBlock * kBlock)) << (16 - 8 * c);
      reinterpret_cast<uint32_t*>(data + static_cast<size_t>(by) * stride)[bx] = out;
    }
  cairo_surface_mark_dirty(s);
  return s;
}

uint32_t PixelOf(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(s))[x];
}

class PageGolden : public WindowTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PageGolden, ThePageLooksAsRecorded) {
  const Case& c = GetParam();
  setenv("LANG", c.locale, 1);
  const std::string file = dir_.File("page.png");
  ASSERT_TRUE(Start({"--simulate=201", "--screenshot", file, "--page", std::to_string(c.page)})) << err_.str();
  ASSERT_EQ(app_->Run(), 0) << err_.str();
  Frame frame;
  ASSERT_TRUE(frame.Load(file));
  cairo_surface_t* now = Shrink(frame);
  const std::string name = std::string(c.tag) + "-page" + std::to_string(c.page) + ".png";
  const fs::path golden = GoldenDir() / name;
  const char* update = std::getenv("BRUMKEY_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    fs::create_directories(GoldenDir());
    EXPECT_EQ(cairo_surface_write_to_png(now, golden.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(now);
    return;
  }
  cairo_surface_t* kept = cairo_image_surface_create_from_png(golden.c_str());
  if (cairo_surface_status(kept) != CAIRO_STATUS_SUCCESS) {
    ADD_FAILURE() << golden << ": no picture; record it with BRUMKEY_UPDATE_GOLDEN=1";
  } else if (cairo_image_surface_get_width(kept) != cairo_image_surface_get_width(now) ||
             cairo_image_surface_get_height(kept) != cairo_image_surface_get_height(now)) {
    ADD_FAILURE() << name << ": the window is " << frame.width << "x" << frame.height << ", recorded at "
                  << cairo_image_surface_get_width(kept) * kBlock << "x"
                  << cairo_image_surface_get_height(kept) * kBlock;
  } else {
    int differing = 0, worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < cairo_image_surface_get_height(now); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(now); ++x) {
        const uint32_t a = PixelOf(now, x, y), b = PixelOf(kept, x, y);
        int d = 0;
        for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int((a >> (8 * ch)) & 0xFF) - int((b >> (8 * ch)) & 0xFF)));
        if (d <= kTolerance) continue;
        if (differing++ == 0) firstX = x, firstY = y;
        worst = std::max(worst, d);
      }
    if (differing > 0) {
      const fs::path seen = fs::temp_directory_path() / ("brumkey-golden-" + name);
      fs::copy_file(file, seen, fs::copy_options::overwrite_existing);
      ADD_FAILURE() << name << ": " << differing << " blocks of " << kBlock << "x" << kBlock
                    << " differ (by up to " << worst << "), the first at " << firstX * kBlock << ","
                    << firstY * kBlock << "; the page now: " << seen
                    << " (a change on purpose: record again with BRUMKEY_UPDATE_GOLDEN=1)";
    }
  }
  cairo_surface_destroy(kept);
  cairo_surface_destroy(now);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, PageGolden, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.tag) + "_page" + std::to_string(info.param.page);
});

}  // namespace
}  // namespace brumkey::testing
