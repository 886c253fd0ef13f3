/*
 * Builds the privacy page as one scrolling column of cards and turns taps on their rows into
 * stored settings. Most switch and choice rows store through the settings manager first and then
 * call changed(), which asks for a redraw and starts a flush in the background. draw() makes a new
 * scroll area from the stored values each time, so a row shows a change only after the next draw.
 * Callbacks and coroutines may outlive the page, so they reach it through a QPointer that they
 * test first. The two card builders also work without the page and then report through the
 * onChanged they were given.
 */
#include "ui/contacts/privacy_and_security_settings.h"

#include "config/application_configuration.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/tenant.h"
#include "platform/biometric_functions.h"
#include "state/device_state.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/contact_page_scroll.h"
#include "ui/contacts/contact_ports.h"
#include "ui/contacts/contact_widget.h"
#include "ui/contacts/privacy_presenter.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger privacySettingsLogger(QStringLiteral("PrivacyAndSecuritySettings"));
constexpr double kCheckmarkSize = 20;

// The callback takes no value because the stores flip what they hold. A tap on the row toggles the
// check box instead of calling the callback itself, so both ways of tapping take the same path and
// store once. A disabled row gets no onTap at all.
QWidget* switchTile(const QString& label, bool value, bool enabled, std::function<void()> toggle,
                    const QString& name) {
  QCheckBox* control = ui_functions::platformSwitch(value, [toggle](bool) { toggle(); });
  control->setEnabled(enabled);
  CustomListTileOptions tile;
  tile.title = label;
  tile.trailing = control;
  if (enabled) tile.onTap = [control] { control->toggle(); };
  auto* row = new CustomListTile(tile);
  row->setObjectName(name);
  row->setEnabled(enabled);
  return row;
}

// A destructive row differs in two ways: its icon, if it has one, is red, and it has no forward
// arrow because it starts an action instead of opening a page.
QWidget* arrowTile(const std::optional<QString>& icon, const QString& label,
                   std::function<void()> onTap, const QString& name, bool destructive = false) {
  CustomListTileOptions tile;
  if (icon) {
    // fromRgba reads the value as alpha, red, green, blue: FF is opaque, then F4, 43 and 36 give
    // the red. Other rows pass no colour.
    tile.leading = PlatformIcons::icon(
        *icon, destructive ? std::optional<QColor>(QColor::fromRgba(0xFFF44336)) : std::nullopt);
  }
  tile.title = label;
  if (!destructive) tile.trailing = PlatformIcons::icon(QStringLiteral("navigate_forward"));
  tile.onTap = std::move(onTap);
  tile.isDestructive = destructive;
  auto* row = new CustomListTile(tile);
  row->setObjectName(name);
  return row;
}

// A card whose footer wraps, so that no row reaches past the page.
GroupedWidget* privacyCard(QList<QWidget*> rows, std::optional<QString> title = std::nullopt,
                           std::optional<QString> footer = std::nullopt,
                           std::optional<QMargins> padding = std::nullopt) {
  auto* card = new GroupedWidget(std::move(rows), std::move(title), std::move(footer), padding);
  // The footer is optional, so there may be no label to wrap.
  if (QLabel* label = card->footerLabel()) label->setWordWrap(true);
  return card;
}

// The names stay the same in each language, so a row can be found by object name whatever its
// label says. The return after the switch covers a value outside the enum.
QString rowName(PrivacyRowKind kind) {
  switch (kind) {
    case PrivacyRowKind::showDisplayName:
      return QStringLiteral("showDisplayNameRow");
    case PrivacyRowKind::showOnlineStatus:
      return QStringLiteral("showOnlineStatusRow");
    case PrivacyRowKind::showTypingIndicators:
      return QStringLiteral("showTypingIndicatorsRow");
    case PrivacyRowKind::sendReadReceipts:
      return QStringLiteral("sendReadReceiptsRow");
    case PrivacyRowKind::showAvatar:
      return QStringLiteral("showAvatarRow");
    case PrivacyRowKind::showName:
      return QStringLiteral("showNameRow");
  }
  return {};
}

// The tiles keep the raw chat pointer for later taps, so the chat must outlive the card. Null
// stands for the global values.
QWidget* switchCard(const std::vector<PrivacySwitchRow>& rows, const Chat* chat,
                    const std::function<void()>& onChanged, const QString& title,
                    const QString& footer, std::optional<QMargins> padding) {
  QList<QWidget*> tiles;
  for (const PrivacySwitchRow& row : rows) {
    // Copied out because the callback runs long after the row list, often a temporary of the
    // caller, is gone.
    const PrivacyRowKind kind = row.kind;
    tiles << switchTile(
        row.label, row.value, row.enabled,
        [kind, chat, onChanged] {
          // The store comes first: onChanged leads to a redraw and a flush, and both must find the
          // new value.
          PrivacyRows::toggle(kind, chat);
          if (onChanged) onChanged();
        },
        rowName(kind));
  }
  return privacyCard(tiles, title, footer, padding);
}

