/*
 * Shows one chat's starred messages in a stacked body that switches between a progress, an empty
 * and a list page. The constructor creates the widgets and the message source, runs _build() once
 * and subscribes to the source after the first frame. From then on a change notice asks the frame
 * scheduler for a redraw, which runs _build() again; that method picks the page and recreates the
 * rows. Taps in a row are logged and hand the message's GUID to _onMessage.
 */
#include "ui/messages/starred_messages_widget.h"

#include "config/application_configuration.h"
#include "functions/date_texts.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "middleware/providers/sectioned_providers.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/sheet_page.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUuid>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger starredMessagesLogger(QStringLiteral("StarredMessagesWidget"));

// Forwards to a provider it owns. notifier() returns that same provider, so the reference is valid
// only while this source lives.
class ProviderStarredSource final : public StarredListSource {
 public:
  explicit ProviderStarredSource(std::shared_ptr<Chat> chat) : _provider(std::move(chat)) {}
  ChangeNotifier& notifier() override { return _provider; }
  bool isLoaded() const override { return _provider.isLoaded(); }
  std::vector<std::shared_ptr<ChatMessage>> messages() const override {
    return _provider.messages();
  }

 private:
  StarredMessageProvider _provider;
};

// A function-local static is created on first use, so it does not depend on the order in which
// globals are initialised. While the factory is empty, the constructor falls back to
// ProviderStarredSource.
StarredListSourceFactory& starredSourceFactory() {
  static StarredListSourceFactory factory;
  return factory;
}

// The object's address in hexadecimal, which tells several open pages apart in the log.
QString hashText(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

}  // namespace

// Affects pages created afterwards; an existing page keeps the source it got in its constructor.
void setStarredListSourceFactory(StarredListSourceFactory factory) {
  starredSourceFactory() = std::move(factory);
}

