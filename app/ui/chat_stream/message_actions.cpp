/*
 * Decides what a user may do with a message in a chat stream and carries it out: taps, the context
 * menu and its entries, forwarding, call starts and dropped files. The event entry points mostly
 * start a coroutine of the same name with a leading underscore and do not wait for it. Stored
 * data, files and calls go through the shared engine, while the presenter holds the view state
 * (edited message, citation, search, filters) and is told to redraw through _stateChanged. The
 * actions object, presenter and screen may be destroyed while a coroutine is suspended, so the
 * coroutines copy what they need beforehand and test QPointers afterwards. The engine's
 * performingAvc flag links the call paths: while it is set, no second start is accepted and the
 * menu offers no join entry.
 */
#include "ui/chat_stream/message_actions.h"

#include "config/globals.h"
#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/providers/chat_message_provider.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/citation_content.h"
#include "model/files.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/chat_stream_presenter.h"
#include "ui/chat_stream/option_dialog.h"
#include "ui/chat_stream/select_chat_widget.h"
#include "ui/chat_stream/self_destruct_countdown.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/drag_and_drop_functions.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/widget_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mervo {
namespace {

// Lines from here are logged under ChatStreamWidget, not under the class name, so filter on that
// when tracing these actions.
const Logger actionsLogger(QStringLiteral("ChatStreamWidget"));

// A true result also proves that chatMessageData is set, so callers may dereference it without
// another test.
bool isRegular(const ChatMessage& message) {
  return message.type == ChatMessageType::regularMessage && message.chatMessageData;
}

// Messages that are not regular, or carry no data, map to unspecified. A match with a concrete
// type such as plainText therefore implies that chatMessageData exists, and several callers below
// rely on this before dereferencing it.
MessageContentType contentTypeOf(const ChatMessage& message) {
  return isRegular(message) ? message.chatMessageData->contentType
                            : MessageContentType::unspecified;
}

// Types listed here cannot be forwarded unless the message really has attachments, see
// isForwardable. A new attachment type must be added to the list, since the default branch treats
// it as having no file.
bool isAttachmentContentType(MessageContentType type) {
  switch (type) {
    case MessageContentType::albumAudio:
    case MessageContentType::albumImage:
    case MessageContentType::albumVideo:
    case MessageContentType::attachment:
    case MessageContentType::audioRecording:
      return true;
    default:
      return false;
  }
}

bool isCallInvitation(const ChatMessage& message) {
  return contentTypeOf(message) == MessageContentType::legacyAvCallInvite;
}

// The send date (now when absent) lies within `period` before now.
bool sentWithin(const ChatMessage& message, std::chrono::microseconds period) {
  // Both sides are microseconds since the epoch. With a period of 15 minutes (900,000,000 µs), a
  // message sent 14 minutes ago passes and one sent exactly 15 minutes ago fails, because the
  // comparison is strict. A send date ahead of the local clock passes too.
  const qint64 now = DateTime::nowUtc().microsecondsSinceEpoch();
  const qint64 sent = message.sendDate ? message.sendDate->microsecondsSinceEpoch() : now;
  return sent > now - period.count();
}

MessageContextMenuItem menuItem(QString title, QString icon, std::function<void()> action) {
  MessageContextMenuItem item;
  item.title = std::move(title);
  item.icon = std::move(icon);
  item.action = std::move(action);
  return item;
}

// Waits for the press of an alert: the button, or none when it was dismissed.
QCoro::Task<std::optional<AlertDialogButton>> askAlert(QString defaultTitle, QString message,
                                                       QString title, AlertOptions options) {
  // The cell is shared by this coroutine and the callback held by the dialog, so it stays valid
  // whichever of them ends first. It stays empty until a button is reported.
  auto pressed = std::make_shared<std::optional<AlertDialogButton>>();
  auto showing = showAlertDialog(
      std::move(defaultTitle), std::move(message),
      [pressed](AlertDialogButton button) { *pressed = button; }, std::move(title),
      std::move(options));
  // The cell is read only after the dialog's task has finished, since reading it earlier would
  // turn a press into a dismissal.
  co_await std::move(showing);
  co_return std::optional<AlertDialogButton>(*pressed);
}

QString fillText(const QString& format, const QString& value) {
  return formatTextOrUnfilled(format, {value}, QStringLiteral("MessageActions"));
}

}  // namespace

// A null engine falls back to the current one. The choice is made once here, so replacing the
// current engine later does not affect objects that already exist.
MessageActions::MessageActions(ChatStreamPresenter* presenter, QWidget* screen,
                               std::shared_ptr<MessageActionEngine> engine)
    : _presenter(presenter),
      _screen(screen),
      _engine(engine ? std::move(engine) : MessageActionEngine::current()) {}

MessageActions::~MessageActions() {
  *_alive = false;
}

// Each stream gets its own actions object, built without an engine argument, so it picks up
// whichever engine is current at that moment. Streams created before this call cannot get their
// actions from this factory.
void MessageActions::installForChatStreams() {
  ChatStreamActions::installFactory(
      [](ChatStreamPresenter* presenter, QWidget* screen) -> std::unique_ptr<ChatStreamActions> {
        return std::make_unique<MessageActions>(presenter, screen);
      });
}

// Null once the screen widget has been destroyed, so the result should not be kept across a
// suspension.
QWidget* MessageActions::context() const {
  return _screen.data();
}

// An edited message held by the presenter is the only sign of edit mode. The drop handlers ask
// again at every event, because editing may begin after the drop region was built.
bool MessageActions::editing() const {
  return _presenter && _presenter->editedMessage() != nullptr;
}

// ---- the interface

void MessageActions::messageTapped(std::shared_ptr<Chat> chat, int index,
                                   std::shared_ptr<ChatMessage> message,
                                   QPointer<QWidget> content) {
  // The coroutine takes over the shared pointers, so chat and message stay alive for as long as it
  // runs, even if the stream drops them in the meantime.
  runDetached(_messageTapped(std::move(chat), index, std::move(message), std::move(content)),
              QStringLiteral("_messageTapped"));
}

