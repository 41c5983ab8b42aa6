// Pixels: Canvas and drawing routines, control caches and washes, window
// painting on the headless backend (opaque and layered), skin images, and
// the balloon and key tip windows.
#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "kelvo/balloon.h"
#include "kelvo/render.h"
#include "tests/ui/core_test_util.h"

namespace kelvo {
namespace {
namespace pf = kelvo::platform;
namespace hl = kelvo::platform::headless;
using testing::Probe;
using testing::TestDialog;

// Channel distance between two colours (alpha included).
int Diff(ARGB a, ARGB b) {
  // Takes the largest absolute difference over the four 8-bit channels, shifting by 0, 8, 16 and
  // 24.
  int d = 0;
  for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

// A 3 × 3 grid image: each cell a distinct colour, cells of `cell` pixels.
ImagePtr GridImage(int cell) {
  // Nine opaque colours in row-major order; cell i sits at column i % 3 and row i / 3.
  static const ARGB colours[9] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF,
                                  0xFFFF00FF, 0xFF800000, 0xFF008000, 0xFF000080};
  Canvas c(3 * cell, 3 * cell);
  for (int i = 0; i < 9; ++i)
    c.FillRect(CRect((i % 3) * cell, (i / 3) * cell, (i % 3 + 1) * cell, (i / 3 + 1) * cell), colours[i]);
  // cairo_surface_reference gives the Image its own reference to the surface, apart from the local
  // Canvas.
  return Image::FromSurface(cairo_surface_reference(c.Surface()));
}

// A 12 × 12 image of 4-pixel cells is stretched into 100 × 60. The probes check that corners keep
// their colour, edge midpoints get the edge cells, and the centre and the points just inside the
// borders, (4, 4) and (95, 55), get the centre cell. A tolerance of 2 allows for filtering.
TEST(Render, NineGridKeepsCornersAndStretchesEdgesAndCentre) {
  ImagePtr img = GridImage(4);
  ASSERT_TRUE(img);
  Canvas dc(100, 60);
  MRender::DrawImageFrame(dc, img.get(), CRect(0, 0, 100, 60), 0, 0, 12, 12, 4);
  struct {
    int x, y;
    ARGB want;
  } probes[] = {
      {1, 1, 0xFFFF0000},   {3, 3, 0xFFFF0000},   {98, 1, 0xFF0000FF},  {1, 58, 0xFF800000}, {98, 58, 0xFF000080},
      {50, 1, 0xFF00FF00},  {50, 58, 0xFF008000}, {1, 30, 0xFFFFFF00},  {98, 30, 0xFFFF00FF}, {50, 30, 0xFF00FFFF},
      {4, 4, 0xFF00FFFF},   {95, 55, 0xFF00FFFF},
  };
  for (auto& p : probes) EXPECT_LE(Diff(dc.PixelAt(p.x, p.y), p.want), 2) << p.x << "," << p.y;
}

// AddImgResInfo splits a strip into equal columns of the full image height. 28 / 4 gives 7, and 28
// / 3 gives 9 with one pixel left over.
TEST(Render, StripFramesAreWidthOverCountAndTheFirstSplitWins) {
  ASSERT_TRUE(pf::InitBackend("headless"));
  testing::UseBuiltSkins();
  {
    TestDialog dlg;
    ASSERT_NE(dlg.Open(CRect(0, 0, 100, 100)), nullptr);
    auto& pm = dlg.GetPaintManager();
    // The vertical scroll image: 28 × 239 in four frames.
    const ImgResInfo* v = pm.AddImgResInfo(L"img_scroll_v.png", 4);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->frameWidth, 7);
    EXPECT_EQ(v->frameHeight, 239);
    // Asking again for the same path returns the first record and keeps its frame count of 4, not
    // the 2 asked for.
    const ImgResInfo* again = pm.AddImgResInfo(L"img_scroll_v.png", 2);
    EXPECT_EQ(again, v);
    EXPECT_EQ(again->frameCount, 4);
    // 3 frames of a 28-pixel strip: the remainder on the right is lost.
    const ImgResInfo* three = pm.AddImgResInfo(L"icon/../img_scroll_v.png", 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->frameWidth, 9);
    EXPECT_EQ(pm.AddImgResInfo(L"no_such_file.png", 4), nullptr);
    // Two controls naming one file share one decoded image.
    Probe a(&dlg, 1, CRect()), b(&dlg, 2, CRect());
    // Both probes use the dialog's paint manager, so their images are loaded through it.
    a.SetManager(&pm);
    b.SetManager(&pm);
    ASSERT_EQ(a.SetImage(L"btn_apply.png", 4), 1);
    ASSERT_EQ(b.SetImage(L"btn_apply.png", 8), 1);
    EXPECT_EQ(a.GetImage(), b.GetImage());
    EXPECT_EQ(b.GetImageSize(), CSize(100, 38));
    EXPECT_EQ(b.SetImage(L"missing.png", 4), 0);
    EXPECT_EQ(b.GetImagePath(), L"btn_apply.png") << "a failed load keeps the old image";
    // Toolkit resource 102 is the vertical scroll image.
    const ImgResInfo* res = pm.AddImgResInfo(102, L"PNG", 4, 0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->frameWidth, 7);
  }
  // The backend is shut down after the braces close, so the dialog is destroyed while the backend
  // still runs.
  pf::ShutdownBackend();
}

TEST(Render, AnimatedGifsKeepEveryFrame) {
  testing::UseBuiltSkins();
  ImagePtr gif = Image::FromFile(Manager::SkinPath(L"loading\\loading.gif"));
  ASSERT_TRUE(gif) << "skins are generated into the program directory";
  // Every frame of the GIF is decoded, each with its own delay.
  EXPECT_EQ(gif->FrameCount(), 12);
  EXPECT_EQ(gif->FrameDelayMs(3), 80);
  Canvas a(gif->Width(), gif->Height()), b(gif->Width(), gif->Height());
  a.DrawImage(*gif, CRect(0, 0, a.Width(), a.Height()), 0, 0, gif->Width(), gif->Height(), 255, 0);
  // The last argument picks the frame. Frames 0 and 6 must differ in more than 50 pixels.
  b.DrawImage(*gif, CRect(0, 0, b.Width(), b.Height()), 0, 0, gif->Width(), gif->Height(), 255, 6);
  int differ = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) differ += a.PixelAt(x, y) != b.PixelAt(x, y);
  EXPECT_GT(differ, 50) << "the frames are distinct pictures";
  EXPECT_EQ(Image::FromFile(Manager::SkinPath(L"no/such.gif")), nullptr);
  ImagePtr icon = MRender::LoadIconFromFile(Manager::GetSkinDirectory() + L"Brumkey.ico");
  ASSERT_TRUE(icon) << "the tray icon file decodes";
  EXPECT_GE(icon->Width(), 16);
  EXPECT_EQ(MRender::LoadIconFromFile(Manager::GetProgramDirectory() + L"no-such-program"), nullptr);
}

