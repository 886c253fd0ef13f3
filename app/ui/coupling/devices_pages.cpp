/*
 * Shows the account's devices and lets the user rename, remove or add one. The list page loads
 * through an exchangeable device source, hands the result to its model and is rebuilt from that
 * model after a load or a rename. Adding opens a page on which a coupling driver reports events; a
 * view state turns them into the block to draw or an alert that closes the page. Both pages start
 * their work from the event loop after construction, and since they can be closed during an await,
 * they look at a guarded pointer before touching themselves again.
 */
#include "ui/coupling/devices_pages.h"

#include "config/application_configuration.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/device_manager.h"
#include "model/account.h"
#include "model/device.h"
#include "ui/account/account_app_bar.h"
#include "ui/coupling/new_device_pages.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/qr_code_widget.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger deviceSettingsLogger("DeviceSettings");
const Logger addNewDeviceLogger("AddNewDeviceWidget");

constexpr double kInfoIconSize = 164;
constexpr double kEntryIconSize = 48;
constexpr int kBlockGap = 18;
constexpr int kQrModuleSize = 5;

// Keeps no state of its own: it passes the calls on to the DeviceManager singleton, so a page that
// reads getDevices() after loadDevices() sees what the manager holds at that moment.
class ManagerDeviceListSource final : public DeviceListSource {
 public:
  QCoro::Task<bool> loadDevices() override {
    auto loading = DeviceManager::instance().loadDevices();
    const bool loaded = co_await std::move(loading);
    co_return loaded;
  }
  std::vector<std::shared_ptr<Device>> getDevices() const override {
    return DeviceManager::instance().getDevices();
  }
  QCoro::Task<bool> updateDeviceName(std::shared_ptr<Device> device) override {
    auto updating = DeviceManager::instance().updateDeviceName(std::move(device));
    const bool updated = co_await std::move(updating);
    co_return updated;
  }
  QCoro::Task<bool> deleteDevice(std::shared_ptr<Device> device) override {
    auto deleting = DeviceManager::instance().deleteDevice(std::move(device));
    const bool deleted = co_await std::move(deleting);
    co_return deleted;
  }
};

// Returns a reference to the pointer, not a copy, so that install() can assign through it. Being a
// function-local static, it is ready at its first use, whatever the initialisation order of other
// files. The source is not owned: whoever installs one keeps it alive while it is installed.
DeviceListSource*& installedSource() {
  static DeviceListSource* source = nullptr;
  return source;
}

// An entry of the list: a tap anywhere but its trash button edits the device.
class DeviceEntry : public QWidget {
 public:
  explicit DeviceEntry(std::function<void()> onTap) : _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // A QLabel passes mouse events it has no use for to its parent, so a tap on the texts arrives
  // here too. A QToolButton accepts its own, which keeps a tap on the trash button from also
  // opening the editor.
  void mouseReleaseEvent(QMouseEvent*) override {
    if (_onTap) _onTap();
  }

 private:
  std::function<void()> _onTap;
};

// Without a text the block consists of the icon alone. The icon's name is also kept as a dynamic
// property, because the finished widget shows only a picture.
QWidget* infoBlock(const QString& icon, const std::optional<QString>& text) {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("deviceInfoBlock"));
  auto* column = new QVBoxLayout(block);
  QWidget* image = PlatformIcons::icon(icon, std::nullopt, false, kInfoIconSize);
  image->setObjectName(QStringLiteral("deviceInfoIcon"));
  image->setProperty("iconName", icon);
  column->addWidget(image, 0, Qt::AlignCenter);
  if (text) {
    auto* label = new QLabel(*text);
    label->setObjectName(QStringLiteral("deviceInfoText"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  return block;
}

QWidget* centredProgress(int gap) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, gap, 0, gap);
  layout->addWidget(new CircularProgress, 0, Qt::AlignCenter);
  return holder;
}

