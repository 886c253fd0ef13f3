/*
 * Draws the notification card of one kind of chat and the page of global notification settings,
 * both over one shared settings store. The card's setting values are not kept in the widgets: a
 * tap changes the store, calls the flush, and then the rows are built again from what the store
 * returns. A null chat means the global values, and the same getters and setters are simply called
 * with the null pointer. The page places two such cards with a null chat among its own cards; a
 * change inside one of those two rebuilds that card alone, while the page's own switches rebuild
 * the whole page.
 */
#include "ui/settings/notification_settings.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/notifications_and_sounds_settings_manager.h"
#include "model/chat.h"
#include "ui/settings/settings_ports.h"
#include "ui/settings/settings_rules.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kNotificationCardGap = 12;

NotificationsAndSoundsSettingsManager& notificationStore() {
  return NotificationsAndSoundsSettingsManager::instance();
}

using Row = NotificationCardRows::Row;

}  // namespace

// `chat` may be null, which makes this a card of global values. The layout is made in the
// initializer list because refresh() in the body already puts the first content into it.
NotificationSettings::NotificationSettings(std::shared_ptr<Chat> chat,
                                           NotificationChatType notificationChatType,
                                           QWidget* parent)
    : QWidget(parent),
      _chat(std::move(chat)),
      _kind(notificationChatType),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("NotificationSettings"));
  _layout->setContentsMargins(0, 0, 0, 0);
  refresh();
}

// Picks the store's getter by kind. The feed case leaves the switch and shares the final return,
// so every path returns a value.
bool NotificationSettings::enabled() const {
  const Chat* chat = _chat.get();
  auto& store = notificationStore();
  switch (_kind) {
    case NotificationChatType::private_:
      return store.getPmnEnabledForChat(chat);
    case NotificationChatType::group:
      return store.getGmnEnabledForChat(chat);
    case NotificationChatType::feed:
      break;
  }
  return store.getFmnEnabledForChat(chat);
}

// Gives the stored sound, not the text shown to the user: refresh() passes it through
// notificationSoundTitle() for the row, and chooseSound() hands it to the picker as the current
// choice.
QString NotificationSettings::sound() const {
  const Chat* chat = _chat.get();
  auto& store = notificationStore();
  switch (_kind) {
    case NotificationChatType::private_:
      return store.getPmnSoundForChat(chat);
    case NotificationChatType::group:
      return store.getGmnSoundForChat(chat);
    case NotificationChatType::feed:
      break;
  }
  return store.getFmnSoundForChat(chat);
}

// Common end of every change made on this card. The store must already hold the new value when
// this runs, because refresh() reads it back to draw the rows.
void NotificationSettings::stored() {
  settings_rows::flushStored();
  refresh();
}

// Flips the value in the store without looking at the switch that was tapped; the rebuild in
// stored() then draws the new state. A full rebuild is needed since the set of rows and the footer
// also depend on this value.
void NotificationSettings::toggleEnabled() {
  const Chat* chat = _chat.get();
  auto& store = notificationStore();
  switch (_kind) {
    case NotificationChatType::private_:
      store.togglePmnEnabledForChat(chat);
      break;
    case NotificationChatType::group:
      store.toggleGmnEnabledForChat(chat);
      break;
    case NotificationChatType::feed:
      store.toggleFmnEnabledForChat(chat);
      break;
  }
  stored();
}

void NotificationSettings::togglePreview() {
  const Chat* chat = _chat.get();
  auto& store = notificationStore();
  switch (_kind) {
    case NotificationChatType::private_:
      store.togglePmnShowPreviewForChat(chat);
      break;
    case NotificationChatType::group:
      store.toggleGmnShowPreviewForChat(chat);
      break;
    case NotificationChatType::feed:
      store.toggleFmnShowPreviewForChat(chat);
      break;
  }
  stored();
}

// Sender display is toggled for private and group chats. For a feed neither condition holds, so
// nothing is toggled, though the flush and the rebuild still run.
void NotificationSettings::toggleSender() {
  const Chat* chat = _chat.get();
  if (_kind == NotificationChatType::private_) notificationStore().togglePmnShowSenderForChat(chat);
  if (_kind == NotificationChatType::group) notificationStore().toggleGmnShowSenderForChat(chat);
  stored();
}

// Calls the group setting without checking `_kind`, so it belongs to the row of a group card.
void NotificationSettings::toggleOnlyWhenMentioned() {
  notificationStore().toggleGmnOnlyWhenMentioned(_chat.get());
  stored();
}

// Reached from the picker's callback while the sheet may still be open; the rebuild in stored()
// then renews the title on the sound row behind it.
void NotificationSettings::storeSound(const QString& sound) {
  const Chat* chat = _chat.get();
  auto& store = notificationStore();
  switch (_kind) {
    case NotificationChatType::private_:
      store.setPmnSoundForChat(sound, chat);
      break;
    case NotificationChatType::group:
      store.setGmnSoundForChat(sound, chat);
      break;
    case NotificationChatType::feed:
      store.setFmnSoundForChat(sound, chat);
      break;
  }
  stored();
}

