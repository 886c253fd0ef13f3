/*
 * Swaps a page's scroll area for a newly built one in the same layout slot and carries the scroll
 * offset over.
 */
#include "ui/contacts/contact_page_scroll.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace mervo {

void replaceContactPageBody(QVBoxLayout* layout, QScrollArea*& current, QScrollArea* next,
                            int stretch) {
  if (!current) {
    layout->addWidget(next, stretch);
    current = next;
    return;
  }
  const int value = current->verticalScrollBar()->value();
  // replaceWidget hands back the old layout item, which the caller must delete; the old widget is
  // separate and goes through deleteLater.
  delete layout->replaceWidget(current, next);
  current->deleteLater();
  current = next;
  if (value <= 0) return;
  QScrollBar* bar = next->verticalScrollBar();
  // The lambda needs its own connection to end itself after one restore. For an offset of 300, a
  // maximum of 120 is ignored and 500 restores it.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                                 [bar, value, connection](int, int maximum) {
                                   if (maximum < value) return;
                                   bar->setValue(value);
                                   QObject::disconnect(*connection);
                                 });
}

}  // namespace mervo