// Top and bottom are transparency percentages interpolated row by row. For 0/100, row 0 is solid
// white (255) and row 50 is half (128). For 100/0, row 99 is 1 % transparent: 255 × 0.99 ≈ 253.
TEST(Render, WashesBlendLineByLine) {
  // Top 80 % / bottom 80 % is a uniform 20 % wash (alpha 51).
  struct {
    int top, bottom;
    int row;
    int wantAlpha;
  } cases[] = {{80, 80, 0, 51}, {80, 80, 99, 51}, {0, 100, 0, 255}, {0, 100, 50, 128}, {100, 0, 99, 253}};
  for (auto& c : cases) {
    Canvas dst(10, 100), wash(10, 100);
    dst.FillRect(CRect(0, 0, 10, 100), 0xFF000000);
    wash.FillRect(CRect(0, 0, 10, 100), 0xFFFFFFFF);
    MRender::DrawVerticalTransition(dst, wash, CRect(0, 0, 10, 100), CRect(0, 0, 10, 100), c.top, c.bottom);
    // For white washed over black, the blue byte equals the strength of the wash on the 0..255
    // scale.
    const int got = static_cast<int>(dst.PixelAt(5, c.row) & 0xFF);
    EXPECT_NEAR(got, c.wantAlpha, 1) << c.top << "/" << c.bottom << " row " << c.row;
  }
}

// The left area washes white at 80 % transparency over black, so each channel becomes 255 × 0.2 =
// 51 = 0x33. The right area is a solid blue fill with a 1-pixel green frame, so its top-left pixel
// (20, 0) is green.
TEST(Render, AreaWashOverTheBackgroundAndFrame) {
  Canvas dc(40, 40);
  dc.FillRect(CRect(0, 0, 40, 40), 0xFF000000);
  testing::Sink sink;
  CArea wash(&sink, 1, CRect(0, 0, 20, 40), 1, 1);
  wash.SetTransparent(80, 80, RGB(255, 255, 255));
  CArea framed(&sink, 2, CRect(20, 0, 40, 40), 1, 1);
  framed.SetTransparent(0, 0, RGB(0, 0, 255));
  framed.SetFrame(1, 0xFF00FF00);
  wash.Draw(dc, CRect(0, 0, 40, 40));
  framed.Draw(dc, CRect(0, 0, 40, 40));
  EXPECT_LE(Diff(dc.PixelAt(10, 20), 0xFF333333), 1);
  EXPECT_EQ(dc.PixelAt(20, 0), 0xFF00FF00u);
  EXPECT_EQ(dc.PixelAt(30, 20), 0xFF0000FFu) << "COLORREF 0x00BBGGRR: blue";
}

// PaintsOpaque is true only for a visible solid fill with no frame or with a frame of full alpha.
// Any wash, even one that reaches solid, a frame with alpha below 0xFF, or a hidden area gives
// false.
TEST(Render, AreasSayWhetherTheyHideWhatIsBeneath) {
  struct Case {
    const char* what;
    int top, bottom, frame, visible;
    ARGB frameColour;
    bool opaque;
  };
  const Case cases[] = {
      {"plain fill", 0, 0, 0, 1, 0, true},
      {"wash", 80, 80, 0, 1, 0, false},
      {"wash to solid", 0, 100, 0, 1, 0, false},
      {"opaque frame", 0, 0, 1, 1, 0xFF00FF00, true},
      {"translucent frame", 0, 0, 1, 1, 0x8000FF00, false},
      {"hidden fill", 0, 0, 0, 0, 0, false},
  };
  testing::Sink sink;
  for (const Case& c : cases) {
    CArea a(&sink, 1, CRect(0, 0, 20, 20), c.visible, 1);
    a.SetTransparent(c.top, c.bottom, RGB(10, 20, 30));
    if (c.frame) a.SetFrame(1, c.frameColour);
    EXPECT_EQ(a.PaintsOpaque(), c.opaque) << c.what;
  }
}

TEST(Render, FramedAreasFillTheirInsideAndEdgesOnce) {
  // A translucent frame over a known ground shows the ground through the
  // edge only; the inside is the fill alone.
  for (int size : {1, 2, 3, 40}) {
    Canvas dc(50, 50);
    dc.FillRect(CRect(0, 0, 50, 50), 0xFF000000);
    testing::Sink sink;
    CArea framed(&sink, 1, CRect(5, 5, 5 + size, 5 + size), 1, 1);
    framed.SetTransparent(0, 0, RGB(0, 0, 255));
    framed.SetFrame(1, 0x80FFFFFF);
    framed.Draw(dc, CRect(0, 0, 50, 50));
    for (int y = 4; y <= 6 + size; ++y)
      for (int x = 4; x <= 6 + size; ++x) {
        const bool inside = x >= 6 && y >= 6 && x < 4 + size && y < 4 + size;
        const bool edge = !inside && x >= 5 && y >= 5 && x < 5 + size && y < 5 + size;
        const ARGB want = inside ? 0xFF0000FF : edge ? 0xFF808080 : 0xFF000000;
        EXPECT_LE(Diff(dc.PixelAt(x, y), want), 1) << "size " << size << " at " << x << "," << y;
      }
  }
}

// A translucent, colourful skin: bilinear stretching and alpha both show.
ImagePtr SkinImage() {
  // Every pixel differs: each channel is a linear function of x or y, and alpha falls along x. Any
  // difference in filtering or blending therefore changes the output.
  Canvas c(15, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x)
      c.SetPixels(CRect(x, y, x + 1, y + 1), MakeARGB(static_cast<unsigned>(90 + 11 * x), static_cast<unsigned>(17 * x),
                                                       static_cast<unsigned>(21 * y), static_cast<unsigned>(255 - 9 * x)));
  return Image::FromSurface(cairo_surface_reference(c.Surface()));
}

// The check flushes pending cairo drawing on both surfaces, then compares their sizes, their
// strides, and every byte including row padding (stride × height).
bool SamePixels(const Canvas& a, const Canvas& b) {
  cairo_surface_flush(a.Surface());
  cairo_surface_flush(b.Surface());
  const int stride = cairo_image_surface_get_stride(a.Surface());
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         stride == cairo_image_surface_get_stride(b.Surface()) &&
         std::memcmp(cairo_image_surface_get_data(a.Surface()), cairo_image_surface_get_data(b.Surface()),
                     static_cast<size_t>(stride) * a.Height()) == 0;
}

