/*
 * Builds the own account page in two stages: the constructor lays out what stays (avatar, ID tile,
 * explanation, QR code), and build() replaces the app bar and the data group at each redraw. The
 * presenter holds the account and the mode and answers what is to be shown. Sharing runs from
 * _onTap() through a redraw without actions to capture(), which passes the picture's path to the
 * presenter's callback. showAccountShare() picks that path up once its sheet has closed.
 */
#include "ui/account/account_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/account.h"
#include "state/device_state.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/qr_code_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger accountWidgetLogger(QStringLiteral("AccountWidget"));
constexpr int kCardPadding = 8;

QString identityHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

}  // namespace

AccountWidget::AccountWidget(bool inviteMode,
                             AccountPagePresenter::ScreenshotCallback widgetScreenshotCallback,
                             QWidget* parent)
    : QWidget(parent),
      _presenter(inviteMode, std::move(widgetScreenshotCallback)),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("AccountWidget"));
  setAutoFillBackground(true);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  // Without an account the page stays empty and the body, avatar and QR code pointers stay null;
  // build() makes the same check before it uses them.
  if (!_presenter.account()) return;

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The page is as wide as its column; nothing on it scrolls sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _body = new QWidget;
  _body->setObjectName(QStringLiteral("accountPageBody"));
  _bodyLayout = new QVBoxLayout(_body);
  _bodyLayout->setContentsMargins(0, 0, 0, 0);
  _bodyLayout->setSpacing(0);
  scroll->setWidget(_body);

  _avatar = new AccountAvatarWidget(false, std::nullopt, std::nullopt, AccountAvatarSize::large,
                                    false, _body);
  _bodyLayout->addWidget(_avatar);

  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(this);
  CustomListTileOptions tile;
  tile.leading = new ColorIcon(QStringLiteral("fingerprint"), colors.mervoIDColor(), 24);
  tile.title = _presenter.account()->accountId();
  tile.onTap = [this] { copyAccountId(); };
  _idTile = new CustomListTile(tile);
  _idTile->setObjectName(QStringLiteral("accountIdTile"));
  _bodyLayout->addWidget(new GroupedWidget({_idTile}, l10n::S::current()->mervoID()));

  // The data group is drawn anew on every redraw; it sits here.
  _bodyLayout->addSpacing(12);

  auto* explanation = new QLabel(_body);
  explanation->setObjectName(QStringLiteral("fingerprintMessage"));
  explanation->setWordWrap(true);
  // 16 pixels from the left, and clear of the card above it.
  explanation->setContentsMargins(16, 12, 16, 0);
  if (_presenter.showsExplanation()) {
    explanation->setText(l10n::S::current()->fingerprintMessage());
    explanation->setFont(avatar_painting::themeFont(
        this, PlatformTheme::instance().themeOf(this).text.labelLarge()));
  }
  _explanation = explanation;
  _bodyLayout->addWidget(explanation);

  _qrCode = new QrCodeWidget(QMargins(0, 12, 0, 12), _body);
  _bodyLayout->addWidget(_qrCode);
  _bodyLayout->addStretch(1);
  _layout->addWidget(scroll, 1);
  build();
}

// A destructor cannot wait for a coroutine, so the reset runs detached. It runs in both modes,
// although only invite mode raises the brightness.
AccountWidget::~AccountWidget() {
  runDetached(DeviceState::instance().resetApplicationBrightness(),
              QStringLiteral("AccountWidget.resetApplicationBrightness"));
}

// Takes the old bar and data group out of their layouts and makes new ones from the presenter's
// present answers. The rest of the page keeps its widgets; the avatar only gets new values.
void AccountWidget::build() {
  const std::shared_ptr<Account>& account = _presenter.account();
  if (!account) return;
  BuildScope scope;
  ++_draws;

  // deleteLater() matters here: a click on the share button gets to this point through _onTap(),
  // while the button, a child of this bar, is still sending its signal.
  if (_appBar) {
    _layout->removeWidget(_appBar);
    _appBar->deleteLater();
  }
  // Only the drawing for a capture has a back button; otherwise the bar gets a null leading
  // element and keeps the space free.
  QWidget* leading = _presenter.showsBackButton() ? ui_functions::backButton(this, false) : nullptr;
  QList<QWidget*> actions;
  switch (_presenter.action()) {
    case AccountPageAction::share: {
      auto* share = new QToolButton;
      share->setObjectName(QStringLiteral("shareButton"));
      share->setIcon(PlatformIcons::qicon(QStringLiteral("share"), palette().windowText().color()));
      share->setAutoRaise(true);
      connect(share, &QToolButton::clicked, this, [this] { _onTap(); });
      actions << share;
      break;
    }
    case AccountPageAction::edit: {
      auto* edit = new QPushButton(l10n::S::current()->edit());
      edit->setObjectName(QStringLiteral("editButton"));
      edit->setFlat(true);
      connect(edit, &QPushButton::clicked, this, [this] {
        runDetached(_editAccount(), QStringLiteral("AccountWidget._editAccount"));
      });
      actions << edit;
      break;
    }
    case AccountPageAction::none:
      break;
  }
  // The buttons were made without a parent. The bar's layout adopts them, so they are deleted
  // together with the bar at the next redraw.
  _appBar = new AccountAppBar(leading, account->currentNickname(), actions);
  _layout->insertWidget(0, _appBar);

  // A new avatar on every redraw, as far as it shows: current values, round again.
  _avatar->setValues(std::nullopt, std::nullopt);

  // The pointer is cleared because a new group is made only when there are rows; with none, the
  // next redraw would otherwise use a deleted widget.
  if (_dataGroup) {
    _bodyLayout->removeWidget(_dataGroup);
    _dataGroup->deleteLater();
    _dataGroup = nullptr;
  }
  const auto rows = _presenter.dataRows();
  if (!rows.empty()) {
    // With the card padding of 8 the entries' side margins come to 16 on a tablet or desktop and
    // to 12 elsewhere.
    const int inset = DeviceState::isTabletOrDesktop() ? 8 : 4;
    const double titleSize = PlatformTheme::instance().themeOf(this).text.titleMedium();
    QList<QWidget*> entries;
    for (const AccountDataRow& row : rows) {
      auto* value = new QLabel(row.value);
      value->setFont(avatar_painting::themeFont(this, titleSize));
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      auto* entry = new CaptionedWidget(row.label, value);
      // The inset beyond the card's own padding, which the tiles of the page keep too.
      entry->setContentsMargins(kCardPadding + inset, 4, kCardPadding + inset, 4);
      entries << entry;
    }
    // The index 3 below counts the items of the body's layout: avatar 0, ID group 1, spacing 2. An
    // item added before these in the constructor shifts it.
    _dataGroup = new GroupedWidget(entries);
    _dataGroup->setObjectName(QStringLiteral("accountDataGroup"));
    // After the ID group and its 12 pixels of space.
    _bodyLayout->insertWidget(3, _dataGroup);
  }

  // Ends the capture state only after the bar has been chosen from it. The bar without actions
  // then stays until the next build(), which brings the action back.
  _presenter.drawn();
  if (_presenter.inviteMode()) {
    runDetached(AccountPagePresenter::raiseBrightness(),
                QStringLiteral("AccountWidget.raiseBrightness"));
  }
}

