// The "new program" of the install tests: it proves it was started by
// writing a marker file named by the environment.
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  const char* marker = std::getenv("BRUMKEY_TEST_MARKER");
  if (!marker) return 1;
  const std::string part = std::string(marker) + ".part";
  FILE* f = std::fopen(part.c_str(), "w");
  if (!f) return 1;
  std::fputs("started", f);
  std::fclose(f);
  return std::rename(part.c_str(), marker) == 0 ? 0 : 1;
}