// A nine grid drawn directly and one drawn from the image's kept copy must match byte for byte,
// over a translucent gradient and under a clip that cuts through the grid.
TEST(Render, KeptNineGridsDrawTheSamePixelsAsTheirParts) {
  struct Case {
    CRect dst;
    int l, t, r, b;
  };
  const Case cases[] = {
      {CRect(3, 4, 103, 44), 4, 3, 5, 4},   // stretched both ways
      {CRect(0, 0, 15, 12), 4, 3, 5, 4},    // its own size
      {CRect(10, 7, 16, 12), 4, 3, 5, 4},   // margins shrink
      {CRect(1, 2, 41, 90), 0, 5, 0, 5},    // three-part vertical
      {CRect(20, 20, 21, 21), 4, 3, 5, 4},  // one pixel
  };
  for (const Case& c : cases) {
    // Separate images keep the counter of once at 0 and let kept count only this case.
    ImagePtr once = SkinImage(), kept = SkinImage();
    ASSERT_TRUE(once && kept);
    Canvas direct(120, 100), cached(120, 100);
    for (Canvas* dc : {&direct, &cached}) {
      dc->LinearGradient(CRect(0, 0, 120, 100), 0xFF204060, 0xC0F0A010, false);
      dc->Save();
      dc->Clip(CRect(0, 0, 100, 60));  // a clip cutting through the grid
    }
    direct.DrawNineGrid(*once, c.dst, 0, 0, 15, 12, c.l, c.t, c.r, c.b);
    Canvas scratch(120, 100);
    scratch.DrawNineGrid(*kept, c.dst, 0, 0, 15, 12, c.l, c.t, c.r, c.b);  // first use: noted only
    EXPECT_EQ(kept->KeptNineGrids(), 0);
    // The second draw at the same size keeps the result, and what it draws must still equal the
    // direct draw.
    cached.DrawNineGrid(*kept, c.dst, 0, 0, 15, 12, c.l, c.t, c.r, c.b);
    EXPECT_EQ(kept->KeptNineGrids(), 1) << "the second draw at a size keeps it";
    EXPECT_TRUE(SamePixels(direct, cached)) << c.dst.left << "," << c.dst.top << " " << c.dst.Width() << "x"
                                            << c.dst.Height();
    EXPECT_EQ(once->KeptNineGrids(), 0);
  }
}

// Twenty widths, each drawn twice, would keep twenty grids without a bound, yet the image keeps
// between 1 and 8. A 700 × 700 grid drawn three times is never kept.
TEST(Render, KeptNineGridsAreBoundedPerImageAndBySize) {
  ImagePtr img = SkinImage();
  ASSERT_TRUE(img);
  Canvas dc(700, 700);
  for (int w = 20; w < 40; ++w)
    for (int twice = 0; twice < 2; ++twice) dc.DrawNineGrid(*img, CRect(0, 0, w, 30), 0, 0, 15, 12, 4, 3, 5, 4);
  EXPECT_GT(img->KeptNineGrids(), 0);
  EXPECT_LE(img->KeptNineGrids(), 8);
  ImagePtr big = SkinImage();
  for (int twice = 0; twice < 3; ++twice) dc.DrawNineGrid(*big, CRect(0, 0, 700, 700), 0, 0, 15, 12, 4, 3, 5, 4);
  EXPECT_EQ(big->KeptNineGrids(), 0) << "a window-sized grid is drawn in place";
}

// Window-sized canvases take their pixels from a different allocator than
// small ones; both must start clear and draw the same.
TEST(Render, LargeAndSmallCanvasesStartClearAndDrawAlike) {
  // Each size must start with all pixels zero, and filling its last 10 × 10 corner must change
  // exactly that corner. Every row must hold at least 4 bytes per pixel.
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{1280, 720}, std::pair{1000, 300}}) {
    Canvas c(w, h);
    ASSERT_TRUE(c.IsValid()) << w << "x" << h;
    EXPECT_EQ(c.PixelAt(0, 0), 0u);
    EXPECT_EQ(c.PixelAt(w - 1, h - 1), 0u);
    c.FillRect(CRect(w - 10, h - 10, w, h), 0xFF336699);
    EXPECT_EQ(c.PixelAt(w - 1, h - 1), 0xFF336699u) << w << "x" << h;
    EXPECT_EQ(c.PixelAt(w - 11, h - 1), 0u);
    EXPECT_GE(cairo_image_surface_get_stride(c.Surface()), w * 4);
  }
}

TEST(Render, GradientAlphaIsTheAverageOfBothEnds) {
  Canvas dc(100, 10);
  dc.FillRect(CRect(0, 0, 100, 10), 0xFF000000);
  // Over black, reading the blue byte shows the alpha that was drawn. Both ends give the mean (255
  // + 0) / 2 ≈ 127, not a ramp.
  MRender::DrawGradient(dc, CRect(0, 0, 100, 10), 0xFFFFFFFF, 0x00FFFFFF, false, 16);
  // Both ends white at an average alpha of 127.
  EXPECT_NEAR(static_cast<int>(dc.PixelAt(0, 5) & 0xFF), 127, 2);
  EXPECT_NEAR(static_cast<int>(dc.PixelAt(99, 5) & 0xFF), 127, 2);
  Canvas none(10, 10);
  // Both ends have alpha 0, so the canvas stays clear.
  MRender::DrawGradient(none, CRect(0, 0, 10, 10), 0x00FF0000, 0x000000FF, true, 4);
  EXPECT_EQ(none.PixelAt(5, 5), 0u) << "no alpha, nothing drawn";
  Canvas opaque(10, 100);
  // With both ends opaque, the ends keep their own colours within 4, red at the top and blue at
  // the bottom.
  MRender::DrawGradient(opaque, CRect(0, 0, 10, 100), 0xFFFF0000, 0xFF0000FF, true, 64);
  EXPECT_LE(Diff(opaque.PixelAt(5, 0), 0xFFFF0000), 4);
  EXPECT_LE(Diff(opaque.PixelAt(5, 99), 0xFF0000FF), 4);
}

// CheckAlphaColor changes only a value whose low 24 bits are all zero, setting the low bit
// whatever the top byte holds. 0xFF000001 and 0x00FFFFFF pass through unchanged.
TEST(Render, CheckAlphaColorOnlyMovesPureBlack) {
  struct {
    unsigned long in, out;
  } cases[] = {{0xFF000000, 0xFF000001}, {0x00000000, 0x00000001}, {0xFF000001, 0xFF000001}, {0x00FFFFFF, 0x00FFFFFF}};
  for (auto& c : cases) {
    unsigned long v = c.in;
    MRender::CheckAlphaColor(v);
    EXPECT_EQ(v, c.out) << std::hex << c.in;
  }
}

