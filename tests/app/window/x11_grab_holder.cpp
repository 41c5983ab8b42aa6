// Holds the keyboard through the key capture until it is killed: another
// program with a grab, and a program killed while it holds one.
#include <unistd.h>

#include <cstdio>

#include "app/platform/key_capture.h"

int main() {
  auto capture = brumkey::MakeX11KeyCapture();
  int keys = 0;
  if (!capture->Start({[&](const brumkey::KeyHookEvent&) { ++keys; }, {}})) {
    std::fprintf(stderr, "grab refused: %s\n", capture->Error().c_str());
    return 1;
  }
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) {
    capture->Dispatch();
    usleep(10000);
  }
}