// Names the page whose route should go instead of popping whatever lies on top. Callers pass
// guarded pointers, so a page destroyed in the meantime arrives as null and nothing happens; the
// same holds when there is no root navigator.
void popPageOf(const QWidget* page) {
  Navigator* navigator = Navigator::root();
  if (page && navigator) navigator->removeRouteOf(page);
}
}  // namespace

// ---- DeviceListSource

DeviceListSource& DeviceListSource::instance() {
  // The manager-backed source is built at the first call and lives to the end of the program. It
  // answers whenever no other source is installed, so install(nullptr) brings it back.
  static ManagerDeviceListSource managers;
  return installedSource() ? *installedSource() : managers;
}

void DeviceListSource::install(DeviceListSource* source) {
  installedSource() = source;
}

// ---- EditDeviceWidget

EditDeviceWidget::EditDeviceWidget(QString deviceName, std::function<void(QString)> onSave,
                                   QWidget* parent)
    : QWidget(parent),
      _initialName(deviceName),
      _newName(std::move(deviceName)),
      _onSave(std::move(onSave)) {
  setObjectName(QStringLiteral("editDeviceWidget"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::alphanumeric;
  options.initialText = _initialName;
  options.maxLength = DeviceLookupState::kMaxDeviceNameLength;
  // The field lets an empty text through. Whether it may be saved is up to saveShown(), which
  // build() asks again after each change.
  options.allowEmpty = true;
  QPointer<EditDeviceWidget> self(this);
  options.onChanged = [self](QString text) {
    if (!self) return;
    self->_newName = text;
    self->build();
  };
  auto* field = new EditableFieldWidget(options);
  field->setObjectName(QStringLiteral("deviceNameField"));
  column->addWidget(field);
  column->addStretch(1);
  // Comes after the field is in the column: build() inserts the bar at index 0 and thereby above
  // it.
  build();
}

// Replaces only the app bar, since the save button may come or go with each typed character. The
// text field stays the same widget, so the user's cursor and focus survive the rebuild. The old
// bar is hidden at once but deleted from the event loop, so no widget is destroyed in the middle
// of a running callback.
void EditDeviceWidget::build() {
  const auto s = l10n::S::current();
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  if (_bar) {
    layout->removeWidget(_bar);
    _bar->hide();
    _bar->deleteLater();
  }
  QList<QWidget*> actions;
  if (saveShown()) {
    auto* save = new QPushButton(s->save());
    save->setObjectName(QStringLiteral("saveDeviceName"));
    save->setFlat(true);
    QPointer<EditDeviceWidget> self(this);
    // Reads _newName at the time of the click, not when the button was made. With the button as
    // context object, the connection ends together with the bar that holds it.
    connect(save, &QPushButton::clicked, save, [self] {
      if (self && self->_onSave) self->_onSave(self->_newName);
    });
    actions << save;
  }
  _bar = new AccountAppBar(ui_functions::backButton(this, true), s->changeDeviceName(), actions);
  layout->insertWidget(0, _bar);
}

// ---- DevicesSettings

DevicesSettings::DevicesSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("devicesSettings"), false, parent),
      _model(ApplicationConfiguration::instance().numAllowedDevices()) {
  // Draws the page once from the still unfilled model. The load is queued and therefore begins
  // only when the event loop runs, after the constructor has finished.
  refresh();
  QPointer<DevicesSettings> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) runDetached(self->_refreshDevices(), QStringLiteral("_refreshDevices"));
      },
      Qt::QueuedConnection);
}

QString DevicesSettings::title() const {
  return l10n::S::current()->devices();
}