// Chat and index play no part here: the menu takes the chat from the presenter when it opens.
void MessageActions::messageLongPressed(std::shared_ptr<Chat>, int,
                                        std::shared_ptr<ChatMessage> message,
                                        QPointer<QWidget> content) {
  openContextMenu(std::move(message), std::move(content));
}

// Also reached from the self-destructing message sheet, which passes index 0. The index is only
// logged further on.
void MessageActions::attachmentTapped(std::shared_ptr<Chat> chat, int index,
                                      std::shared_ptr<ChatMessage> message) {
  runDetached(_attachmentTapped(std::move(chat), index, std::move(message)),
              QStringLiteral("_attachmentTapped"));
}

void MessageActions::openContextMenu(std::shared_ptr<ChatMessage> message,
                                     QPointer<QWidget> content) {
  runDetached(_openContextMenu(std::move(message), std::move(content)),
              QStringLiteral("_openContextMenu"));
}

void MessageActions::performReply(std::shared_ptr<ChatMessage> message) {
  _performReply(std::move(message));
}

void MessageActions::togglePinMessage(std::shared_ptr<ChatMessage> message) {
  runDetached(_togglePinMessage(std::move(message)), QStringLiteral("_togglePinMessage"));
}

void MessageActions::startCall(std::shared_ptr<Chat> chat) {
  runDetached(_startCall(std::move(chat)), QStringLiteral("_startCall"));
}

// This check is silent, while _startCall answers the same state with a warning and a redraw. The
// test there is still needed, since startCall can be called directly.
void MessageActions::chatInfoButtonSelected(std::shared_ptr<Chat> chat) {
  // The title's call button; a start already under way ignores it.
  if (_engine->performingAvc()) return;
  startCall(std::move(chat));
}

// While a message is being edited the area comes back unwrapped and takes no drops. Otherwise the
// caller must use the returned region in place of the area it passed in.
QWidget* MessageActions::dropWidget(QWidget* area) {
  if (editing()) return area;
  // The region keeps these callbacks and may outlive this object, so they hold a QPointer instead
  // of this. Once the object is gone, hovering is answered with false and the other two events do
  // nothing.
  QPointer<MessageActions> self = this;
  DropRegionCallbacks callbacks;
  callbacks.onDropOver = [self](int count) { return self && self->_onDropOver(count); };
  callbacks.onDropLeave = [self] {
    if (self) self->_onDropLeave();
  };
  callbacks.onPerformDrop = [self](std::vector<std::unique_ptr<DropItemReader>> items) {
    if (!self) return;
    // The readers move into the coroutine's own parameter and live until it ends, so the copying
    // can go on after this callback has returned.
    runDetached(self->_onPerformDrop(std::move(items)), QStringLiteral("_onPerformDrop"));
  };
  return new ChatDropRegion(area, std::move(callbacks), 12, kMaxDroppedItems);
}

// ---- rules

QString MessageActions::displayTitle(const Chat& chat) const {
  // Chats that are neither private nor group have no title of their own to show: a system contact
  // gets the tenant's user name and anything else an empty string. Callers should be ready for the
  // empty case.
  if (!dynamic_cast<const PrivateChat*>(&chat) && !dynamic_cast<const Group*>(&chat)) {
    return _engine->isSystemContact(chat.guid()) ? _engine->tenantUsername() : QString();
  }
  return chat.title();
}

// The sender's ban binds only the receivers: a received message with prohibitForwarding set is
// refused, while one's own message with the same flag passes. Deleted and scheduled messages are
// not looked at here, the menu tests those itself.
bool MessageActions::isForwardable(const ChatMessage& message) const {
  const auto& data = message.chatMessageData;
  const bool prohibited = data && data->prohibitForwarding.value_or(false);
  if (prohibited && !message.isFromMe()) return false;
  if (isAttachmentContentType(contentTypeOf(message)) && !message.hasAttachments()) return false;
  return true;
}

// The tests run from the chat to the message: a writable chat, then an own message that is neither
// scheduled nor deleted, then plain text that was not forwarded, and last the grace period. A
// missing presenter means no editing.
bool MessageActions::_allowEditing(const ChatMessage& message) const {
  if (!_presenter || !_presenter->passesWritableTest()) return false;
  if (!message.isFromMe() || message.isScheduledMessage() || message.isDeleted()) return false;
  if (contentTypeOf(message) != MessageContentType::plainText) return false;
  // No null test is needed for the data, since the plainText match above already proves it is
  // there. Keep this line after that check.
  if (message.chatMessageData->isForwardedMessage.value_or(false)) return false;
  return sentWithin(message, Globals::maxMessageEditGracePeriod);
}

// Decides whether _deleteMessage offers the button that deletes for everyone. Call invitations,
// rss messages and self-destructing messages can only be deleted locally, however recent they are.
bool MessageActions::_allowDeleteForAll(const ChatMessage& message) const {
  if (!_presenter || !_presenter->passesWritableTest()) return false;
  if (!message.isFromMe() || message.isScheduledMessage() || message.isDeleted()) return false;
  const MessageContentType type = contentTypeOf(message);
  if (isRegular(message) &&
      (type == MessageContentType::legacyAvCallInvite || type == MessageContentType::rss))
    return false;
  if (message.isSelfDestructingMessage()) return false;
  return sentWithin(message, Globals::maxMessageDeleteGracePeriod);
}

