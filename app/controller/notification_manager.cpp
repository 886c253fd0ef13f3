/*
 * Decides whether an incoming message or group invitation is announced, and with which title, text
 * and sound. notifyRegularMessage runs the checks that both kinds of chat share, then hands over
 * to the group or the private path, which applies the chat's settings, mute state and confirmation
 * and builds the texts. Both paths and the invitation end in _sendNotification, which passes the
 * result to the presenter. One burst counter spans all chats, together with the timer that sets it
 * back. Without settings nothing is announced, and without a presenter nothing is shown, so both
 * ports must be set first.
 */
#include "controller/notification_manager.h"

#include "controller/regular_message_processor.h"
#include "functions/logger.h"
#include "functions/name_functions.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/control_message_data.h"
#include "model/group.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "state/application_state.h"

#include <chrono>

namespace mervo {
namespace {

const Logger notificationManagerLogger(QStringLiteral("NotificationManager"));
// When this time is over the counter drops to zero in one go, not step by step.
constexpr auto kCounterReset = std::chrono::seconds(30);
// Tested with "greater than": a counter of 3 still passes, 4 does not.
constexpr int kBurstLimit = 3;
// Relative path: _sendWindowsNotification puts the common sound folder in front of it.
const QString kDefaultPrivateSound = QStringLiteral("classic/ukulele.mp3");
const QString kDefaultGroupSound = QStringLiteral("classic/strings.mp3");

// Holds the single manager in a function-local static, so that it is built on first use and
// resetForTests can destroy it and let instance() make a new one.
std::unique_ptr<NotificationManager>& notificationManagerSlot() {
  static std::unique_ptr<NotificationManager> manager;
  return manager;
}

bool inFront() {
  return ApplicationState::instance().appIsInForeground();
}

// The name the account keeps for the wire sender, as the chat list shows it; the nickname the
// sender put into the message only when no contact is stored for it.
QString groupSenderName(const ChatMessage& message) {
  if (message.senderGuid) {
    if (const std::shared_ptr<Contact> contact =
            services::contactFromMemoryMap(*message.senderGuid)) {
      return contact->currentNickname();
    }
  }
  return message.senderNickname.value_or(QString());
}

// True for regular messages that edit, delete or tap back, which are not announced. A message
// without data counts as ordinary content and goes on to the later checks.
bool isCommandContent(const ChatMessage& message) {
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) return false;
  const auto type = message.chatMessageData->contentType;
  return type == MessageContentType::editMessage || type == MessageContentType::deleteMessage ||
         type == MessageContentType::tapBack;
}

}  // namespace

// The switch has no default, so the last line also covers a value outside the enumerators.
QString messageChannelTypeName(MessageChannelType type) {
  switch (type) {
    case MessageChannelType::private_:
      return QStringLiteral("MessageChannelType.private");
    case MessageChannelType::group:
      return QStringLiteral("MessageChannelType.group");
    case MessageChannelType::feeds:
      return QStringLiteral("MessageChannelType.feeds");
    case MessageChannelType::voip:
      return QStringLiteral("MessageChannelType.voip");
    case MessageChannelType::other:
      break;
  }
  return QStringLiteral("MessageChannelType.other");
}

NotificationManager& NotificationManager::instance() {
  auto& manager = notificationManagerSlot();
  if (!manager) manager.reset(new NotificationManager());
  return *manager;
}

// Destroys the manager, so a reference taken from instance() before this call must not be used
// afterwards.
void NotificationManager::resetForTests() {
  notificationManagerSlot().reset();
}

void NotificationManager::setSettings(std::shared_ptr<NotificationSettingsSource> settings) {
  _settings = std::move(settings);
}
void NotificationManager::setPresenter(std::shared_ptr<NotificationPresenter> presenter) {
  _presenter = std::move(presenter);
}
void NotificationManager::setTapHandler(std::function<void(QString)> handler) {
  _tapHandler = std::move(handler);
}

// Looks for "<chat GUID>->kPmnEnabled" first, then for "kPmnEnabled", and takes the fallback last.
// What counts is whether a value is stored, not what it is: a stored false of the chat wins over a
// global true. An empty chat GUID goes straight to the global key.
bool NotificationManager::chatBool(const QString& chatGuid, const char* key, bool fallback) const {
  if (!_settings) return fallback;
  const QString name = QString::fromLatin1(key);
  if (!chatGuid.isEmpty()) {
    if (auto value = _settings->boolValue(chatGuid + QStringLiteral("->") + name)) return *value;
  }
  return _settings->boolValue(name).value_or(fallback);
}

