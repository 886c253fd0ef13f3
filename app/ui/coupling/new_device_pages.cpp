/*
 * Implements the new device's side of a coupling as a chain of four pages. AddDeviceWidget and its
 * presenter look up the account, EnterTanWidget takes the code and makes the Device,
 * RequestCouplingWidget sends the request and shows this device's fingerprint, and
 * FinishCouplingWidget runs the takeover of the received SyncData. Each page hands its results on
 * by value, or as a shared Device, inside the factory it gives to pushPage, so a later page never
 * reads from an earlier one. Lookups and requests are coroutines that can outlast their page, so
 * they hold a QPointer and test it after a wait before touching members again.
 */
#include "ui/coupling/new_device_pages.h"

#include "api/account_identifier.h"
#include "config/application_configuration.h"
#include "functions/async.h"
#include "functions/enum_names.h"
#include "functions/logger.h"
#include "functions/phone_functions.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "model/device.h"
#include "model/tenant.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/setup/restore_from_backup_presenter.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/identity_fields.h"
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
#include <QPainter>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger addDeviceLogger("AddNewDeviceWidget");
const Logger enterTanLogger("EnterTanWidget");
const Logger requestCouplingLogger("RequestCouplingWidget");

constexpr int kSeparatorGap = 6;

// Pops `page` when it is still on the stack.
void popPage(const QWidget* page) {
  // Callers pass a QPointer that reads as null once its page is destroyed, and there may be no
  // root navigator, so both are tested before the route is removed.
  Navigator* navigator = Navigator::root();
  if (page && navigator) navigator->removeRouteOf(page);
}

// A page counts as shown only while the root navigator knows a non-empty route name for it. This
// is stricter than a live pointer: a widget that still exists but has no route any more counts as
// gone too.
bool pageShown(const QWidget* page) {
  Navigator* navigator = Navigator::root();
  return page && navigator && !navigator->routeNameOf(page).isEmpty();
}

QLabel* centred(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

// The bullet uses the same style and factor, 1.25, as the TAN fields it stands between, so both
// have the same type size. `context` serves only to derive the font and does not become the
// parent; the layout that takes the label does that.
QWidget* dot(const QWidget* context) {
  auto* label = new QLabel(QStringLiteral("\u2022"));
  label->setFont(ui_functions::tanCodeStyle(context, 1.25).font);
  label->setAlignment(Qt::AlignCenter);
  label->setContentsMargins(kSeparatorGap, 0, kSeparatorGap, 0);
  return label;
}

// Holds the replacement for the finish page in a function-local static, returned by reference so
// that the setter can assign through it. While it is empty, _requestCoupling() builds the real
// FinishCouplingWidget.
std::function<QWidget*(SyncData)>& finishPageForTests() {
  static std::function<QWidget*(SyncData)> build;
  return build;
}
// Same pattern for the request itself; the RequestCouplingWidget constructor consults it only when
// it was given no requester of its own.
CouplingRequester& requesterForTests() {
  static CouplingRequester request;
  return request;
}
}  // namespace

// ---- CouplingActionRow

CouplingActionRow::CouplingActionRow(const QString& text, QColor fill, std::function<void()> action,
                                     const QString& objectName, bool forwardIcon, QWidget* parent)
    : QWidget(parent), _fill(fill), _action(std::move(action)) {
  setObjectName(objectName);
  setMinimumHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 8);
  _label = new QLabel(text, this);
  _label->setWordWrap(true);
  // With an icon at the right end the text reads from the left; without one it is centred over the
  // whole row.
  _label->setAlignment(forwardIcon ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
  // The text must be white by palette because paintEvent() fills the background itself, whatever
  // the theme's own text colour is.
  QPalette palette = _label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  _label->setPalette(palette);
  // The stretch of 1 gives the label all spare width, which pushes the icon to the right edge.
  row->addWidget(_label, 1);
  if (forwardIcon) {
    row->addWidget(PlatformIcons::icon(QStringLiteral("navigate_forward"), QColor(Qt::white)));
  }
  // A row without an action stays an inert display: no hand cursor here, and tap() does nothing.
  // The finish page relies on this while its work is still running.
  if (_action) setCursor(Qt::PointingHandCursor);
}