// Builds the entries in the order they are pushed, with delete last. What is offered depends on
// the message and presenter at this moment. The actions keep the message alive but hold this
// object weakly, so a choice made after the screen has gone does nothing.
std::vector<MessageContextMenuItem> MessageActions::_contextMenuItems(
    std::shared_ptr<ChatMessage> message) {
  if (isCallInvitation(*message)) return _avCallContextMenuItems(message);
  const auto s = l10n::S::current();
  QPointer<MessageActions> self = this;
  std::vector<MessageContextMenuItem> items;
  const bool deleted = message->isDeleted();
  const bool scheduled = message->isScheduledMessage();
  const bool forwardable = isForwardable(*message);
  const bool writable = _presenter && _presenter->passesWritableTest();
  const auto chat = _presenter ? _presenter->chat() : nullptr;

  if (_allowEditing(*message)) {
    items.push_back(menuItem(s->edit(), QStringLiteral("edit"), [self, message] {
      if (self) self->_editMessage(message);
    }));
  }
  if (writable && !scheduled && !deleted) {
    items.push_back(menuItem(s->contextMenuReply(), QStringLiteral("reply"), [self, message] {
      if (self) self->_performReply(message);
    }));
  }
  if (!deleted) {
    // The flag is read once so that title and icon agree. The action flips whatever the flag is
    // when it runs, so the label describes the state at the time the menu was built.
    const bool pinned = message->pinned;
    items.push_back(menuItem(pinned ? s->contextMenuUnpin() : s->contextMenuPin(),
                             pinned ? QStringLiteral("unpin") : QStringLiteral("pin"),
                             [self, message] {
                               if (self) self->togglePinMessage(message);
                             }));
    const bool starred = message->starred;
    items.push_back(menuItem(
        starred ? s->contextMenuUnstar() : s->contextMenuStar(),
        starred ? QStringLiteral("unstar") : QStringLiteral("star"), [self, message] {
          if (!self) return;
          runDetached(self->_toggleStarMessage(message), QStringLiteral("_toggleStarMessage"));
        }));
  }
  if (forwardable && !scheduled && !deleted) {
    items.push_back(menuItem(s->contextMenuForward(), QStringLiteral("forward"), [self, message] {
      if (!self) return;
      runDetached(self->_forwardMessage(message), QStringLiteral("_forwardMessage"));
    }));
    // Sharing sits inside the forwarding condition on purpose of the same rule: a received message
    // that may not be forwarded cannot be shared as a file either.
    if (message->hasAttachments()) {
      items.push_back(menuItem(s->contextMenuShare(), QStringLiteral("share"), [self, message] {
        if (!self) return;
        runDetached(self->_shareMessageAttachment(message),
                    QStringLiteral("_shareMessageAttachment"));
      }));
    }
  }
  const MessageContentType type = contentTypeOf(*message);
  // The type test must come first, as it proves that the data exists. A received text with
  // prohibitCopying set is not copyable, the same text sent by oneself is, and a location follows
  // the same rule.
  const bool copyable =
      (type == MessageContentType::plainText || type == MessageContentType::location) &&
      (!message->chatMessageData->prohibitCopying.value_or(false) || message->isFromMe());
  if (copyable && !deleted) {
    items.push_back(menuItem(s->contextMenuCopy(), QStringLiteral("copy"), [self, message] {
      if (self) self->_copyMessage(*message);
    }));
  }
  if (chat && chat->type != ChatType::system) {
    items.push_back(menuItem(s->contextMenuInfo(), QStringLiteral("info"), [self, message] {
      if (!self) return;
      runDetached(self->_showMessageInfo(message), QStringLiteral("_showMessageInfo"));
    }));
  }
  // Delete is offered in every state, also for deleted and scheduled messages. Which kind of
  // deletion is possible is worked out in _deleteMessage when the entry is chosen.
  MessageContextMenuItem remove =
      menuItem(s->contextMenuDelete(), QStringLiteral("trash"), [self, message] {
        if (!self) return;
        runDetached(self->_deleteMessage(message), QStringLiteral("_deleteMessage"));
      });
  remove.titleColor = QColor::fromRgba(kDeleteColor);
  items.push_back(std::move(remove));
  return items;
}

// Call invitations get a shorter menu of join, reply and delete, without pin, star, forward, copy
// or info. Join appears only while the invitation has not expired and no call is being started.
std::vector<MessageContextMenuItem> MessageActions::_avCallContextMenuItems(
    std::shared_ptr<ChatMessage> message) {
  const auto s = l10n::S::current();
  QPointer<MessageActions> self = this;
  std::vector<MessageContextMenuItem> items;
  if (!_engine->callExpired(*message) && !_engine->performingAvc()) {
    // This entry captures the engine instead of self, so joining still works when the stream's
    // screen is closed after the menu was opened.
    std::shared_ptr<MessageActionEngine> engine = _engine;
    items.push_back(menuItem(
        s->voipJoinCall(), QStringLiteral("video_call_solid"),
        [engine, message] { runDetached(engine->joinCall(message), QStringLiteral("joinCall")); }));
  }
  if (_presenter && _presenter->passesWritableTest()) {
    items.push_back(menuItem(s->contextMenuReply(), QStringLiteral("reply"), [self, message] {
      if (self) self->_performReply(message);
    }));
  }
  MessageContextMenuItem remove =
      menuItem(s->contextMenuDelete(), QStringLiteral("trash"), [self, message] {
        if (!self) return;
        runDetached(self->_deleteMessage(message), QStringLiteral("_deleteMessage"));
      });
  remove.titleColor = QColor::fromRgba(kDeleteColor);
  items.push_back(std::move(remove));
  return items;
}

// ---- taps and the menu

