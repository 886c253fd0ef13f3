/*
 * Builds two views of the phone-number metadata: a table from dial code to English label, made
 * once and then shared, and a country list, made anew at each call in the language asked for. Both
 * read the regions through the same helper and spell codes through the same function. In the table
 * the hand-written rows are applied last; in the list the favourites are taken out of the pool
 * before the rest is sorted.
 */
#include "ui/shared/dial_codes.h"

#include "functions/phone_number_module.h"

#include <QCollator>
#include <QLocale>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>
#include <string>

namespace mervo::dial_codes {

namespace {

// The fixed rows win over the generated ones (combined names, older English names).
const std::pair<const char*, const char*> kFixedRows[] = {
    {"+1", "United States, Canada"},
    {"+7", "Russia, Kazakhstan"},
    {"+999", "TEST"},
    {"+-000", "  "},
    {"+355", "Albania"},
    {"+43", "Austria"},
    {"+32", "Belgium"},
    {"+387", "Bosnia and Herzegovina"},
    {"+357", "Cyprus"},
    {"+420", "Czech Republic"},
    {"+45", "Denmark"},
    {"+372", "Estonia"},
    {"+358", "Finland"},
    {"+33", "France"},
    {"+49", "Germany"},
    {"+30", "Greece"},
    {"+36", "Hungary"},
    {"+354", "Iceland"},
    {"+353", "Ireland"},
    {"+39", "Italy"},
    {"+371", "Latvia"},
    {"+352", "Luxembourg"},
    {"+356", "Malta"},
    {"+31", "Netherlands"},
    {"+47", "Norway"},
    {"+48", "Poland"},
    {"+351", "Portugal"},
    {"+40", "Romania"},
    {"+421", "Slovakia"},
    {"+34", "Spain"},
    {"+46", "Sweden"},
    {"+41", "Switzerland"},
    {"+90", "Turkey"},
    {"+44", "United Kingdom"},
    {"+93", "Afghanistan"},
    {"+213", "Algeria"},
    {"+376", "Andorra"},
    {"+244", "Angola"},
    {"+672", "Antarctica"},
    {"+54", "Argentina"},
    {"+374", "Armenia"},
    {"+297", "Aruba"},
    {"+61", "Australia"},
    {"+994", "Azerbaijan"},
    {"+973", "Bahrain"},
    {"+880", "Bangladesh"},
    {"+375", "Belarus"},
    {"+501", "Belize"},
    {"+229", "Benin"},
    {"+975", "Bhutan"},
    {"+591", "Bolivia"},
    {"+267", "Botswana"},
    {"+55", "Brazil"},
    {"+246", "British Indian Ocean Territory"},
    {"+673", "Brunei"},
    {"+359", "Bulgaria"},
    {"+226", "Burkina Faso"},
    {"+257", "Burundi"},
    {"+855", "Cambodia"},
    {"+237", "Cameroon"},
    {"+238", "Cape Verde"},
    {"+236", "Central African Republic"},
    {"+235", "Chad"},
    {"+56", "Chile"},
    {"+86", "China"},
    {"+57", "Colombia"},
    {"+269", "Comoros"},
    {"+682", "Cook Islands"},
    {"+506", "Costa Rica"},
    {"+385", "Croatia"},
    {"+53", "Cuba"},
    {"+599", "Curacao"},
    {"+243", "Democratic Republic of the Congo"},
    {"+253", "Djibouti"},
    {"+670", "East Timor"},
    {"+593", "Ecuador"},
    {"+20", "Egypt"},
    {"+503", "El Salvador"},
    {"+240", "Equatorial Guinea"},
    {"+291", "Eritrea"},
    {"+251", "Ethiopia"},
    {"+500", "Falkland Islands"},
    {"+298", "Faroe Islands"},
    {"+679", "Fiji"},
    {"+689", "French Polynesia"},
    {"+241", "Gabon"},
    {"+220", "Gambia"},
    {"+995", "Georgia"},
    {"+233", "Ghana"},
    {"+350", "Gibraltar"},
    {"+299", "Greenland"},
    {"+502", "Guatemala"},
    {"+224", "Guinea"},
    {"+245", "Guinea-Bissau"},
    {"+592", "Guyana"},
    {"+509", "Haiti"},
    {"+504", "Honduras"},
    {"+852", "Hong Kong"},
    {"+91", "India"},
    {"+62", "Indonesia"},
};

// Region codes in display order. A region must not also stand in the list of left-out ones: those
// are erased first, so the favourite would still appear, but with the dial code "+0".
const char* const kFavourites[] = {"DE", "AT", "BE", "CZ", "SK", "DK",
                                   "FR", "ES", "IT", "PL", "LU", "GB"};
const char* const kLeftOut[] = {"CN", "HK", "TW", "KP", "CU", "SS", "SD"};

QString countryName(const std::string& region, const icu::Locale& language) {
  icu::UnicodeString name;
  icu::Locale("", region.c_str()).getDisplayCountry(language, name);
  std::string utf8;
  name.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

// This spelling has to match the keys of the fixed rows: 49 gives "+49", which lets the row for
// Germany replace the generated one instead of standing beside it.
QString dialCodeOf(int callingCode) {
  return QStringLiteral("+") + QString::number(callingCode);
}

// The numbering plan's regions; none when its module cannot be loaded (that is logged once).
std::vector<PhoneRegion> knownRegions() {
  const PhoneNumberModule* module = phoneNumberModule();
  return module ? module->regions() : std::vector<PhoneRegion>{};
}

}  // namespace

const std::map<QString, QString>& dialCodeLabels() {
  // Filled at the first call and kept for the life of the process, which is why callers can hold
  // the returned reference. If the metadata was not available at that moment, the table holds the
  // fixed rows alone.
  static const std::map<QString, QString> table = [] {
    std::map<QString, QString> rows;
    const icu::Locale english = icu::Locale::getEnglish();
    for (const PhoneRegion& row : knownRegions()) {
      // Several regions can share a calling code, as Guernsey and Jersey do with +44. Taking only
      // the main region's row gives one name per code, whatever the order of the rows.
      if (row.mainRegion == row.region) {
        rows[dialCodeOf(row.callingCode)] = countryName(row.region, english);
      }
    }
    // Must come after the generated rows, because the assignment overwrites: "+1" ends up as
    // "United States, Canada".
    for (const auto& [code, name] : kFixedRows)
      rows[QString::fromUtf8(code)] = QString::fromUtf8(name);
    return rows;
  }();
  return table;
}

// The key must match exactly, plus sign included: "+49" gives "+49: Germany", while "49" is not
// found and comes back unchanged.
QString dialCodeLabel(const QString& dialCode) {
  const auto& table = dialCodeLabels();
  const auto row = table.find(dialCode);
  return row == table.end() ? dialCode : dialCode + QStringLiteral(": ") + row->second;
}

QList<Country> countryList(const QString& localeName) {
  std::map<std::string, int> regions;
  // emplace keeps the first calling code met for a region and ignores later rows for it.
  for (const PhoneRegion& row : knownRegions()) regions.emplace(row.region, row.callingCode);
  for (const char* region : kLeftOut) regions.erase(region);
  const icu::Locale language(localeName.toStdString().c_str());
  auto entry = [&](const std::string& region) {
    const auto known = regions.find(region);
    // A region without metadata is still listed, with calling code 0.
    return Country{QString::fromStdString(region), countryName(region, language),
                   dialCodeOf(known == regions.end() ? 0 : known->second)};
  };
  QList<Country> favourites;
  for (const char* region : kFavourites) {
    // The entry is made before the erase because it looks up the dial code in the same map. The
    // erase then keeps the favourite from showing up again among the others.
    favourites << entry(region);
    regions.erase(region);
  }
  QList<Country> others;
  for (const auto& [region, code] : regions) others << entry(region);
  QCollator collator{QLocale(localeName)};
  // The map yields region codes in order, which is not the order of the translated names. The
  // collator compares by the rules of the list's language, so accented letters sort where its
  // readers expect them.
  std::sort(others.begin(), others.end(), [&](const Country& a, const Country& b) {
    return collator.compare(a.name, b.name) < 0;
  });
  return favourites + others;
}

}  // namespace mervo::dial_codes
