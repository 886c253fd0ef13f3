// Dial codes ("+" and the E.164 country calling code) with English country names, and the
// country list of the dial-code sheet.
#pragma once

#include <QList>
#include <QString>

#include <map>

namespace mervo::dial_codes {

// The whole table: one row per calling code from the phone-number metadata (named after the
// code's main region), overridden by the fixed rows.
const std::map<QString, QString>& dialCodeLabels();
// "<code>: <country>", or the code alone when the table lacks it.
QString dialCodeLabel(const QString& dialCode);

struct Country {
  QString region;  // ISO 3166-1 alpha-2
  QString name;    // in the language of `localeName`
  QString dialCode;
};
// The favourites first in their order, then the others by name; some regions are left out.
QList<Country> countryList(const QString& localeName);

}  // namespace mervo::dial_codes
