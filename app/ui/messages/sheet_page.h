// The frame of the pages these screens open in a floating sheet: a title bar with the close
// button above the page's body.
#pragma once

class QLabel;
class QVBoxLayout;
class QWidget;

namespace mervo {

// Lays out `page` as a column with the title bar on top; the caller adds the body to the
// returned column and sets the returned title.
QVBoxLayout* sheetPageColumn(QWidget* page, QLabel** title);

}  // namespace mervo
