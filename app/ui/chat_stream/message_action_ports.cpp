/*
 * Forwards message actions to the application's managers and supplies plain widgets for the pages
 * those actions open. Two process-wide slots decide who answers: the engine slot shares ownership
 * and is filled with the real engine on first use, while the pages slot is a bare pointer with a
 * built-in object behind it. The built-in pages record each request as a line of text. Their
 * context menu is the one interactive piece: it lays out the entries, places the card beside the
 * message and reports taps by entry index to its state object.
 */
#include "ui/chat_stream/message_action_ports.h"

#include "config/application_configuration.h"
#include "controller/file_controller.h"
#include "controller/message_manager.h"
#include "controller/outgoing_message_processor.h"
#include "controller/voip_call_manager.h"
#include "middleware/attachment_manager.h"
#include "middleware/contact_manager.h"
#include "model/chat_message.h"
#include "state/application_state.h"
#include "ui/kernel/stand_in.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mervo {
namespace {

// Holds no state of its own; every call goes to a static function or a singleton. The coroutines
// take their arguments by value, so the values live in the coroutine frame and stay valid after
// the caller's own variables are gone.
class EngineMessageActions final : public MessageActionEngine {
 public:
  QCoro::Task<bool> addNewOutgoingDeleteMessageMessage(
      QString chatGuid, std::shared_ptr<ChatMessage> message) override {
    // The task is kept in a local variable, so it lives in this coroutine's frame for as long as
    // the await is suspended. The other forwarding coroutines follow the same pattern.
    auto queuing = OutgoingMessageProcessor::addNewOutgoingDeleteMessageMessage(std::move(chatGuid),
                                                                                std::move(message));
    const bool queued = co_await std::move(queuing);
    co_return queued;
  }
  QCoro::Task<bool> forwardMessageToChat(std::shared_ptr<Chat> chat,
                                         std::shared_ptr<ChatMessage> message) override {
    auto forwarding =
        OutgoingMessageProcessor::forwardMessageToChat(std::move(chat), std::move(message));
    const bool forwarded = co_await std::move(forwarding);
    co_return forwarded;
  }
  QCoro::Task<bool> inviteToCall(QString chatGuid, QString password, QString room,
                                 QString host) override {
    auto inviting = OutgoingMessageProcessor::inviteToCall(std::move(chatGuid), std::move(password),
                                                           std::move(room), std::move(host));
    const bool invited = co_await std::move(inviting);
    co_return invited;
  }
  QCoro::Task<> deleteScheduledMessage(std::shared_ptr<ChatMessage> message) override {
    auto deleting = MessageManager::instance().deleteScheduledMessage(std::move(message));
    co_await std::move(deleting);
  }
  QCoro::Task<> deleteMessage(QString guid) override {
    auto deleting = MessageManager::instance().deleteMessage(std::move(guid));
    co_await std::move(deleting);
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message,
                                      std::shared_ptr<Chat> chat, bool checkReadCount) override {
    auto updating = MessageManager::instance().updateMessageWithChat(
        std::move(message), std::move(chat), checkReadCount);
    co_await std::move(updating);
  }
  QCoro::Task<> selfDestructingMessageViewStarted(std::shared_ptr<ChatMessage> message,
                                                  std::shared_ptr<Chat> chat) override {
    auto starting = MessageManager::instance().selfDestructingMessageViewStarted(std::move(message),
                                                                                 std::move(chat));
    co_await std::move(starting);
  }
  QCoro::Task<> destroySelfDestructingMessage(std::shared_ptr<ChatMessage> message) override {
    auto destroying = MessageManager::instance().destroySelfDestructingMessage(std::move(message));
    co_await std::move(destroying);
  }
  bool callExpired(const ChatMessage& message) const override {
    return VoipCallManager::callExpired(message);
  }
  QCoro::Task<> joinCall(std::shared_ptr<ChatMessage> message) override {
    auto joining = VoipCallManager::instance().joinCall(std::move(message));
    co_await std::move(joining);
  }
  QCoro::Task<> startOutgoingVoipCall(std::shared_ptr<Chat> chat, QString password, QString room,
                                      QString host) override {
    auto starting = VoipCallManager::instance().startOutgoingVoipCall(
        std::move(chat), std::move(password), std::move(room), std::move(host));
    co_await std::move(starting);
  }
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override {
    auto loading = FileController::instance().getFileRecord(std::move(guid));
    auto record = co_await std::move(loading);
    co_return record;
  }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) override {
    auto decrypting = FileController::instance().decryptFile(std::move(record));
    auto result = co_await std::move(decrypting);
    co_return result;
  }
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message) override {
    auto downloading =
        AttachmentManager::instance().downloadAttachmentOfMessage(std::move(message));
    auto result = co_await std::move(downloading);
    co_return result;
  }
  // Read from the singleton on each call; no copy is kept here that could grow stale.
  std::optional<AvCallConfig> avCallConfig() const override {
    return ApplicationConfiguration::instance().configurationData().avCallConfig;
  }
  QString tenantUsername() const override {
    return ApplicationConfiguration::instance().tenantUsername();
  }
  bool isSystemContact(const QString& guid) const override {
    return ContactManager::isSystemContact(guid);
  }
  // The flag lives in ApplicationState and not in this object, so installing another engine does
  // not reset it.
  bool performingAvc() const override { return ApplicationState::instance().performingAvc(); }
  void setPerformingAvc(bool value) override {
    ApplicationState::instance().setPerformingAvc(value);
  }
  QObject* applicationStateOwner() override { return &ApplicationState::instance(); }
};