TEST(Render, OriginPointsAndRoundRectangles) {
  // x 40 is the centred 10 + (100 − 40) / 2. In mode 2, x 70 is the right-aligned 110 − 40.
  EXPECT_EQ(MRender::GetOriginPoint(CRect(10, 20, 110, 70), 40, 10, 1, 4), CPoint(40, 42));
  EXPECT_EQ(MRender::GetOriginPoint(CRect(10, 20, 110, 70), 40, 10, 2, 8), CPoint(70, 62));
  EXPECT_EQ(MRender::GetOriginPoint(100, 50, 40, 10, 0, 0), CPoint(0, 0));
  Canvas dc(40, 40);
  // With a radius of 10, the corner pixel (0, 0) stays clear, while the edge midpoint (20, 0) and
  // the centre are filled.
  MRender::DrawRoundRectange(dc, 0, 0, 40, 40, 10.0f, 0xFFFFFFFF);
  EXPECT_EQ(dc.PixelAt(0, 0), 0u) << "the corner is cut";
  EXPECT_EQ(dc.PixelAt(20, 20), 0xFFFFFFFFu);
  EXPECT_EQ(dc.PixelAt(20, 0), 0xFFFFFFFFu);
  Canvas none(10, 10);
  MRender::DrawRoundRectange(none, 0, 0, 0, 10, 2.0f, 0xFFFFFFFF);
  EXPECT_EQ(none.PixelAt(5, 5), 0u) << "non-positive size draws nothing";
}

// Doubling the text must roughly double the width, within 4 pixels, and a 14-point line must be 15
// to 20 pixels tall. "MMMM" drawn centred must light more than 40 pixels, with their horizontal
// midpoint within 3 of 100.
TEST(Render, TextMeasuresAndDrawsInsideItsBox) {
  const FontSpec font{L"Arial", 14, 0};
  const CSize one = MRender::GetTextBounds(font, L"Profile");
  const CSize two = MRender::GetTextBounds(font, L"Profile Profile");
  EXPECT_GT(one.cx, 20);
  EXPECT_GT(two.cx, one.cx * 2 - 4);
  EXPECT_GE(one.cy, 15);
  EXPECT_LE(one.cy, 20);
  Canvas dc(200, 40);
  dc.DrawText(L"MMMM", CRect(0, 0, 200, 40), font, 0xFFFFFFFF, TextFormat{TextAlign::Center, TextAlign::Center});
  int lit = 0, minX = 200, maxX = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x)
      if (AlphaOf(dc.PixelAt(x, y)) > 128) {
        ++lit;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  EXPECT_GT(lit, 40);
  EXPECT_NEAR((minX + maxX) / 2.0, 100.0, 3.0) << "centred";
}

// A 3 × 2 canvas is saved as a BMP, red on the top row and blue on the bottom. Each row of 3 × 3 =
// 9 bytes is padded to 12, so the file is 54 header bytes plus 24. Byte 10 is the pixel data
// offset and byte 28 the bit count.
TEST(Render, BitmapFilesAre24BitBottomUp) {
  Canvas c(3, 2);
  c.FillRect(CRect(0, 0, 3, 1), 0xFFFF0000);
  c.FillRect(CRect(0, 1, 3, 2), 0xFF0000FF);
  const auto path = std::filesystem::temp_directory_path() / "kelvo_render_test.bmp";
  ASSERT_EQ(MRender::SaveBitmapToFile(c, path.wstring()), 1);
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(b.size(), 54u + 2 * 12);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[10], 54);
  EXPECT_EQ(b[28], 24);
  // First stored row is the bottom one (blue), BGR order.
  EXPECT_EQ(b[54], 0xFF);
  EXPECT_EQ(b[56], 0x00);
  // Skipping the first 12-byte row, byte 2 of the next row is the red byte in BGR order.
  EXPECT_EQ(b[54 + 12 + 2], 0xFF) << "then the top row (red)";
  std::filesystem::remove(path);
  // An unwritable directory makes the save return 0.
  EXPECT_EQ(MRender::SaveBitmapToFile(c, L"/nonexistent-dir/x.bmp"), 0);
}

class WindowPaint : public ::testing::Test {
 protected:
  // Each paint test starts the headless backend with the built skins, and TearDown shuts the
  // backend down.
  void SetUp() override {
    ASSERT_TRUE(pf::InitBackend("headless"));
    testing::UseBuiltSkins();
  }
  void TearDown() override { pf::ShutdownBackend(); }
  // Pumping first lets queued painting finish before the window's last presented frame is copied.
  // The copied surface is destroyed once the Canvas has been built from it.
  static Canvas Frame(HWND w) {
    testing::Pump();
    cairo_surface_t* s = hl::CopyFrame(w);
    Canvas c(s);
    if (s) cairo_surface_destroy(s);
    return c;
  }
};

TEST_F(WindowPaint, BackgroundFrameAndControlsReachTheScreen) {
  TestDialog dlg;
  Probe* p = nullptr;
  dlg.build = [&](TestDialog& d, CRect) { p = d.Add<Probe>(1, CRect(10, 10, 30, 30), 0xFF00FF00); };
  ASSERT_NE(dlg.Open(CRect(0, 0, 80, 60)), nullptr);
  Canvas f = Frame(dlg.GetSafeHwnd());
  ASSERT_TRUE(f.IsValid());
  // OR-ing in full alpha compares only the colour and ignores the alpha byte of the frame.
  EXPECT_LE(Diff(f.PixelAt(0, 0) | 0xFF000000, 0xFFFF0000), 1) << "frame colour 0x0000FF is red";
  EXPECT_LE(Diff(f.PixelAt(50, 50) | 0xFF000000, 0xFF090D13), 1) << "back colour 0x130D09";
  EXPECT_EQ(f.PixelAt(20, 20), 0xFF00FF00u);
  EXPECT_EQ(p->renders, 1);
}