// Same order of lookup as chatBool. A stored empty text counts as a value and ends the search; for
// a sound it means silence, see _sendNotification.
QString NotificationManager::chatString(const QString& chatGuid, const char* key,
                                        const QString& fallback) const {
  if (!_settings) return fallback;
  const QString name = QString::fromLatin1(key);
  if (!chatGuid.isEmpty()) {
    if (auto value = _settings->stringValue(chatGuid + QStringLiteral("->") + name)) return *value;
  }
  return _settings->stringValue(name).value_or(fallback);
}

// A running timer keeps its due time, so further messages do not push the reset back. A caller
// that wants a fresh period has to drop _resetTimer first, as the group path does.
void NotificationManager::armResetTimer() {
  if (_resetTimer && _resetTimer->isActive()) return;
  _resetTimer = Clock::instance().createTimer();
  _resetTimer->start(kCounterReset, [this] {
    _inAppNotificationCounter = 0;
    _resetTimer.reset();
  });
}

// Self-destructing messages are handled first, so that their content does not get into a
// notification. The installed chat list representation is preferred; the free function is the
// fallback when there is none.
QString NotificationManager::previewText(const ChatMessage& message) const {
  if (message.isSelfDestructingMessage()) return l10n::S::current()->selfDestructingMessage();
  if (const auto& reps = modelServices().chatListReps) {
    return reps->chatMessagePlainTextContent(message);
  }
  return chatMessagePlainTextContent(message);
}

// The order goes from the general to the particular: permission, own messages, commands, burst
// limit, acceptance, open chat. Each failed check ends the call without an announcement and
// without raising the counter.
QCoro::Task<> NotificationManager::notifyRegularMessage(std::shared_ptr<ChatMessage> message,
                                                        std::shared_ptr<Chat> chat) {
  if (!message || !chat) co_return;
  if (!_settings || !_settings->notificationsEnabled()) {
    notificationManagerLogger.info(QStringLiteral("notifyRegularMessage: Notifications disabled"));
    co_return;
  }
  if (message->isFromMe()) co_return;
  if (isCommandContent(*message)) co_return;
  // The timer is armed here as well, because the counter may have passed the limit in the
  // background, where private messages raise it without a timer. Without this call nothing would
  // bring it down again and messages would stay suppressed in front.
  if (inFront() && _inAppNotificationCounter > kBurstLimit) {
    notificationManagerLogger.info(
        QStringLiteral("notifyRegularMessage: notification limit exceeded"));
    armResetTimer();
    co_return;
  }
  if (!shouldAcceptMessage(*message)) {
    notificationManagerLogger.info(QStringLiteral("notifyRegularMessage: No notification for ") +
                                   message->guid());
    co_return;
  }
  // The user is already looking at this chat. In the background the same chat is still announced.
  if (inFront() && ApplicationState::instance().currentChatGuid() == message->chatGuid) co_return;
  // Whatever is not a Group takes the private path.
  if (auto group = std::dynamic_pointer_cast<Group>(chat)) {
    _groupMessageNotification(*message, *group);
  } else {
    _privateMessageNotification(*message, *chat);
  }
}