QString CouplingActionRow::text() const {
  return _label->text();
}

void CouplingActionRow::tap() {
  // Calling an empty std::function would throw, so the test is what makes an inert row possible.
  if (_action) _action();
}

// Paints only the background; Qt draws the child label and icon afterwards, on top of the fill.
void CouplingActionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _fill);
}

void CouplingActionRow::mouseReleaseEvent(QMouseEvent*) {
  tap();
}

QWidget* actionCard(CouplingActionRow* row) {
  return new GroupedWidget({row});
}

// ---- FingerprintGrid

FingerprintGrid::FingerprintGrid(const QStringList& rows, double fontSizeFactor, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("fingerprintGrid"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const QFont font = ui_functions::tanCodeStyle(this, fontSizeFactor).font;
  // Each string is one line of the grid, with its groups separated by single spaces: "1A2B 3C4D"
  // becomes two labels side by side. An empty list gives an empty grid, while an empty string
  // still gives one empty label, because split() keeps empty parts.
  for (const QString& row : rows) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(12, 12, 0, 12);
    line->setSpacing(12);
    // This stretch and its twin after the groups keep the line centred at any width.
    line->addStretch(1);
    for (const QString& group : row.split(QLatin1Char(' '))) {
      auto* label = new QLabel(group, this);
      label->setObjectName(QStringLiteral("fingerprintGroup"));
      label->setFont(font);
      // Every group is a label of its own, so a mouse selection covers one group at a time.
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      line->addWidget(label);
    }
    line->addStretch(1);
    column->addLayout(line);
  }
}

QStringList FingerprintGrid::groups() const {
  QStringList texts;
  // Finds the labels by the object name they all share. They are direct children made row by row,
  // so the texts come back in reading order.
  for (const QLabel* label : findChildren<QLabel*>(QStringLiteral("fingerprintGroup"))) {
    texts << label->text();
  }
  return texts;
}

// ---- AddDevicePresenter

AddDevicePresenter::AddDevicePresenter(QString deviceName, AccountLookup lookup, QObject* parent)
    : Presenter(parent), _state(std::move(deviceName)), _lookup(std::move(lookup)) {
  // Without an injected lookup the account service is asked; from here on _lookup is never empty
  // and _onNext() can call it untested.
  if (!_lookup) {
    _lookup = [](QString text, AccountIdentificationType type) {
      return AccountService::getAccountInfo(std::move(text), type);
    };
  }
}

// Common end of the entry handlers: the state judges its entries together with the current
// connectivity, then the page is redrawn so that the next card shows the new verdict.
void AddDevicePresenter::_validateSearchCriteria() {
  _state.validate(DeviceState::instance().online());
  redraw();
}

void AddDevicePresenter::_deviceNameChanged(const QString& name) {
  _state.deviceNameChanged(name);
  _validateSearchCriteria();
}

void AddDevicePresenter::_onEntryChanged(const QString& text) {
  _state.entryChanged(text);
  _validateSearchCriteria();
}

void AddDevicePresenter::_onPhoneEntryChanged(const QString& dialCode, const QString& number) {
  _state.phoneEntryChanged(dialCode, number);
  QPointer<AddDevicePresenter> self(this);
  const QString code = dialCode;
  const QString national = number;
  // The coroutine gets its values as parameters, not captures: parameters are copied into the
  // coroutine frame, while captures would die with this temporary lambda at the first suspension.
  runDetached(
      [](QPointer<AddDevicePresenter> p, QString c, QString n) -> QCoro::Task<> {
        auto checking = ovIsValidPhone(c, n);
        const bool valid = co_await std::move(checking);
        // The page may have been closed while the number was checked.
        if (!p) co_return;
        p->_state.phoneValid = valid;
        p->_validateSearchCriteria();
      }(self, code, national),
      QStringLiteral("ovIsValidPhone"));
  // Validates at once with what is known so far; the detached check validates again when its
  // answer arrives, so the page does not wait for it.
  _validateSearchCriteria();
}