// Used for the first load, after a removal and after a coupling. The list is taken from
// getDevices() whether or not the load reported success, and the whole page is then rebuilt from
// the model.
QCoro::Task<> DevicesSettings::_refreshDevices() {
  QPointer<DevicesSettings> self(this);
  auto loading = DeviceListSource::instance().loadDevices();
  co_await std::move(loading);
  // The page may have been closed during the load; _model and refresh() belong to it and must not
  // be touched then.
  if (!self) co_return;
  std::vector<std::shared_ptr<Device>> devices = DeviceListSource::instance().getDevices();
  deviceSettingsLogger.info(QStringLiteral("Devices = ") + QString::number(devices.size()));
  for (const auto& device : devices) {
    deviceSettingsLogger.info(QStringLiteral("clientOs = ") +
                              device->clientOs().value_or(QString()).toLower());
  }
  _model.setDevices(std::move(devices));
  refresh();
}

QWidget* DevicesSettings::_oneDeviceWidget(const std::shared_ptr<Device>& device) {
  const auto s = l10n::S::current();
  QPointer<DevicesSettings> self(this);
  // The closure holds the device by shared pointer, so it stays valid for a tap even after a
  // reload has put other objects into the model. The page is held only weakly.
  auto* entry = new DeviceEntry([self, device] {
    if (self) self->_editDevice(device);
  });
  entry->setObjectName(QStringLiteral("deviceEntry"));
  entry->setProperty("deviceGuid", device->guid());
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(12, 8, 8, 8);
  // The lower-case text serves the log alone; the icon is chosen from the unchanged clientOs(),
  // and the label further down shows it unchanged as well.
  const QString os = device->clientOs().value_or(s->unknown()).toLower();
  deviceSettingsLogger.fine(QStringLiteral("clientOS = ") + os);
  const QString iconName = device_list::deviceIconName(device->clientOs());
  QWidget* icon = PlatformIcons::icon(iconName, std::nullopt, false, kEntryIconSize);
  icon->setObjectName(QStringLiteral("deviceIcon"));
  icon->setProperty("iconName", iconName);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  auto* name = new QLabel(device->name().value_or(s->unknown()));
  name->setObjectName(QStringLiteral("deviceName"));
  QFont bold = name->font();
  // Makes the name one step heavier than the inherited font and stops at 900: a weight of 400
  // becomes 500, while 850 would give 950 and is cut to 900.
  bold.setWeight(static_cast<QFont::Weight>(std::min(900, bold.weight() + 100)));
  name->setFont(bold);
  lines->addWidget(name);
  auto* client = new QLabel(device_list::clientLine(*device));
  client->setObjectName(QStringLiteral("deviceClient"));
  lines->addWidget(client);
  if (device->clientOs()) {
    auto* osLabel = new QLabel(*device->clientOs());
    osLabel->setObjectName(QStringLiteral("deviceOs"));
    lines->addWidget(osLabel);
  }
  if (!device->isThisDevice()) {
    const QString seen = device->lastSeenOnline()
                             ? nicelyFormattedDateTimeLong(*device->lastSeenOnline())
                             : QStringLiteral("??");
    auto* last = new QLabel(s->lastSeenOnline() + QStringLiteral(": ") + seen);
    last->setObjectName(QStringLiteral("deviceLastSeen"));
    lines->addWidget(last);
  }
  row->addLayout(lines, 1);
  // Only other devices get a trash button, so this page offers no way to remove the device it runs
  // on.
  if (!device->isThisDevice()) {
    auto* trash = new QToolButton;
    trash->setObjectName(QStringLiteral("removeDevice"));
    trash->setAutoRaise(true);
    trash->setIcon(PlatformIcons::qicon(QStringLiteral("trash"), CustomColors::red()));
    trash->setIconSize(QSize(24, 24));
    connect(trash, &QToolButton::clicked, trash, [self, device] {
      if (self) runDetached(self->_removeDevice(device), QStringLiteral("_removeDevice"));
    });
    row->addWidget(trash);
  }
  return entry;
}