QCoro::Task<> MessageActions::_messageTapped(std::shared_ptr<Chat> chat, int,
                                             std::shared_ptr<ChatMessage> message,
                                             QPointer<QWidget> content) {
  // Taken before the first suspension: after a co_await this object may be gone, and then its
  // members must not be touched. The engine copy is a shared pointer and so stays usable
  // regardless.
  QPointer<MessageActions> self = this;
  QPointer<ChatStreamPresenter> presenter = _presenter;
  std::shared_ptr<MessageActionEngine> engine = _engine;
  actionsLogger.fine(QStringLiteral("_messageTapped: ") + message->guid());
  if (!presenter) co_return;
  // A search counts from three characters on: with "abc" the tap leaves search mode and goes to
  // the tapped message, while with "ab" it is handled like an ordinary tap.
  if (presenter->inSearchMode() && presenter->currentSearchString().size() > 2) {
    auto resetting = presenter->resetSearchMode();
    co_await std::move(resetting);
    if (!presenter) co_return;
    presenter->setMessageGuidToShow(message->guid());
    presenter->_highlightMessageIfNeeded();
    co_return;
  }
  // Only received messages start their view period here, and the engine is told before the sheet
  // opens. One's own self-destructing messages fall through to the ordinary handling below.
  if (message->isSelfDestructingMessage() && !message->isFromMe()) {
    auto starting = engine->selfDestructingMessageViewStarted(message, chat);
    co_await std::move(starting);
    if (!self) co_return;
    QPointer<QWidget> screen = self->_screen;
    // The attachment callback is needed to construct the page, yet it has to know the page to
    // close it later. The shared holder solves this: it is empty at first, gets the page right
    // after construction and turns null when the page is destroyed.
    auto holder = std::make_shared<QPointer<QWidget>>();
    DialogBuilder builder = [self, chat, message, holder, engine](Navigator*) -> QWidget* {
      auto onAttachmentTap = [self, chat, holder](std::shared_ptr<ChatMessage> tapped) {
        if (self) self->_selfDestructingAttachmentTapped(chat, std::move(tapped), *holder);
      };
      auto* page = new DisplaySelfDestructingMessageWidget(chat, message,
                                                           std::move(onAttachmentTap), engine);
      *holder = page;
      return page;
    };
    auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), screen,
                                                                       sheetBarrierColor(screen));
    co_await std::move(showing);
    co_return;
  }
  // From here on, members may be used directly again: the branches above that suspended have all
  // returned, so no suspension lies between the tap and this point.
  if (!isRegular(*message)) co_return;
  const auto& data = *message->chatMessageData;
  switch (data.contentType) {
    case MessageContentType::location:
      if (data.location) {
        const QString address =
            data.location->address.value_or(l10n::S::current()->unnamedLocation());
        ConversationPages::current().previewLocation(context(), address, data.location->latitude,
                                                     data.location->longitude);
      }
      co_return;
    case MessageContentType::vCard:
      if (data.vCard) ConversationPages::current().previewContact(context(), message);
      co_return;
    // A tap on a call invitation opens the same menu as a long press, so joining is always a
    // separate choice and not the result of a stray tap.
    case MessageContentType::legacyAvCallInvite: {
      auto opening = _openContextMenu(message, content);
      co_await std::move(opening);
      co_return;
    }
    default:
      break;
  }
  // Reached only by regular messages whose type did not return in the switch. A pinned location,
  // contact or call invitation thus shows its preview or menu instead of being highlighted.
  if (message->pinned) {
    presenter->setMessageGuidToShow(message->guid());
    presenter->_highlightMessageIfNeeded();
  }
}

QCoro::Task<> MessageActions::_openContextMenu(std::shared_ptr<ChatMessage> message,
                                               QPointer<QWidget> content) {
  // The menu is placed by the tapped widget, so without it there is nothing to show. The message
  // may be null only up to this point, since building the entries dereferences it.
  if (!content) {
    actionsLogger.severe(QStringLiteral("_openContextMenu: No currentContext for key ") +
                         (message ? message->guid() : QStringLiteral("null")));
    co_return;
  }
  QPointer<Navigator> navigator = Navigator::root();
  if (!navigator || !_presenter) co_return;
  MessageContextMenuDetails details;
  details.items = _contextMenuItems(message);
  // Position and size are copied now, in global coordinates, because the content widget may be
  // rebuilt or destroyed before the menu is laid out.
  details.position = QPointF(content->mapToGlobal(QPoint(0, 0)));
  details.size = QSizeF(content->size());
  details.chat = _presenter->chat();
  details.message = message;
  auto holder = std::make_shared<QPointer<QWidget>>();
  RouteBuilder builder = [details, holder, navigator](const QVariant&) -> QWidget* {
    // The close callback has to exist before the menu it closes, so it finds the menu through the
    // holder, which is filled below. Calling it again after the menu has been destroyed has no
    // effect.
    auto close = [holder, navigator] {
      if (navigator && *holder) navigator->removeRouteOf(*holder);
    };
    QWidget* menu = ConversationPages::current().messageContextMenu(details, std::move(close));
    *holder = menu;
    fadeIn(menu, kMenuFade);
    return menu;
  };
  auto pushing = navigator->push(QStringLiteral("messageContextMenu"), std::move(builder),
                                 RouteOptions{RouteKind::dialog, false});
  co_await std::move(pushing);
}

// ---- the entries' actions

void MessageActions::_editMessage(std::shared_ptr<ChatMessage> message) {
  // The type is tested again because the entry runs later than the check that put it in the menu.
  if (!_presenter || contentTypeOf(*message) != MessageContentType::plainText) return;
  // The text is read in a statement of its own because the next line moves the message away.
  // Within a single call the order in which arguments are evaluated is not fixed, so the pointer
  // could already be empty.
  const QString text = ChatListRep::chatMessagePlainTextContent(*message);
  _presenter->startEditing(std::move(message), text);
}

// Nothing is sent here: the citation is only placed in the presenter, along with the direction of
// the cited message.
void MessageActions::_performReply(std::shared_ptr<ChatMessage> message) {
  if (!_presenter || !message) return;
  _presenter->setCitation(
      CitationContent::fromChatMessage(*message),
      message->isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe);
}

