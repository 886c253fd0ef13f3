/*
 * Keeps one lazily created object that tracks connectivity, biometrics and screen brightness, next
 * to process-wide slots for the device description and for hooks that other code installs. The
 * first call to instance() starts the biometrics query and the first host lookup as detached
 * coroutines. From then on a check arms a timer whose callback runs the next check, and listeners
 * hear only of changes. Coroutines that touch the object after a wait first test a weak pointer to
 * _alive, because a reset can destroy the object meanwhile. The device description is static and
 * outlives the object, but stays empty until initializeDeviceInfo() has run.
 */
#include "state/device_state.h"

#include "build_settings.h"
#include "functions/async.h"
#include "functions/errors.h"
#include "functions/logger.h"
#include "platform/device_info_source.h"
#include "platform/host_lookup.h"
#include "platform/screen_brightness.h"

#include <QSysInfo>

namespace mervo {
namespace {

const Logger deviceStateLogger(QStringLiteral("DeviceState"));

// Function-local statics such as this one are built on first use, so code running during static
// initialisation in another translation unit can reach them without depending on link order.
std::unique_ptr<DeviceState>& holder() {
  static std::unique_ptr<DeviceState> instance;
  return instance;
}

std::optional<DeviceInfo>& storedDeviceInfo() {
  static std::optional<DeviceInfo> info;
  return info;
}

std::function<std::optional<LayoutContext>()>& rootContextProvider() {
  static std::function<std::optional<LayoutContext>()> provider;
  return provider;
}

// The client's user agent, which the environment set-up computes from these facts.
std::function<QString()>& deviceUserAgentSource() {
  static std::function<QString()> source;
  return source;
}

// When empty, initBiometrics() falls back to createPlatformBiometricAuthentication().
std::function<std::shared_ptr<BiometricAuthentication>()>& biometricFactory() {
  static std::function<std::shared_ptr<BiometricAuthentication>()> factory;
  return factory;
}

QString deviceStateBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString kindsText(const QList<BiometricKind>& kinds) {
  QStringList names;
  for (const BiometricKind kind : kinds) names << enumLogText(kind);
  return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Answers from the DeviceState at the moment of each call and caches nothing, so a later
// initBiometrics() shows through at once. It holds a plain pointer, while biometricFacts() hands
// out shared ownership: whoever keeps the facts must not query them after the instance is
// destroyed.
class Facts final : public BiometricDeviceFacts {
 public:
  explicit Facts(DeviceState* state) : _state(state) {}
  bool biometricsAvailable() const override { return _state->canCheckBiometrics(); }
  bool hasWeakIdentification() const override { return _state->hasWeakIdentification(); }
  bool hasStrongIdentification() const override { return _state->hasStrongIdentification(); }
  std::shared_ptr<BiometricAuthentication> biometricAuthentication() const override {
    const auto& local = _state->localAuthentication();
    // localAuthentication() stays null until initBiometrics() has found a supported device and
    // listed its methods, so callers must expect null here.
    return local ? local->platform() : nullptr;
  }

 private:
  DeviceState* _state;
};

}  // namespace

// ---- LocalAuthentication and DeviceInfo

QCoro::Task<bool> LocalAuthentication::authenticate(BiometricMessages messages, QString reason) {
  BiometricOptions options;
  options.useErrorDialogs = true;
  options.stickyAuth = false;
  options.sensitiveTransaction = true;
  options.biometricOnly = true;
  co_return co_await _platform->authenticate(std::move(reason), std::move(messages), options);
}

QString DeviceInfo::toString() const {
  // The labels are padded by hand so that their colons line up. Only the joined text carries line
  // breaks, and describeDevice() leaves the architecture empty on Windows, which prints an empty
  // value.
  return QStringLiteral("        ------------------------\n         MODEL: ") + model +
         QStringLiteral("\nLOCALIZEDMODEL: ") + localizedmodel +
         QStringLiteral("\n          NAME: ") + name + QStringLiteral("\n    SYSTEMNAME: ") +
         systemname + QStringLiteral("\n SYSTEMVERSION: ") + systemversion +
         QStringLiteral("\n  ARCHITECTURE: ") + architecture +
         QStringLiteral("\n        ------------------------\n");
}

// ---- the instance

DeviceState& DeviceState::instance() {
  auto& instance = holder();
  if (!instance) {
    // The object is stored before the tasks below start. QCoro tasks run at once up to their first
    // suspension, so any code they reach that asks for instance() must already find this object
    // instead of building a second one.
    instance.reset(new DeviceState());
    DeviceState* state = instance.get();
    if (!state->_initialized) {
      state->_initialized = true;
      deviceStateLogger.fine(QStringLiteral("_initialize() called."));
      // The automatic re-check runs from the first use on.
      runDetached(state->initBiometrics(), QStringLiteral("initBiometrics"));
      runDetached(state->checkConnectivity(), QStringLiteral("checkConnectivity"));
    }
  }
  return *instance;
}

DeviceState::DeviceState() : ChangeNotifier(&deviceStateLogger) {}

DeviceState::~DeviceState() = default;

QString DeviceState::defaultOnlineCheckHost() {
  return QString::fromLatin1(build_settings::kOnlineCheckHost);
}

// Returns the online flag, looking the host up first unless a lookup began within the last
// kThrottle (5 s). The throttle is shared by all hosts: a throttled call returns the flag as it
// stands, whichever host it names. The host is taken by value because the coroutine still needs it
// after its caller has moved on.
QCoro::Task<bool> DeviceState::checkConnectivity(QString host, bool killAutoUpdate,
                                                 bool withAutoUpdate) {
  if (!_lookupThrottled) {
    // Set before the wait, so calls arriving during the lookup are throttled too. The 5 s count
    // from the start of the lookup, not from its end.
    _lookupThrottled = true;
    _throttleTimer = Clock::instance().createTimer();
    _throttleTimer->start(kThrottle, [this] { _lookupThrottled = false; });
    const std::weak_ptr<int> alive = _alive;
    co_await lookupStep(host);
    // The instance may have been destroyed during the wait. Neither the timers nor _online can be
    // read then, so false is returned without touching a member.
    if (alive.expired()) co_return false;
  }
  if (withAutoUpdate) {
    // A pending re-check is kept, so frequent calls do not push it back. The timer is armed only
    // after the lookup: one that takes 2 s puts the next check about 12 s after the start of this
    // one, well past the 5 s throttle. killAutoUpdate counts only when withAutoUpdate is false;
    // with both false a pending timer is left alone.
    if (!_autoCheckTimer) armAutoCheck();
  } else if (killAutoUpdate) {
    _autoCheckTimer.reset();
  }
  co_return bool(_online);
}

// One-shot by design: the callback clears _autoCheckTimer, and the check it starts finds the
// pointer null and arms the next round. Without the clearing, checkConnectivity() would take the
// old timer for a pending one and the chain would stop after one round.
void DeviceState::armAutoCheck() {
  _autoCheckTimer = Clock::instance().createTimer();
  _autoCheckTimer->start(kAutoCheck, [this] {
    _autoCheckTimer.reset();
    runDetached(checkConnectivity(), QStringLiteral("checkConnectivity"));
  });
}

// Does one lookup and updates _online, telling listeners only when the flag flips. _online starts
// as true, so a first successful lookup is silent while a first failed one notifies.
QCoro::Task<> DeviceState::lookupStep(QString host) {
  // Only one lookup runs at a time. A call that overlaps it returns at once, and its caller then
  // reads the flag from before the running lookup has finished.
  if (_lookupRunning) co_return;
  _lookupRunning = true;
  const bool wasOnline = _online;
  QString resultText;
  // Taken before the wait, while the instance is surely alive. The local weak pointer lives in the
  // coroutine frame and can therefore be tested after the object is gone.
  const std::weak_ptr<int> alive = _alive;
  try {
    const QStringList addresses =
        co_await callWithTimeout(HostLookup::instance().lookup(host), kLookupTimeout);
    if (alive.expired()) co_return;
    // An empty list, or a list whose first address is an empty string, counts as offline. Later
    // entries are not looked at.
    _online = !addresses.isEmpty() && !addresses.first().isEmpty();
    resultText = QLatin1Char('[') + addresses.join(QStringLiteral(", ")) + QLatin1Char(']');
  } catch (const std::exception& e) {
    resultText = QString::fromUtf8(e.what());
    // Logging comes before the check on purpose of order: the logger is a namespace constant and
    // needs no instance, whereas _online below does.
    deviceStateLogger.fine(QStringLiteral("updateConnectivityState: result = ") + resultText);
    if (alive.expired()) co_return;
    _online = false;
  }
  // The text names the cause, for example "connectivity changed => false (host => error text)", or
  // the bracketed address list when the lookup succeeded.
  if (_online != wasOnline) {
    notifyListeners(QStringLiteral("connectivity changed => ") + deviceStateBoolText(_online) +
                        QStringLiteral(" (") + host + QStringLiteral(" => ") + resultText +
                        QLatin1Char(')'),
                    LogLevel::Info);
  }
  // Cleared after the listeners have run, so a listener that asks for another check cannot start a
  // nested lookup.
  _lookupRunning = false;
}

// ---- biometrics

QCoro::Task<> DeviceState::initBiometrics() {
  // Everything is cleared first, so during a repeated query, and after a failed one, the object
  // reports no biometrics instead of the previous result.
  _canCheckBiometrics = false;
  _availableBiometrics.clear();
  _localAuthentication.reset();
  // Kept in a local until the query succeeds. The coroutine frame owns it across both waits, and
  // _localAuthentication never exposes a service whose device turned out to be unsupported.
  auto local = std::make_shared<LocalAuthentication>(
      biometricFactory() ? biometricFactory()() : createPlatformBiometricAuthentication());
  const std::weak_ptr<int> alive = _alive;
  try {
    const bool supported = co_await local->isDeviceSupported();
    if (alive.expired()) co_return;
    if (!supported) {
      deviceStateLogger.info(QStringLiteral("initBiometrics: Biometrics not supported on device."));
      co_return;
    }
    deviceStateLogger.info(QStringLiteral("initBiometrics: Biometrics supported on device."));
    QList<BiometricKind> available = co_await local->getAvailableBiometrics();
    if (alive.expired()) co_return;
    // The three members are set together with no wait between them, so other code on this thread
    // sees either the cleared state or the full result. A supported device that lists no methods
    // still gets a _localAuthentication, but canCheckBiometrics() stays false.
    _availableBiometrics = std::move(available);
    _canCheckBiometrics = !_availableBiometrics.isEmpty();
    _localAuthentication = local;
    deviceStateLogger.info(QStringLiteral("initBiometrics: canCheckBiometrics = ") +
                           deviceStateBoolText(_canCheckBiometrics) +
                           QStringLiteral(", availableBiometrics = ") +
                           kindsText(_availableBiometrics));
  } catch (const std::exception& e) {
    deviceStateLogger.warning(QStringLiteral("Available biometrics error: ") +
                              QString::fromUtf8(e.what()));
    if (alive.expired()) co_return;
    _canCheckBiometrics = false;
  }
}

bool DeviceState::hasStrongIdentification() const {
  return _availableBiometrics.contains(BiometricKind::strong);
}
bool DeviceState::hasWeakIdentification() const {
  return _availableBiometrics.contains(BiometricKind::weak);
}
bool DeviceState::hasFingerprintIdentification() const {
  return _availableBiometrics.contains(BiometricKind::fingerprint);
}
bool DeviceState::hasFaceIdentification() const {
  return _availableBiometrics.contains(BiometricKind::face);
}

std::shared_ptr<BiometricDeviceFacts> DeviceState::biometricFacts() {
  // Created once and reused, so callers share the same object for the life of the instance.
  if (!_facts) _facts = std::make_shared<Facts>(this);
  return _facts;
}

// ---- brightness

QCoro::Task<double> DeviceState::systemBrightness() {
  try {
    co_return co_await ScreenBrightness::instance().systemBrightness();
  } catch (const std::exception& e) {
    deviceStateLogger.warning(QStringLiteral("systemBrightness: Failed with ") +
                              QString::fromUtf8(e.what()));
  }
  // Reached only after a failure was logged. Callers must test for -1.0 before using the result as
  // a brightness.
  co_return -1.0;
}

QCoro::Task<double> DeviceState::applicationBrightness() {
  try {
    co_return co_await ScreenBrightness::instance().applicationBrightness();
  } catch (const std::exception& e) {
    deviceStateLogger.warning(QStringLiteral("systemBrightness: Failed with ") +
                              QString::fromUtf8(e.what()));
  }
  co_return -1.0;
}

QCoro::Task<> DeviceState::setApplicationBrightness() {
  try {
    // Takes no level: the application brightness is set to 1.0. A failure is logged and not
    // reported to the caller; resetApplicationBrightness() is the counterpart.
    co_await ScreenBrightness::instance().setApplicationBrightness(1.0);
  } catch (const std::exception& e) {
    deviceStateLogger.warning(QStringLiteral("setSystemBrightness: Failed with ") +
                              QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> DeviceState::resetApplicationBrightness() {
  try {
    co_await ScreenBrightness::instance().resetApplicationBrightness();
  } catch (const std::exception& e) {
    deviceStateLogger.warning(QStringLiteral("setSystemBrightness: Failed with ") +
                              QString::fromUtf8(e.what()));
  }
}

// ---- device information

namespace {
// What the platform reported, for the log: one label a line, as on Windows.
QString platformBlock(const PlatformDeviceInfo& platform) {
  // Labels are filled up to 16 characters behind four spaces, so every value starts at the same
  // column. A longer label would not be cut, only shift its value.
  const auto line = [](const char* label, const QString& value) {
    return QStringLiteral("    ") + QString::fromLatin1(label).leftJustified(16, QLatin1Char(' ')) +
           value + QLatin1Char('\n');
  };
  QStringList data;
  for (auto it = platform.data.cbegin(); it != platform.data.cend(); ++it) {
    data << it.key() + QStringLiteral(": ") + it.value().toString();
  }
  return QStringLiteral("----------") + platform.systemName.toUpper() +
         QStringLiteral(" ---------------------------------\n") +
         line("name:", platform.computerName) + line("systemName:", platform.systemName) +
         line("systemVersion:", platform.systemVersion) +
         line("displayVersion:", platform.displayVersion) +
         line("computerName:", platform.computerName) +
         line("majorV:", QString::number(platform.majorVersion)) +
         line("minorV:", QString::number(platform.minorVersion)) +
         line("productName:", platform.productName) +
         line("data:", QLatin1Char('{') + data.join(QStringLiteral(", ")) + QLatin1Char('}'));
}

// The distribution's name goes into the user agent: printable ASCII only.
QString printableAscii(const QString& text) {
  // Works on UTF-16 units, so accented letters and both halves of a surrogate pair are dropped,
  // not transliterated: "Démo  OS" becomes "Dmo OS", simplified() having merged the spaces. The
  // double quote is dropped because describeDevice() puts the name between quotes. The result can
  // be empty.
  QString out;
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"')) out += c;
  }
  return out.simplified();
}
}  // namespace

DeviceInfo describeDevice(const PlatformDeviceInfo& platform) {
  DeviceInfo info;
  info.name = platform.computerName;
  info.systemname = platform.systemName;
  // An exact, lower-case comparison; any other spelling takes the branch for other systems.
  if (platform.systemName == QLatin1String("windows")) {
    info.model = QStringLiteral("Windows PC");
    info.localizedmodel = QStringLiteral("Windows PC");
    info.systemversion = QSysInfo::kernelType() + QLatin1Char(' ') + platform.systemVersion;
    return info;
  }
  // Elsewhere the running system describes itself: the distribution, its kernel, the machine.
  const QString distribution = printableAscii(platform.productName);
  info.model = distribution.isEmpty() ? QStringLiteral("Linux PC") : distribution;
  info.localizedmodel = info.model;
  // A product name "Demo OS 12" with version "6.1" gives "Demo OS 12" in quotes followed by 6.1.
  // When nothing printable is left of the name, the bare version is used and the model above reads
  // "Linux PC".
  info.systemversion = distribution.isEmpty() ? platform.systemVersion
                                              : QLatin1Char('"') + distribution +
                                                    QStringLiteral("\" ") + platform.systemVersion;
  info.architecture = platform.architecture;
  return info;
}

QCoro::Task<> DeviceState::initializeDeviceInfo() {
  // Not guarded: if the platform query throws, the exception goes to the awaiting caller and the
  // stored description keeps its earlier value.
  const PlatformDeviceInfo platform = co_await DeviceInfoSource::instance().deviceInfo();
  deviceStateLogger.fine(platformBlock(platform));
  // The device records and the user agent describe this client as the servers know it.
  const DeviceInfo info = describeDevice(platform);
  // Stored before the camera query and before the user agent is asked for, since the user agent is
  // computed from these facts.
  storedDeviceInfo() = info;

  try {
    // The list itself is not used here. A failure costs only a warning and does not stop the
    // initialisation.
    co_await DeviceInfoSource::instance().availableCameras();
  } catch (const std::exception&) {
    deviceStateLogger.warning(QStringLiteral("initializeDeviceInfo: No camera or no permission."));
  }
  deviceStateLogger.info(QStringLiteral("initializeDeviceInfo: DeviceInfo = \n") + info.toString());
  const auto& userAgent = deviceUserAgentSource();
  deviceStateLogger.fine(QStringLiteral("initializeDeviceInfo: userAgent = ") +
                         (userAgent ? userAgent() : QStringLiteral("null")));
}

const std::optional<DeviceInfo>& DeviceState::deviceInfo() {
  return storedDeviceInfo();
}

QString DeviceState::platformVersion() {
  // Before initializeDeviceInfo() has finished, Qt's kernel type and version stand in, so the text
  // can change once the description is stored.
  if (const auto& info = storedDeviceInfo()) return info->systemversion;
  return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QString DeviceState::platformFull() {
  if (const auto& info = storedDeviceInfo())
    return info->systemname + QLatin1Char(' ') + info->systemversion;
#ifdef _WIN32
  return QStringLiteral("windows ") + platformVersion();
#else
  return QSysInfo::kernelType() + QLatin1Char(' ') + platformVersion();
#endif
}

// ---- layout

bool DeviceState::isTabletOrDesktop(std::optional<LayoutContext> context) {
  // An explicit context wins; the provider is asked only without one, and may itself return none.
  // The limit is inclusive: a width of 750 already counts as tablet or desktop.
  if (!context && rootContextProvider()) context = rootContextProvider()();
  if (!context) return true;
  return context->screenWidth >= 750;
}

int DeviceState::ovMainColumnFlex(const LayoutContext& context) {
  const double width = context.screenWidth;
  // The main column takes 314 of 1000 parts until that would exceed 436 pixels, at a width of
  // about 1388. Beyond it the share shrinks to hold the column near 436: at 1600 it is 272.5, cut
  // to 272, which gives 435.2 pixels. A width of 0 takes the first branch and so never reaches the
  // division.
  if (0.314 * width <= 436) return 314;
  return static_cast<int>(436.0 / width * 1000.0);
}

int DeviceState::ovDetailsColumnFlex(const LayoutContext& context) {
  // Both shares add up to 1000, which lets the two width methods split the screen without a gap.
  // At 1000 pixels that is 314 and 686.
  return 1000 - ovMainColumnFlex(context);
}

double DeviceState::ovMainColumnWidth(const LayoutContext& context) {
  // Below 750 the columns are not side by side, so each one gets the whole width.
  if (isNotTabletOrDesktop(context)) return context.screenWidth;
  const int main = ovMainColumnFlex(context);
  return context.screenWidth / (main + ovDetailsColumnFlex(context)) * main;
}

double DeviceState::ovDetailsColumnWidth(const LayoutContext& context) {
  if (isNotTabletOrDesktop(context)) return context.screenWidth;
  const int main = ovMainColumnFlex(context);
  const int details = ovDetailsColumnFlex(context);
  return context.screenWidth / (main + details) * details;
}

std::optional<LayoutContext> DeviceState::rootLayoutContext() {
  if (!rootContextProvider()) return std::nullopt;
  return rootContextProvider()();
}

void DeviceState::setRootLayoutContextProvider(
    std::function<std::optional<LayoutContext>()> provider) {
  rootContextProvider() = std::move(provider);
}

void DeviceState::setUserAgentSource(std::function<QString()> source) {
  deviceUserAgentSource() = std::move(source);
}

void DeviceState::setBiometricFactoryForTests(
    std::function<std::shared_ptr<BiometricAuthentication>()> factory) {
  biometricFactory() = std::move(factory);
}

void DeviceState::resetForTests() {
  // Destroying the instance also drops _alive, which makes suspended coroutines return early. The
  // biometric factory and the user agent source stay installed, so a factory set before the reset
  // serves the next instance.
  holder().reset();
  storedDeviceInfo().reset();
  rootContextProvider() = nullptr;
}

}  // namespace mervo
