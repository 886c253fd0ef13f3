/*
 * Switches between a progress view and a trailing widget, depending on what a probe function
 * reports. The constructor stacks both pages and builds once; the subscriptions to the notifiers
 * start only after that build. From then on each notification runs the probe again and requests a
 * redraw, which ends in build() choosing the page. The shared ProgressIndicatorState is created on
 * first use.
 */
#include "ui/shared/progress_indicator.h"

#include "functions/logger.h"
#include "ui/kernel/frame_scheduler.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include <typeinfo>

namespace mervo {

namespace {

const Logger stateLogger(QStringLiteral("ProgressIndicatorState"));
const Logger progressIndicatorLogger(QStringLiteral("FlexibleProgressIndicator"));

// Holding the instance through a pointer lets resetForTests() destroy it and the next instance()
// call create a fresh one.
std::unique_ptr<ProgressIndicatorState>& stateSlot() {
  static std::unique_ptr<ProgressIndicatorState> slot;
  return slot;
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Keeps the low 24 bits of the address in hex, enough to tell objects apart in a log but not
// guaranteed unique: 0x7f12345678 becomes "345678".
QString identityHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object) & 0xFFFFFF, 16);
}

}  // namespace

QString indicatorGroupText(IndicatorGroup) {
  return QStringLiteral("IndicatorGroup.none");
}

QString indicatorStateText(IndicatorState state) {
  switch (state) {
    case IndicatorState::instantiated:
      return QStringLiteral("IndicatorState.instantiated");
    case IndicatorState::askingUser:
      return QStringLiteral("IndicatorState.askingUser");
    case IndicatorState::stayButtonPressed:
      return QStringLiteral("IndicatorState.stayButtonPressed");
    case IndicatorState::hideButtonPressed:
      return QStringLiteral("IndicatorState.hideButtonPressed");
    case IndicatorState::auxButtonPressed:
      return QStringLiteral("IndicatorState.auxButtonPressed");
  }
  return {};
}

ProgressIndicatorState::ProgressIndicatorState() : ChangeNotifier(&stateLogger) {}

ProgressIndicatorState& ProgressIndicatorState::instance() {
  auto& slot = stateSlot();
  if (!slot) slot.reset(new ProgressIndicatorState());
  return *slot;
}

// An indicator takes the address of the instance when it is constructed, so reset only while none
// is alive.
void ProgressIndicatorState::resetForTests() {
  stateSlot().reset();
}

void ProgressIndicatorState::removeGroup(IndicatorGroup group, bool notify) {
  _groups.remove(group);
  // Listeners are told whether or not the group was present; pass notify as false for a silent
  // removal.
  if (notify) _notifyListeners(QStringLiteral("removed group ") + indicatorGroupText(group));
}

void ProgressIndicatorState::_notifyListeners(const QString& reason) {
  notifyListeners(reason);
}

// An empty widget stands in for a missing trailing widget, so the stack has two pages in any case.
// Null notifiers are skipped, and without a probe the indicator counts as not in progress.
FlexibleProgressIndicator::FlexibleProgressIndicator(FlexibleProgressIndicatorOptions options,
                                                     QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _trailingWidget(_options.trailingWidget ? _options.trailingWidget : new QWidget),
      _providerProbe(_options.providerProbe),
      _progressIndicatorState(&ProgressIndicatorState::instance()) {
  setObjectName(QStringLiteral("flexibleProgressIndicator"));
  for (ChangeNotifier* notifier : _options.providers) {
    if (notifier) _listeningTo.emplace_back(notifier);
  }
  // Probed before build(), so the first page shown already fits the current state.
  _inProgress = _providerProbe ? _providerProbe() : false;
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);
  _progressHolder = new QWidget;
  _progressHolder->setObjectName(QStringLiteral("flexibleProgressHolder"));
  auto* centre = new QVBoxLayout(_progressHolder);
  if (_options.progressView) centre->addWidget(_options.progressView, 0, Qt::AlignCenter);
  _stack->addWidget(_progressHolder);
  _stack->addWidget(_trailingWidget);
  progressIndicatorLogger.fine(QStringLiteral("initState for ") + identityHash(this) +
                               stateLogText());
  build();
}

FlexibleProgressIndicator::~FlexibleProgressIndicator() {
  progressIndicatorLogger.fine(QStringLiteral("dispose for ") + identityHash(this));
  for (ChangeSubscription& subscription : _listeningTo) {
    // A subscription that never started, because the widget went away before its first post-build
    // callback, has nothing to stop and is passed over.
    ChangeNotifier* notifier = subscription.listening() ? subscription.notifier() : nullptr;
    if (!notifier) continue;
    subscription.stop();
    progressIndicatorLogger.fine(QStringLiteral("dispose: ") +
                                 QString::fromUtf8(typeid(*notifier).name()) +
                                 QStringLiteral(" listener removed"));
  }
  _listeningTo.clear();
}

QString FlexibleProgressIndicator::stateLogText() const {
  return QStringLiteral(": appIndicatorGroup = ") + indicatorGroupText(_myIndicatorGroup) +
         QStringLiteral(", askingUser = ") + boolText(_askingUser) +
         QStringLiteral(", indicatorState = ") + indicatorStateText(_indicatorState) +
         QStringLiteral(", lastProgressState = ") + boolText(_lastProgressState) +
         QStringLiteral(", inProgress (probe) = ") + boolText(_inProgress) +
         QStringLiteral(", hideProgressIndicator = ") + boolText(_hideProgressIndicator) +
         QStringLiteral(", ");
}

bool FlexibleProgressIndicator::showsProgressView() const {
  return _stack->currentWidget() == _progressHolder;
}

void FlexibleProgressIndicator::build() {
  BuildScope scope;
  ++_redraws;
  // The progress page needs all three: work in progress, alwaysShowChild off and the indicator not
  // hidden. With alwaysShowChild on, the trailing widget stays even while the probe reports true.
  const bool showChild = _options.alwaysShowChild || !_inProgress || _hideProgressIndicator;
  _stack->setCurrentWidget(showChild ? _trailingWidget : _progressHolder);
  // Listening starts after the build, so no notification can ask for a redraw in the middle of the
  // first one.
  if (!_listenersRegistered) {
    FrameScheduler::instance().postBuild(this, [this] { _initListeners(); });
  }
}

void FlexibleProgressIndicator::_initListeners() {
  // Several builds can run before the first callback does, each queuing another; the flag lets
  // only one of them subscribe, so no listener is registered twice.
  if (_listenersRegistered) return;
  _listenersRegistered = true;
  QPointer<FlexibleProgressIndicator> self(this);
  for (ChangeSubscription& subscription : _listeningTo) {
    subscription.listen([self] {
      // The guard covers a notification that arrives once this widget has been destroyed.
      if (self) self->_providerStateChanged();
    });
  }
}

void FlexibleProgressIndicator::_providerStateChanged() {
  // The hide choice takes effect here, at the next notification, and is cleared again once the
  // state is no longer hideButtonPressed.
  _hideProgressIndicator = _indicatorState == IndicatorState::hideButtonPressed;
  _inProgress = _providerProbe ? _providerProbe() : false;
  _lastProgressState = _inProgress;
  progressIndicatorLogger.fine(QStringLiteral("_providerStateChanged for ") + identityHash(this) +
                               stateLogText());
  // Comes last, since the redraw works from the fields set above.
  _stateChanged();
}

void FlexibleProgressIndicator::_stateChanged() {
  _refresh();
}

void FlexibleProgressIndicator::_refresh() {
  FrameScheduler::instance().requestRedraw(this, [this] { build(); });
}

}  // namespace mervo