void DevicesSettings::buildBody(QVBoxLayout* list) {
  const auto s = l10n::S::current();
  deviceSettingsLogger.fine(
      QStringLiteral("hasMobile = ") +
      (_model.hasMobileDevice() ? QStringLiteral("true") : QStringLiteral("false")) +
      QStringLiteral(", hasDesktop = ") +
      (_model.hasDesktopDevice() ? QStringLiteral("true") : QStringLiteral("false")));
  list->addWidget(infoBlock(_model.infoIcon(), _model.infoText()));
  list->addSpacing(kBlockGap);

  QList<QWidget*> thisRows;
  // Three cases: a progress indicator while loading, the entry of the own device once it is known,
  // or no row at all. In the last case the card below receives one empty widget, so its list of
  // rows is never empty.
  if (_model.isLoading()) {
    thisRows << centredProgress(8);
  } else if (const std::shared_ptr<Device> own = _model.thisDevice()) {
    thisRows << _oneDeviceWidget(own);
  }
  auto* thisCard = new GroupedWidget(thisRows.isEmpty() ? QList<QWidget*>{new QWidget} : thisRows,
                                     s->thisDevice(), _model.thisDeviceFooter());
  thisCard->setObjectName(QStringLiteral("thisDeviceCard"));
  list->addWidget(thisCard);
  list->addSpacing(kBlockGap);

  if (_model.showsLinkedDevices()) {
    QList<QWidget*> rows;
    for (const auto& device : _model.linkedDevices()) rows << _oneDeviceWidget(device);
    auto* linked = new GroupedWidget(rows, s->linkedDevices(), _model.linkedDevicesFooter());
    linked->setObjectName(QStringLiteral("linkedDevicesCard"));
    list->addWidget(linked);
    list->addSpacing(kBlockGap);
  }

  CustomListTileOptions add;
  // At the device limit the tile stays in place but receives only a title, without icons or a tap
  // handler, so it explains why nothing can be added.
  if (_model.canAddDevice()) {
    add.leading = PlatformIcons::icon(_model.infoIcon());
    add.title = s->addNewDevice();
    add.trailing = PlatformIcons::icon(QStringLiteral("navigate_forward"));
    QPointer<DevicesSettings> self(this);
    // Copied now because the tap comes later and the route's builder must not depend on this page
    // still existing. The new page thus sees the device kinds as they were when this tile was
    // built.
    const bool hasDesktop = _model.hasDesktopDevice();
    const bool hasMobile = _model.hasMobileDevice();
    add.onTap = [self, hasDesktop, hasMobile] {
      Navigator* navigator = Navigator::root();
      if (!self || !navigator) return;
      // Called by the new page's destructor after a successful coupling, so the list reloads when
      // that page goes away.
      std::function<void()> onCoupled = [self] {
        if (self) runDetached(self->_refreshDevices(), QStringLiteral("_refreshDevices"));
      };
      runDetached(navigator->push(QStringLiteral("AddNewDeviceWidget"),
                                  [hasDesktop, hasMobile, onCoupled](const QVariant&) {
                                    return new AddNewDeviceWidget(hasDesktop, hasMobile, onCoupled);
                                  },
                                  {}),
                  QStringLiteral("push AddNewDeviceWidget"));
    };
  } else {
    add.title = s->deviceLimitReached();
  }
  auto* addTile = new CustomListTile(add);
  addTile->setObjectName(QStringLiteral("addNewDeviceEntry"));
  list->addWidget(new GroupedWidget({addTile}));
  list->addSpacing(kBlockGap);
  list->addStretch(1);
}

void DevicesSettings::_editDevice(std::shared_ptr<Device> device) {
  QPointer<DevicesSettings> self(this);
  const QString name = device->name().value_or(QString());
  DialogBuilder build = [self, device, name](Navigator*) -> QWidget* {
    // The save callback has to close the page, yet it must exist before the page can be
    // constructed. Both therefore share this box, which is empty at first and filled right after
    // construction. The QPointer inside turns null if the sheet is gone already.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    auto* page = new EditDeviceWidget(name, [self, device, sheet](QString newName) {
      if (*sheet) closeRouteOf(*sheet);
      if (self) self->_applyDeviceName(device, newName);
    });
    *sheet = page;
    return page;
  };
  runDetached(floating_modal_widget::showFloatingModalBottomSheet(build, this),
              QStringLiteral("_editDevice"));
}