void AddDevicePresenter::_onLoginOptionChanged(AccountIdentificationOption option) {
  _state.loginOption = option;
  redraw();
}

// Passes through stages that can each end it: hashing the entry, the lookup, the alert for an
// unknown account and the alert for another tenant's account. Only a result that passes them all
// reaches _onFound, which pushes the TAN page.
QCoro::Task<> AddDevicePresenter::_onNext() {
  // One lookup at a time: a second tap would push a second TAN page.
  if (!_state.takesNext(DeviceState::instance().online())) co_return;
  QPointer<AddDevicePresenter> self(this);
  ++_lookups;
  // Raised before the first co_await, so control has not yet returned to the event loop since the
  // check above. While it is set, draw() shows the progress circle in place of the account entry.
  _state.isSearching = true;
  redraw();
  const QString salt = ApplicationConfiguration::instance().tenant().salt();
  QString searchText;
  AccountIdentificationType type = AccountIdentificationType::mervoId;
  // Email and phone go out as salted hashes with their matching type. After the waits inside the
  // cases only locals are touched, so the single test of `self` below covers both.
  switch (_state.loginOption) {
    case AccountIdentificationOption::email: {
      type = AccountIdentificationType::email;
      auto hashing = accountIdentifierForLookup(type, _state.emailAddress, salt);
      const std::optional<QString> hashed = co_await std::move(hashing);
      searchText = hashed.value_or(QString());
      break;
    }
    case AccountIdentificationOption::phone: {
      type = AccountIdentificationType::phone;
      // The form registration stores, so that the hashes meet.
      const QString number = sanitizedIntlPhoneNumber(_state.countryCode, _state.phoneNumber);
      auto hashing = accountIdentifierForLookup(type, number, salt);
      const std::optional<QString> hashed = co_await std::move(hashing);
      searchText = hashed.value_or(QString());
      break;
    }
    // The account ID is sent as entered, without hashing, and keeps the mervoId type set above.
    default:
      searchText = _state.accountId;
      break;
  }
  if (!self) co_return;
  auto looking = _lookup(searchText, type);
  const std::optional<ServerAccountInfo> found = co_await std::move(looking);
  if (!self) co_return;
  // Cleared before any alert opens, so the entry field is back on the page behind it and the user
  // can correct the input.
  _state.isSearching = false;
  redraw();
  const auto s = l10n::S::current();
  if (!found) {
    auto showing =
        showAlertDialog(s->dismiss(), s->accountNotFoundMessage(), nullptr, s->accountNotFound());
    co_await std::move(showing);
    co_return;
  }
  addDeviceLogger.info(QStringLiteral("ServerAccount.tenantId = ") + found->tenantId);
  const ApplicationConfiguration& configuration = ApplicationConfiguration::instance();
  // Only a tenant that is named and is not ours is refused; an account with an empty tenantId
  // passes.
  if (!found->tenantId.isEmpty() && !configuration.isMyTenant(found->tenantId)) {
    const QString message =
        formatTextOrUnfilled(s->accountNotOnMyTenantMessage(),
                             {configuration.tenantApplicationNameForIdent(found->tenantId)},
                             QStringLiteral("AddNewDeviceWidget"));
    auto showing = showAlertDialog(s->dismiss(), message, nullptr, s->accountNotOnMyTenantTitle());
    co_await std::move(showing);
    co_return;
  }
  // The device name is read only now, after the waits, because its field stays on the page during
  // the search and may have been edited meanwhile.
  if (_onFound) _onFound(*found, _state.deviceName);
}

// ---- AddDeviceWidget

