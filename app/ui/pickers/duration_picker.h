// The storage-duration chooser of the data-and-storage settings, and the application-language
// chooser of the general settings: single-choice dialogs applied only by Done.
#pragma once

#include "state/locale_controller.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace mervo {

inline const QString kDurationPickerRoute = QStringLiteral("durationPicker");
inline const QString kLanguagePickerRoute = QStringLiteral("languagePicker");

struct DurationPicker {
  QString pickerTitle;
  QString pickerUnits;
  QString zeroMeans;
  QList<int> durations;
  int initialIndex = 0;
  std::function<QCoro::Task<>(int)> valueCallback;

  // `zeroMeans` for 0, else the number with the units after a blank (the number alone without
  // units).
  QString rowText(int value) const;
  // Opens the dialog; returns at once.
  void show() const;
};

// 15, 30, 60, 90, 180, 360 days and 0 (for ever); 30 marked on opening.
void showFileStorageDurationPicker(QWidget* context);
void showAttachmentStorageDurationPicker(QWidget* context);

namespace language_selection_picker {
// The stored choice's language, else the device's, in its current form.
QString interfaceLanguageCode();
// The system row, then the fifteen languages.
QList<LanguageInfo> languageRows();
// The name alone without an own-language name, else "name - own name".
QString rowText(const LanguageInfo& info);
// Done: stores the choice (none removes it), then switches the language when there is one.
QCoro::Task<> applyLocale(std::optional<QString> locale);
void showLanguagePicker(QWidget* context);
}  // namespace language_selection_picker

}  // namespace mervo