// Changes the shared Device object first and hands it to the source. refresh() does not wait for
// the update to finish, so the new name shows without delay.
void DevicesSettings::_applyDeviceName(std::shared_ptr<Device> device, QString name) {
  device->setName(name);
  // The device goes in as a parameter, not as a capture: parameters are moved into the coroutine's
  // frame, whereas captures would live in the temporary lambda, which is gone once this statement
  // ends.
  runDetached(
      [](std::shared_ptr<Device> d) -> QCoro::Task<> {
        auto updating = DeviceListSource::instance().updateDeviceName(std::move(d));
        co_await std::move(updating);
      }(device),
      QStringLiteral("updateDeviceName"));
  refresh();
}

QCoro::Task<> DevicesSettings::_removeDevice(std::shared_ptr<Device> device) {
  QPointer<DevicesSettings> self(this);
  const auto s = l10n::S::current();
  bool remove = false;
  AlertOptions options;
  options.alternateButtonTitle = s->remove();
  options.destructiveButton = AlertDialogButton::alternateButton;
  auto asking = showAlertDialog(
      s->cancel(), formatText(s->removeDeviceDialogMessage(), {device->name().value_or(QString())}),
      [&remove](AlertDialogButton button) {
        remove = button == AlertDialogButton::alternateButton;
      },
      s->removeDeviceDialogTitle(), options);
  co_await std::move(asking);
  if (!remove || !self) co_return;
  auto deleting = DeviceListSource::instance().deleteDevice(device);
  const bool deleted = co_await std::move(deleting);
  // The list is reloaded only after a successful deletion. If the page was closed while the
  // deletion ran, the deletion still counts and only the reload is dropped.
  if (!deleted || !self) co_return;
  auto refreshing = self->_refreshDevices();
  co_await std::move(refreshing);
}

// ---- AddNewDeviceWidget

AddNewDeviceWidget::AddNewDeviceWidget(bool hasDesktopDevice, bool hasMobileDevice,
                                       std::function<void()> onCoupled,
                                       CouplingDriverFactory makeDriver, QWidget* parent)
    : SetupPage(QStringLiteral("addNewDeviceWidget"), parent),
      _hasDesktopDevice(hasDesktopDevice),
      _hasMobileDevice(hasMobileDevice),
      _onCoupled(std::move(onCoupled)) {
  QPointer<AddNewDeviceWidget> self(this);
  // The driver receives a listener that holds the page weakly, so an event arriving after the
  // page's end is ignored. A driver from the factory gets the same listener and parent as the
  // default one.
  CouplingDriver::Listener listener = [self](const CouplingScreenEvent& event) {
    if (self) self->onEvent(event);
  };
  _driver = makeDriver ? makeDriver(listener, this) : new CouplingDriver(listener, this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self)
          runDetached(self->_receiveCouplingRequest(), QStringLiteral("_receiveCouplingRequest"));
      },
      Qt::QueuedConnection);
}

AddNewDeviceWidget::~AddNewDeviceWidget() {
  // The opener is told here and not when the confirmation succeeds, so it hears of the new device
  // once, whichever way the page is left.
  if (_coupled && _onCoupled) _onCoupled();
  stopTimer();
  // The driver goes with the page; its pending answer finds it gone and starts nothing.
  if (_driver) _driver->shutChannel();
}

bool AddNewDeviceWidget::timerRunning() const {
  return _timer && _timer->isActive();
}

QString AddNewDeviceWidget::countdownText() const {
  return AddDeviceView::countdownText(_driver ? _driver->remainingSeconds() : 0);
}

