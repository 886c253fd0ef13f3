/*
 * Turns moments and budgets into display text and reads typed budgets back, trying an integer
 * before a real number.
 */
#include "ui/trellan/trellan_form_utils.h"

#include <cmath>

namespace mervo::trellan {

namespace {
QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString formatDate(const DateTime& moment) {
  const DateTime local = moment.toLocal();
  return twoDigits(local.day()) + QLatin1Char('.') + twoDigits(local.month()) + QLatin1Char('.') +
         QString::number(local.year()) + QLatin1Char(' ') + twoDigits(local.hour()) +
         QLatin1Char(':') + twoDigits(local.minute());
}

std::optional<TrellanNumber> tryParseBudget(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QString normalized = trimmed;
  // "12,5" reads as 12.5, while "1.234,50" becomes "1.234.50" and fails both parses.
  normalized.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  // Tried first so that "1500" stays an integer; "1500,00" fails here and becomes a real number
  // below.
  const qint64 integer = normalized.toLongLong(&ok);
  if (ok) return TrellanNumber::integer(integer);
  const double real = normalized.toDouble(&ok);
  if (!ok || !std::isfinite(real)) return std::nullopt;
  return TrellanNumber::real(real);
}

QString formatBudget(const TrellanNumber& budget) {
  return QString::number(budget.toDouble(), 'f', 2) + QStringLiteral(" €");
}

}  // namespace mervo::trellan