// Does nothing while the page is hidden. The redraw is only requested here, and the page may be
// gone when it runs, hence the guarded pointer.
void AccountWidget::_refresh() {
  if (!isVisible()) return;
  QPointer<AccountWidget> self(this);
  FrameScheduler::instance().requestRedraw(this, [self] {
    if (self) self->build();
  });
}

void AccountWidget::_stateChanged() {
  accountWidgetLogger.fine(QStringLiteral("----------==========> stateChanged ") +
                           identityHash(this));
  _refresh();
}

// The page can be destroyed while the sheet is open, so after the wait it is reached only through
// the guarded pointer. The builder and the sheet's task are locals of the coroutine and live until
// the wait is over.
QCoro::Task<> AccountWidget::_editAccount() {
  QPointer<AccountWidget> self(this);
  DialogBuilder builder = [](Navigator*) -> QWidget* { return new EditAccountWidget(false); };
  auto sheet =
      floating_modal_widget::showFloatingModalBottomSheet(builder, this, QColor(Qt::transparent));
  co_await std::move(sheet);
  if (self) self->_stateChanged();
}

// The state has to be set before build(), which reads it for the bar and clears it at its end.
// build() is called directly, not through _refresh(), so the bar is already exchanged when the
// capture is posted.
void AccountWidget::_onTap() {
  _presenter.startCapture();
  build();
  QPointer<AccountWidget> self(this);
  FrameScheduler::instance().postBuild(this, [self] {
    if (self) runDetached(capture(self), QStringLiteral("AccountWidget.capture"));
  });
}

// Static, with a guarded pointer in place of `this`, because the page can disappear while the
// picture is being made. The first use of the pointer relies on the check its caller makes just
// before.
QCoro::Task<> AccountWidget::capture(QPointer<AccountWidget> self) {
  // In invite mode the picture holds the whole page, its bar included.
  QPointer<QWidget> area =
      self->_presenter.inviteMode() ? static_cast<QWidget*>(self.data()) : self->_body;
  const std::optional<QString> path = co_await ui_functions::captureWidgetToJpgFile(area);
  if (!self) co_return;
  // The result goes out before the sheet closes, because showAccountShare() reads it as soon as
  // its wait for the sheet ends. The callback may run any code, so the page is checked once more
  // afterwards.
  self->_presenter.captured(path);
  if (self && self->_presenter.inviteMode()) closeRouteOf(self);
}

void AccountWidget::copyAccountId() {
  const auto& account = _presenter.account();
  if (!account) return;
  QGuiApplication::clipboard()->setText(account->accountId());
  ui_functions::showToast(this);
}

namespace account_screens {

QCoro::Task<std::optional<QString>> showAccountShare() {
  // Shared by this coroutine and the page's callback, so it stays valid whichever of them ends
  // first. It keeps nullopt when the sheet closes without a capture.
  auto result = std::make_shared<std::optional<QString>>();
  const bool dark = PlatformTheme::instance().isDarkMode();
  // The alpha values make the barrier 80 percent opaque in dark mode (204 of 255) and about 75
  // percent in light mode (191 of 255).
  const QColor barrier = dark ? QColor(0x23, 0x23, 0x23, 204) : QColor(0, 0, 0, 191);
  DialogBuilder builder = [result](Navigator*) -> QWidget* {
    return new AccountWidget(true, [result](std::optional<QString> path) { *result = path; });
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, nullptr, barrier);
  co_await std::move(sheet);
  std::optional<QString> path = *result;
  co_return path;
}

}  // namespace account_screens

}  // namespace mervo
