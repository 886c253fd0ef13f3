/*
 * Edits one message configuration in place and derives from it the texts and switch states a
 * settings page shows. The configuration object is shared with whoever passed it in, and setters
 * that change it end in changed(), which rebuilds the page and then calls the owner. Values that
 * need a dialog take a longer way: a detached coroutine awaits the picker and feeds the result to
 * the same setters. The dialogs come from a replaceable global instance. Without a configuration
 * the getters report everything as off and the setters do nothing.
 */
#include "ui/composer/message_configuration_presenter.h"

#include "functions/async.h"
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"

namespace mervo {
namespace {

// Gives a reference to the single slot that install() writes and current() reads; it starts out
// null.
MessageOptionDialogs*& installedOptionDialogs() {
  static MessageOptionDialogs* dialogs = nullptr;
  return dialogs;
}

// Maps a type to its field, so that reading and toggling share one table. Types that are not
// prohibitions give null, which callers must check, and the pointer is valid only as long as the
// configuration.
std::optional<bool>* prohibitionFlag(MessageConfiguration& configuration,
                                     MessageConfigurationType type) {
  switch (type) {
    case MessageConfigurationType::prohibitCopy:
      return &configuration.prohibitCopying;
    case MessageConfigurationType::prohibitForwarding:
      return &configuration.prohibitForwarding;
    case MessageConfigurationType::prohibitSharing:
      return &configuration.prohibitSharing;
    default:
      return nullptr;
  }
}

}  // namespace

MessageOptionDialogs& MessageOptionDialogs::current() {
  static MessageOptionDialogs own;
  return installedOptionDialogs() ? *installedOptionDialogs() : own;
}

// Only the pointer is kept, so the object must outlive its use here. Installing null brings back
// the built-in dialogs.
void MessageOptionDialogs::install(MessageOptionDialogs* dialogs) {
  installedOptionDialogs() = dialogs;
}

MessageConfigurationPresenter::Options MessageConfigurationPresenter::allOptions() {
  return {MessageConfigurationType::selfDestruct, MessageConfigurationType::shippingDate,
          MessageConfigurationType::prohibitForwarding, MessageConfigurationType::prohibitCopy,
          MessageConfigurationType::prohibitSharing};
}

MessageConfigurationPresenter::MessageConfigurationPresenter(
    Options options, std::shared_ptr<MessageConfiguration> configuration,
    std::function<void(std::shared_ptr<MessageConfiguration>)> onChanged, QObject* parent)
    : Presenter(parent),
      _options(std::move(options)),
      _configuration(std::move(configuration)),
      _onChanged(std::move(onChanged)) {}

bool MessageConfigurationPresenter::offersProhibitions() const {
  return offers(MessageConfigurationType::prohibitCopy) ||
         offers(MessageConfigurationType::prohibitForwarding) ||
         offers(MessageConfigurationType::prohibitSharing);
}

bool MessageConfigurationPresenter::destructionOn() const {
  return _configuration && _configuration->destructionInfo.has_value();
}

QString MessageConfigurationPresenter::ttlText() const {
  // Tests whether a duration is present, not its value: a duration of 0 is formatted, while
  // destruction at a fixed moment gives the dash.
  if (!destructionOn() || !_configuration->destructionInfo->ttl) return QStringLiteral("-");
  return formatDurationShort(std::chrono::seconds(*_configuration->destructionInfo->ttl));
}

QString MessageConfigurationPresenter::destructionTimeText() const {
  if (!destructionOn() || !_configuration->destructionInfo->destructionTime)
    return QStringLiteral("-");
  return messageInfoFormattedDateTime(_configuration->destructionInfo->destructionTime->toLocal());
}

bool MessageConfigurationPresenter::scheduled() const {
  return _configuration && _configuration->shippingDate.has_value();
}

QString MessageConfigurationPresenter::shippingText() const {
  return scheduled() ? messageInfoFormattedDateTime(_configuration->shippingDate->toLocal())
                     : QString();
}

// A flag that was never set reads as false, the same as one switched off.
bool MessageConfigurationPresenter::prohibition(MessageConfigurationType type) const {
  if (!_configuration) return false;
  const std::optional<bool>* flag = prohibitionFlag(*_configuration, type);
  return flag && flag->value_or(false);
}

// The owner receives the same shared object that was edited, not a copy, and is told after the
// page has been asked to rebuild.
void MessageConfigurationPresenter::changed() {
  rebuild();
  if (_onChanged) _onChanged(_configuration);
}

// Switching off drops the duration or moment altogether, so switching on again starts from the
// default duration, not from the earlier choice. userDefined is what makes the summary strip offer
// a remove button and leave out the settings icon.
void MessageConfigurationPresenter::_toggleDestruction() {
  if (!_configuration) return;
  if (_configuration->destructionInfo) {
    _configuration->destructionInfo.reset();
  } else {
    DestructionInfo info;
    info.ttl = kDefaultTtlSeconds;
    info.userDefined = true;
    _configuration->destructionInfo = info;
  }
  changed();
}

// Duration and moment exclude each other, so setting one clears the other. Nothing happens while
// destruction is off, which may have become the case while the picker was open.
void MessageConfigurationPresenter::setTtl(qint64 seconds) {
  if (!destructionOn()) return;
  _configuration->destructionInfo->ttl = seconds;
  _configuration->destructionInfo->destructionTime.reset();
  changed();
}

// Unlike setTtl this also works while destruction is off, and switches it on. An existing info
// keeps its userDefined value; only a new one is marked as the user's.
void MessageConfigurationPresenter::setDestructionTime(DateTime moment) {
  if (!_configuration) return;
  // No check that it lies in the future, as the page always did.
  DestructionInfo info = _configuration->destructionInfo.value_or(DestructionInfo{});
  if (!_configuration->destructionInfo) info.userDefined = true;
  info.ttl.reset();
  info.destructionTime = moment;
  _configuration->destructionInfo = info;
  changed();
}

void MessageConfigurationPresenter::setShippingMoment(DateTime moment) {
  if (!_configuration) return;
  // Compared in UTC, so the zone of `moment` does not matter. A moment already past clears the
  // schedule: 10:00 confirmed at 10:01 leaves the message unscheduled. The owner is notified
  // either way.
  if (moment.toUtc() < DateTime::nowUtc())
    _configuration->shippingDate.reset();
  else
    _configuration->shippingDate = moment;
  changed();
}

// Unset and false both become true, and true becomes false; once toggled, a flag does not return
// to unset.
void MessageConfigurationPresenter::toggleProhibition(MessageConfigurationType type) {
  if (!_configuration) return;
  std::optional<bool>* flag = prohibitionFlag(*_configuration, type);
  if (!flag) return;
  *flag = !flag->value_or(false);
  changed();
}

void MessageConfigurationPresenter::selectTtl(QWidget* context) {
  if (!destructionOn()) return;
  // The lambda captures nothing on purpose: it is destroyed when this method returns, while its
  // coroutine may still be suspended. Parameters are copied into the coroutine frame and outlive
  // it.
  auto run = [](QPointer<MessageConfigurationPresenter> self, QPointer<QWidget> context,
                qint64 initial) -> QCoro::Task<> {
    auto picking = MessageOptionDialogs::current().pickDuration(
        context, l10n::S::current()->selfDestructAfterTitle(), initial);
    const std::optional<qint64> seconds = co_await std::move(picking);
    // The presenter may have been destroyed while the dialog was open, hence the check; a
    // cancelled dialog changes nothing.
    if (self && seconds) self->setTtl(*seconds);
  };
  const qint64 initial = _configuration->destructionInfo->ttl.value_or(kDefaultTtlSeconds);
  runDetached(run(this, context, initial), QStringLiteral("selfDestructAfter"));
}

// Needs a configuration but not destruction switched on, since choosing a moment switches it on.
void MessageConfigurationPresenter::selectDestructionTime(QWidget* context) {
  if (!_configuration) return;
  auto run = [](QPointer<MessageConfigurationPresenter> self,
                QPointer<QWidget> context) -> QCoro::Task<> {
    auto picking = MessageOptionDialogs::current().pickDateTime(
        context, l10n::S::current()->selfDestructOnTitle(), DateTime::now());
    const std::optional<DateTime> moment = co_await std::move(picking);
    if (self && moment) self->setDestructionTime(*moment);
  };
  runDetached(run(this, context), QStringLiteral("selfDestructOn"));
}

// Switching off takes effect at once. Switching on only opens the picker, and the configuration
// stays as it is until a moment is chosen.
void MessageConfigurationPresenter::_toggleShippingDate(QWidget* context) {
  if (!_configuration) return;
  if (!_configuration->shippingDate) {
    _selectShippingDate(context);
    return;
  }
  _configuration->shippingDate.reset();
  changed();
}

void MessageConfigurationPresenter::_selectShippingDate(QWidget* context) {
  if (!_configuration) return;
  auto run = [](QPointer<MessageConfigurationPresenter> self,
                QPointer<QWidget> context) -> QCoro::Task<> {
    auto picking = MessageOptionDialogs::current().pickDateTime(
        context, l10n::S::current()->scheduleMessage(), DateTime::now());
    const std::optional<DateTime> moment = co_await std::move(picking);
    // Checked before either branch, as both use the presenter. A cancelled picker only rebuilds
    // and does not notify the owner, because the configuration is unchanged.
    if (!self) co_return;
    if (moment)
      self->setShippingMoment(*moment);
    else
      self->rebuild();  // the switch that opened the picker goes back
  };
  runDetached(run(this, context), QStringLiteral("_selectShippingDate"));
}

}  // namespace mervo