StarredMessagesWidget::StarredMessagesWidget(std::shared_ptr<Chat> chat,
                                             std::function<void(QString)> onMessage,
                                             QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _onMessage(std::move(onMessage)) {
  setObjectName(QStringLiteral("starredMessages"));
  // Uses the member _chat, because the parameter `chat` has already been moved from.
  _provider = starredSourceFactory() ? starredSourceFactory()(_chat)
                                     : std::make_shared<ProviderStarredSource>(_chat);
  QVBoxLayout* page = sheetPageColumn(this, &_title);
  _title->setText(title());

  auto* body = new QWidget(this);
  // The order of the addWidget() calls fixes the page indexes: 0 progress, 1 empty, 2 list.
  // _build() and bodyState() depend on these numbers.
  _body = new QStackedLayout(body);
  auto* progressBox = new QWidget(body);
  auto* progressLayout = new QVBoxLayout(progressBox);
  auto* progress = new CircularProgress(48, 4, progressBox);
  progressLayout->addWidget(progress, 0, Qt::AlignCenter);
  _body->addWidget(progressBox);
  auto* empty = new QLabel(l10n::S::current()->noStarredMessages(), body);
  empty->setObjectName(QStringLiteral("noStarredMessages"));
  empty->setAlignment(Qt::AlignCenter);
  _body->addWidget(empty);
  auto* scroll = new QScrollArea(body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Has no parent here; scroll->setWidget() below takes ownership of it.
  _list = new QWidget();
  _list->setObjectName(QStringLiteral("starredList"));
  if (const auto background = PlatformTheme::instance().themeOf(this).appBarBackground) {
    // The selector must match the object name set above. It confines the background to the list
    // itself; a bare rule would also reach the widgets inside.
    _list->setStyleSheet(
        QStringLiteral("#starredList { background: %1; }").arg(background->name()));
  }
  _rows = new QVBoxLayout(_list);
  _rows->setContentsMargins(8, 8, 8, 8);
  scroll->setWidget(_list);
  _body->addWidget(scroll);
  page->addWidget(body, 1);

  _build();
  // Listening starts after the first frame.
  FrameScheduler::instance().postBuild(this, [this] {
    // Keeps a second run of this callback from subscribing twice.
    if (_listening) return;
    _listening = true;
    _listener.listen(&_provider->notifier(), [this] { _stateChanged(); });
  });
}

// Ends the subscription while _provider, whose notifier it listens to, still exists. The callback
// holds a bare `this`, so it must not fire later.
StarredMessagesWidget::~StarredMessagesWidget() {
  _listener.stop();
}

// In a system chat the name is the tenant's user name, or stays empty if the GUID is not that of a
// system contact.
QString StarredMessagesWidget::title() const {
  QString name;
  if (_chat->type == ChatType::system) {
    if (ContactManager::isSystemContact(_chat->guid())) {
      name = ApplicationConfiguration::instance().tenantUsername();
    }
  } else {
    name = _chat->title();
  }
  return formatTextOrUnfilled(l10n::S::current()->starredMessagesTitle(), {name},
                              QStringLiteral("StarredMessagesWidget"));
}

QString StarredMessagesWidget::bodyState() const {
  switch (_body->currentIndex()) {
    case 0:
      return QStringLiteral("progress");
    case 1:
      return QStringLiteral("empty");
    default:
      return QStringLiteral("list");
  }
}

// Counts messages, not dividers, as of the last list build; showing the progress or empty page
// leaves the number unchanged.
int StarredMessagesWidget::rowCount() const {
  return _rowCount;
}

void StarredMessagesWidget::_build() {
  BuildScope build;
  if (!_provider->isLoaded()) {
    _body->setCurrentIndex(0);
    return;
  }
  const std::vector<std::shared_ptr<ChatMessage>> messages = _provider->messages();
  if (messages.empty()) {
    _body->setCurrentIndex(1);
    return;
  }
  // takeAt() hands over the layout item, so it is deleted here. The trailing stretch has no
  // widget, hence the check. deleteLater() keeps a row alive until control is back in the event
  // loop, in case the rebuild was set off from inside it.
  while (QLayoutItem* item = _rows->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  _rowCount = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& message = messages[i];
    // Dividers stand only between messages: three messages give three rows and two dividers, and
    // _rowCount ends at 3.
    if (i > 0) {
      auto* divider = new QFrame(_list);
      divider->setFrameShape(QFrame::HLine);
      _rows->addWidget(divider);
    }
    // A status message gets neither a date line nor tap handlers.
    if (message->type == ChatMessageType::chatStatusMessage) {
      _rows->addWidget(MessageViewFactory::current().buildStatusMessage(_chat, message));
    } else {
      auto* row = new QWidget(_list);
      row->setObjectName(QStringLiteral("starredRow"));
      auto* column = new QVBoxLayout(row);
      column->setContentsMargins(0, 0, 0, 0);
      // A message without a send date is shown with the present time.
      const DateTime date = message->sendDate ? message->sendDate->toLocal() : DateTime::now();
      auto* dateLine = new QLabel(messageInfoFormattedDateTime(date), row);
      dateLine->setObjectName(QStringLiteral("dateLine"));
      dateLine->setAlignment(Qt::AlignCenter);
      column->addWidget(dateLine);
      MessageViewOptions options;
      // Each build draws a new key, so a message does not keep its key over a rebuild.
      options.contentKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
      options.hasBackgroundImage = false;
      // Both handlers capture the page by bare pointer and must not be called once it is gone.
      options.onTap = [this](std::shared_ptr<ChatMessage> m, QPointF at) { _messageTapped(m, at); };
      options.onAttachmentTap = [this](std::shared_ptr<ChatMessage> m, QPointF local,
                                       QPointF global) { _attachmentTapped(m, local, global); };
      column->addWidget(
          chat_stream_functions::messageWidget(_chat, message, static_cast<int>(i), options));
      _rows->addWidget(row);
    }
    ++_rowCount;
  }
  // Takes up the spare height, so that a short list stays at the top.
  _rows->addStretch(1);
  _body->setCurrentIndex(2);
}

void StarredMessagesWidget::_messageTapped(std::shared_ptr<ChatMessage> message, QPointF at) {
  starredMessagesLogger.info(QStringLiteral("_messageTapped: ") + _chat->guid() +
                             QStringLiteral(", ") + message->guid() + QStringLiteral(", ") +
                             QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y()));
  if (_onMessage) _onMessage(message->guid());
}

// A missing attachment is logged as "null" and does not prevent the jump.
void StarredMessagesWidget::_attachmentTapped(std::shared_ptr<ChatMessage> message, QPointF local,
                                              QPointF global) {
  const auto attachment = message->attachment();
  starredMessagesLogger.info(QStringLiteral("_attachmentTapped: ") + _chat->guid() +
                             QStringLiteral(", ") + message->guid() + QStringLiteral(", ") +
                             QStringLiteral("(%1, %2), (%3, %4)")
                                 .arg(local.x())
                                 .arg(local.y())
                                 .arg(global.x())
                                 .arg(global.y()) +
                             QStringLiteral(", ") +
                             (attachment ? attachment->guid() : QStringLiteral("null")));
  // Only the jump: the attachment is opened in the chat, not here.
  if (_onMessage) _onMessage(message->guid());
}

void StarredMessagesWidget::_stateChanged() {
  starredMessagesLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                             hashText(this) + QStringLiteral("!"));
  FrameScheduler::instance().requestRedraw(this, [this] { _build(); });
}

}  // namespace mervo