// Asks first, then deletes for everyone, locally, or not at all, and finally brings the stream's
// filters in line with what is left.
QCoro::Task<> MessageActions::_deleteMessage(std::shared_ptr<ChatMessage> message) {
  QPointer<ChatStreamPresenter> presenter = _presenter;
  std::shared_ptr<MessageActionEngine> engine = _engine;
  if (!presenter) co_return;
  const auto s = l10n::S::current();
  const bool forAll = _allowDeleteForAll(*message);
  // The shown chat's guid is preferred, and the one stored in the message serves only when the
  // presenter has no chat.
  const QString chatGuid = presenter->chat() ? presenter->chat()->guid() : message->chatGuid;
  AlertOptions options;
  // The default button is cancel, the alternate one deletes locally, and the other one, present
  // only when allowed, deletes for everyone. The destructive mark goes to the furthest-reaching
  // button on offer. The comparisons after the question depend on this assignment.
  options.alternateButtonTitle = s->deleteMessage();
  if (forAll) options.otherButtonTitle = s->deleteMessageForAll();
  options.destructiveButton =
      forAll ? AlertDialogButton::otherButton : AlertDialogButton::alternateButton;
  options.barrierDismissible = true;
  auto asking =
      askAlert(s->cancel(), forAll ? s->deleteMessageMessageAll() : s->deleteMessageMessage(),
               s->deleteMessageTitle(), options);
  const std::optional<AlertDialogButton> pressed = co_await std::move(asking);
  // An empty answer equals neither button, so dismissing the alert ends in the same branch as
  // cancel and nothing is deleted.
  if (pressed == AlertDialogButton::otherButton) {
    auto queuing = engine->addNewOutgoingDeleteMessageMessage(chatGuid, message);
    co_await std::move(queuing);
  } else if (pressed == AlertDialogButton::alternateButton) {
    // Scheduled messages have a deletion path of their own in the engine, which takes the message
    // itself, while the others are deleted by guid.
    if (message->isScheduledMessage()) {
      auto deleting = engine->deleteScheduledMessage(message);
      co_await std::move(deleting);
    } else {
      auto deleting = engine->deleteMessage(message->guid());
      co_await std::move(deleting);
    }
  } else {
    co_return;
  }
  if (!presenter) co_return;
  // Both checks have to run after the deletion and before the filters are tested, otherwise a
  // filter could be judged by the state from before. The presenter is tested after each wait, as
  // the screen may close in between.
  auto starred = presenter->provider().checkForStarredMessages();
  co_await std::move(starred);
  if (!presenter) co_return;
  auto scheduled = presenter->provider().checkForScheduledMessages();
  co_await std::move(scheduled);
  if (!presenter) co_return;
  // A filter whose last message went is switched off.
  if (presenter->filterStarred() && !presenter->provider().hasStarredMessages()) {
    presenter->_toggleFilterStarred();
    presenter->_stateChanged();
  }
  if (presenter->filterScheduled() && !presenter->provider().hasScheduledMessages()) {
    presenter->_toggleFilterScheduled();
    presenter->_stateChanged();
  }
}

// Other content types leave the clipboard untouched. Whether copying is prohibited is not tested
// here; the menu decides that by not offering the entry.
void MessageActions::_copyMessage(const ChatMessage& message) {
  const MessageContentType type = contentTypeOf(message);
  if (type != MessageContentType::plainText && type != MessageContentType::location) return;
  QGuiApplication::clipboard()->setText(chat_list_rep::chatMessagePasteboardRep(message));
}

// Needs a decrypted file on disk, so it first goes through _ensureAttachmentFileAvailable, which
// may decrypt or download it. Without a path it ends with a log entry and shows the user nothing.
QCoro::Task<> MessageActions::_shareMessageAttachment(std::shared_ptr<ChatMessage> message) {
  if (contentTypeOf(*message) == MessageContentType::plainText) co_return;
  QPointer<QWidget> screen = _screen;
  auto ensuring = _ensureAttachmentFileAvailable(message);
  std::shared_ptr<FileData> record = co_await std::move(ensuring);
  if (!record || !record->decryptedPath) {
    actionsLogger.warning(QStringLiteral("_shareMessageAttachment: File not found"));
    co_return;
  }
  auto sharing = widget_functions::ovShareOrSave(screen.data(), record);
  const bool shared = co_await std::move(sharing);
  if (!shared) {
    actionsLogger.warning(QStringLiteral("_shareMessageAttachment: Failed for ") +
                          *record->decryptedPath);
  }
}

// Tries the cheapest source first: a file already decrypted, then local decryption, then a
// download. Returns null when the message has no attachment, when no record exists or when the
// download yields nothing. No member is used after the first wait, so it may finish after this
// object is gone.
QCoro::Task<std::shared_ptr<FileData>> MessageActions::_ensureAttachmentFileAvailable(
    std::shared_ptr<ChatMessage> message) {
  std::shared_ptr<MessageActionEngine> engine = _engine;
  const std::shared_ptr<Attachment> attachment =
      message->chatMessageData ? message->chatMessageData->attachment() : nullptr;
  if (!attachment) {
    actionsLogger.warning(QStringLiteral("_ensureAttachmentFileAvailable: No attachment data in ") +
                          message->guid());
    co_return std::shared_ptr<FileData>();
  }
  const QString attachmentGuid = attachment->guid();
  auto loading = engine->getFileRecord(attachmentGuid);
  std::shared_ptr<FileData> record = co_await std::move(loading);
  if (!record) {
    actionsLogger.warning(QStringLiteral("_ensureAttachmentFileAvailable: File not found for ") +
                          attachmentGuid);
    co_return std::shared_ptr<FileData>();
  }
  actionsLogger.fine(QStringLiteral("_ensureAttachmentFileAvailable: attachment file = ") +
                     record->decryptedPath.value_or(QStringLiteral("null")));
  if (record->decryptedPath) co_return record;
  std::shared_ptr<FileData> result;
  if (record->state == FileState::shouldDecrypt) {
    // Kept from before the call so that the log shows the real transition even if decrypting
    // changes this same record.
    const FileState before = record->state;
    auto decrypting = engine->decryptFile(record);
    std::shared_ptr<FileData> decrypted = co_await std::move(decrypting);
    actionsLogger.fine(
        QStringLiteral("_ensureAttachmentFileAvailable: ") + FileData::stateToString(before) +
        QStringLiteral(" -> ") +
        (decrypted ? FileData::stateToString(decrypted->state) : QStringLiteral("null")));
    // Only idle counts as success. A null record or one in another state leaves the result empty,
    // and the attachment is then downloaded.
    if (decrypted && decrypted->state == FileState::idle) result = decrypted;
  }
  // Records that were not waiting for decryption come straight here, as do those whose decryption
  // did not end in idle.
  if (!result) {
    auto downloading = engine->downloadAttachmentOfMessage(message);
    result = co_await std::move(downloading);
    if (!result) {
      actionsLogger.warning(
          QStringLiteral("_ensureAttachmentFileAvailable: Cannot download or provide ") +
          attachmentGuid);
    }
  }
  co_return result;
}

