// Two colour rules that every dialog, sheet and list shares.
#pragma once

#include <QColor>

namespace mervo {

// The barrier behind dialogs and sheets: gray8 at opacity 0.8 with the dark palette, else black
// at 0.75.
QColor dialogBarrierColor(bool darkPalette);
// The background of a selected row or menu entry.
QColor selectedRowColor(bool darkPalette);

}  // namespace mervo