AddDeviceWidget::AddDeviceWidget(AccountLookup lookup, QWidget* parent)
    : SetupPage(QStringLiteral("addDeviceWidget"), parent),
      _presenter(new AddDevicePresenter(
          defaultRestoreDeviceName(DeviceState::deviceInfo()
                                       ? std::optional<QString>(DeviceState::deviceInfo()->name)
                                       : std::nullopt),
          std::move(lookup), this)) {
  QPointer<AddDevicePresenter> p(_presenter);
  // Built once here and placed into each new column by draw(). Every keystroke leads to a
  // validation and a redraw, so a field made in draw() would lose its text while the user types.
  _identification = keep(new AccountIdentificationWidget(
      [p](QString text) {
        if (p) p->_onEntryChanged(text);
      },
      [p](QString code, QString number) {
        if (p) p->_onPhoneEntryChanged(code, number);
      },
      [p](AccountIdentificationOption option) {
        if (p) p->_onLoginOptionChanged(option);
      },
      _presenter->state().loginOption, l10n::S::current()->loginUsing()));
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::alphanumeric;
  options.initialText = _presenter->state().deviceName;
  options.maxLength = DeviceLookupState::kMaxDeviceNameLength;
  options.allowEmpty = true;
  options.textAlign = Qt::AlignCenter;
  // The callbacks hold a guarded pointer to the presenter, so a late call from a field does
  // nothing once the presenter is gone.
  options.onChanged = [p](QString text) {
    if (p) p->_deviceNameChanged(text);
  };
  _deviceName = keep(new EditableFieldWidget(options));
  _deviceName->setObjectName(QStringLiteral("deviceNameField"));
  QPointer<AddDeviceWidget> self(this);
  // The factory copies the account and the name, so the TAN page depends on neither this page nor
  // its presenter.
  _presenter->setOnFound([self](ServerAccountInfo account, QString deviceName) {
    if (!self) return;
    setup_page::pushPage(kRouteEnterTan,
                         [account, deviceName] { return new EnterTanWidget(account, deviceName); });
  });
  // Validated on each entry change and each change of connectivity, not after every frame.
  _connectivityListener.listen(&DeviceState::instance(), [p] {
    if (p) p->_validateSearchCriteria();
  });
  // A hidden page skips the redraw; nothing is lost, since the state lives in the presenter and
  // draw() reads it afresh.
  connect(_presenter, &Presenter::rebuilt, this, [this] {
    if (isVisible()) draw();
  });
  // Validates the state directly, not through the presenter's method, because nothing has been
  // drawn yet that would need a redraw.
  _presenter->state().validate(DeviceState::instance().online());
}

AddDeviceWidget::~AddDeviceWidget() {
  // The listener is attached to the application-wide DeviceState, so it is detached before the
  // page goes.
  _connectivityListener.stop();
}

void AddDeviceWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->couplingAddNewDeviceAccount(), 2);
  QVBoxLayout* column = resetBody();
  column->addSpacing(12);
  column->addWidget(setup_page::illustration());
  column->addSpacing(12);
  // Offline, the page ends with this notice: the entry fields and the next card are left out. The
  // connectivity listener brings them back by validating and redrawing.
  if (!DeviceState::instance().online()) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("noNetworkRow"));
    auto* line = new QHBoxLayout(row);
    line->addWidget(PlatformIcons::icon(QStringLiteral("no_network")));
    auto* text = new QLabel(s->noNetwork());
    text->setWordWrap(true);
    line->addWidget(text, 1);
    column->addWidget(new GroupedWidget({row}, s->addNewDevice()));
    column->addStretch(1);
    return;
  }
  const DeviceLookupState& state = _presenter->state();
  if (state.isSearching) {
    auto* progress = new CircularProgress;
    progress->setObjectName(QStringLiteral("lookupProgress"));
    column->addWidget(progress, 0, Qt::AlignCenter);
  } else {
    column->addWidget(_identification);
    // The field is left out of the body while searching or offline, so it has to be shown
    // explicitly when it returns.
    _identification->show();
  }
  column->addWidget(new GroupedWidget({_deviceName}, s->deviceName()));
  _deviceName->show();
  column->addStretch(1);
  QPointer<AddDevicePresenter> p(_presenter);
  // The card takes canContinue as it is at this moment, so a change of the state becomes visible
  // only if a redraw follows it.
  column->addWidget(setup_page::proceedCard(
      s->next(),
      [p] {
        if (p) runDetached(p->_onNext(), QStringLiteral("_onNext"));
      },
      state.canContinue, QStringLiteral("nextEntry")));
  column->addSpacing(32);
}

// ---- EnterTanWidget

