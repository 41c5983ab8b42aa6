// The layers below the application never reach up: the model folders know
// nothing of the program or the toolkit, and the toolkit (its public headers
// above all, which every user of the library compiles) knows nothing of the
// program, which in turn sees only the toolkit's public headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::vector<std::string> folders;  // relative to the source root
  std::string forbidden;             // alternation of folders it must not include
  int minFiles;                      // so a moved folder cannot pass by being empty
};

// Lines of the C++ files under `folder` that include from a forbidden folder.
std::vector<std::string> UpwardIncludes(const fs::path& root, const Layer& layer, int* files) {
  const std::regex upward("^\\s*#\\s*include\\s*[\"<](" + layer.forbidden + ")/");
  std::vector<std::string> found;
  for (const std::string& folder : layer.folders) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".h" && ext != ".cpp") continue;
      ++*files;
      std::ifstream in(entry.path());
      int n = 0;
      for (std::string line; std::getline(in, line);) {
        ++n;
        if (std::regex_search(line, upward))
          found.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
      }
    }
  }
  return found;
}

TEST(Layering, NoLayerIncludesTheOnesAboveIt) {
  const fs::path root = BRUMKEY_TEST_SOURCE_DIR;
  const char* kApplication = "app|keys|store|device|cli|lighting|update|util|records|sdk";
  const Layer layers[] = {
      {{"keys", "store", "device", "lighting", "update"}, "app|ui|cli", 20},
      // The rows both the store and the device layer use, and nothing else.
      {{"records"}, "app|ui|cli|keys|store|device|lighting|update|util|sdk", 1},
      // The device layer is handed plans: it never reads the store.
      {{"device"}, "store", 10},
      // Exchange files and the key models sit above the store, never below it.
      {{"store"}, "keys", 5},
      // The text codec sits below both the toolkit and the program.
      {{"textcodec"}, std::string(kApplication) + "|ui", 1},
      {{"ui/include/kelvo"}, kApplication, 30},
      {{"ui/core", "ui/controls", "ui/dialogs", "ui/platform"}, kApplication, 60},
      // The program reaches the toolkit only through its public headers,
      // as any other user of the library does.
      {{"app", "cli"}, "ui", 60},
  };
  for (const Layer& layer : layers) {
    SCOPED_TRACE(layer.folders.front());
    int files = 0;
    for (const std::string& line : UpwardIncludes(root, layer, &files)) ADD_FAILURE() << line;
    EXPECT_GE(files, layer.minFiles);
  }
}

}  // namespace