// An owning slot, unlike the one for the pages below. Empty means that the next current() creates
// the real engine.
std::shared_ptr<MessageActionEngine>& installedEngine() {
  static std::shared_ptr<MessageActionEngine> engine;
  return engine;
}

// Not owning: whoever installs an object must keep it alive until it is replaced or the slot is
// set back to nullptr.
ConversationPages*& installedPages() {
  static ConversationPages* pages = nullptr;
  return pages;
}

// Until the conversation pages draw the menu: the entries in a card beside the message, over
// the dimmed screen; a tap beside the card closes it.
class StandInContextMenu final : public QWidget {
 public:
  // _state is declared before _details and so is initialised first. It must therefore be built
  // from the parameter, as the _details member does not exist yet at that point.
  StandInContextMenu(const MessageContextMenuDetails& details, std::function<void()> close)
      : _state(details.makeState(std::move(close))), _details(details) {
    setObjectName(QStringLiteral("messageContextMenu"));
    markStandIn(this, QStringLiteral("messageContextMenu"));
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("messageContextMenuCard"));
    QPalette cardPalette = _card->palette();
    cardPalette.setColor(QPalette::Window, PlatformTheme::instance().themeOf(this).cardBackground);
    _card->setPalette(cardPalette);
    _card->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(_card);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    // Rows are built from the state's own list, so that a row's index means the same entry when it
    // is handed back to the state.
    const auto& items = _state.items();
    for (int i = 0; i < int(items.size()); ++i) {
      const MessageContextMenuItem& item = items[size_t(i)];
      auto* row = new QWidget();
      row->setObjectName(QStringLiteral("messageContextMenuItem"));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(12, 8, 12, 8);
      auto* title = new QLabel(item.title);
      // An entry without a colour of its own takes the palette's text colour. The title and the
      // icon share the result, which is fixed when the menu is built.
      const QColor color = item.titleColor.value_or(palette().color(QPalette::WindowText));
      title->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
      line->addWidget(title, 1);
      auto* icon = new QLabel();
      icon->setPixmap(PlatformIcons::qicon(item.icon, color, 16).pixmap(16, 16));
      line->addWidget(icon);
      // Ties the row to its entry. The row is a plain widget without a click signal, so the menu
      // filters its events and reads this index back when the mouse is released.
      row->setProperty("entryIndex", i);
      row->installEventFilter(this);
      layout->addWidget(row);
    }
    // The width has to be fixed before adjustSize(), which then settles the height. resizeEvent()
    // relies on both to place the card.
    _card->setFixedWidth(MessageContextMenuDetails::kMenuWidth);
    _card->adjustSize();
  }
  BaseMessageContextMenuDetailsState& state() { return _state; }

 protected:
  // Places the card whenever the menu gets a size. The message's position is in global coordinates
  // and is first mapped into the menu.
  void resizeEvent(QResizeEvent*) override {
    const QPoint origin = mapFromGlobal(_details.position.toPoint());
    // Below the message, else above it when there is no room below.
    int top = origin.y() + int(_details.size.height()) + 4;
    // For example, with a message at y 500 and 60 high, a card 200 high and a menu 700 high, the
    // top would be 564 and the bottom 764. That does not fit, so the card goes to 500 - 200 - 4 =
    // 296.
    if (top + _card->height() > height()) top = origin.y() - _card->height() - 4;
    // When there is no room above either, the card is kept inside the menu and may cover the
    // message. The inner max keeps the upper bound from going below 0 when the card is taller than
    // the menu, since std::clamp requires ordered bounds.
    top = std::clamp(top, 0, std::max(0, height() - _card->height()));
    int left = origin.x();
    // Lines up the right edges of card and message. A message at x 300 and 100 wide with a card
    // 250 wide gives 300 + 100 - 250 = 150.
    if (_state.cardAlignment() == Qt::AlignRight)
      left = origin.x() + int(_details.size.width()) - _card->width();
    left = std::clamp(left, 0, std::max(0, width() - _card->width()));
    _card->move(left, top);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Turns the opacity fraction into an alpha from 0 to 255; 0.5 would give 127. The card is a
    // child widget and is painted on top of this.
    painter.fillRect(rect(),
                     QColor(0, 0, 0, int(255 * MessageContextMenuDetails::kBackdropOpacity)));
  }
  // Index -1 stands for a tap beside the card. Releases on the card's narrow margin above and
  // below the rows also arrive here and do nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!_card->geometry().contains(event->position().toPoint())) _state.tap(-1);
  }
  // Only the rows have this filter installed, so a watched object always carries an entry index. A
  // release on a row's title or icon is ignored by the label and passes up to the row, where it is
  // caught as well.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      _state.tap(watched->property("entryIndex").toInt());
      // Ends the event here, so it does not travel on through the card to the menu's own release
      // handler.
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // Built from the details and the close callback; it provides the entries and the card's
  // alignment, and receives the taps.
  BaseMessageContextMenuDetailsState _state;
  MessageContextMenuDetails _details;
  QWidget* _card;
};

}  // namespace

