/*
 * Builds the SDK controllers for the two shipped keyboard models. Each model's layout XML is
 * loaded from the data directory and stamped with the model's device type and name. It is then
 * given simulated device facts and mode names from the English language file, and passed through
 * DescribeKeyboard and BuildController, in kShippedModels order.
 */
#pragma once
// Controllers built from the shipped layouts of both families, as the
// session would describe a connected keyboard of each.
#include <string>
#include <vector>

#include "app/keyboard_layout.h"
#include "app/language.h"
#include "sdk/controller.h"
#include "app/sdk_keyboard.h"
#include "store/xml_document.h"
#include "util/text.h"

namespace brumkey::test {

// One shipped model: the base name of its file under layouts/, and the device type and keyboard
// name set on the loaded layout.
struct ShippedModel {
  const wchar_t* layout;
  int deviceType;
  const wchar_t* name;
};
inline constexpr ShippedModel kShippedModels[] = {{L"K201", 201, L"Brumkey K201"},
                                                  {L"K100", 101, L"Brumkey K100"}};

// `dataDir` holds layouts/ and language/ (the source tree's data/).
inline bool LoadShippedLayout(const std::string& dataDir, const ShippedModel& model, KeyboardLayout& layout) {
  XmlDocument xml;
  // The path is dataDir/layouts/<layout>.xml; a failed Load skips Parse, and either failure
  // returns false.
  if (!xml.Load(Utf8ToWide(dataDir) + L"/layouts/" + model.layout + L".xml") || !xml.Parse()) return false;
  LayoutLoadResult result;
  if (!ApplyLayoutDocument(xml, layout, result)) return false;
  // Set after ApplyLayoutDocument, so whatever it wrote to these two fields is overwritten.
  layout.currentDeviceType = model.deviceType;
  layout.currentKeyboardName = model.name;
  return true;
}

// Mode names as the English language file gives them.
inline std::function<std::string(const std::wstring&)> EnglishModeNames(const std::string& dataDir) {
  std::string bytes;
  if (FILE* f = std::fopen((dataDir + "/language/1033.lan").c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  // The lambda holds its own copy of the file bytes, so it outlives this call; each lookup reads
  // the entry of that number in kLangSection.
  return [bytes](const std::wstring& number) { return WideToUtf8(ReadProfileString(bytes, kLangSection, number)); };
}

inline std::vector<sdk::Controller> ShippedControllers(const std::string& dataDir) {
  std::vector<sdk::Controller> out;
  int n = 0;
  for (const ShippedModel& model : kShippedModels) {
    KeyboardLayout layout;
    // One layout that fails to load discards the controllers already built: the result is every
    // model or none.
    if (!LoadShippedLayout(dataDir, model, layout)) return {};
    sdk::DeviceFacts facts;
    facts.description = "Brumkey RGB keyboard";
    // Only device types above 200 report firmware: K201 gets "1.05" and K100 (101) an empty
    // version.
    facts.firmwareVersion = model.deviceType > 200 ? "1.05" : "";
    facts.serial = "SIM" + std::to_string(model.deviceType);
    // Paths number the models in list order: /dev/hidraw0 for K201, /dev/hidraw1 for K100.
    facts.path = "/dev/hidraw" + std::to_string(n++);
    out.push_back(sdk::BuildController(sdk::DescribeKeyboard(layout, facts, EnglishModeNames(dataDir))));
  }
  return out;
}

}  // namespace brumkey::test