// Recolouring changed and calling UpdateControl(1, 0) re-renders it and over, which overlaps it
// and was added later. under and apart are not rendered again. The presented rectangle is the
// union of changed (10..30) and over (20..50): 10..50.
TEST_F(WindowPaint, AHoverRepaintRendersOnlyTheChangedControlAndLaterOverlaps) {
  TestDialog dlg;
  Probe *under = nullptr, *changed = nullptr, *over = nullptr, *apart = nullptr;
  dlg.build = [&](TestDialog& d, CRect) {
    under = d.Add<Probe>(1, CRect(0, 0, 40, 40), 0xFF0000FF);
    changed = d.Add<Probe>(2, CRect(10, 10, 30, 30), 0xFF00FF00);
    over = d.Add<Probe>(3, CRect(20, 20, 50, 50), 0xFFFF0000);
    apart = d.Add<Probe>(4, CRect(60, 60, 70, 70), 0xFFFFFFFF);
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 100, 100)), nullptr);
  Frame(dlg.GetSafeHwnd());
  // The snapshot makes the test require exactly one more present.
  const int frames = hl::FrameCount(dlg.GetSafeHwnd());
  changed->colour = 0xFFFFFF00;
  changed->UpdateControl(1, 0);
  Canvas f = Frame(dlg.GetSafeHwnd());
  EXPECT_EQ(changed->renders, 2);
  EXPECT_EQ(over->renders, 2) << "a later sibling over it renders again";
  EXPECT_EQ(under->renders, 1) << "the control below is copied from its cache";
  EXPECT_EQ(apart->renders, 1);
  EXPECT_EQ(hl::FrameCount(dlg.GetSafeHwnd()), frames + 1);
  const pf::RECT r = hl::LastPresentRect(dlg.GetSafeHwnd());
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 50) << "only the dirty rectangle is presented";
  // (15, 15) shows changed's new yellow, while (25, 25), where over lies on top, stays red.
  EXPECT_EQ(f.PixelAt(15, 15), 0xFFFFFF00u);
  EXPECT_EQ(f.PixelAt(25, 25), 0xFFFF0000u);
}

// Two changes at opposite edges must be presented as two pieces, not as one rectangle spanning the
// middle.
TEST_F(WindowPaint, ControlsChangedFarApartRepaintOnlyTheirOwnRectangles) {
  TestDialog dlg;
  Probe *left = nullptr, *middle = nullptr, *right = nullptr;
  dlg.build = [&](TestDialog& d, CRect) {
    left = d.Add<Probe>(1, CRect(0, 0, 10, 10), 0xFF0000FF);
    middle = d.Add<Probe>(2, CRect(40, 0, 60, 10), 0xFF0000FF);
    right = d.Add<Probe>(3, CRect(90, 0, 100, 10), 0xFF0000FF);
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 100, 100)), nullptr);
  Frame(dlg.GetSafeHwnd());
  for (Probe* p : {left, middle, right}) p->colour = 0xFF00FF00;
  // The middle one is stale but nobody asked for it to be shown again.
  middle->SetUpdate(0, 0);
  left->UpdateControl(1, 0);
  right->UpdateControl(1, 0);
  Canvas f = Frame(dlg.GetSafeHwnd());
  EXPECT_EQ(f.PixelAt(5, 5), 0xFF00FF00u);
  EXPECT_EQ(f.PixelAt(95, 5), 0xFF00FF00u);
  EXPECT_EQ(f.PixelAt(50, 5), 0xFF0000FFu) << "between the two pieces nothing was shown";
  // pf::GetPixel returns a COLORREF, so the unchanged blue reads as RGB(0, 0, 255).
  EXPECT_EQ(pf::GetPixel(pf::GetDC(dlg.GetSafeHwnd()), 50, 5), RGB(0, 0, 255)) << "nor drawn";
  EXPECT_EQ(hl::LastPresentPieces(dlg.GetSafeHwnd()).size(), 2u);
}

// The test runs with and without the headless compositor. The background image covers only 8 × 14,
// so (70, 35) stays fully transparent. The half-white probe keeps an alpha near 128 only when a
// compositor is present.
TEST_F(WindowPaint, LayeredWindowsKeepTransparentPixelsTransparent) {
  for (bool compositor : {true, false}) {
    hl::SetCompositor(compositor);
    TestDialog dlg;
    dlg.build = [&](TestDialog& d, CRect) {
      d.Add<Probe>(1, CRect(10, 10, 30, 30), 0xFF00FF00);
      d.Add<Probe>(2, CRect(40, 10, 60, 30), 0x80FFFFFF);
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 80, 40)), nullptr);
    dlg.LoadBKImage(L"img_tip_arrow_left.png");  // 8 × 14, the rest of the window stays clear
    dlg.SetLayeredWindow(1);
    Canvas f = Frame(dlg.GetSafeHwnd());
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(AlphaOf(f.PixelAt(70, 35)), 0u) << "compositor " << compositor;
    EXPECT_EQ(f.PixelAt(20, 20), 0xFF00FF00u) << "compositor " << compositor;
    const ARGB half = f.PixelAt(50, 20);
    if (compositor)
      EXPECT_NEAR(static_cast<int>(AlphaOf(half)), 128, 2);
    else
      EXPECT_TRUE(AlphaOf(half) == 255 || AlphaOf(half) == 0) << "a shape mask is all or nothing";
    dlg.DestroyWindow();
  }
  // The compositor is switched back on for the tests that follow.
  hl::SetCompositor(true);
}

TEST_F(WindowPaint, BannerShowsAndProgressAnimatesInStepsOfTwo) {
  TestDialog dlg;
  ASSERT_NE(dlg.Open(CRect(0, 0, 400, 200)), nullptr);
  auto& pm = dlg.GetPaintManager();
  dlg.SetMessage(L"Saved", CRect());
  // With an empty rectangle the banner is 200 wide, centred in 400: (400 − 200) / 2 = 100. It
  // spans y 140..198.
  EXPECT_EQ(pm.GetBannerRect(), CRect(100, 140, 300, 198));
  EXPECT_EQ(pm.GetBannerAlpha(), 255);
  Canvas f = Frame(dlg.GetSafeHwnd());
  // Row 141 is the banner's border shade, and row 142 and the lower right are its inner fill.
  EXPECT_LE(Diff(f.PixelAt(150, 141), 0xFFE6E6E6), 1);
  EXPECT_LE(Diff(f.PixelAt(150, 142), 0xFFFEFEFE), 1);
  EXPECT_LE(Diff(f.PixelAt(295, 190), 0xFFFEFEFE), 1);
  pm.SetProgress(50, L"Downloading", CRect());
  EXPECT_EQ(pm.GetProgress(), 0) << "a jump of 6 or more animates";
  for (int i = 1; i <= 3; ++i) {
    pm.OnTimer(kProgressTimerId);
    // Each progress timer tick advances the shown value by 2 towards 50.
    EXPECT_EQ(pm.GetProgress(), 2 * i);
  }
  pm.SetProgress(50, L"Downloading", CRect());
  EXPECT_EQ(pm.GetProgress(), 6) << "the same percent again does nothing";
  pm.SetProgress(100, L"Done", CRect());
  // A bound of 100 ticks keeps the loop finite if the animation never reaches 100.
  for (int i = 0; i < 100 && pm.GetProgress() < 100; ++i) pm.OnTimer(kProgressTimerId);
  EXPECT_EQ(pm.GetProgress(), 100);
  // Each banner fade tick lowers the alpha, and 30 ticks must be enough to reach 0.
  for (int i = 0; i < 30 && pm.GetBannerAlpha() > 0; ++i) pm.OnTimer(kBannerFadeTimerId);
  EXPECT_EQ(pm.GetBannerAlpha(), 0) << "reaching 100 fades the banner out";

  // A message across the whole width is written out there, not cut off
  // after the usual 190 pixels.
  dlg.SetMessage(L"The keyboard is not taking the live lighting. Check the connection.", CRect(0, 140, 400, 198));
  f = Frame(dlg.GetSafeHwnd());
  int inked = 0;
  for (int y = 145; y < 190; ++y)
    for (int x = 220; x < 390; ++x) inked += Diff(f.PixelAt(x, y), 0xFFFEFEFE) > 100;
  EXPECT_GT(inked, 50);
}