// Uses separate switches for the window in front and in the background, and stops at the first
// check that fails. Title and text start as generic phrases and are replaced independently, so a
// chat can show its sender without the content or the other way round.
void NotificationManager::_privateMessageNotification(const ChatMessage& message, Chat& chat) {
  const QString chatGuid = chat.guid();
  if (inFront()) {
    if (!chatBool(chatGuid, "kInAppPmnEnabled", true)) {
      notificationManagerLogger.info(
          QStringLiteral("_privateMessageNotification: InAppPmnEnabledForChat = false"));
      return;
    }
  } else if (!chatBool(chatGuid, "kPmnEnabled", true)) {
    notificationManagerLogger.info(
        QStringLiteral("_privateMessageNotification: PmnEnabledForChat = false"));
    return;
  }
  // Only a PrivateChat has a contact to ask. A missing contact is treated like a muted one.
  if (auto* privateChat = dynamic_cast<PrivateChat*>(&chat)) {
    auto contact = privateChat->contact();
    if (!contact || contact->isMuted()) {
      notificationManagerLogger.info(QStringLiteral("_privateMessageNotification: Chat is muted"));
      return;
    }
  }
  if (!chat.confirmed) {
    notificationManagerLogger.info(
        QStringLiteral("_privateMessageNotification: Chat is not confirmed"));
    return;
  }
  // Raised before the limit is tested: starting from zero, three messages are shown in front and
  // the fourth finds 4 > 3 and is dropped.
  ++_inAppNotificationCounter;
  if (inFront()) {
    if (_inAppNotificationCounter > kBurstLimit) {
      notificationManagerLogger.info(
          QStringLiteral("_privateMessageNotification: _inAppNotificationCounter > 3"));
      return;
    }
    armResetTimer();
  }
  const auto texts = l10n::S::current();
  QString title = texts->notificationNewMessage();
  QString text = texts->notificationYouHaveANewPrivateMessage();
  if (chatBool(chatGuid, "kPmnShowSender", true)) title = chat.title();
  if (chatBool(chatGuid, "kPmnShowPreview", true)) text = previewText(message);
  // The payload is "<chat GUID>/<message GUID>"; a tap uses the part before the first slash.
  _sendNotification(MessageChannelType::private_, text, chatGuid + u'/' + message.guid(),
                    chatString(chatGuid, "kPmnSound", kDefaultPrivateSound), title);
}

// Follows the private path with the group's own keys, and adds the sender in front of the text and
// the option to announce mentions only.
void NotificationManager::_groupMessageNotification(const ChatMessage& message, Group& group) {
  const QString chatGuid = group.guid();
  if (inFront()) {
    if (!chatBool(chatGuid, "kInAppGmnEnabled", true)) {
      notificationManagerLogger.info(
          QStringLiteral("_groupMessageNotification: InAppGmnEnabledForChat = false"));
      return;
    }
  } else if (!chatBool(chatGuid, "kGmnEnabled", true)) {
    notificationManagerLogger.info(
        QStringLiteral("_groupMessageNotification: GmnEnabledForChat = false"));
    return;
  }
  if (group.isMuted()) {
    notificationManagerLogger.info(QStringLiteral("_groupMessageNotification: Group is muted"));
    return;
  }
  if (!group.confirmed) {
    notificationManagerLogger.info(
        QStringLiteral("_groupMessageNotification: Group is not confirmed"));
    return;
  }
  // Group messages count only while the window is in front. The test comes before the increment,
  // so a counter of 3 lets this message pass and leaves 4, which stops the next one in
  // notifyRegularMessage.
  if (inFront()) {
    if (_inAppNotificationCounter > kBurstLimit) {
      notificationManagerLogger.info(
          QStringLiteral("_groupMessageNotification: _inAppNotificationCounter > 3"));
      return;
    }
    ++_inAppNotificationCounter;
    _resetTimer.reset();  // the group path restarts the 30 s
    armResetTimer();
  }
  const auto texts = l10n::S::current();
  QString title = texts->notificationNewMessage();
  QString text = texts->notificationYouHaveANewGroupMessage();
  const bool showSender = chatBool(chatGuid, "kGmnShowSender", true);
  if (showSender) title = group.title();
  if (chatBool(chatGuid, "kGmnShowPreview", true)) text = previewText(message);
  // Without "kGmnShowSender" the sender stays out of the text as well as the title.
  if (showSender) {
    // With the sender "Ann" and the text "Hi" this gives: Ann: "Hi". The generic phrase is wrapped
    // in the same way when the preview is off.
    text = groupSenderName(message) + QStringLiteral(": \"") + text + u'"';
  }
  // The mention is looked for in the message itself: the notification text may be the generic
  // one, and the nickname prefix could match.
  if (chatBool(chatGuid, "kGmnOnlyWhenMentioned", false) && !checkMention(previewText(message))) {
    notificationManagerLogger.info(
        QStringLiteral("_regularGroupMessageReceived: only on mentions, but no mention"));
    return;
  }
  _sendNotification(MessageChannelType::group, text, chatGuid + u'/' + message.guid(),
                    chatString(chatGuid, "kGmnSound", kDefaultGroupSound), title);
}

