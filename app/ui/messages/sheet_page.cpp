/*
 * Builds the frame of a sheet page: a column without margins or spacing that starts with a bar
 * holding the back button and a title label, which takes the remaining width.
 */
#include "ui/messages/sheet_page.h"

#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mervo {

// `title` is written unconditionally, so it must not be null.
QVBoxLayout* sheetPageColumn(QWidget* page, QLabel** title) {
  page->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("appBar"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->addWidget(ui_functions::backButton(page, true));
  *title = new QLabel(bar);
  (*title)->setObjectName(QStringLiteral("title"));
  barLayout->addWidget(*title, 1);
  column->addWidget(bar);
  return column;
}

}  // namespace mervo
