/*
 * Shows one disabled switch and, without any field for it, carries a server address from opening
 * to closing. The constructor reads the stored address and derives the page's value from it and
 * the built-in one; the destructor hands all three to TrellanAddressOnClose, which gets callbacks
 * for storing and for logging out. Changes of the application state only redraw the page, and only
 * while it is visible.
 */
#include "ui/settings/extended_settings.h"

#include "api/trellan/trellan_service.h"
#include "build_settings.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/locale_settings_manager.h"
#include "state/application_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/settings/maintenance_rules.h"
#include "ui/widgets/containers.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger extendedSettingsLogger(QStringLiteral("ExtendedSettings"));

constexpr int kExtendedCardSpacing = 12;

QString builtInTrellanAddress() {
  return QString::fromLatin1(build_settings::kTrellanBaseUrl);
}

// A free coroutine that touches no page member, because it is started from the page's destructor
// and may finish after the page is gone. The address is taken by value for the same reason.
// Nullopt removes the entry instead of storing an empty text.
QCoro::Task<> storeTrellanAddress(std::optional<QString> address) {
  auto& preferences = PreferencesManager::instance();
  const QString key = QString::fromLatin1(ExtendedSettings::kTrellanBaseUrlKey);
  if (address) {
    co_await preferences.setString(key, *address);
  } else {
    co_await preferences.removeEntry(key);
  }
}

}  // namespace

ExtendedSettings::ExtendedSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("ExtendedSettings"), false, parent) {
  // An absent entry becomes an empty string. This is kept apart from _address, so that closing can
  // compare the two.
  _storedAddress = PreferencesManager::instance()
                       .getString(QString::fromLatin1(kTrellanBaseUrlKey))
                       .value_or(QString());
  _address = TrellanAddressOnClose::initialAddress(_storedAddress, builtInTrellanAddress());
  QPointer<ExtendedSettings> self(this);
  _listener.listen(&ApplicationState::instance(), [self] {
    if (self) self->_refresh();
  });
  _refreshAllData();
}

ExtendedSettings::~ExtendedSettings() {
  // Has to come before the reset, since saveAddress does nothing once _address is empty. The reset
  // in turn makes any further call harmless.
  saveAddress();
  _address.reset();
  // The listener goes before the notifying write, so a page being destroyed does not redraw.
  _listener.stop();
  settings_rows::flushOnClose();
}

void ExtendedSettings::saveAddress() {
  if (!_address) return;
  const TrellanAddressOnClose saving(
      [](const std::optional<QString>& address) {
        runDetached(storeTrellanAddress(address), QStringLiteral("saveTrellanBaseUrl"));
      },
      [] { trellan::TrellanService().logout(); });
  // The result replaces _storedAddress, so the field follows what save() reports as stored.
  _storedAddress = saving.save(*_address, _storedAddress, builtInTrellanAddress());
}

QString ExtendedSettings::title() const {
  return l10n::S::current()->extendedSettings();
}

bool ExtendedSettings::_useBackgroundService() const {
  return LocaleSettingsManager::instance().getUseBackgroundService();
}

void ExtendedSettings::_refreshAllData() {
  refresh();
}

void ExtendedSettings::_refresh() {
  extendedSettingsLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                              QString::number(reinterpret_cast<quintptr>(this), 16) +
                              QStringLiteral("!"));
  if (!isVisible()) return;
  FrameScheduler::instance().requestRedraw(this, [this] { refresh(); });
}

QWidget* ExtendedSettings::_noExtendedSetting() {
  const auto s = l10n::S::current();
  // Fixed texts, in every language; the switch has no action and is drawn disabled.
  QWidget* row =
      settings_rows::switchRow(QStringLiteral("Use Background Service"), _useBackgroundService(),
                               {}, QStringLiteral("backgroundServiceRow"), nullptr, false);
  // The footer is joined from two translated parts with a space and a full stop, while the caption
  // is fixed.
  auto* card = new GroupedWidget(
      {row}, QStringLiteral("Background Services"),
      s->notAvailable() + QLatin1Char(' ') + s->onThisDevice() + QLatin1Char('.'));
  card->setObjectName(QStringLiteral("backgroundServicesCard"));
  return card;
}

void ExtendedSettings::buildBody(QVBoxLayout* list) {
  list->addSpacing(kExtendedCardSpacing);
  list->addWidget(_noExtendedSetting());
  list->addSpacing(kExtendedCardSpacing);
}

}  // namespace mervo