// ShowAirBladder fails before any balloon exists, and SetAirBladderMsg refuses a zero coordinate.
// A two-line message is placed 25 pixels left of the anchor x, with its top at the anchor y.
// Hiding needs the same tag that showed it: 7 fails while 3 works.
TEST_F(WindowPaint, BalloonPlacementAlignmentAndTimeout) {
  TestDialog dlg;
  ASSERT_NE(dlg.Open(CRect(100, 100, 500, 400)), nullptr);
  auto& pm = dlg.GetPaintManager();
  EXPECT_EQ(pm.ShowAirBladder(1, 3), 0) << "no balloon yet";
  EXPECT_EQ(dlg.SetAirBladderMsg(L"x", POINT{0, 50}, 1), 0) << "a zero coordinate is refused";
  ASSERT_EQ(dlg.SetAirBladderMsg(L"a\nb", POINT{300, 200}, 1), 1);
  MAirBladder* b = pm.GetAirBladder();
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->IsCentred()) << "two lines: left and top";
  EXPECT_EQ(b->GetLineCount(), 2);
  CRect r;
  b->GetWindowRect(r);
  EXPECT_EQ(r.left, 300 - 25);
  EXPECT_EQ(r.top, 200);
  const Canvas& frame = b->Frame();
  ASSERT_TRUE(frame.IsValid());
  // Row 2 at the middle of the balloon's frame must be almost opaque.
  EXPECT_GE(AlphaOf(frame.PixelAt(frame.Width() / 2, 2)), 0xF0u) << "the tip background is drawn";
  dlg.SetAirBladderMsg(L"one line", POINT{300, 200}, 1);
  EXPECT_TRUE(b->IsCentred());
  EXPECT_EQ(pm.ShowAirBladder(1, 3), 1);
  EXPECT_EQ(pm.ShowAirBladder(0, 7), 0) << "another tag may not hide it";
  EXPECT_TRUE(b->IsWindowVisible());
  EXPECT_EQ(pm.ShowAirBladder(0, 3), 1);
  EXPECT_FALSE(b->IsWindowVisible());
  // Mode table for a 100 × 20 text at (500, 300).
  const POINT a{500, 300};
  // The mode picks the side of the anchor: 1 to its right, 2 to its left, 3 below starting 25
  // pixels before it, 4 above. Each box is the 100 × 20 text plus padding, for example 140 × 40 in
  // mode 1. The unknown mode 9 gives a null rectangle.
  EXPECT_EQ(MAirBladder::FitRect(1, 1, 100, 20, a), CRect(500, 280, 640, 320));
  EXPECT_EQ(MAirBladder::FitRect(2, 1, 100, 20, a), CRect(360, 273, 500, 313));
  EXPECT_EQ(MAirBladder::FitRect(3, 1, 100, 20, a), CRect(475, 300, 615, 350));
  EXPECT_EQ(MAirBladder::FitRect(4, 1, 100, 20, a), CRect(435, 260, 565, 300));
  EXPECT_TRUE(MAirBladder::FitRect(9, 1, 100, 20, a).IsRectNull());
  EXPECT_FALSE(MAirBladder::FitRect(5, 1, 100, 20, a).IsRectEmpty()) << "mode 5 never turns upside down";
}

TEST_F(WindowPaint, KeyTipSitsAboveItsAnchor) {
  TestDialog dlg;
  ASSERT_NE(dlg.Open(CRect(0, 0, 800, 600)), nullptr);
  CKeyboardTips tip;
  ASSERT_NE(tip.CreateTip(dlg.GetSafeHwnd(), L"KeyboardTip Window"), nullptr);
  tip.LoadBKImage(L"img_tip_bk.png");
  tip.SetAirBladderMsg(L"Esc", L"Disabled", L"F1", POINT{500, 300});
  CRect r;
  tip.GetWindowRect(r);
  // The 190-wide tip is centred on the anchor x of 500 (405..595), with its bottom edge at the
  // anchor y of 300.
  EXPECT_EQ(r, CRect(405, 200, 595, 300));
  testing::Pump();
  cairo_surface_t* s = hl::CopyFrame(tip.GetSafeHwnd());
  ASSERT_NE(s, nullptr);
  Canvas f(s);
  cairo_surface_destroy(s);
  int bright = 0;
  for (int y = 60; y < 90; ++y)
    for (int x = 60; x < 130; ++x)
      if ((f.PixelAt(x, y) & 0xFF) > 200) ++bright;
  EXPECT_GT(bright, 10) << "the 18-px second line is drawn in white";
}

