/*
 * Turns day counts and languages into rows of the choice dialog and maps the chosen index back to
 * the value to store. In both cases the rows and the values are built in the same order, and the
 * callback carries its own copy of the values. Days pass through applyDuration() to a settings
 * setter, a language through applyLocale().
 */
#include "ui/pickers/duration_picker.h"

#include "generated/l10n/l10n.h"
#include "middleware/settings/data_and_storage_settings_manager.h"
#include "middleware/settings/locale_settings_manager.h"
#include "ui/pickers/choice_dialog.h"

namespace mervo {

namespace {
const QList<int> kStorageDurations{15, 30, 60, 90, 180, 360, 0};
// A position in the list above, not a number of days: 1 marks 30, so Done without a tap stores 30.
// It has to follow when the list is reordered.
constexpr int kStorageDurationInitialIndex = 1;

// Gives a plain setter the coroutine form that `valueCallback` expects. The setter is a parameter
// and not a lambda capture, so it lives in the coroutine's own frame.
QCoro::Task<> storeDays(std::function<void(qint64)> store, int days) {
  store(days);
  co_return;
}

// Index 5 stores 360 and index 6 stores 0. An index outside the list, or a missing callback,
// stores nothing, and the dialog still closes.
QCoro::Task<> applyDuration(QList<int> values, std::function<QCoro::Task<>(int)> callback,
                            int index) {
  if (!callback || index < 0 || index >= values.size()) co_return;
  auto storing = callback(values.at(index));
  co_await std::move(storing);
}

DurationPicker storageDurationPicker(QString title, std::function<void(qint64)> store) {
  const l10n::S& s = *l10n::S::current();
  DurationPicker picker;
  picker.pickerTitle = std::move(title);
  picker.pickerUnits = s.daysPlural();
  picker.zeroMeans = s.always();
  picker.durations = kStorageDurations;
  picker.initialIndex = kStorageDurationInitialIndex;
  picker.valueCallback = [store](int days) { return storeDays(store, days); };
  return picker;
}
}  // namespace

// Zero is tested first, so it shows its own wording and never appears as a number of days. The
// units are one fixed word for all values.
QString DurationPicker::rowText(int value) const {
  if (value == 0) return zeroMeans;
  if (pickerUnits.isEmpty()) return QString::number(value);
  return QString::number(value) + QLatin1Char(' ') + pickerUnits;
}

void DurationPicker::show() const {
  QStringList rows;
  for (int value : durations) rows << rowText(value);
  // Copies instead of a captured `this`: the storage pickers call show() on a temporary that is
  // gone at the end of the statement, long before Done is pressed.
  const QList<int> values = durations;
  const auto callback = valueCallback;
  choice_dialog::show(
      kDurationPickerRoute, pickerTitle, rows, initialIndex,
      [values, callback](int index) { return applyDuration(values, callback, index); });
}

void showFileStorageDurationPicker(QWidget*) {
  storageDurationPicker(l10n::S::current()->dataAndStorageDurationsFiles(), [](qint64 days) {
    DataAndStorageSettingsManager::instance().setStorageDurationFiles(days);
  }).show();
}

void showAttachmentStorageDurationPicker(QWidget*) {
  storageDurationPicker(l10n::S::current()->dataAndStorageDurationsAttachments(), [](qint64 days) {
    DataAndStorageSettingsManager::instance().setStorageDurationAttachments(days);
  }).show();
}

namespace language_selection_picker {

QString interfaceLanguageCode() {
  const std::optional<LocaleChoice> stored = LocaleSettingsManager::instance().userSelectedLocale();
  // The code is brought to its canonical form before the lookup, since the list of supported
  // languages is searched for an exact match.
  const QString code = canonicalLanguageCode(stored ? stored->text() : primaryDeviceLocale());
  // A language outside the catalogue shows an English interface: the names follow it.
  return supportedLanguages().contains(code) ? code : QStringLiteral("en");
}

QList<LanguageInfo> languageRows() {
  return getLanguageInfoListByLanguageCode(interfaceLanguageCode(),
                                           l10n::S::current()->languageSettingsSystemLanguage());
}

QString rowText(const LanguageInfo& info) {
  // The system row has no own-language name of its own.
  if (!info.locale || info.nativeName.isEmpty()) return info.name;
  return info.name + QStringLiteral(" - ") + info.nativeName;
}

// An absent locale is the system row: it stores an empty choice and switches nothing here.
// Otherwise the choice is stored first, and the switch starts only after the storing has finished.
QCoro::Task<> applyLocale(std::optional<QString> locale) {
  std::optional<LocaleChoice> choice;
  if (locale) choice = LocaleChoice::fromText(*locale);
  auto storing = LocaleSettingsManager::instance().setUserSelectedLocale(choice);
  co_await std::move(storing);
  if (locale) {
    auto switching = LocaleController::instance().setLocale(*locale);
    co_await std::move(switching);
  }
}

void showLanguagePicker(QWidget*) {
  const QList<LanguageInfo> infos = languageRows();
  const std::optional<LocaleChoice> stored = LocaleSettingsManager::instance().userSelectedLocale();
  QStringList rows;
  // Row 0, the system row, stays marked when nothing is stored or when no row matches the stored
  // choice. The row's text is parsed first, so two LocaleChoice values are compared rather than
  // two strings.
  int selected = 0;
  for (int i = 0; i < infos.size(); ++i) {
    rows << rowText(infos.at(i));
    const std::optional<QString>& locale = infos.at(i).locale;
    if (stored && locale && LocaleChoice::fromText(*locale) == *stored) selected = i;
  }
  QList<std::optional<QString>> locales;
  for (const LanguageInfo& info : infos) locales << info.locale;
  choice_dialog::show(kLanguagePickerRoute, l10n::S::current()->languageSettingsSelectLanguage(),
                      rows, selected, [locales](int index) {
                        // Stays empty for an index outside the list, which applyLocale() treats
                        // like the system row.
                        std::optional<QString> locale;
                        if (index >= 0 && index < locales.size()) locale = locales.at(index);
                        return applyLocale(locale);
                      });
}

}  // namespace language_selection_picker

}  // namespace mervo
