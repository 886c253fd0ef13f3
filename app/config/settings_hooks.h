// What the application core reads of the settings store and asks of the account managers, which
// live in a higher layer; they install their implementations.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

// The interface locale the user chose ("sv", "de_AT"), or none for the device's.
class LocaleSettingsSource {
 public:
  static constexpr char kSelectedLocaleKey[] = "kSelectedLocale";

  virtual ~LocaleSettingsSource() = default;
  virtual std::optional<QString> userSelectedLocale() const = 0;

  // The installed source; without one, the application-wide preference is read directly.
  static const LocaleSettingsSource& instance();
  static void setInstance(std::shared_ptr<const LocaleSettingsSource> source);
};

// The locale the interface starts in: the user's choice, else the first device locale.
QString initialInterfaceLocale();

// Fetches a business account's company information and hands its theme, logo and policies to
// the MDM controller.
class CompanyInfoUpdater {
 public:
  virtual ~CompanyInfoUpdater() = default;
  virtual QCoro::Task<> updateCompanyInfo() = 0;

  // None until the account managers install theirs.
  static CompanyInfoUpdater* instance();
  static void setInstance(std::shared_ptr<CompanyInfoUpdater> updater);
};

}  // namespace mervo