// A four-state control counting how often each state's slot is rendered.
class Strip : public MControlFont {
 public:
  Strip(MObject* parent, unsigned id, CRect rect) : MControlFont(parent, id, rect, L"", 1, 1, 1) {}
  const wchar_t* GetClassNameW() const override { return L"Strip"; }
  // DrawCached keeps four slots and picks the current state. The lambda runs only when a slot is
  // rendered, counting renders for each state and filling the slot with that state's colour.
  void DrawControl(Canvas& dc, CRect clip) override {
    DrawCached(dc, clip, 4, state, [this](Canvas& c, const CRect& slot, int s) {
      ++renders[s];
      c.FillRect(slot, kColours[s]);
    });
  }
  // Each state has a distinct colour, so a wrong slot shows up in the pixel check.
  static constexpr ARGB kColours[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  int state = 0;
  int renders[4] = {0, 0, 0, 0};
};

// Fills its whole rectangle without reading beneath, and says so.
class Cover : public Probe {
 public:
  using Probe::Probe;
  // opaque lets a case turn the claim of covering off while keeping the same drawing.
  bool PaintsOpaque() const override { return opaque; }
  void DrawControl(Canvas& dc, CRect clip) override {
    ++draws;
    CRect r;
    // Only the part of its rectangle inside the clip is filled, and nothing beneath is read.
    if (r.IntersectRect(rect_, clip)) dc.FillRect(r, colour);
  }
  bool opaque = true;
};

// A panel that draws its children somewhere else (as a slide does).
class Elsewhere : public MPanel {
 public:
  using MPanel::MPanel;
  // Returning 1 without drawing means the panel's children paint nothing inside it.
  int DrawSubControls(Canvas&, CRect) override { return 1; }
};

// After opening, slot 0 has rendered once. A state shown for the first time renders its slot, and
// returning to a filled slot reuses it. A redraw re-renders only the state on screen, and the
// other slot, 0, renders again only when it is next shown.
TEST_F(WindowPaint, AStateSlotIsRenderedWhenThatStateIsFirstShown) {
  TestDialog dlg;
  Strip* s = nullptr;
  dlg.build = [&](TestDialog& d, CRect) { s = d.Add<Strip>(1, CRect(10, 10, 40, 30)); };
  ASSERT_NE(dlg.Open(CRect(0, 0, 60, 40)), nullptr);
  Frame(dlg.GetSafeHwnd());
  struct Step {
    int state, redraw;
    std::array<int, 4> renders;
  };
  const Step steps[] = {
      {2, 0, {1, 0, 1, 0}},  // hover: its slot once
      {0, 0, {1, 0, 1, 0}},  // back: already there
      {2, 0, {1, 0, 1, 0}},
      {2, 1, {1, 0, 2, 0}},  // stale: only the state shown
      {0, 0, {2, 0, 2, 0}},
  };
  for (const Step& st : steps) {
    s->state = st.state;
    s->UpdateControl(st.redraw, 0);
    Canvas f = Frame(dlg.GetSafeHwnd());
    EXPECT_EQ(std::to_array(s->renders), st.renders) << "after showing state " << st.state;
    EXPECT_EQ(f.PixelAt(20, 20), Strip::kColours[st.state]);
  }
}

// Repainting only the opaque cover must skip drawing the control under it when the cover sits at
// the top level or in a plain panel. Under an overflowing panel, a panel that draws elsewhere, or
// a cover that claims no opacity, under is drawn again.
TEST_F(WindowPaint, WhatAnOpaqueControlCoversIsNotPaintedBeneathIt) {
  enum Holder { TopLevel, PlainPanel, OverflowingPanel, PanelDrawingElsewhere, NotOpaque };
  struct Case {
    Holder holder;
    bool beneathSkipped;
  };
  for (const Case& c : {Case{TopLevel, true}, Case{PlainPanel, true}, Case{OverflowingPanel, false},
                        Case{PanelDrawingElsewhere, false}, Case{NotOpaque, false}}) {
    TestDialog dlg;
    Probe* under = nullptr;
    Cover* cover = nullptr;
    dlg.build = [&](TestDialog& d, CRect) {
      under = d.Add<Probe>(1, CRect(0, 0, 80, 60), 0xFF0000FF);
      const CRect at(20, 10, 60, 40);
      if (c.holder == TopLevel || c.holder == NotOpaque) {
        cover = d.Add<Cover>(2, at, 0xFF00FF00);
        cover->opaque = c.holder == TopLevel;
        return;
      }
      MPanel* panel = c.holder == PanelDrawingElsewhere ? static_cast<MPanel*>(d.Add<Elsewhere>(3, CRect(10, 5, 70, 50), 1))
                                                        : d.Add<MPanel>(3, CRect(10, 5, 70, 50), 1);
      // A virtual height of 500 makes the panel's content taller than the panel.
      if (c.holder == OverflowingPanel) panel->SetVirtualHeight(500);
      cover = new Cover(panel, 2, at, 0xFF00FF00);
      panel->AddControl(cover);
      // The nested cover is given the dialog's paint manager explicitly.
      cover->SetManager(&d.GetPaintManager());
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 80, 60)), nullptr);
    Frame(dlg.GetSafeHwnd());
    const int underDraws = under->draws;
    cover->UpdateControl(0, 0);
    Canvas f = Frame(dlg.GetSafeHwnd());
    EXPECT_EQ(under->draws == underDraws, c.beneathSkipped) << "holder " << c.holder;
    const bool shown = c.holder != PanelDrawingElsewhere && c.holder != OverflowingPanel;
    EXPECT_EQ(f.PixelAt(30, 20), shown ? 0xFF00FF00u : 0xFF0000FFu) << "holder " << c.holder;
    // A repaint reaching past the cover paints beneath it as ever.
    const int before = under->draws;
    // This repaint reaches left of the cover's edge at 20, so under must draw once more, and (8,
    // 8) shows its blue.
    dlg.GetPaintManager().InvalidateRect(CRect(5, 5, 50, 30), 0);
    f = Frame(dlg.GetSafeHwnd());
    EXPECT_EQ(f.PixelAt(8, 8), 0xFF0000FFu) << "holder " << c.holder;
    EXPECT_EQ(under->draws, before + 1) << "holder " << c.holder;
  }
}

// A control that paints a frame's pieces itself, as the keyboard view
// does while it animates.
class PiecePainter : public Cover {
 public:
  using Cover::Cover;
  // The call is counted either way. Returning false hands the pieces back to the ordinary paint.
  bool PaintPieces(Canvas& dc, const std::vector<CRect>& pieces) override {
    ++pieceCalls;
    if (!takesPieces) return false;
    for (const CRect& p : pieces) dc.FillRect(p, colour);
    return true;
  }
  bool takesPieces = true;
  int pieceCalls = 0;
};

// Only when nothing else would be drawn there does the control under a
// paint of pieces paint them on its own; otherwise the ordinary paint runs
// and the screen shows the same.
TEST_F(WindowPaint, AControlUnderEveryPieceOfAPaintPaintsThemItselfWhenNothingLiesOverIt) {
  // PaintPieces is called only when nothing lies over the view: Nothing, and Declines, where it
  // refuses. The ordinary paint is skipped only for Nothing. Two pieces are presented in every
  // case.
  enum Over { Nothing, LaterSibling, Child, Banner, Declines };
  for (Over over : {Nothing, LaterSibling, Child, Banner, Declines}) {
    SCOPED_TRACE(over);
    TestDialog dlg;
    PiecePainter* view = nullptr;
    Probe* top = nullptr;
    dlg.build = [&](TestDialog& d, CRect) {
      view = d.Add<PiecePainter>(1, CRect(10, 10, 90, 70), 0xFF0000FF);
      view->takesPieces = over != Declines;
      if (over == LaterSibling) top = d.Add<Probe>(2, CRect(40, 15, 60, 25), 0xFFFF0000);
      if (over == Child) {
        top = new Probe(view, 2, CRect(40, 15, 60, 25), 0xFFFF0000);
        view->AddControl(top);
        top->SetManager(&d.GetPaintManager());
      }
    };
    ASSERT_NE(dlg.Open(CRect(0, 0, 100, 80)), nullptr);
    // The banner is placed over part of the view, so it counts as lying over the pieces.
    if (over == Banner) dlg.GetPaintManager().SetMessage(L"saved", CRect(30, 12, 70, 30), MSG_LEVEL_INFO);
    Frame(dlg.GetSafeHwnd());
    const int draws = view->draws;
    view->colour = 0xFF00FF00;
    // Two separate rectangles are reported as updates that come from view.
    dlg.OnControlUpdates({CRect(20, 20, 50, 24), CRect(20, 50, 80, 54)}, view);
    Canvas f = Frame(dlg.GetSafeHwnd());
    const bool alone = over == Nothing || over == Declines;
    EXPECT_EQ(view->pieceCalls, alone ? 1 : 0);
    EXPECT_EQ(view->draws == draws, over == Nothing) << "the ordinary paint ran";
    EXPECT_EQ(hl::LastPresentPieces(dlg.GetSafeHwnd()).size(), 2u);
    EXPECT_EQ(f.PixelAt(70, 52), 0xFF00FF00u);
    EXPECT_EQ(f.PixelAt(70, 30), 0xFF0000FFu) << "between the pieces nothing changed";
    if (top) EXPECT_EQ(f.PixelAt(45, 21), 0xFFFF0000u) << "what lies over the view stays over it";
  }
}

