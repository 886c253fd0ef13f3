#include "ui/messages/message_views_warm_up.h"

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

#include <deque>
#include <functional>
#include <memory>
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

void runNext() {
  if (steps().empty()) return;
  const std::function<void()> step = std::move(steps().front());
  steps().pop_front();
  step();
  if (!steps().empty()) QTimer::singleShot(0, QCoreApplication::instance(), [] { runNext(); });
}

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
    steps().emplace_back([font] { paint(font, kSample); });
  }
  // The Markdown reader, the code highlighter's tables and the code font's layout.
  steps().emplace_back([] {
    const auto body = std::make_unique<MarkdownBodyText>(
        Qt::black, QStringLiteral("**Bold** _italic_ `code` :smile:\n\n```cpp\nint main() {}\n```"),
        MarkdownLinkStyle{wrapper_functions::textStyle(nullptr, true), Qt::blue, true});
    body->heightForWidth(300);
    body->sizeHint();
  });
  // The link patterns, compiled at their first match.
  steps().emplace_back([] {
    text_linkifier::linkify(
        QStringLiteral("mail a@example.org or see https://example.org, call +1 202 555 0100"),
        false);
  });
  QTimer::singleShot(0, QCoreApplication::instance(), [] { runNext(); });
}

int pendingSteps() {
  return int(steps().size());
}

}  // namespace mervo::message_views_warm_up
