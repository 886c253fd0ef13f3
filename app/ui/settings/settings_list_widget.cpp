/*
 * Builds the settings menu as cards of tappable rows, and the host widget that holds the page of
 * one chosen item. The entries come from the menu model, and a tap returns to the list widget with
 * the entry's item and its refresh flag. On a tablet or desktop the choice goes by name to the
 * owner's callback and the menu is rebuilt with a new highlight; elsewhere a host is pushed on the
 * root navigator. A new selection or language replaces the whole list content, while the account
 * row also follows saves of its account by itself.
 */
#include "ui/settings/settings_list_widget.h"

#include "config/application_configuration.h"
#include "controller/chat_controller.h"
#include "database/database_instance.h"
#include "functions/async.h"
#include "functions/change_notifier.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/avatar_rules.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/home/home_page.h"
#include "ui/home/home_screens.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFont>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger settingsHostLogger(QStringLiteral("SettingsWidget"));

constexpr int kMenuCardGap = 12;
constexpr int kAccountCardPadding = 12;
constexpr int kTileIconSize = 22;
constexpr int kTextTileBox = 30;
constexpr int kTextTileInset = 4;
constexpr int kTextTileRadius = 6;
constexpr int kTextTileFontSize = 16;

// A text symbol in white, centred on a rounded tile of the colour.
class TextIconTile : public QWidget {
 public:
  // The symbol is drawn as text, so it needs no icon file; the colour fills the tile and the text
  // pen is white.
  TextIconTile(QString symbol, QColor color) : _symbol(std::move(symbol)), _color(color) {
    setObjectName(QStringLiteral("settingsTextIconTile"));
    // As wide as a ColorIcon tile (its icon of 22 with 4 around), so the titles line up.
    setFixedSize(kTextTileBox, kTextTileBox);
  }

 protected:
  // Fills the rounded shape only, leaving the corners outside it to whatever lies behind. The
  // inset of 4 on each side of the 30 pixel tile leaves 22 by 22 for the symbol, whose font is 16
  // pixels high.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kTextTileRadius, kTextTileRadius);
    painter.fillPath(path, _color);
    QFont font = this->font();
    font.setPixelSize(kTextTileFontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF inner =
        QRectF(rect()).adjusted(kTextTileInset, kTextTileInset, -kTextTileInset, -kTextTileInset);
    painter.drawText(inner, Qt::AlignCenter, _symbol);
  }

 private:
  QString _symbol;
  QColor _color;
};

// The own account's row: the whole row takes the tap. It follows the account: a saved change
// of its name, status or picture shows at once, not at the menu's next build.
class AccountEntryRow : public QWidget {
 public:
  // Works without an account too: the row is then built the same way but has nothing to listen to.
  explicit AccountEntryRow(std::function<void()> onTap) : _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("settingsAccountEntry"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kAccountCardPadding, 0, kAccountCardPadding);
    _avatar =
        new AccountAvatarWidget(true, std::nullopt, std::nullopt, AccountAvatarSize::small, true);
    row->addWidget(_avatar, 1);
    const std::shared_ptr<Account>& account = AccountManager::instance().currentAccount();
    // The starting point for accountSaved(): a save that leaves these values as they are causes no
    // redraw.
    _shown = shownOf(account.get());
    // The subscription is tied to the database of the account that is current now and ends with
    // the row; the row does not move it to another account later.
    if (account && account->database()) {
      _saved.emplace(account->database().get());
      QPointer<AccountEntryRow> self(this);
      _saved->listen([self] {
        if (self) self->accountSaved();
      });
    }
  }

 protected:
  // Counts as a tap only when the button is released inside the row, so dragging out before
  // letting go cancels it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!rect().contains(event->position().toPoint())) return;
    // The copy keeps the function alive for the whole call, even if the tap leads to the row and
    // its own `_onTap` being destroyed.
    auto tap = _onTap;
    if (tap) tap();
  }

 private:
  // A snapshot of what the row depends on. The defaulted comparison covers all three fields, so a
  // field added here takes part in the redraw check by itself.
  struct Shown {
    std::optional<QString> nickname;
    std::optional<QString> status;
    std::optional<QByteArray> picture;
    bool operator==(const Shown&) const = default;
  };
  // No account gives three empty optionals, which equal another such snapshot, so going from no
  // account to no account changes nothing.
  static Shown shownOf(const Account* account) {
    if (!account) return {};
    return {account->nickname(), account->statusMessage(), account->profileImage()};
  }
  // The database tells of every save; only a change of what the row shows redraws it.
  void accountSaved() {
    // Compares with the last snapshot before redrawing. A save of some other account field gives
    // an equal snapshot and returns early; a new status text differs, is remembered and redraws
    // the avatar.
    const Shown now = shownOf(AccountManager::instance().currentAccount().get());
    if (now == _shown) return;
    _shown = now;
    _avatar->setValues(std::nullopt, std::nullopt);
  }

  std::function<void()> _onTap;
  AccountAvatarWidget* _avatar = nullptr;
  Shown _shown;
  std::optional<ChangeSubscription> _saved;
};