// The blue area covers 20..70 × 10..60. After the back colour changes, every probe outside it,
// including (19, 9) and (70, 60) just beyond its corners, shows the new back colour, and the
// probes inside show blue.
TEST_F(WindowPaint, TheBackgroundGoesRoundAnOpaqueAreaAndStaysUnderEarlierControls) {
  // The back colour changes between frames, so a strip of background left
  // unpainted would keep the old colour.
  constexpr ARGB kOldBack = 0xFF090D13, kNewBack = 0xFF705030, kAreaColour = 0xFF0000FF;
  TestDialog dlg;
  dlg.build = [&](TestDialog& d, CRect) {
    auto* a = static_cast<CArea*>(d.CreateArea(L"CArea", 5, CRect(20, 10, 70, 60), L"", 1, 1));
    ASSERT_NE(a, nullptr);
    a->SetTransparent(0, 0, RGB(0, 0, 255));
  };
  ASSERT_NE(dlg.Open(CRect(0, 0, 100, 80)), nullptr);
  Canvas f = Frame(dlg.GetSafeHwnd());
  EXPECT_LE(Diff(f.PixelAt(40, 5), kOldBack), 1);
  // RGB(0x70, 0x50, 0x30) is the COLORREF form of the ARGB colour 0xFF705030.
  dlg.GetPaintManager().SetBackColor(RGB(0x70, 0x50, 0x30), RGB(0x70, 0x50, 0x30));
  f = Frame(dlg.GetSafeHwnd());
  const struct {
    int x, y;
    ARGB want;
  } probes[] = {{40, 5, kNewBack},  {40, 70, kNewBack},     {10, 30, kNewBack}, {85, 30, kNewBack},
                {2, 2, kNewBack},   {97, 77, kNewBack},     {19, 9, kNewBack},  {70, 60, kNewBack},
                {20, 10, kAreaColour}, {69, 59, kAreaColour}, {45, 35, kAreaColour}};
  for (auto& p : probes) EXPECT_LE(Diff(f.PixelAt(p.x, p.y), p.want), 1) << p.x << "," << p.y;

  // A control drawn before the opaque one keeps the background it read
  // beneath itself, so it shows right once the opaque one is gone.
  TestDialog two;
  Probe* glass = nullptr;
  Cover* cover = nullptr;
  two.build = [&](TestDialog& d, CRect) {
    glass = d.Add<Probe>(1, CRect(0, 0, 50, 40), 0x80FFFFFF);
    cover = d.Add<Cover>(2, CRect(20, 10, 70, 60), 0xFF00FF00);
  };
  ASSERT_NE(two.Open(CRect(0, 0, 100, 80)), nullptr);
  Frame(two.GetSafeHwnd());
  glass->UpdateControl(1, 0);  // renders again, reading beneath, with the cover over it
  Frame(two.GetSafeHwnd());
  // Hiding the cover reveals the glass region, and that region must match the glass drawn over the
  // back colour.
  cover->SetVisible(0);
  f = Frame(two.GetSafeHwnd());
  constexpr ARGB kGlassOverBack = 0xFF848689;  // half white over 0x090D13
  EXPECT_LE(Diff(f.PixelAt(30, 20), kGlassOverBack), 1) << "where the cover was";
  EXPECT_LE(Diff(f.PixelAt(10, 5), kGlassOverBack), 1);
  // (60, 50) was under the cover but outside the glass, so only the old back colour shows there.
  EXPECT_LE(Diff(f.PixelAt(60, 50), kOldBack), 1);
}

// SaveWindowFrame paints any pending updates, then writes the frame as a PNG. It fails for an
// unwritable path and for a destroyed window.
TEST_F(WindowPaint, AWindowFrameIsSavedAsTheScreenShowsIt) {
  TestDialog dlg;
  Probe* p = nullptr;
  dlg.build = [&](TestDialog& d, CRect) { p = d.Add<Probe>(1, CRect(10, 10, 30, 30), 0x8000FF00); };
  ASSERT_NE(dlg.Open(CRect(0, 0, 80, 60)), nullptr);
  // The process id in the name keeps test processes running in parallel from sharing a file.
  const auto file = std::filesystem::temp_directory_path() / ("kelvo-frame-" + std::to_string(::getpid()) + ".png");
  // Painting still pending is painted first.
  p->colour = 0xFF00FF00;
  p->UpdateControl(1, 0);
  ASSERT_TRUE(MRender::SaveWindowFrame(dlg.GetSafeHwnd(), file.string()));
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.string().c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  Canvas shot(png);
  cairo_surface_destroy(png);
  EXPECT_EQ(shot.Width(), 80);
  EXPECT_EQ(shot.PixelAt(20, 20), 0xFF00FF00u);
  // The probe was repainted opaque and (50, 50) is background, so the saved alpha is 0xFF there.
  EXPECT_EQ(shot.PixelAt(50, 50) >> 24, 0xFFu) << "an opaque window shows no alpha";
  std::filesystem::remove(file);
  EXPECT_FALSE(MRender::SaveWindowFrame(dlg.GetSafeHwnd(), "/nonexistent-dir/frame.png"));
  HWND gone = dlg.GetSafeHwnd();
  dlg.DestroyWindow();
  EXPECT_FALSE(MRender::SaveWindowFrame(gone, file.string()));
  // The failed save for the destroyed window must not recreate the file removed earlier.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace kelvo