// Can be called repeatedly, as several paths end the countdown: the pointer is cleared, so a
// second call does nothing. deleteLater() allows a stop from within a callback of the timer
// itself.
void AddNewDeviceWidget::stopTimer() {
  if (_timer) {
    _timer->stop();
    _timer->deleteLater();
  }
  _timer = nullptr;
}

QCoro::Task<> AddNewDeviceWidget::_receiveCouplingRequest() {
  QPointer<AddNewDeviceWidget> self(this);
  // Begun but not yet awaited. A QCoro task runs eagerly up to its first suspension, so the driver
  // has already started when draw() below asks it for the code and the remaining seconds.
  auto starting = _driver->start();
  // Each tick changes only the text of the countdown label and leaves the rest of the page alone.
  // While another block is drawn there is no label and the tick passes.
  _timer = GuardedTimer::periodic(this, std::chrono::seconds(1), [self] {
    if (self && self->_countdown) self->_countdown->setText(self->countdownText());
  });
  if (isVisible()) draw();
  co_await std::move(starting);
  if (!self) co_return;
  stopTimer();
  // A cancel during the wait is answered here, after the driver's start has ended, instead of in
  // _cancelCoupling(). The alert then closes the page.
  if (_userCanceled) {
    auto alerting = showAlertThenPop(_view.canceledAlert());
    co_await std::move(alerting);
  }
}

// The view state takes in the event first; status, alert and drawing below all follow from the
// state after it. A fingerprint event ends the countdown, since the code has served its purpose by
// then.
void AddNewDeviceWidget::onEvent(const CouplingScreenEvent& event) {
  const std::optional<CouplingAlert> alert = _view.apply(event);
  if (event.kind == CouplingScreenEvent::Kind::fingerprint) {
    stopTimer();
    if (_view.status() == AcceptCouplingStatus::failed) {
      addNewDeviceLogger.warning(
          QStringLiteral("_receiveCouplingRequest: the request carries no public key"));
    }
  }
  // Not awaited, because the listener is an ordinary function. The page is still redrawn below and
  // lies behind the alert until that is dismissed.
  if (alert) {
    stopTimer();
    runDetached(showAlertThenPop(*alert), QStringLiteral("coupling alert"));
  }
  if (isVisible()) draw();
}

QCoro::Task<> AddNewDeviceWidget::showAlertThenPop(CouplingAlert alert) {
  // The flag is never reset, so the first alert wins. If, for example, a failure event and the
  // user's cancel both lead here, the second is dropped and the page is closed only once.
  if (_alertShown) co_return;
  _alertShown = true;
  QPointer<QWidget> self(this);
  auto showing = showAlertDialog(
      l10n::S::current()->dismiss(), alert.message, [self](AlertDialogButton) { popPageOf(self); },
      alert.title);
  co_await std::move(showing);
}

void AddNewDeviceWidget::_acceptCoupling() {
  QPointer<AddNewDeviceWidget> self(this);
  // The guarded pointer is a parameter for the same reason as in _applyDeviceName(): it must live
  // in the coroutine's frame beyond the first suspension.
  runDetached(
      [](QPointer<AddNewDeviceWidget> page) -> QCoro::Task<> {
        if (!page) co_return;
        auto confirming = page->_driver->confirm();
        const bool delivered = co_await std::move(confirming);
        // If the confirmation was not delivered, _coupled stays false and the destructor does not
        // report a new device.
        if (!page || !delivered) co_return;
        page->_coupled = true;
        if (page->isVisible()) page->draw();
      }(self),
      QStringLiteral("_acceptCoupling"));
}

void AddNewDeviceWidget::_cancelCoupling() {
  // While no request has come in, the page stays open: _receiveCouplingRequest() is still awaiting
  // the driver and will show the alert that closes it. The flag is set before cancel() so that it
  // is in place however soon that wait resumes. In any other state nobody is waiting, and the page
  // is closed directly.
  const bool waiting = _view.status() == AcceptCouplingStatus::none;
  if (waiting) _userCanceled = true;
  runDetached(_driver->cancel(), QStringLiteral("Cancel coupling"));
  stopTimer();
  if (!waiting) {
    popPageOf(this);
    return;
  }
  if (isVisible()) draw();
}

