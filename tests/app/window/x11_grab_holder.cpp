// Holds the keyboard through the key capture until it is killed: another
// program with a grab, and a program killed while it holds one. With
// --probe it only tries: status 0 when the keyboard was free (and is given
// back at once), 1 when someone holds it.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/platform/key_capture.h"

int main(int argc, char** argv) {
  const bool probe = argc > 1 && std::strcmp(argv[1], "--probe") == 0;
  auto capture = brumkey::MakeX11KeyCapture();
  if (!capture->Start({[](const brumkey::KeyHookEvent&) {}, {}})) {
    if (!probe) std::fprintf(stderr, "grab refused: %s\n", capture->Error().c_str());
    return 1;
  }
  if (probe) return 0;
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) {
    capture->Dispatch();
    usleep(10000);
  }
}
