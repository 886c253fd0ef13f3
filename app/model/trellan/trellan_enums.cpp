/*
 * Gives each role its service text and finds a role by comparing a given text with those same
 * texts, so both directions share one spelling. Matching ignores case and outer blanks: "
 * mitarbeiter:IN " gives mitarbeiterin.
 */
#include "model/trellan/trellan_enums.h"

namespace mervo::trellan {

QString serviceText(TrellanRole role) {
  switch (role) {
    case TrellanRole::nachhaltigkeitsmanagerin:
      return QStringLiteral("Nachhaltigkeitsmanager:in");
    case TrellanRole::mitarbeiterin:
      return QStringLiteral("Mitarbeiter:in");
    case TrellanRole::administrator:
      return QStringLiteral("Administrator");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::optional<TrellanRole> trellanRoleFromApi(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString wanted = text->trimmed().toLower();
  if (wanted.isEmpty()) return std::nullopt;
  for (const TrellanRole role : enumValues<TrellanRole>()) {
    if (serviceText(role).toLower() == wanted) return role;
  }
  return std::nullopt;
}

}  // namespace mervo::trellan
