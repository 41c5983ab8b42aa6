#include "ui/controls/row_editor.h"

namespace kelvo {

std::unique_ptr<RowEditor> RowEditor::Create(MControl* owner) { return nullptr; }

}  // namespace kelvo
