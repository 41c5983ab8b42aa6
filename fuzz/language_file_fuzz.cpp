// Arbitrary bytes as a language file: every lookup returns at most the
// 259 characters a value may have, whatever the encoding and line ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/language.h"

using namespace brumkey;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Keys the program asks for, and the first bytes of the input as a key
  // and a section, so the fuzzer can find matches.
  static const wchar_t* kKeys[] = {L"65", L"151", L"331", L"1", L"", L"x"};
  std::wstring prefix;
  for (size_t i = 0; i < size && i < 8; ++i) prefix.push_back(static_cast<wchar_t>(data[i]));
  for (std::wstring_view section : {std::wstring_view(kLangSection), std::wstring_view(L""), std::wstring_view(prefix)}) {
    for (const wchar_t* key : kKeys) {
      if (ReadProfileString(bytes, section, key).size() > kMaxLangStringChars) abort();
    }
    if (ReadProfileString(bytes, section, prefix).size() > kMaxLangStringChars) abort();
  }
  return 0;
}
