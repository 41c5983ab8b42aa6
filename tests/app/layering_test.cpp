// The layers below the application never reach up: the model folders know
// nothing of the program or the toolkit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

TEST(Layering, ModelFoldersIncludeNeitherTheProgramNorTheToolkit) {
  const fs::path root = BRUMKEY_TEST_SOURCE_DIR;
  const std::regex upward(R"re(^\s*#\s*include\s*"(app|ui|cli)/)re");
  int files = 0;
  for (const char* folder : {"keys", "store", "device", "lighting", "update"}) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".h" && ext != ".cpp") continue;
      ++files;
      std::ifstream in(entry.path());
      int n = 0;
      for (std::string line; std::getline(in, line);) {
        ++n;
        EXPECT_FALSE(std::regex_search(line, upward)) << entry.path().string() << ":" << n << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 20);
}

}  // namespace
