// One news item of a feed as a received bubble: its picture, its title underlined in bold, its
// text and the hint to tap it.
#pragma once

#include "functions/change_notifier.h"
#include "ui/messages/chat_stream_functions.h"

#include <QColor>
#include <QWidget>

namespace mervo {

class ChatBubble;
class FeedMessageContent;

namespace feed_view_rules {

inline constexpr int kFeedMinWidth = 150;
inline constexpr int kFeedMaxWidth = 2048;
inline constexpr int kFeedMinHeight = 62;
inline constexpr int kFeedPictureHeight = 96;

// The text block as rich text: the title and two line breaks, the body, a line break and the
// tap hint; the item's texts are escaped.
QString feedBlockHtml(const FeedMessageContent& item, const QColor& textColor, double titleSize,
                      double bodySize, double hintSize, const QString& hint);

}  // namespace feed_view_rules

class FeedMessageWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FeedMessageWidget(const MessageViewArguments& arguments, QWidget* parent = nullptr);
  ~FeedMessageWidget() override;
  ChatBubble* bubble() const { return _bubble; }

 private:
  void redraw();
  void _stateChanged();

  std::shared_ptr<FeedMessageContent> _item;
  int _index = 0;
  std::optional<FeedHandler> _onTap;
  std::optional<FeedHandler> _onLongPress;
  std::optional<QString> _contentKey;
  ChangeSubscription _listener;
  QPointer<QWidget> _content;
  ChatBubble* _bubble = nullptr;
};

}  // namespace mervo