// Draws a choice of one from several, with a checkmark on the stored value. A tap does not move
// the checkmark itself; that happens when the page is drawn again. Tapping the checked row stores
// the same value once more.
QWidget* partnerCard(const std::vector<PartnerChoiceRow>& rows, const QString& title,
                     const QString& footer, std::function<void(AllowedChatPartners)> store,
                     const QString& name) {
  QList<QWidget*> tiles;
  for (const PartnerChoiceRow& row : rows) {
    CustomListTileOptions tile;
    tile.title = row.label;
    if (row.checked)
      tile.trailing =
          PlatformIcons::icon(QStringLiteral("checkmark"), std::nullopt, false, kCheckmarkSize);
    const AllowedChatPartners value = row.value;
    tile.onTap = [store, value] { store(value); };
    auto* widget = new CustomListTile(tile);
    // The prefix keeps names apart when two cards offer the same value: chatRequest_ and
    // groupInvitation_ are each followed by the enum name.
    widget->setObjectName(name + enumName(value));
    tiles << widget;
  }
  return privacyCard(tiles, title, footer);
}

bool businessTenant() {
  return ApplicationConfiguration::instance().tenant().type() == TenantType::business;
}

}  // namespace

// The first parameter is unused. The group flag comes from the caller and decides which rows
// appear, so it has to match the chat.
QWidget* privacyWidget(QWidget*, std::function<void()> onChanged, const Chat* chat, bool isGroup,
                       std::optional<QMargins> padding) {
  const auto s = l10n::S::current();
  QWidget* card = switchCard(PrivacyRows::privacyRows(chat, isGroup, businessTenant()), chat,
                             onChanged, s->privacy(), s->sendReadReceiptsExplanation(), padding);
  card->setObjectName(QStringLiteral("privacyWidget"));
  return card;
}

// Needs no group flag: the presenter finds a group's own settings from the type of the chat.
QWidget* chatPartnerPrivacyWidget(QWidget*, std::function<void()> onChanged, const Chat* chat,
                                  std::optional<QMargins> padding) {
  const auto s = l10n::S::current();
  QWidget* card = switchCard(PrivacyRows::chatPartnerRows(chat), chat, onChanged,
                             s->chatPartnerPrivacy(), s->chatPartnerPrivacyExplanation(), padding);
  card->setObjectName(QStringLiteral("chatPartnerPrivacyWidget"));
  return card;
}

// The app bar is added once, above the body; later draws exchange only the body. The first draw is
// made directly, so the page has its content as soon as it is constructed.
PrivacyAndSecuritySettings::PrivacyAndSecuritySettings(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PrivacyAndSecuritySettings"));
  setAutoFillBackground(true);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _layout->addWidget(new AccountAppBar(ui_functions::backButton(this, false),
                                       l10n::S::current()->privacyAndSecurity(), {}));
  // Nothing reads it; it is stored each time the page opens.
  PrivacySettingsManager::instance().setScreenLockDisabled();
  draw();
}

PrivacyAndSecuritySettings::~PrivacyAndSecuritySettings() {
  // A destructor cannot await, so the flush runs detached. It belongs to the settings manager and
  // needs nothing from the page that is going away.
  runDetached(SettingsManager::instance().flushSettings(true),
              QStringLiteral("PrivacyAndSecuritySettings.flushSettings"));
}

void PrivacyAndSecuritySettings::refresh() {
  // Covers a page that is deleted between the request and the redraw.
  QPointer<PrivacyAndSecuritySettings> self(this);
  FrameScheduler::instance().requestRedraw(this, [self] {
    if (self) self->draw();
  });
}

// Called after a value has been stored. The redraw does not wait for the flush, since the rows
// read from the settings manager, which already holds the new value.
void PrivacyAndSecuritySettings::changed() {
  refresh();
  runDetached(SettingsManager::instance().flushSettings(false),
              QStringLiteral("PrivacyAndSecuritySettings.flushSettings"));
}

