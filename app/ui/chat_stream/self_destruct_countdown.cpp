/*
 * Counts down the life of a received self-destructing message and builds the view that shows it.
 * The view hands the countdown two callbacks, one to close and one to redraw, and starts it on its
 * first show. From then on a periodic timer works out the time left from the clock on each tick,
 * so a late tick adds no error. When the time is up the countdown marks itself ended, stops the
 * timer, closes the view and only then starts the destruction, from local copies.
 */
#include "ui/chat_stream/self_destruct_countdown.h"

#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mervo {

SelfDestructCountdown::SelfDestructCountdown(std::shared_ptr<ChatMessage> message,
                                             std::shared_ptr<MessageActionEngine> engine,
                                             std::function<void()> onClose,
                                             std::function<void()> onRedraw, QObject* owner)
    : QObject(owner),
      _message(std::move(message)),
      _engine(engine ? std::move(engine) : MessageActionEngine::current()),
      _onClose(std::move(onClose)),
      _onRedraw(std::move(onRedraw)) {}

// The first calculation does not call `onRedraw`; the caller reads titleText() itself afterwards.
// A message whose time is already up ends inside that calculation, so no timer is made for it.
void SelfDestructCountdown::initState() {
  _calculateTimeLeft(false);
  if (_timeLeft.count() > 0 && !_ended && !_timer) {
    _timer = GuardedTimer::periodic(this, kTick, [this] { _calculateTimeLeft(true); });
  }
}

void SelfDestructCountdown::_calculateTimeLeft(bool redraw) {
  if (_ended || !_message || !_message->chatMessageData) return;
  const auto& info = _message->chatMessageData->destructionInfo;
  if (!info) return;
  DateTime end;
  // A fixed destruction time wins over the ttl.
  if (info->destructionTime) {
    end = *info->destructionTime;
  } else {
    // With a ttl of 30 s and a view start 10 s ago, 20 s are left. While no view start is
    // recorded, each call counts from now, so the full ttl remains. A missing ttl counts as 0 and
    // ends at once.
    const DateTime start =
        _message->selfDestructViewStart ? *_message->selfDestructViewStart : DateTime::nowUtc();
    end = start.addSeconds(info->ttl.value_or(0));
  }
  const qint64 leftUs = end.microsecondsSinceEpoch() - DateTime::nowUtc().microsecondsSinceEpoch();
  // Whole milliseconds, cut towards zero: a rest of 900 µs becomes 0 and counts as ended.
  _timeLeft = std::chrono::milliseconds(leftUs / 1000);
  if (_timeLeft.count() > 0) {
    _titleText = formatTextOrUnfilled(
        l10n::S::current()->timeToSelfDestruct(),
        {formatDuration(std::chrono::duration_cast<std::chrono::microseconds>(_timeLeft))},
        QStringLiteral("_calculateTimeLeft"));
    if (redraw && _onRedraw) _onRedraw();
    return;
  }
  // Set before the callbacks run, so that a nested or later call returns at the top and the
  // destruction starts once only.
  _ended = true;
  if (_timer) _timer->stop();
  // This may be running inside the timer's own callback, so the timer is deleted later, from the
  // event loop.
  if (_timer) _timer->deleteLater();
  _timer = nullptr;
  // The close may delete this countdown with its view: take what the destruction needs first.
  std::shared_ptr<MessageActionEngine> engine = _engine;
  std::shared_ptr<ChatMessage> message = _message;
  // A copy too, or the function could be destroyed while it runs.
  auto close = _onClose;
  if (close) close();
  // Uses locals only, as the members may be gone after the close.
  runDetached(engine->destroySelfDestructingMessage(message),
              QStringLiteral("destroySelfDestructingMessage"));
}

DisplaySelfDestructingMessageWidget::DisplaySelfDestructingMessageWidget(
    std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
    std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap,
    std::shared_ptr<MessageActionEngine> engine, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("displaySelfDestructingMessage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The title column: the chat's title over the time left.
  auto* column = new QWidget();
  column->setObjectName(QStringLiteral("selfDestructTitleColumn"));
  column->setMinimumHeight(48);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(12, 4, 12, 4);
  columnLayout->setSpacing(0);
  _chatTitle = new QLabel(chat ? chat->title() : QString());
  _chatTitle->setObjectName(QStringLiteral("selfDestructChatTitle"));
  _chatTitle->setAlignment(Qt::AlignCenter);
  columnLayout->addWidget(_chatTitle);
  _title = new QLabel();
  _title->setObjectName(QStringLiteral("selfDestructTitle"));
  _title->setAlignment(Qt::AlignCenter);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _title->setFont(PlatformTheme::instance().fontOf(this, theme.text.bodySmall()));
  columnLayout->addWidget(_title);
  layout->addWidget(column);
  // The page gets a copy of the message, because the countdown below takes the pointer by move.
  // Stretch 1 gives the page the height the title column leaves.
  layout->addWidget(ConversationPages::current().selfDestructingMessagePage(
                        chat, message, std::move(onAttachmentTap)),
                    1);
  QPointer<DisplaySelfDestructingMessageWidget> self = this;
  _countdown = new SelfDestructCountdown(
      std::move(message), std::move(engine),
      [self] {
        if (!self) return;
        Navigator* navigator = Navigator::root();
        // A view that is on no route deletes itself instead, and later, since the call comes from
        // its own child, the countdown.
        if (!navigator || !navigator->removeRouteOf(self)) self->deleteLater();
      },
      [self] {
        if (self) self->_title->setText(self->_countdown->titleText());
      },
      this);
}

// Qt sends a show event each time the view is shown again; _started keeps the countdown from being
// started twice.
void DisplaySelfDestructingMessageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_started) return;
  _started = true;
  _countdown->initState();
  _title->setText(_countdown->titleText());
}

}  // namespace mervo