QList<QWidget*> AddNewDeviceWidget::tanBlocks() {
  const auto s = l10n::S::current();
  QList<QWidget*> blocks;
  const std::shared_ptr<Account>& account = AccountManager::instance().currentAccount();
  // Without a current account the id is empty, and the tile and the QR code are built from that
  // empty text.
  const QString accountId = account ? account->accountId() : QString();

  CustomListTileOptions id;
  id.leading = new ColorIcon(QStringLiteral("fingerprint"),
                             PlatformTheme::instance().themeColorsOf(this).mervoIDColor(), 22);
  id.title = accountId;
  id.isSelectable = true;
  auto* idTile = new CustomListTile(id);
  idTile->setObjectName(QStringLiteral("accountIdTile"));
  blocks << new GroupedWidget({idTile}, s->mervoID());

  const QString tan = _driver->tan();
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("tanRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 12, 0, 12);
  const QFont code = ui_functions::tanCodeStyle(this).font;
  // Stretch factors for three groups and two separators; they add up to 100 and can be read as
  // percentages of the row.
  const int weights[] = {25, 12, 25, 13, 25};
  for (int i = 0; i < 5; ++i) {
    const bool group = i % 2 == 0;
    // Even positions hold digits, odd ones a bullet. i = 0, 2, 4 start at 0, 3 and 6, so
    // "123456789" appears as 123 • 456 • 789. Where the code is shorter, mid() returns less or
    // nothing and the label stays empty.
    auto* part = new QLabel(group ? tan.mid((i / 2) * 3, 3) : QStringLiteral("\u2022"));
    part->setObjectName(group ? QStringLiteral("tanGroup") : QStringLiteral("tanSeparator"));
    part->setFont(code);
    part->setAlignment(Qt::AlignCenter);
    part->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!group) part->setContentsMargins(6, 0, 6, 0);
    line->addWidget(part, weights[i]);
  }
  blocks << new GroupedWidget({row}, s->addNewDeviceUseCodeMessage());

  auto* qr = new QLabel;
  qr->setObjectName(QStringLiteral("tanQrCode"));
  qr->setProperty("qrText", tanQrText(accountId, tan));
  qr->setPixmap(QPixmap::fromImage(qrCodeImage(tanQrText(accountId, tan), kQrModuleSize)));
  qr->setAlignment(Qt::AlignCenter);
  qr->setContentsMargins(0, 24, 0, 24);
  blocks << new GroupedWidget({qr}, s->addNewDeviceScanCode());

  auto* countdown = new QLabel(countdownText());
  countdown->setObjectName(QStringLiteral("tanCountdown"));
  countdown->setAlignment(Qt::AlignCenter);
  countdown->setContentsMargins(0, 12, 0, 12);
  // Remembered for the timer's ticks. The label already carries the current remaining time, so it
  // does not stand empty until the first tick.
  _countdown = countdown;
  blocks << new GroupedWidget({countdown});
  return blocks;
}

QList<QWidget*> AddNewDeviceWidget::confirmationBlocks() {
  const auto s = l10n::S::current();
  QList<QWidget*> blocks;
  // Without fingerprint rows there is nothing to compare, so neither the confirm nor the cancel
  // entry is offered here.
  if (_view.fingerprintRows().isEmpty()) return blocks;
  blocks << new GroupedWidget({new FingerprintGrid(_view.fingerprintRows(), 1.2)},
                              s->deviceFingerprint());
  QPointer<AddNewDeviceWidget> self(this);
  blocks << actionCard(new CouplingActionRow(
      s->couplingConfirmFingerprintButtonTitle(), CustomColors::instance().accentColor(),
      [self] {
        if (self) self->_acceptCoupling();
      },
      QStringLiteral("confirmEntry")));
  blocks << actionCard(new CouplingActionRow(
      s->cancel(), CustomColors::red(),
      [self] {
        if (self) self->_cancelCoupling();
      },
      QStringLiteral("cancelConfirmationEntry")));
  return blocks;
}