QCoro::Task<> MessageActions::_forwardMessage(std::shared_ptr<ChatMessage> message) {
  QPointer<MessageActions> self = this;
  QPointer<ChatStreamPresenter> presenter = _presenter;
  if (!presenter || !presenter->chat()) co_return;
  // The chat is looked up again by guid, so the preview works with the controller's object and not
  // with the presenter's. If the controller does not know the chat, forwarding stops.
  const std::shared_ptr<Chat> chat =
      presenter->services().chats->chatWithGuid(presenter->chat()->guid());
  if (!chat) co_return;
  auto ensuring = _ensureAttachmentFileAvailable(message);
  std::shared_ptr<FileData> file = co_await std::move(ensuring);
  if (!self || !presenter) co_return;
  // Plain text also passes through the step above and gets null there, since it has no attachment.
  // Null therefore stops the forwarding only when the message does have attachments.
  if (!file && message->hasAttachments()) co_return;
  MessageViewOptions options;
  options.hasBackgroundImage = false;
  options.messagePreviewType = MessagePreviewType::small;
  QWidget* preview = chat_stream_functions::messageWidget(chat, message, 0, options);
  // Runs when the user has chosen in the picker, possibly after this screen has closed, hence the
  // weak self. The picker is handed on so that it can be closed once the choice is confirmed.
  auto onSelected = [self, message](std::vector<std::shared_ptr<Chat>> chats,
                                    QPointer<QWidget> picker) {
    if (!self) return;
    runDetached(self->_forwardSelected(message, std::move(chats), std::move(picker)),
                QStringLiteral("_forwardMessage"));
  };
  auto presenting = select_chat_widget::presentSelectChatWidget(
      _screen, preview, QStringList{chat->guid()}, std::move(onSelected),
      l10n::S::current()->forwardTo());
  co_await std::move(presenting);
}

// Works for exactly one target: with none or several chosen it returns without a message. After
// the confirmation come the forwarding itself and then an offer to open the target chat.
QCoro::Task<> MessageActions::_forwardSelected(std::shared_ptr<ChatMessage> message,
                                               std::vector<std::shared_ptr<Chat>> chats,
                                               QPointer<QWidget> picker) {
  if (chats.size() != 1) co_return;
  // The engine and the title are fetched before the first question, so nothing below needs this
  // object any more and the forwarding completes even if the screen closes meanwhile.
  std::shared_ptr<MessageActionEngine> engine = _engine;
  const std::shared_ptr<Chat> target = chats.front();
  const QString title = displayTitle(*target);
  const auto s = l10n::S::current();
  AlertOptions confirm;
  confirm.alternateButtonTitle = s->forward();
  confirm.destructiveButton = AlertDialogButton::alternateButton;
  auto asking =
      askAlert(s->cancel(), fillText(s->forwardMessageToQuestion(), title), s->forward(), confirm);
  const std::optional<AlertDialogButton> pressed = co_await std::move(asking);
  if (pressed != AlertDialogButton::alternateButton) co_return;
  // The picker closes only after the confirmation, so after a cancel it is still open and another
  // chat can be chosen.
  if (Navigator* navigator = Navigator::root(); navigator && picker)
    navigator->removeRouteOf(picker);
  auto forwarding = engine->forwardMessageToChat(target, message);
  const bool forwarded = co_await std::move(forwarding);
  if (!forwarded) {
    auto failing = askAlert(s->dismiss(), s->forwardErrorMessage(), s->forwardError(), {});
    co_await std::move(failing);
    co_return;
  }
  AlertOptions offer;
  offer.alternateButtonTitle = s->yes();
  offer.destructiveButton = AlertDialogButton::alternateButton;
  auto offering =
      askAlert(s->no(), fillText(s->gotoForwardChatQuestion(), title), s->gotoForwardChat(), offer);
  const std::optional<AlertDialogButton> answer = co_await std::move(offering);
  if (answer == AlertDialogButton::alternateButton)
    widget_functions::goToMessage(message->guid(), target->guid());
}

namespace {
// Saves a flipped star or pin with the controller's chat, logs the new flag, then redraws.
QCoro::Task<> saveToggled(QPointer<ChatStreamPresenter> presenter,
                          std::shared_ptr<MessageActionEngine> engine,
                          std::shared_ptr<ChatMessage> message, std::shared_ptr<Chat> chat,
                          QString what, bool value) {
  // The chat may be null here when the controller does not know it; the message is handed to the
  // engine all the same.
  auto updating = engine->updateMessageWithChat(message, chat, true);
  co_await std::move(updating);
  // The text in what carries a %1 for the message guid. The flag comes in by value, so the log
  // shows the result of this toggle even if the message was toggled again while saving.
  actionsLogger.fine(what.arg(message->guid()) + QStringLiteral(" = ") +
                     (value ? QStringLiteral("true") : QStringLiteral("false")));
  if (!presenter) co_return;
  // The new key is requested before the redraw so that this redraw already takes it into account.
  presenter->setNeedNewKey();
  presenter->_stateChanged();
}
}  // namespace

