// png_check FILE [LEFT,TOP,RIGHT,BOTTOM ...]: exits 1, saying why, when the
// picture is (nearly) one colour or a given rectangle holds no drawing of
// many colours (a plain backdrop, even a shaded one, has a few dozen); for
// the scripts that take screenshots of whole programs.
#include <cstdio>
#include <string>

#include "tests/support/png_content.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_check FILE [LEFT,TOP,RIGHT,BOTTOM ...]\n");
    return 2;
  }
  brumkey::testing::Frame frame;
  if (!frame.Load(argv[1])) {
    std::fprintf(stderr, "png_check: %s is no readable PNG\n", argv[1]);
    return 1;
  }
  double share = 1.0;
  frame.Dominant(&share);
  const size_t colours = frame.Colours();
  if (share >= 0.98 || colours < 16) {
    std::fprintf(stderr, "png_check: %s is blank (%zu colours, one of them on %.0f%% of it)\n", argv[1], colours,
                 share * 100);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    int l = 0, t = 0, r = 0, b = 0;
    if (std::sscanf(argv[i], "%d,%d,%d,%d", &l, &t, &r, &b) != 4 || r <= l || b <= t) {
      std::fprintf(stderr, "png_check: bad rectangle %s\n", argv[i]);
      return 2;
    }
    const size_t inside = frame.Colours(l, t, r, b);
    if (r > frame.width || b > frame.height || inside < 100) {
      std::fprintf(stderr, "png_check: %s shows nothing drawn in %s (%zu colours, frame %dx%d)\n", argv[1], argv[i],
                   inside, frame.width, frame.height);
      return 1;
    }
  }
  return 0;
}
