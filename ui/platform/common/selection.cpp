// The PRIMARY selection, beside the CLIPBOARD functions of the window layer.
#include "ui/platform/common/internal.h"

namespace kelvo::platform {

bool SetPrimaryText(const std::wstring& text) { return core::Get()->SetPrimary(text); }
bool GetPrimaryText(std::wstring* text) { return text && core::Get()->GetPrimary(text); }

}  // namespace kelvo::platform