// Without a current picker provider the task ends at once and no sheet opens. No member is used
// after the wait, so the coroutine doesn't need the card to outlive the sheet.
QCoro::Task<> NotificationSettings::chooseSound() {
  auto* pickers = NotificationSoundPickers::current();
  if (!pickers) co_return;
  QPointer<NotificationSettings> self(this);
  // Taken once, before the sheet opens, and copied into the builder: the picker starts from this
  // value even if the setting changes meanwhile.
  const QString current = sound();
  DialogBuilder builder = [pickers, current, self](Navigator*) -> QWidget* {
    return pickers->notificationSoundPicker(current, l10n::S::current()->notificationSound(),
                                            [self](QString chosen) {
                                              // The card can be destroyed while the sheet is up;
                                              // the choice is then dropped, because storeSound()
                                              // needs the card's chat and kind.
                                              if (self) self->storeSound(chosen);
                                            });
  };
  std::optional<QColor> barrier;
  // Set for the card of a single chat only; a global card passes an empty optional and leaves the
  // barrier to the sheet.
  if (_chat) barrier = QColor(Qt::transparent);
  auto showing =
      floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), this, barrier);
  co_await std::move(showing);
}

void NotificationSettings::refresh() {
  BuildScope scope;
  // Counts the call from the constructor too, so builds() is 1 for a new card and 2 after the
  // first change.
  ++_builds;
  // This often runs inside the tap handler of a row within the old content. Deleting that content
  // here would destroy the row while its handler is still on the stack, so it is only hidden and
  // its deletion left to the event loop.
  if (_content) {
    _layout->removeWidget(_content);
    _content->hide();
    _content->deleteLater();
  }
  const auto s = l10n::S::current();
  const Chat* chat = _chat.get();
  auto& store = notificationStore();
  // Read once and used three times, for the choice of rows, the switch and the footer, so that
  // they agree within one build.
  const bool on = enabled();
  // The `&&` keeps the store from being asked for other kinds; for them the value is false, also
  // in the footer.
  const bool onlyMentioned =
      _kind == NotificationChatType::group && store.getGmnOnlyWhenMentioned(chat);
  QList<QWidget*> rows;
  // Which rows appear, and in what order, is decided by rows() from the kind and the enabled
  // state; the switch below only builds them.
  for (Row row : NotificationCardRows::rows(_kind, on)) {
    switch (row) {
      case Row::enabled:
        rows << settings_rows::switchRow(
            s->showNotifications(), on, [this] { toggleEnabled(); },
            QStringLiteral("notificationsEnabledRow"));
        break;
      case Row::onlyWhenMentioned:
        rows << settings_rows::switchRow(
            s->notificationsOnlyWhenMentioned(), onlyMentioned,
            [this] { toggleOnlyWhenMentioned(); }, QStringLiteral("onlyWhenMentionedRow"));
        break;
      case Row::preview: {
        const bool preview =
            _kind == NotificationChatType::private_ ? store.getPmnShowPreviewForChat(chat)
            : _kind == NotificationChatType::group  ? store.getGmnShowPreviewForChat(chat)
                                                    : store.getFmnShowPreviewForChat(chat);
        rows << settings_rows::switchRow(
            s->messagePreview(), preview, [this] { togglePreview(); },
            QStringLiteral("messagePreviewRow"));
        break;
      }
      // There is no feed branch here, as in toggleSender(): whatever isn't private reads the group
      // value, so this case counts on rows() giving the row to private and group cards.
      case Row::sender: {
        const bool sender = _kind == NotificationChatType::private_
                                ? store.getPmnShowSenderForChat(chat)
                                : store.getGmnShowSenderForChat(chat);
        rows << settings_rows::switchRow(
            s->showSender(), sender, [this] { toggleSender(); }, QStringLiteral("showSenderRow"));
        break;
      }
      case Row::sound: {
        QPointer<NotificationSettings> self(this);
        rows << settings_rows::textRow(
            s->sound(), notificationSoundTitle(sound()),
            [self] {
              // The task lasts as long as the sheet, so it is started detached and the tap handler
              // returns right away.
              if (self) runDetached(self->chooseSound(), QStringLiteral("NotificationSoundPicker"));
            },
            QStringLiteral("soundRow"));
        break;
      }
    }
  }
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The caption and the reset card below both depend on whether there is a chat; the footer
  // depends on the kind and the two values read above.
  auto* card = new GroupedWidget(rows, NotificationCardRows::caption(_kind, chat != nullptr),
                                 NotificationCardRows::footer(_kind, on, onlyMentioned));
  card->setObjectName(QStringLiteral("notificationCard"));
  layout->addWidget(card);
  if (NotificationCardRows::hasResetCard(chat != nullptr)) {
    QPointer<NotificationSettings> self(this);
    // The shared pointer keeps the chat alive until the question is answered, even if the card is
    // gone by then.
    std::shared_ptr<Chat> resetChat = _chat;
    layout->addSpacing(kNotificationCardGap);
    layout->addWidget(settings_rows::resetCard(
        s->resetNotificationAndSoundSettingsToGlobal(),
        [self, resetChat] {
          const auto texts = l10n::S::current();
          settings_rows::askThenReset(
              texts->resetNotificationAndSoundSettingsToGlobal(),
              texts->resetNotificationAndSoundSettingsToGlobalMessage(), texts->resetToGlobal(),
              [self, resetChat] {
                // The reset is stored whether or not the card still exists; only the redraw
                // depends on it. With the chat as argument this is the reset of one chat, while
                // the page below calls it without one.
                notificationStore().resetAllNotificationsAndSoundsSettings(resetChat.get());
                settings_rows::flushStored();
                if (self) self->refresh();
              },
              QStringLiteral("NotificationSettings.reset"));
        },
        QStringLiteral("resetNotificationsRow")));
  }
  _content = content;
  _layout->addWidget(content);
}