// A free coroutine that holds nothing of the menu, so it can finish after the menu is gone. Every
// result except notNeeded is announced, not just one particular outcome.
QCoro::Task<> refreshConfigurationThenNotify() {
  const RetrieveConfigurationResult result =
      co_await ApplicationConfiguration::instance().updateConfiguration(false);
  if (result != RetrieveConfigurationResult::notNeeded) {
    ApplicationState::instance().applicationStateChanged(QStringLiteral("_settingSelected"));
  }
}

// For example, the backup item gives "settingsEntry_backup". The name comes from the item table
// and not from the translated title, so it stays the same in every language.
QString objectNameOf(SettingsItem item) {
  return QStringLiteral("settingsEntry_") + settingsItemToString(item);
}

}  // namespace

// Looks the text up in the current catalogue at each call. The returned string does not follow a
// later language change, which is why the list is rebuilt for one. An item added to the enum needs
// a case here, or its title is empty.
QString settingsItemTitle(SettingsItem item) {
  const auto s = l10n::S::current();
  switch (item) {
    case SettingsItem::appearance:
      return s->appearance();
    case SettingsItem::archivedChats:
      return s->archivedChats();
    case SettingsItem::backup:
      return s->backup();
    case SettingsItem::chatFolders:
      return s->chatFolders();
    case SettingsItem::dataAndStorage:
      return s->dataAndStorage();
    case SettingsItem::devices:
      return s->devices();
    case SettingsItem::doctor:
      return s->doctor();
    case SettingsItem::extended:
      return s->extendedSettings();
    case SettingsItem::general:
      return s->settingsGeneral();
    case SettingsItem::helpAndSupport:
      return s->helpAndSupport();
    case SettingsItem::messaging:
      return s->messaging();
    case SettingsItem::notificationsAndSounds:
      return s->notificationsAndSounds();
    case SettingsItem::privacyAndSecurity:
      return s->privacyAndSecurity();
    case SettingsItem::starredMessages:
      return s->starredMessages();
    case SettingsItem::stickers:
      return s->stickers();
    case SettingsItem::unreadMessages:
      return s->unreadMessages();
    case SettingsItem::account:
    case SettingsItem::none:
      break;
  }
  return {};
}

// `icon` is either the symbol to draw or an icon name, as `iconIsText` says. The selected look is
// fixed when the tile is made; `_selected` only reports it, so a different highlight takes a new
// widget.
SettingsListEntryWidget::SettingsListEntryWidget(const QString& icon, bool iconIsText,
                                                 quint32 color, const QString& title,
                                                 std::function<void()> onTap, bool selected,
                                                 QWidget* parent)
    : QWidget(parent), _selected(selected) {
  CustomListTileOptions options;
  // fromRgba() keeps the alpha byte of the colour: 0xFF8E8E93 is an opaque grey, while a value
  // without the leading FF would give a transparent tile.
  if (iconIsText) {
    options.leading = new TextIconTile(icon, QColor::fromRgba(color));
  } else {
    options.leading = new ColorIcon(icon, QColor::fromRgba(color), kTileIconSize);
  }
  options.title = title;
  options.onTap = std::move(onTap);
  options.selected = selected;
  options.titleOverflow = Qt::ElideRight;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(QStringLiteral("settingsEntryTile"));
  layout->addWidget(tile);
}

// Creating the widget also marks settings as the chosen item of the bottom bar. The model is
// filled in the initializer list, before the first list is built from it in the body.
SettingsListWidget::SettingsListWidget(Selection onSelection, std::optional<QString> selectedItem,
                                       QWidget* parent)
    : QWidget(parent),
      _onSelection(std::move(onSelection)),
      _model(ChatController::instance().hasArchivedChats(), std::move(selectedItem)),
      _locale(&LocaleController::instance()) {
  setObjectName(QStringLiteral("settingsListWidget"));
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::settings);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("settingsListScroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setWidget(_settingsList());
  layout->addWidget(_scroll);
  QPointer<SettingsListWidget> self(this);
  // Titles are plain strings fixed at build time, so a language change has to make the rows again.
  _locale.listen([self] {
    if (self) self->redraw();
  });
}

// takeWidget() hands the old content back, and with it the duty to delete it. Calling setWidget()
// straight away would delete the old content at once, possibly while one of its rows is still
// handling a tap.
void SettingsListWidget::redraw() {
  QWidget* old = _scroll->takeWidget();
  if (old) {
    old->hide();
    old->deleteLater();
  }
  _scroll->setWidget(_settingsList());
}