// Returns a shared pointer, so a caller that holds it across an await keeps its engine alive even
// if another is installed meanwhile.
std::shared_ptr<MessageActionEngine> MessageActionEngine::current() {
  if (!installedEngine()) installedEngine() = std::make_shared<EngineMessageActions>();
  return installedEngine();
}

void MessageActionEngine::install(std::shared_ptr<MessageActionEngine> engine) {
  // Passing null drops the current engine, and the next current() makes a new real one.
  installedEngine() = std::move(engine);
}

ConversationPages::~ConversationPages() = default;

ConversationPages& ConversationPages::current() {
  // Lives until the process ends, so its recorded calls add up across screens until clearCalls()
  // is called.
  static ConversationPages standIns;
  return installedPages() ? *installedPages() : standIns;
}

void ConversationPages::install(ConversationPages* pages) {
  installedPages() = pages;
}

// The name serves as both the visible text and the object name, so the widget can be found by it.
// The call line is added to the list before the widget is made.
QWidget* ConversationPages::standIn(const QString& name, const QString& call) {
  _calls << call;
  auto* label = new QLabel(name);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setMinimumHeight(120);
  return markStandIn(label, name);
}

// Entries titled "Reply" and "Delete" are recorded as "messageContextMenu Reply|Delete". The close
// callback moves into the menu's state, and the caller owns the returned widget.
QWidget* ConversationPages::messageContextMenu(const MessageContextMenuDetails& details,
                                               std::function<void()> close) {
  QStringList titles;
  for (const auto& item : details.items) titles << item.title;
  _calls << QStringLiteral("messageContextMenu ") + titles.join(QLatin1Char('|'));
  return new StandInContextMenu(details, std::move(close));
}

// Only the message's guid is recorded; a null message leaves that part of the line empty.
QWidget* ConversationPages::messageInfo(std::shared_ptr<Chat>,
                                        std::shared_ptr<ChatMessage> message) {
  return standIn(QStringLiteral("MessageInfoWidget"),
                 QStringLiteral("messageInfo ") + (message ? message->guid() : QString()));
}

// The attachment callback is dropped, so it is never called while this version of the page is in
// use.
QWidget* ConversationPages::selfDestructingMessagePage(
    std::shared_ptr<Chat>, std::shared_ptr<ChatMessage> message,
    std::function<void(std::shared_ptr<ChatMessage>)>) {
  return standIn(
      QStringLiteral("selfDestructingMessagePage"),
      QStringLiteral("selfDestructingMessagePage ") + (message ? message->guid() : QString()));
}

// The callbacks are ignored here as in groupInfo() below, so the caller hears nothing back from
// these two pages.
QWidget* ConversationPages::privateChatInfo(QString chatGuid, ChatInfoCallbacks) {
  return standIn(QStringLiteral("PrivateChatInfoWidget"),
                 QStringLiteral("privateChatInfo ") + chatGuid);
}

QWidget* ConversationPages::groupInfo(QString chatGuid, ChatInfoCallbacks) {
  return standIn(QStringLiteral("GroupInfoWidget"), QStringLiteral("groupInfo ") + chatGuid);
}

// Selected a and b with c excluded gives "selectGroup selected=a,b excluded=c". Both lists go into
// one arg() call, which fills the places together, so a percent sign in an id is not taken for a
// place marker. The selection callback is never called.
QWidget* ConversationPages::selectGroup(QStringList selected, QStringList excluded,
                                        std::function<void(QStringList)>) {
  return standIn(QStringLiteral("SelectGroupWidget"),
                 QStringLiteral("selectGroup selected=%1 excluded=%2")
                     .arg(selected.join(QLatin1Char(',')), excluded.join(QLatin1Char(','))));
}

// The two previews return no widget and open nothing here; the recorded line is their only effect.
void ConversationPages::previewLocation(QWidget*, QString address, double latitude,
                                        double longitude) {
  _calls << QStringLiteral("previewLocation %1 %2 %3").arg(address).arg(latitude).arg(longitude);
}

void ConversationPages::previewContact(QWidget*, std::shared_ptr<ChatMessage> message) {
  _calls << QStringLiteral("previewContact ") + (message ? message->guid() : QString());
}

}  // namespace mervo
