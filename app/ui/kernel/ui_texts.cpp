/*
 * Looks a key up in the current catalogue and falls back to a small built-in English table when
 * the catalogue's text is empty.
 */
#include "ui/kernel/ui_texts.h"

#include "functions/locale_texts.h"

#include <QHash>

namespace mervo {

namespace {
QString english(QStringView key) {
  static const QHash<QStringView, QString> texts = {
      {u"ok", QStringLiteral("OK")},
      {u"cancel", QStringLiteral("Cancel")},
      {u"search", QStringLiteral("Search")},
      {u"tooltipClose", QStringLiteral("Close")},
      {u"tooltipBack", QStringLiteral("Back")},
      {u"loadFromServerErrorTitle", QStringLiteral("Server error")},
      {u"loadFromServerErrorMessage",
       QStringLiteral("Could not load data from the server. Please try again later.")},
  };
  // A key that the table lacks too comes back as its own text.
  return texts.value(key, key.toString());
}
}  // namespace

QString uiText(QStringView key) {
  const QString text = TextCatalogue::current().text(key);
  return text.isEmpty() ? english(key) : text;
}

}  // namespace mervo