// Makes one group per card, with the rows in the model's order. The returned widget has no parent
// yet; both callers give it to the scroll area, which takes ownership.
QWidget* SettingsListWidget::_settingsList() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsListContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kMenuCardGap);
  QPointer<SettingsListWidget> self(this);
  for (const SettingsMenuCard& card : _model.cards()) {
    QList<QWidget*> rows;
    for (const SettingsMenuEntry& entry : card) {
      // Item and flag are copied, not captured through `entry`, because that reference points into
      // `_model`, which a selection replaces.
      auto tap = [self, item = entry.item, refresh = entry.refreshesConfiguration] {
        if (self) self->_settingSelected(item, refresh);
      };
      QWidget* row = nullptr;
      // The account has a row of its own kind, without a title or a selected look.
      if (entry.item == SettingsItem::account) {
        row = new AccountEntryRow(std::move(tap));
      } else {
        row = new SettingsListEntryWidget(entry.icon, entry.iconIsText, entry.color,
                                          settingsItemTitle(entry.item), std::move(tap),
                                          _model.isSelected(entry.item));
        row->setObjectName(objectNameOf(entry.item));
      }
      rows << row;
    }
    column->addWidget(new GroupedWidget(rows));
  }
  column->addSpacing(kMenuCardGap);
  // The scroll area stretches the content to its height; this takes up the spare room so the cards
  // stay together at the top.
  column->addStretch(1);
  return content;
}

void SettingsListWidget::_settingSelected(SettingsItem item, bool refreshConfiguration) {
  // Started detached, so opening the page doesn't wait for the configuration.
  if (refreshConfiguration) {
    runDetached(refreshConfigurationThenNotify(), QStringLiteral("_settingSelected"));
  }
  if (DeviceState::isTabletOrDesktop()) {
    // The name serves both the new model and the callback. The model turns it back into the item,
    // so "devices" highlights the devices row, while "account" highlights none. Building the model
    // anew also asks again whether there are archived chats, so their card can appear or go here.
    const QString name = settingsItemToString(item);
    // The home page keeps its list column across a selection; the highlight follows here.
    _model = SettingsMenuModel(ChatController::instance().hasArchivedChats(), name);
    QPointer<SettingsListWidget> self(this);
    // The tapped row belongs to the list being replaced, so the redraw is put off. The model
    // already holds the new selection when the callback below runs.
    FrameScheduler::instance().postBuild(this, [self] {
      if (self) self->redraw();
    });
    if (_onSelection) _onSelection(name);
    return;
  }
  // Without a root navigator the choice opens nothing, though a requested configuration refresh
  // has already been started.
  Navigator* navigator = Navigator::root();
  if (!navigator) return;
  // The page is made by the navigator through the factory, which copies `item` so that it doesn't
  // depend on this call or on the menu.
  runDetached(
      navigator->push(
          QStringLiteral("SettingsWidget"),
          [item](const QVariant&) -> QWidget* { return new SettingsWidget(item); }, RouteOptions{}),
      QStringLiteral("SettingsWidget"));
}

// Chooses the page once, at construction; another item needs another host. The account check comes
// first, so without a current account no item reaches the page factory.
SettingsWidget::SettingsWidget(SettingsItem item, QWidget* parent) : QWidget(parent), _item(item) {
  setObjectName(QStringLiteral("settingsWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (!currentAccount()) {
    settingsHostLogger.warning(QStringLiteral("build: no current account for ") +
                               settingsItemToString(item));
    _page = new QWidget;
    // These two items have a title but get an empty page here instead of one from the factory.
    _page->setObjectName(QStringLiteral("settingsNoAccountPage"));
  } else if (item == SettingsItem::chatFolders || item == SettingsItem::stickers) {
    _page = new EmptyScaffold(settingsItemTitle(item), std::nullopt, true);
  } else {
    // `none` falls back to the general page. `_item` is left alone, so item() still reports
    // `none`.
    const SettingsItem shown = item == SettingsItem::none ? SettingsItem::general : item;
    _page = HomeScreenFactory::instance().settingsPage(settingsItemToString(shown));
  }
  // The unread list has no app bar of its own: the home tab gives it one, and so does the host.
  if (item == SettingsItem::unreadMessages && _page) {
    layout->addWidget(new AccountAppBar(ui_functions::backButton(this, false),
                                        settingsItemTitle(item),
                                        {ui_functions::getAppInfoMenu(this)}));
  }
  // The stretch gives the page all the height that the app bar, where there is one, leaves over.
  layout->addWidget(_page, 1);
}

}  // namespace mervo
