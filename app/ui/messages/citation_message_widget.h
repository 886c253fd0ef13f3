// The quoted message of a reply: a rounded, tinted box with the quoted author's name, up to two
// lines of the quoted text (or a call icon) and the quoted attachment's thumbnail once the
// quoted message has been loaded from the store.
//
// Hosts: the message views put it at the top of a reply's bubble, but only with a citation
// handler; the composer's strip creates it without one, so that it never reacts to taps.
#pragma once

#include "model/chat_message.h"
#include "model/citation_content.h"
#include "ui/messages/chat_stream_functions.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace mervo {

class Chat;
class ChatMessageData;

// Where the box loads the quoted message from: MessageManager unless a test installs another.
class CitationMessages {
 public:
  virtual ~CitationMessages() = default;
  // None when the message is not in the store.
  virtual QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid) = 0;
  static CitationMessages& current();
  static void install(std::shared_ptr<CitationMessages> messages);
};

enum class CitationQuote { none, text, callIcon };

// What the box shows, decided without drawing.
struct CitationLook {
  QColor textColor;
  QColor boxColor;  // the bubble colour of the direction at alpha 192
  std::optional<QString> authorName;
  bool showsAuthor = false;  // a name is known and the chat shows author names
  QColor authorColor;
  CitationQuote quote = CitationQuote::none;
  QString quotedText;
  QImage thumbnail;  // 64 x 64, cropped to cover; null when none
  bool tappable = false;
};

namespace citation_rules {

inline constexpr int kThumbnailSize = 64;
CitationLook describe(QWidget* context, const Chat* chat, const CitationContent& citation,
                      ChatMessageDirection direction, bool hasHandler,
                      const ChatMessageData* quoted);
// The text cut to `maxLines` lines of `width` with an ellipsis after the last one shown.
QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace citation_rules

class CitationMessageWidget : public QWidget {
  Q_OBJECT

 public:
  // `chat` may be null (the global settings apply); without `onHighlightCitation` the box
  // ignores taps, which then reach the bubble beneath.
  CitationMessageWidget(std::shared_ptr<Chat> chat, CitationContent citation,
                        std::optional<CitationHandler> onHighlightCitation,
                        ChatMessageDirection direction, QWidget* parent = nullptr);

  const CitationLook& look() const { return _look; }
  // The quoted message's data once loaded (the one load after the first frame).
  const std::shared_ptr<ChatMessageData>& quotedData() const { return _quoted; }
  // What a click does, for tests without a pointer.
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static QCoro::Task<> load(QPointer<CitationMessageWidget> self, QString guid);
  void redraw();

  std::shared_ptr<Chat> _chat;
  CitationContent _citation;
  std::optional<CitationHandler> _onHighlightCitation;
  ChatMessageDirection _direction;
  std::shared_ptr<ChatMessageData> _quoted;
  CitationLook _look;
  QWidget* _content = nullptr;
  bool _pressed = false;
};

}  // namespace mervo