EnterTanWidget::EnterTanWidget(ServerAccountInfo accountInfo, QString deviceName,
                               DeviceMaker makeDevice, QWidget* parent)
    : SetupPage(QStringLiteral("enterTanWidget"), parent),
      _accountInfo(std::move(accountInfo)),
      _deviceName(std::move(deviceName)),
      _makeDevice(std::move(makeDevice)) {
  if (!_makeDevice) _makeDevice = [](QString guid) { return Device::newDevice(std::move(guid)); };
  QPointer<EnterTanWidget> self(this);
  // The TAN is entered in three groups. The index is captured by value to tell edited() which
  // group changed, while the object names count from one: tanField1 to tanField3.
  for (int i = 0; i < 3; ++i) {
    EditableFieldOptions options;
    options.fieldType = EditableFieldType::couplingTan;
    options.initialText = QString();
    options.allowEmpty = true;
    options.textAlign = Qt::AlignCenter;
    options.textStyle = ui_functions::tanCodeStyle(this, 1.25).font;
    options.onChanged = [self, i](QString text) {
      if (self) self->edited(i, text);
    };
    _fields.at(i) = keep(new EditableFieldWidget(options));
    _fields.at(i)->setObjectName(QStringLiteral("tanField%1").arg(i + 1));
  }
}

void EnterTanWidget::edited(int group, const QString& text) {
  // The TAN state decides whether an edit matters to the page; on false the redraw is skipped.
  if (!_tan.edit(group, text)) return;
  enterTanLogger.fine(QStringLiteral("stateChanged"));
  if (isVisible()) draw();
}

void EnterTanWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->couplingAddNewDeviceEnterCode());
  QVBoxLayout* column = resetBody();
  auto* image = setup_page::illustration(120);
  column->addWidget(image);
  column->addWidget(setup_page::centredText(s->enterCouplingTanMessage()));
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("tanRow"));
  auto* line = new QHBoxLayout(row);
  // The stretches 25, 12, 25, 13 and 25 add up to 100, so they read as percentages of the row; the
  // second dot takes 13 to make the sum come out.
  line->addWidget(_fields[0], 25);
  line->addWidget(dot(this), 12);
  line->addWidget(_fields[1], 25);
  line->addWidget(dot(this), 13);
  line->addWidget(_fields[2], 25);
  for (EditableFieldWidget* field : _fields) field->show();
  column->addWidget(new GroupedWidget({row}, s->couplingCode()));
  // The TAN state decides when the fields give up the focus. Clearing all three saves finding out
  // which one has it.
  if (_tan.takeFocusRelease()) {
    for (EditableFieldWidget* field : _fields) field->lineEdit()->clearFocus();
  }
  column->addStretch(1);
  QPointer<EnterTanWidget> self(this);
  // The tap handler carries the code as it stood at this draw, so edited() must redraw after a
  // change for the card to submit the new one.
  const QString tan = _tan.tan();
  column->addWidget(setup_page::proceedCard(
      s->next(),
      [self, tan] {
        if (self) runDetached(self->_onNext(tan), QStringLiteral("_onNext"));
      },
      _tan.isValidTan(), QStringLiteral("nextEntry")));
}

QCoro::Task<> EnterTanWidget::_onNext(QString tan) {
  // One device per taken tap: taps while it is being made would push pages with other keys.
  if (_makingDevice || !_tan.isValidTan()) co_return;
  QPointer<EnterTanWidget> self(this);
  _makingDevice = true;
  auto making = _makeDevice(_accountInfo.accountGuid);
  const std::shared_ptr<Device> device = co_await std::move(making);
  if (!self) co_return;
  // Reset before the result is tested, so that a failed attempt leaves the user free to tap again.
  _makingDevice = false;
  if (!device) {
    enterTanLogger.warning(QStringLiteral("_onNext: no device"));
    co_return;
  }
  // Named before the push, because the next page reads the name from the device itself to show it.
  device->setName(_deviceName);
  const ServerAccountInfo account = _accountInfo;
  setup_page::pushPage(kRouteRequestCoupling, [account, tan, device] {
    return new RequestCouplingWidget(account, tan, device);
  });
}

// ---- RequestCouplingWidget