QCoro::Task<> MessageActions::_toggleStarMessage(std::shared_ptr<ChatMessage> message) {
  QPointer<ChatStreamPresenter> presenter = _presenter;
  if (!presenter || !presenter->chat()) co_return;
  // The flag flips in memory before anything is saved, and the count below must follow the new
  // value: going from unstarred to starred adds one, the way back removes one.
  message->starred = !message->starred;
  const std::shared_ptr<Chat> chat =
      presenter->services().chats->chatWithGuid(presenter->chat()->guid());
  // Without a controller chat the count stays as it is, but the changed message is still passed on
  // for saving.
  if (chat && message->starred) chat->addStarred();
  if (chat && !message->starred) chat->removeStarred();
  auto saving = saveToggled(presenter, _engine, message, chat,
                            QStringLiteral("_toggleStarMessage: %1 starred"), message->starred);
  co_await std::move(saving);
}

QCoro::Task<> MessageActions::_togglePinMessage(std::shared_ptr<ChatMessage> message) {
  QPointer<ChatStreamPresenter> presenter = _presenter;
  if (!presenter || !presenter->chat()) co_return;
  message->pinned = !message->pinned;
  // The counts of the shown chat change, the controller's chat is saved.
  const std::shared_ptr<Chat> shown = presenter->chat();
  const std::shared_ptr<Chat> chat = presenter->services().chats->chatWithGuid(shown->guid());
  // The controller's chat serves only as a condition here: if it is not found, the shown chat's
  // count does not move although the message's flag has already flipped.
  if (chat && message->pinned) shown->addPinned();
  if (chat && !message->pinned) shown->removePinned();
  auto saving = saveToggled(presenter, _engine, message, chat,
                            QStringLiteral("_togglePinMessage: %1 pinned"), message->pinned);
  co_await std::move(saving);
}

QCoro::Task<> MessageActions::_showMessageInfo(std::shared_ptr<ChatMessage> message) {
  if (!_presenter) co_return;
  const std::shared_ptr<Chat> chat = _presenter->chat();
  QPointer<QWidget> screen = _screen;
  // The builder owns chat and message through shared pointers and does not refer to this object,
  // so the sheet can be built without it.
  DialogBuilder builder = [chat, message](Navigator*) -> QWidget* {
    return ConversationPages::current().messageInfo(chat, message);
  };
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), screen,
                                                                     sheetBarrierColor(screen));
  co_await std::move(showing);
}

QCoro::Task<> MessageActions::_attachmentTapped(std::shared_ptr<Chat> chat, int index,
                                                std::shared_ptr<ChatMessage> message) {
  QPointer<ChatStreamPresenter> presenter = _presenter;
  actionsLogger.fine(QStringLiteral("_attachmentTapped: ") + message->guid() +
                     QStringLiteral(" - index = ") + QString::number(index));
  if (!presenter) co_return;
  // The same rule as for a tap on the message: during a search of three or more characters the
  // attachment is not opened, the stream leaves the search and goes to the message instead.
  if (presenter->inSearchMode() && presenter->currentSearchString().size() > 2) {
    auto resetting = presenter->resetSearchMode();
    co_await std::move(resetting);
    if (!presenter) co_return;
    presenter->setMessageGuidToShow(message->guid());
    presenter->_highlightMessageIfNeeded();
    co_return;
  }
  auto previewing =
      preview_functions::previewTappedAction(_screen.data(), chat, message, [presenter] {
        if (presenter) presenter->_stateChanged();
      });
  co_await std::move(previewing);
}

// The sheet is closed before the attachment opens, so the preview does not end up beneath it. From
// there on it is an ordinary attachment tap.
void MessageActions::_selfDestructingAttachmentTapped(std::shared_ptr<Chat> chat,
                                                      std::shared_ptr<ChatMessage> message,
                                                      QPointer<QWidget> sheet) {
  if (Navigator* navigator = Navigator::root(); navigator && sheet) navigator->removeRouteOf(sheet);
  attachmentTapped(std::move(chat), 0, std::move(message));
}

// ---- calls

QCoro::Task<> MessageActions::_startCall(std::shared_ptr<Chat> chat) {
  // Copied up front because the question further down can stay open for a long time, and the
  // stream may be closed before it is answered.
  QPointer<MessageActions> self = this;
  QPointer<ChatStreamPresenter> presenter = _presenter;
  std::shared_ptr<MessageActionEngine> engine = _engine;
  if (engine->performingAvc()) {
    actionsLogger.warning(
        QStringLiteral("_startCall: Currently not possible: performingAvc = true"));
    if (presenter) presenter->_stateChanged();
    co_return;
  }
  // Set before the question is shown, so a second press is refused while the first is still
  // waiting for its answer. The redraw lets the screen show the new state.
  engine->setPerformingAvc(true);
  if (presenter) presenter->_stateChanged();
  // The lock ends whatever the user answers, also when the screen is gone by then.
  GuardedTimer::singleShot(engine->applicationStateOwner(), kCallStartLock, [engine, presenter] {
    engine->setPerformingAvc(false);
    if (presenter) presenter->_stateChanged();
  });
  const std::optional<AvCallConfig> config = engine->avCallConfig();
  // Calls that are not configured or are disabled end here without a message. The lock is not
  // lifted early in this case; the timer above still does that.
  if (!config || !config->enabled) co_return;
  const auto s = l10n::S::current();
  const bool group = dynamic_cast<Group*>(chat.get()) != nullptr;
  AlertOptions options;
  // The roles are the reverse of the other questions here: the default button starts the call and
  // the alternate one cancels. The check on the answer must match this.
  options.alternateButtonTitle = s->cancel();
  auto asking = askAlert(group ? s->startConference() : s->startCall(),
                         group ? s->startConferenceMessage() : s->startCallMessage(),
                         group ? s->startConferenceTitle() : s->startCallTitle(), options);
  const std::optional<AlertDialogButton> pressed = co_await std::move(asking);
  if (pressed != AlertDialogButton::defaultButton || !self) co_return;
  auto starting = self->_reallyStartCall(chat);
  co_await std::move(starting);
}

