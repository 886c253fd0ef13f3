/*
 * Keeps the current locale id and the installed catalogue as function-local statics, created on
 * first use. The id is guarded by a mutex; the catalogue pointer has no lock and relies on the
 * thread rule of its setter. Readers fall back to a lazily built English catalogue while none is
 * installed.
 */
#include "functions/locale_texts.h"

#include "generated/l10n/l10n.h"

#include <mutex>

namespace mervo {

namespace {

std::mutex& localeMutex() {
  static std::mutex mutex;
  return mutex;
}

QString& localeId() {
  static QString id = QStringLiteral("en");
  return id;
}

std::shared_ptr<const TextCatalogue>& installedCatalogue() {
  static std::shared_ptr<const TextCatalogue> catalogue;
  return catalogue;
}

const TextCatalogue& englishCatalogue() {
  static const std::shared_ptr<const l10n::S> english =
      l10n::lookupS(intl::Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
  return *english;
}

}  // namespace

QString AppLocale::current() {
  std::lock_guard lock(localeMutex());
  return localeId();
}

void AppLocale::setCurrent(const QString& id) {
  std::lock_guard lock(localeMutex());
  localeId() = id.isEmpty() ? QStringLiteral("en") : id;
}

// The reference to an installed catalogue is good only while something owns it. Code that keeps a
// catalogue across a setCurrent call must hold the pointer from installed() instead.
const TextCatalogue& TextCatalogue::current() {
  const auto& installed = installedCatalogue();
  return installed ? *installed : englishCatalogue();
}

std::shared_ptr<const TextCatalogue> TextCatalogue::installed() {
  return installedCatalogue();
}

void TextCatalogue::setCurrent(std::shared_ptr<const TextCatalogue> catalogue) {
  installedCatalogue() = std::move(catalogue);
}

QString TextCatalogue::english(QStringView key) {
  return englishCatalogue().text(key);
}

QString catalogueTextOr(const std::shared_ptr<const TextCatalogue>& catalogue, QStringView key,
                        const QString& english) {
  const QString text = catalogue ? catalogue->text(key) : QString();
  return text.isEmpty() ? english : text;
}

}  // namespace mervo
