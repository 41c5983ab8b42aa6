#include "ui/platform/common/wide.h"

#include "textcodec/wide_text.h"

// The toolkit's names for the one shared conversion.
namespace kelvo {

std::wstring Utf8ToWide(std::string_view utf8, bool* lossy) { return wide_text::Utf8ToWide(utf8, lossy); }
std::string WideToUtf8(std::wstring_view wide) { return wide_text::WideToUtf8(wide); }
std::wstring ToUpperAscii(std::wstring_view s) { return wide_text::ToUpperAscii(s); }
int ParseDecimal(std::wstring_view s) { return wide_text::ParseDecimal(s); }

}  // namespace kelvo