// Creates the room, invites the chat to it, and joins only when the invitation went out. A failed
// invitation ends the start without a message.
QCoro::Task<> MessageActions::_reallyStartCall(std::shared_ptr<Chat> chat) {
  std::shared_ptr<MessageActionEngine> engine = _engine;
  // The configuration is read again because it may have changed or vanished while the user was
  // being asked.
  const std::optional<AvCallConfig> config = engine->avCallConfig();
  if (!config || !chat) co_return;
  // Room and password are two independent fresh guids. Invitation and call must receive the same
  // pair in the same order, password first; as both are strings, the compiler would not notice a
  // swap.
  const QString room = ovNewGuid(GuidType::none);
  const QString password = ovNewGuid(GuidType::none);
  const QString host = config->server.host;
  auto inviting = engine->inviteToCall(chat->guid(), password, room, host);
  const bool invited = co_await std::move(inviting);
  if (!invited) co_return;
  // The call runs detached, so this coroutine ends once it has been started and does not wait for
  // the call to finish.
  runDetached(engine->startOutgoingVoipCall(chat, password, room, host),
              QStringLiteral("startOutgoingVoipCall"));
}

// ---- drops

bool MessageActions::_onDropOver(int count) {
  // The result tells the region whether a drop would be accepted. A redraw is requested only on a
  // change: when three items enter, the first event redraws and further events with a count of
  // three do not, but a count of four does.
  if (editing()) return false;
  const bool changed = !_dropHovering || _dropCount != count;
  _dropHovering = true;
  _dropCount = count;
  if (changed && _presenter) _presenter->_stateChanged();
  return true;
}

// The item count may keep its old value, since the next hover counts as a change anyway while the
// hover flag is off.
void MessageActions::_onDropLeave() {
  if (editing()) return;
  _dropHovering = false;
  if (_presenter) _presenter->_stateChanged();
}

QCoro::Task<> MessageActions::_onPerformDrop(std::vector<std::unique_ptr<DropItemReader>> items) {
  QPointer<MessageActions> self = this;
  QPointer<ChatStreamPresenter> presenter = _presenter;
  actionsLogger.fine(QStringLiteral("_onPerformDrop: called"));
  // Too many items reject the whole drop instead of cutting it down to the limit. Null readers
  // count as well, because they are sorted out only afterwards.
  if (editing() || !presenter || int(items.size()) > kMaxDroppedItems) co_return;
  // These pointers only borrow: the readers belong to items, which lives in this coroutine until
  // its end. It must not be emptied or moved while files are being read.
  std::vector<DropItemReader*> readers;
  for (std::size_t i = 0; i < items.size(); ++i) {
    DropItemReader* reader = items[i].get();
    actionsLogger.fine(
        QStringLiteral("_onPerformDrop: item %1, item.dataReader.runtimeType = %2, "
                       "item.dataReader.getVirtualFileReceiver = %3")
            .arg(i)
            .arg(reader && reader->hasFile() ? QStringLiteral("file") : QStringLiteral("content"))
            .arg(reader && reader->hasFile() ? QStringLiteral("present") : QStringLiteral("null")));
    if (reader) readers.push_back(reader);
  }
  // The information on all items is gathered before the first file is copied, so the copying loop
  // works on a complete list.
  std::vector<ReaderInfo> infos;
  for (DropItemReader* reader : readers) {
    auto reading = ReaderInfo::fromReader(reader);
    infos.push_back(co_await std::move(reading));
  }
  actionsLogger.fine(QStringLiteral("_onPerformDrop: dropItems = ") +
                     QString::number(infos.size()));
  // An item without a path adds an empty string, so results keeps the order and length of infos:
  // three items of which the second gives no path yield three entries with an empty one in the
  // middle.
  QStringList results;
  std::optional<QString> failure;
  try {
    for (const ReaderInfo& info : infos) {
      auto copying = drag_and_drop_functions::copyFileToTemp(info.reader, info.suggestedName);
      const std::optional<QString> path = co_await std::move(copying);
      results << path.value_or(QString());
    }
  } catch (const std::exception& error) {
    // Only the text is kept here, because C++ does not allow co_await inside a catch handler. The
    // alert follows after the block.
    failure = QString::fromUtf8(error.what());
  }
  // Nothing more once the screen is gone.
  if (!self || !presenter) co_return;
  // One failed item discards the whole drop: paths that were already copied are not handed to the
  // presenter, and the user sees a single alert.
  if (failure) {
    actionsLogger.warning(QStringLiteral("_onPerformDrop: error = ") + *failure);
    auto alerting = self->_alertDragAndDropError();
    co_await std::move(alerting);
    if (presenter) presenter->_stateChanged();
    co_return;
  }
  actionsLogger.fine(QStringLiteral("_onPerformDrop: result = ") + QString::number(results.size()));
  // An empty drop leaves the presenter's earlier list of files alone. The redraw follows in either
  // case.
  if (!results.isEmpty()) presenter->setDroppedFiles(results);
  presenter->_stateChanged();
}

// A notice with a single button, so the answer is not evaluated; waiting for it delays the
// caller's redraw until the alert is closed.
QCoro::Task<> MessageActions::_alertDragAndDropError() {
  const auto s = l10n::S::current();
  auto alerting = askAlert(s->dismiss(), s->fileReadErrorMessage(), s->fileReadErrorTitle(), {});
  co_await std::move(alerting);
}

}  // namespace mervo
