#include "ui/messages/message_views_warm_up.h"

#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/markdown_widgets.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/text_linkifier.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/theme/mervo_theme.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

namespace mervo::message_views_warm_up {
namespace {

// Letters, digits, the punctuation of most texts and an emoji: drawing them sets up the font's
// shaper, its fallback to the emoji font, and the glyphs every bubble draws, which each engine
// renders and keeps on first use.
const QString kSample = QStringLiteral(
                            "The quick brown fox jumps over the lazy dog 0123456789 "
                            "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG .,:;!?'\"()-/@ ") +
                        QString::fromUtf8("\xC3\xA4\xC3\xA9\xC3\xB6\xC3\xBC \xF0\x9F\x98\x80");

std::deque<std::function<void()>>& steps() {
  static std::deque<std::function<void()>> queue;
  return queue;
}

void paint(const QFont& font, const QString& text) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.drawText(QPointF(0, 24), text);
}

bool turnScheduled = false;
// Raised when a stream opens: the rehearsals queued before are dropped.
quint64 rehearsalGeneration = 0;

void scheduleTurn();

void runNext() {
  turnScheduled = false;
  if (steps().empty()) return;
  const std::function<void()> step = std::move(steps().front());
  steps().pop_front();
  step();
  if (!steps().empty()) scheduleTurn();
}

void scheduleTurn() {
  if (std::exchange(turnScheduled, true)) return;
  QTimer::singleShot(0, QCoreApplication::instance(), [] { runNext(); });
}

void enqueue(std::function<void()> step) {
  steps().push_back(std::move(step));
  scheduleTurn();
}

// Ahead of the steps still queued, in their order.
void enqueueFirst(std::vector<std::function<void()>> first) {
  steps().insert(steps().begin(), std::make_move_iterator(first.begin()),
                 std::make_move_iterator(first.end()));
  if (!first.empty()) scheduleTurn();
}

// About what a wide window shows of a chat at once.
constexpr std::size_t kRehearsedViews = 24;

}  // namespace

std::vector<QFont> streamFonts() {
  const TextTheme text = currentTextTheme();
  const auto themed = [](double pixels, QFont::Weight weight = QFont::Normal, bool italic = false) {
    QFont font = message_view_parts::themeFont(nullptr, pixels, weight);
    font.setItalic(italic);
    return font;
  };
  std::vector<QFont> fonts;
  // The bodies: plain, large and the smaller plain form.
  fonts.push_back(wrapper_functions::textStyle(nullptr, false));
  fonts.push_back(wrapper_functions::textStyle(nullptr, true));
  fonts.push_back(themed(text.bodyMedium * 0.9));
  // Emojis alone draw at three times the body's size, a single one at three times the large
  // body's.
  for (const bool large : {false, true}) {
    QFont emojis = wrapper_functions::textStyle(nullptr, large);
    setLogicalPixelSize(emojis, logicalPixelSize(emojis) * 3);
    fonts.push_back(emojis);
  }
  // Bylines (their time at 0.8 and 1), captions, names, citations, chips and cards.
  for (const double pixels : {text.labelMedium() * 0.8, text.labelSmall(), text.labelMedium(),
                              text.bodyMedium, text.titleMedium()}) {
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium})
      fonts.push_back(themed(pixels, weight));
  }
  fonts.push_back(themed(text.bodyMedium, QFont::Bold));
  fonts.push_back(themed(text.titleLarge()));
  fonts.push_back(themed(text.bodySmall(), QFont::Normal, true));
  fonts.push_back(themed(text.titleSmall(), QFont::Medium, true));
  fonts.push_back(markdown_style::codeFont());
  return fonts;
}

void start() {
  static bool started = false;
  if (std::exchange(started, true)) return;
  for (const QFont& font : streamFonts()) {
    enqueue([font] { paint(font, kSample); });
  }
  // The Markdown reader, the code highlighter's tables and the code font's layout.
  enqueue([] {
    const auto body = std::make_unique<MarkdownBodyText>(
        Qt::black, QStringLiteral("**Bold** _italic_ `code` :smile:\n\n```cpp\nint main() {}\n```"),
        MarkdownLinkStyle{wrapper_functions::textStyle(nullptr, true), Qt::blue, true});
    body->heightForWidth(300);
    body->sizeHint();
  });
  // The link patterns, compiled at their first match.
  enqueue([] {
    text_linkifier::linkify(
        QStringLiteral("mail a@example.org or see https://example.org, call +1 202 555 0100"),
        false);
  });
}

void rehearseFirstScreen(const QWidget* window, std::shared_ptr<Chat> chat,
                         std::vector<std::shared_ptr<ChatMessage>> newestFirst) {
  if (!chat || newestFirst.empty()) return;
  if (newestFirst.size() > kRehearsedViews + 1) newestFirst.resize(kRehearsedViews + 1);
  auto messages =
      std::make_shared<const std::vector<std::shared_ptr<ChatMessage>>>(std::move(newestFirst));
  const QPointer<const QWidget> placed(window);
  const std::size_t count = std::min(messages->size(), kRehearsedViews);
  const auto optionsAt = [messages](std::size_t i) {
    MessageViewOptions options;
    options.autoMarkAsRead = false;
    if (i > 0) options.previousMessage = (*messages)[i - 1];
    if (i + 1 < messages->size()) options.nextMessage = (*messages)[i + 1];
    return options;
  };
  // What a first build sets up once: a view kind, a sender's picture; an attachment's record and
  // preview each time. The other views would cost their build for nothing.
  std::set<std::pair<int, QString>> seen;
  const quint64 generation = rehearsalGeneration;
  std::vector<std::function<void()>> builds;
  for (std::size_t i = 0; i < count; ++i) {
    const std::shared_ptr<ChatMessage>& message = (*messages)[i];
    if (!message) continue;
    const MessageViewArguments arguments =
        chat_stream_functions::chooseMessageView(chat, message, int(i), optionsAt(i));
    const bool attached = message->chatMessageData && message->chatMessageData->attachment();
    if (!seen.emplace(int(arguments.kind), message->senderGuid.value_or(QString())).second &&
        !attached) {
      continue;
    }
    builds.emplace_back([placed, chat, message, i, options = optionsAt(i), generation] {
      // The chat opened meanwhile builds its views itself.
      if (!placed || generation != rehearsalGeneration) return;
      const message_view_parts::PlacementScope placement(placed);
      const std::unique_ptr<QWidget> view(
          chat_stream_functions::messageWidget(chat, message, int(i), options));
      if (view) view->sizeHint();
    });
  }
  // Before the fonts' steps: the attachments' records and previews are read in workers, which
  // need the time until the first click more than the glyphs do.
  enqueueFirst(std::move(builds));
}

void streamOpening() {
  ++rehearsalGeneration;
}

int pendingSteps() {
  return int(steps().size());
}

}  // namespace mervo::message_views_warm_up