// Rebuilds the whole page from the view state, so callers change _view or the flags first and draw
// afterwards.
void AddNewDeviceWidget::draw() {
  const auto s = l10n::S::current();
  QWidget* leading = nullptr;
  // Drawn on every width: on a wide window the shared back button is an empty slot, and `done`
  // offers no other way out.
  if (_view.showsBack()) {
    QPointer<QWidget> self(this);
    leading = setup_page::backArrow([self] { popPageOf(self); });
  }
  setAppBar(leading, s->addNewDevice(), 1, false);
  QVBoxLayout* column = resetBody();
  // The old label went with the old body. tanBlocks() sets the pointer again if the new body has a
  // countdown; otherwise the ticks find null and do nothing.
  _countdown = nullptr;
  column->addWidget(
      infoBlock(device_list::infoIconName(_hasMobileDevice, _hasDesktopDevice), _view.infoText()));
  QList<QWidget*> blocks;
  switch (_view.block()) {
    case AddDeviceView::Block::tan:
      blocks = tanBlocks();
      break;
    case AddDeviceView::Block::confirmation:
      blocks = confirmationBlocks();
      break;
    case AddDeviceView::Block::progress:
      blocks << new GroupedWidget({centredProgress(24)}, s->couplingAddingNewDevice());
      break;
    case AddDeviceView::Block::preparingChats: {
      auto* text = new QLabel(s->couplingPreparingChatsMessage());
      text->setWordWrap(true);
      text->setAlignment(Qt::AlignCenter);
      blocks << new GroupedWidget({centredProgress(24), text}, s->couplingPreparingChatsMessage());
      break;
    }
    case AddDeviceView::Block::done: {
      auto* text = new QLabel(s->couplingSuccessMessageOldDevice());
      text->setObjectName(QStringLiteral("couplingDoneText"));
      text->setWordWrap(true);
      text->setAlignment(Qt::AlignCenter);
      text->setContentsMargins(0, 48, 0, 48);
      blocks << text;
      break;
    }
    case AddDeviceView::Block::failed: {
      auto* text = new QLabel(s->couplingSyncFailedMessage());
      text->setObjectName(QStringLiteral("couplingFailedText"));
      text->setWordWrap(true);
      text->setAlignment(Qt::AlignCenter);
      blocks << text;
      CustomListTileOptions back;
      back.leading = PlatformIcons::icon(QStringLiteral("navigate_back"));
      back.title = s->back();
      QPointer<QWidget> self(this);
      // Leaves without calling _cancelCoupling(); the destructor still stops the timer and shuts
      // the driver's channel.
      back.onTap = [self] { popPageOf(self); };
      auto* backTile = new CustomListTile(back);
      backTile->setObjectName(QStringLiteral("backEntry"));
      blocks << backTile;
      break;
    }
  }
  for (int i = 0; i < blocks.size(); ++i) {
    // Index 3 of the code view is the countdown, which moves up to 4 below the QR code it belongs
    // to; other neighbours are 12 apart.
    if (i > 0) column->addSpacing(_view.block() == AddDeviceView::Block::tan && i == 3 ? 4 : 12);
    column->addWidget(blocks[i]);
  }
  column->addSpacing(12);
  if (_view.showsCancel()) {
    QPointer<AddNewDeviceWidget> self(this);
    column->addWidget(actionCard(new CouplingActionRow(
        s->cancel(), CustomColors::instance().accentColor(),
        [self] {
          if (self) self->_cancelCoupling();
        },
        QStringLiteral("cancelEntry"))));
  }
  column->addStretch(1);
}

}  // namespace mervo
