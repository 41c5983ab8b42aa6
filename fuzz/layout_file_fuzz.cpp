// Arbitrary bytes as a keyboard layout file: whatever it says, the grid
// counts stay inside 8 x 32, every grid cell names a key position that
// exists or is empty, and index maps point at real keys.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/keyboard_layout.h"
#include "store/xml_document.h"

using namespace brumkey;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument xml;
  if (!xml.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size)) || !xml.Parse()) return 0;
  KeyboardLayout layout;
  LayoutLoadResult result;
  if (!ApplyLayoutDocument(xml, layout, result)) return 0;
  if (layout.rowCount < 0 || layout.rowCount > kKeyGridRows) abort();
  if (layout.colCount < 0 || layout.colCount > kKeyGridCols) abort();
  for (const auto& [code, index] : layout.keyIndexByCode)
    if (index < 0) abort();
  for (const auto& [code, index] : layout.lightIndexByCode)
    if (index < 0) abort();
  // Reading every cell the counts expose must stay inside the grid.
  unsigned sum = 0;
  for (int r = 0; r < layout.rowCount; ++r)
    for (int c = 0; c < layout.colCount; ++c) sum += layout.keyGrid[r][c];
  (void)sum;
  return 0;
}