void RequestCouplingWidget::setFinishPageForTests(std::function<QWidget*(SyncData)> build) {
  // Read when the finish page is pushed, so it also affects a request page that already exists; an
  // empty function restores the real page.
  finishPageForTests() = std::move(build);
}

void RequestCouplingWidget::setRequesterForTests(CouplingRequester request) {
  // Read in the constructor, so it affects only request pages made afterwards.
  requesterForTests() = std::move(request);
}

RequestCouplingWidget::RequestCouplingWidget(ServerAccountInfo accountInfo, QString tan,
                                             std::shared_ptr<Device> device,
                                             CouplingRequester request, QWidget* parent)
    : SetupPage(QStringLiteral("requestCouplingWidget"), parent),
      _accountInfo(std::move(accountInfo)),
      _tan(std::move(tan)),
      _device(std::move(device)),
      _request(std::move(request)) {
  // The requester is chosen in order: the constructor argument, then the one installed for tests,
  // then the real requestCoupling().
  if (!_request) _request = requesterForTests();
  if (!_request) {
    _request = [](std::shared_ptr<Device> d, ServerAccountInfo a, QString t) {
      return requestCoupling(std::move(d), std::move(a), std::move(t));
    };
  }
  _deviceFingerPrint = _device ? _device->rsaPublicKeyFingerprint() : QString();
  QPointer<RequestCouplingWidget> self(this);
  // Queued, so the request starts from the event loop after construction. If it started right
  // here, it could answer before the page has a route, and pageShown() would drop the answer.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) runDetached(self->_requestCoupling(), QStringLiteral("_requestCoupling"));
      },
      Qt::QueuedConnection);
}

void RequestCouplingWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->couplingAddNewDeviceConfirmDevice(), 2);
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  column->addWidget(setup_page::centredText(s->couplingConfirmCouplingOnExistingDeviceMessage()));
  // "Unknown" remains when there is no device or it has no name; without a device the client line
  // stays empty as well.
  QString name = s->unknown();
  QString client;
  if (_device) {
    if (_device->name()) name = *_device->name();
    client = device_list::clientLine(*_device);
    client += QLatin1Char(' ') + _device->clientOs().value_or(QString());
  }
  auto* nameLabel = new QLabel(name);
  nameLabel->setObjectName(QStringLiteral("thisDeviceName"));
  nameLabel->setContentsMargins(16, 8, 16, 4);
  auto* clientLabel = new QLabel(client);
  clientLabel->setObjectName(QStringLiteral("thisDeviceClient"));
  clientLabel->setContentsMargins(16, 4, 16, 8);
  column->addWidget(new GroupedWidget({nameLabel, clientLabel}, s->thisDevice()));
  column->addWidget(new GroupedWidget(
      {new FingerprintGrid(fingerprintRows(_deviceFingerPrint), 1.0)}, s->deviceFingerprint()));
  column->addStretch(1);
  QPointer<RequestCouplingWidget> self(this);
  column->addWidget(actionCard(new CouplingActionRow(
      s->cancel(), CustomColors::instance().accentColor(), [self] { popPage(self); },
      QStringLiteral("cancelEntry"))));
  column->addSpacing(32);
}

QCoro::Task<> RequestCouplingWidget::_requestCoupling() {
  QPointer<RequestCouplingWidget> self(this);
  auto requesting = _request(_device, _accountInfo, _tan);
  SyncData data = co_await std::move(requesting);
  // Uses only the coroutine's own `data`, since the page may already be destroyed at this point.
  requestCouplingLogger.info(QStringLiteral("_requestCoupling: response = ") +
                             enumName(data.response));
  // Cancel or back left the request running: its late answer goes nowhere.
  if (!pageShown(self)) co_return;
  auto checking = self->_isValidCouplingResponse(data);
  const bool valid = co_await std::move(checking);
  // The check can suspend on an alert, so the page is tested again before anything is pushed on
  // top of it.
  if (!valid || !pageShown(self)) co_return;
  std::function<QWidget*(SyncData)> build = finishPageForTests();
  setup_page::pushPage(kRouteFinishCoupling, [build, data] {
    return build ? build(data) : new FinishCouplingWidget(data);
  });
}