void PrivacyAndSecuritySettings::draw() {
  BuildScope scope;
  ++_draws;
  const auto s = l10n::S::current();
  PrivacySettingsManager& settings = PrivacySettingsManager::instance();
  QPointer<PrivacyAndSecuritySettings> self(this);
  // Shared by the cards below. It holds the guarded pointer, so a late call after the page has
  // closed does nothing.
  const auto onChanged = [self] {
    if (self) self->changed();
  };

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("privacyScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The body follows the width of the viewport, which is why the horizontal scroll bar can be off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(12);
  scroll->setWidget(body);

  // Two or three rows: the password, biometrics when the device reports a kind that has a label,
  // and the environment control.
  QList<QWidget*> security;
  security << arrowTile(
      std::nullopt, s->setNewPassword(),
      [self] {
        // Looked up at the tap, not while drawing, so password pages installed after the draw are
        // found. If the page, the password pages or the navigator is absent, the tap is logged and
        // nothing opens.
        DesktopPasswordPages* pages = DesktopPasswordPages::current();
        Navigator* navigator = Navigator::root();
        if (!self || !pages || !navigator) {
          privacySettingsLogger.warning(QStringLiteral("No password page installed"));
          return;
        }
        RouteBuilder builder = [pages](const QVariant&) -> QWidget* {
          return pages->changeDesktopPasswordWidget();
        };
        runDetached(navigator->push(QStringLiteral("ChangeDesktopPasswordWidget"), builder, {}),
                    QStringLiteral("PrivacyAndSecuritySettings.setNewPassword"));
      },
      QStringLiteral("setNewPasswordRow"));
  const QString biometricLabel =
      PrivacyRows::biometricLabel(DeviceState::instance().availableBiometrics());
  if (!biometricLabel.isEmpty()) {
    security << switchTile(
        biometricLabel, PrivacyRows::biometricSwitchOn(), PrivacyRows::biometricSwitchEnabled(),
        [self] {
          if (self)
            runDetached(self->toggleBiometrics(), QStringLiteral("toggleBiometricsEnabled"));
        },
        QStringLiteral("biometricsRow"));
  }
  // Does not use onChanged: the setting is changed by an awaited call, and the redraw has to come
  // after it.
  security << switchTile(
      s->envControl(), settings.getEnvControl(), true,
      [self] {
        if (self) runDetached(self->toggleEnvControl(), QStringLiteral("toggleEnvControl"));
      },
      QStringLiteral("envControlRow"));
  column->addWidget(privacyCard(security, s->devicePassword()));

  // Called without a chat, so this card and the next show and change the global values.
  column->addWidget(privacyWidget(this, onChanged));
  column->addWidget(chatPartnerPrivacyWidget(this, onChanged));
  column->addWidget(partnerCard(
      PrivacyRows::chatRequestRows(), s->allowedChatPartners(), s->allowedChatPartnersExplanation(),
      [onChanged](AllowedChatPartners value) {
        PrivacySettingsManager::instance().setAllowedChatPartners(value);
        onChanged();
      },
      QStringLiteral("chatRequest_")));
  column->addWidget(partnerCard(
      PrivacyRows::groupInvitationRows(), s->allowedGroupInvitationSenders(),
      s->allowedGroupInvitationSendersExplanation(),
      [onChanged](AllowedChatPartners value) {
        PrivacySettingsManager::instance().setAllowedGroupInvitationSenders(value);
        onChanged();
      },
      QStringLiteral("groupInvitation_")));
  column->addWidget(privacyCard(
      {switchTile(
           s->hideInitialMessage(), settings.getHideInitialMessage(), true,
           [onChanged] {
             PrivacySettingsManager::instance().toggletHideInitialMessage();
             onChanged();
           },
           QStringLiteral("hideInitialMessageRow")),
       switchTile(
           s->hideGroupInvitationMessage(), settings.getHideGroupInvitationMessage(), true,
           [onChanged] {
             PrivacySettingsManager::instance().toggleHideGroupInvitationMessage();
             onChanged();
           },
           QStringLiteral("hideGroupInvitationMessageRow"))},
      s->triggerWarning(), s->triggerWarningExplanation()));
  column->addWidget(privacyCard({arrowTile(
      std::nullopt, s->aboutPrivacy(),
      [self] {
        if (self) showAppHelp(self, QStringLiteral("agp.md"), l10n::S::current()->aboutPrivacy());
      },
      QStringLiteral("aboutPrivacyRow"))}));
  // The last argument marks the row as destructive. The reset itself waits for a confirmation in
  // resetPressed().
  column->addWidget(privacyCard({arrowTile(
      QStringLiteral("undo"), s->resetPrivacySettings(),
      [self] {
        if (self) runDetached(self->resetPressed(), QStringLiteral("resetPrivacySettings"));
      },
      QStringLiteral("resetPrivacyRow"), true)}));
  column->addWidget(privacyCard({arrowTile(
      QStringLiteral("block_user"), s->blockedUsers(),
      [self] {
        if (self) runDetached(self->blockedUsersPressed(), QStringLiteral("blockedUsers"));
      },
      QStringLiteral("blockedUsersRow"))}));
  // Takes up spare height, so the cards stay together at the top of a tall window.
  column->addStretch(1);

  // On the first draw _body is still null, so there is no old body to replace.
  replaceContactPageBody(_layout, _body, scroll);
}

// Flips the setting first and then reads it back, so the check starts only when biometrics were
// just turned on: off to on starts it, on to off does not. It runs detached, and changed() follows
// without waiting for it.
QCoro::Task<> PrivacyAndSecuritySettings::toggleBiometrics() {
  PrivacySettingsManager& settings = PrivacySettingsManager::instance();
  settings.toggleBiometricsEnabled();
  // The result is not used: a failed check leaves biometric unlock enabled.
  if (settings.isBiometricsEnabled())
    runDetached(performBiometricAuthentication(this),
                QStringLiteral("performBiometricAuthentication"));
  changed();
  co_return;
}

QCoro::Task<> PrivacyAndSecuritySettings::toggleEnvControl() {
  // Taken before the await because the page may be deleted while the coroutine is suspended. After
  // it, members are reached only through this pointer.
  QPointer<PrivacyAndSecuritySettings> self(this);
  co_await PrivacySettingsManager::instance().toggleEnvControl();
  if (self) self->refresh();
}

// Asks first and resets only on a clear yes. If the page has gone by the time the answer arrives,
// nothing is reset, even when the answer was yes.
QCoro::Task<> PrivacyAndSecuritySettings::resetPressed() {
  QPointer<PrivacyAndSecuritySettings> self(this);
  const auto s = l10n::S::current();
  AlertOptions options;
  options.alternateButtonTitle = s->resetToDefaultsAction();
  // Starts as false, so a dialog that ends without a button counts as a refusal. The callback
  // writes to it by reference, which works because this coroutine's frame lives on while it awaits
  // the dialog.
  bool confirmed = false;
  auto asking = showAlertDialog(
      s->cancel(), s->resetPrivacySettingsMessage(),
      [&confirmed](AlertDialogButton button) {
        confirmed = button == AlertDialogButton::alternateButton;
      },
      s->resetPrivacySettingsTitle(), options);
  co_await std::move(asking);
  if (!confirmed || !self) co_return;
  PrivacySettingsManager::instance().resetAllPrivacyAndSecuritySettings(nullptr);
  self->changed();
}

// Static, so it does not depend on the page still being there. The result tells the picker whether
// to close; both paths answer false.
QCoro::Task<bool> PrivacyAndSecuritySettings::showBlockedContact(QPointer<QWidget> context,
                                                                 QStringList guids) {
  // One contact sheet needs exactly one GUID; an empty or longer list opens nothing.
  if (guids.size() != 1) co_return false;
  auto showing = showContactSheet(context.data(), guids.first(), true, false);
  co_await std::move(showing);
  // The list of blocked users stays open.
  co_return false;
}

QCoro::Task<> PrivacyAndSecuritySettings::blockedUsersPressed() {
  QPointer<PrivacyAndSecuritySettings> self(this);
  // Awaited before the picker is built, so that the picker opens after the refresh. If the page
  // closes in the meantime, no sheet appears.
  co_await ContactManager::instance().refreshBlockedUserList();
  if (!self) co_return;
  // Captures nothing, so neither the builder nor the selection callback holds on to the page.
  DialogBuilder builder = [](Navigator*) -> QWidget* {
    SelectContactOptions options;
    options.title = l10n::S::current()->blockedUsers();
    // With single selection and onContactsSelected set, a tap hands the contact over at once,
    // without a button to confirm.
    options.multiSelect = false;
    options.filterType = FilterContactType::blocked;
    options.withBlockAction = true;
    options.onContactsSelected = [](QStringList guids) -> QCoro::Task<bool> {
      // Found at the moment of the tap, so the contact sheet gets whatever is then on top of the
      // root navigator, or null without a navigator.
      QWidget* top = Navigator::root() ? Navigator::root()->currentWidget() : nullptr;
      auto showing = showBlockedContact(top, std::move(guids));
      const bool close = co_await std::move(showing);
      co_return close;
    };
    return new SelectContactWidget(std::move(options));
  };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, self);
  co_await std::move(sheet);
}

}  // namespace mervo