// refresh() is called here and not left to the base constructor, because virtual calls made during
// that one would not reach title() and buildBody() of this class.
NotificationsAndSoundsSettings::NotificationsAndSoundsSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("NotificationsAndSoundsSettings"), false, parent) {
  refresh();
}

NotificationsAndSoundsSettings::~NotificationsAndSoundsSettings() {
  settings_rows::flushOnClose();
}

QString NotificationsAndSoundsSettings::title() const {
  return l10n::S::current()->notificationsAndSounds();
}

void NotificationsAndSoundsSettings::buildBody(QVBoxLayout* list) {
  const auto s = l10n::S::current();
  auto& store = notificationStore();
  QPointer<NotificationsAndSoundsSettings> self(this);
  // Turns a store method without parameters into a row's callback. For the badge row,
  // toggled(&...::toggleShowBadgeCount) yields a function that runs that toggle on the store,
  // flushes, and rebuilds the page if it still exists. The change is therefore kept even when the
  // page is gone.
  auto toggled = [self](void (NotificationsAndSoundsSettingsManager::*toggle)()) {
    return [self, toggle] {
      (notificationStore().*toggle)();
      settings_rows::flushStored();
      if (self) self->refresh();
    };
  };
  auto* inApp = new GroupedWidget(
      {settings_rows::switchRow(
           s->privateChats(), store.getInAppPmnEnabledForChat(),
           toggled(&NotificationsAndSoundsSettingsManager::toggleInAppPmnEnabledForChat),
           QStringLiteral("inAppPrivateRow"),
           new ColorIcon(QStringLiteral("person"), CustomColors::green(), 22)),
       settings_rows::switchRow(
           s->groupChats(), store.getInAppGmnEnabledForChat(),
           toggled(&NotificationsAndSoundsSettingsManager::toggleInAppGmnEnabledForChat),
           QStringLiteral("inAppGroupRow"),
           new ColorIcon(QStringLiteral("group"), CustomColors::blue(), 22))},
      s->inAppNotifications());
  auto* badge =
      new GroupedWidget({settings_rows::switchRow(
                            s->badgeCount(), store.getShowBadgeCount(),
                            toggled(&NotificationsAndSoundsSettingsManager::toggleShowBadgeCount),
                            QStringLiteral("badgeCountRow"))},
                        s->badgeCount());
  auto* tone = new GroupedWidget(
      {settings_rows::switchRow(
          s->playSentTone(), store.getPlayMessageSentTone(),
          toggled(&NotificationsAndSoundsSettingsManager::togglePlayMessageSentTone),
          QStringLiteral("sentToneRow"))},
      s->playSentTone());
  auto* reset = settings_rows::resetCard(
      s->resetNotificationAndSoundSettings(),
      [self] {
        const auto texts = l10n::S::current();
        settings_rows::askThenReset(
            texts->resetNotificationSettingsTitle(), texts->resetNotificationSettingsMessage(),
            texts->resetToDefaultsAction(),
            [self] {
              notificationStore().resetAllNotificationsAndSoundsSettings();
              settings_rows::flushStored();
              if (self) self->refresh();
            },
            QStringLiteral("NotificationsAndSoundsSettings.reset"));
      },
      QStringLiteral("resetNotificationsAndSoundsRow"),
      s->resetNotificationAndSoundSettingsExplanation());
  // The order of this list is the order on the page. The null chat selects global values. Both
  // cards are created anew at each page build, so they also show the values left by the reset.
  const QList<QWidget*> cards{new NotificationSettings(nullptr, NotificationChatType::private_),
                              new NotificationSettings(nullptr, NotificationChatType::group),
                              inApp,
                              badge,
                              tone,
                              reset};
  list->addSpacing(kNotificationCardGap);
  // One gap before the first card and one after each: six cards give seven gaps of 12, 84 pixels
  // in all, besides any spacing the list has itself.
  for (QWidget* card : cards) {
    list->addWidget(card);
    list->addSpacing(kNotificationCardGap);
  }
}

}  // namespace mervo