// Returns true only for an accepted answer that fits this tenant. In the other cases it shows an
// alert whose callback pops the page, so after those waits no member may be touched.
QCoro::Task<bool> RequestCouplingWidget::_isValidCouplingResponse(SyncData data) {
  QPointer<QWidget> self(this);
  if (data.response != CouplingResponseType::accepted) {
    auto showing = showCouplingStatusError(data.response, [self] { popPage(self); });
    co_await std::move(showing);
    co_return false;
  }
  const Tenant& tenant = ApplicationConfiguration::instance().tenant();
  requestCouplingLogger.fine(QStringLiteral("_isValidCouplingResponse: tenant = ") +
                             QString::fromStdString(tenant.toJson().dump()));
  const bool hasCompany = data.account && data.account->companyInfo();
  requestCouplingLogger.fine(QStringLiteral("\tcompanyInfo = ") +
                             (hasCompany ? QStringLiteral("present") : QStringLiteral("null")));
  // A business tenant takes only accounts with company data; a missing account counts as having
  // none. For any other tenant type the company data plays no part.
  if (tenant.type() == TenantType::business && !hasCompany) {
    const auto s = l10n::S::current();
    auto showing = showAlertDialog(
        s->dismiss(), s->deviceCouplingStandaloneBusinessAccountNotPermitted(),
        [self](AlertDialogButton) { popPage(self); }, s->couplingError());
    co_await std::move(showing);
    co_return false;
  }
  co_return true;
}

// ---- FinishCouplingWidget

FinishCouplingWidget::FinishCouplingWidget(SyncData syncData,
                                           std::shared_ptr<CouplingOperations> operations,
                                           QWidget* parent)
    : JobRunPage(QStringLiteral("finishCouplingWidget"), parent),
      _runner(new CouplingRunner(std::move(syncData), std::move(operations), this)) {
  run(_runner);
}

void FinishCouplingWidget::draw() {
  const auto s = l10n::S::current();
  const JobRunStatus status = _runner->workStatus();
  QPointer<QWidget> self(this);
  setRunAppBar(status, s->couplingAddNewDeviceSyncAccount(), [self] { popPage(self); });
  Head head{.messageName = QStringLiteral("couplingHeadMessage"),
            .avatarName = QStringLiteral("couplingAccountAvatar")};
  // The accepted message stands for every status except failed and done, which replace it below.
  head.message = s->couplingAcceptedMessage();
  if (status == JobRunStatus::failed) head.message = s->couplingSyncFailedMessage();
  if (status == JobRunStatus::done) head.message = s->couplingSyncSuccessMessage();
  QList<QWidget*> notes;
  // The chat notes do not depend on the status, so a run that is done can still report chats with
  // errors.
  if (_runner->privateChatErrors()) {
    notes << centred(s->couplingPrivateChatErrors(), QStringLiteral("privateChatErrors"));
  }
  if (_runner->groupChatErrors()) {
    notes << centred(s->couplingGroupChatErrors(), QStringLiteral("groupChatErrors"));
  }
  const bool done = status == JobRunStatus::done;
  // Stays empty until the run is done, which makes the row below ignore taps.
  std::function<void()> enter;
  if (done) {
    QPointer<FinishCouplingWidget> page(this);
    enter = [page] {
      // Once: a second tap would set the application up a second time.
      if (!page || page->_entered) return;
      // The flag belongs to the page, not to the lambda, because each draw makes a new lambda that
      // would start unmarked.
      page->_entered = true;
      runDetached(ApplicationState::instance().letsEnjoyOrvano(),
                  QStringLiteral("letsEnjoyOrvano"));
    };
  }
  // `done` switches text, fill and forward icon together with the action, so the row looks
  // tappable exactly when it is.
  auto* finish = new CouplingActionRow(
      done ? s->letsEnjoyOrvano() : s->couplingAddingNewDevice(),
      done ? CustomColors::instance().accentColor() : setup_page::waitingRowGrey(this), enter,
      QStringLiteral("letsEnjoyEntry"), done);
  fillRunBody(head, _runner->model(), notes, finish);
}

}  // namespace mervo