// Invitations follow the global switches rather than those of a chat, hence the empty chat GUID in
// the lookups. They neither test nor raise the burst counter.
QCoro::Task<> NotificationManager::groupInvitationNotification(std::shared_ptr<ChatMessage> message,
                                                               std::shared_ptr<Group> group) {
  if (!message || !group) co_return;
  if (!_settings || !_settings->notificationsEnabled()) {
    notificationManagerLogger.info(
        QStringLiteral("groupInvitationNotification: Notifications disabled"));
    co_return;
  }
  if (message->isFromMe()) co_return;
  if (!shouldAcceptMessage(*message)) {
    notificationManagerLogger.info(
        QStringLiteral("groupInvitationNotification Group Invitation dropped"));
    co_return;
  }
  if (!message->controlMessageData || !message->controlMessageData->invitation) co_return;
  if (inFront() && !chatBool(QString(), "kInAppPmnEnabled", true)) co_return;
  if (!chatBool(QString(), "kPmnEnabled", true)) co_return;
  const auto texts = l10n::S::current();
  const auto& invitation = *message->controlMessageData->invitation;
  QString body = texts->notificationGroupInvitationBody();
  // The two placeholders are the inviting person and the group title, in this order. The search
  // for the second starts two characters after the first, which is the length of "%s".
  const qsizetype first = body.indexOf(QStringLiteral("%s"));
  const qsizetype second = first < 0 ? -1 : body.indexOf(QStringLiteral("%s"), first + 2);
  if (second < 0) {
    notificationManagerLogger.warning(QStringLiteral("Formatting error: ") +
                                      QStringLiteral("expected two placeholders"));
  } else {
    // The later placeholder goes first, so that the position of the earlier one stays right. It
    // also keeps a group title that itself contains "%s" from being taken for a placeholder.
    body.replace(second, 2, group->title());
    body.replace(first, 2, invitation.senderNickname.value_or(QString()));
  }
  _sendNotification(MessageChannelType::private_, body, group->guid(),
                    chatString(QString(), "kGmnSound", kDefaultGroupSound),
                    texts->notificationGroupInvitationMessageTitle());
}

QCoro::Task<> NotificationManager::clearNotifications() {
  if (!_presenter) co_return;
  // The local copy keeps the presenter alive while the call is suspended, even if setPresenter
  // replaces it meanwhile.
  auto presenter = _presenter;
  co_await presenter->clearPlatformNotifications();
}

void NotificationManager::_sendNotification(MessageChannelType channel, const QString& text,
                                            const QString& payload, const QString& sound,
                                            const QString& title) {
  // The text is message content: only its length goes to the log.
  notificationManagerLogger.fine(
      QStringLiteral("_sendNotification: ") + messageChannelTypeName(channel) +
      QStringLiteral(", text length ") + QString::number(text.size()) +
      QStringLiteral(", payload ") + payload + QStringLiteral(", sound ") + sound);
  std::optional<QString> chosen;
  // "-" and an empty text both mean no sound; the announcement itself still goes out.
  if (sound != QStringLiteral("-") && !sound.isEmpty()) chosen = sound;
  _sendWindowsNotification(text, payload, chosen, title);
}

// Without a screen context neither toast, tray nor sound happens. The sound is independent of the
// window state and plays with the toast as well as with the blinking tray.
void NotificationManager::_sendWindowsNotification(const QString& text, const QString& payload,
                                                   std::optional<QString> sound,
                                                   const QString& title) {
  if (!_presenter || !_presenter->hasScreenContext()) return;
  if (inFront()) {
    // The handler is copied into the toast, so one set later does not reach toasts already on
    // screen. A payload without a slash makes the tap do nothing.
    auto onTap = [payload, handler = _tapHandler] {
      const qsizetype slash = payload.indexOf(u'/');
      if (slash < 0 || !handler) return;
      handler(payload.left(slash));
    };
    _presenter->showToast(title, text, std::move(onTap));
  } else {
    _presenter->blinkTray();
  }
  if (sound) _presenter->playAudioAsset(QStringLiteral("rsrc/sounds/notifications/") + *sound);
}

}  // namespace mervo
