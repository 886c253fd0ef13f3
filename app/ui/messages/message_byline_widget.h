// The small line under a bubble: the marks of the message (locked, flagged, scheduled, starred,
// pinned), its time and, for an own message, how far it got to the recipients.
#pragma once

#include "functions/date_time.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessage;

struct MessageBylineParams {
  std::optional<qint64> flag;
  bool fromMe = false;
  bool copyAllowed = true;
  bool forwardAllowed = true;
  bool shareAllowed = true;
  bool scheduled = false;
  bool starred = false;
  bool pinned = false;
  bool readByRecipients = false;
  bool downloadedByRecipients = false;
  std::optional<DateTime> sendDate;
  bool sent = false;

  static MessageBylineParams fromMessage(ChatMessage& message);
};

// What the byline shows, in order.
struct MessageBylineContent {
  QStringList marks;                    // icon names before the time
  QString time;                         // "Hm" of the send date, else of now
  std::optional<QString> deliveryMark;  // own messages only
  bool doubleMark = false;              // "message_read" is drawn twice
};
MessageBylineContent bylineContent(const MessageBylineParams& params);

class MessageBylineWidgetWithParams : public QWidget {
  Q_OBJECT

 public:
  // `ink` colours the time and the delivery mark where the byline lies on a bubble (the
  // theme's colour is the page's); none: the theme's.
  explicit MessageBylineWidgetWithParams(MessageBylineParams params, QWidget* parent = nullptr,
                                         std::optional<QColor> ink = std::nullopt);
  const MessageBylineParams& params() const { return _params; }

 private:
  MessageBylineParams _params;
};

class MessageBylineWidget : public MessageBylineWidgetWithParams {
  Q_OBJECT

 public:
  explicit MessageBylineWidget(std::shared_ptr<ChatMessage> message, QWidget* parent = nullptr,
                               std::optional<QColor> ink = std::nullopt);
};

// The byline of a sample bubble without a message: the time of `shown`; the double read mark
// when the sender is the current account.
class MessageBylineWidget2 : public QWidget {
  Q_OBJECT

 public:
  MessageBylineWidget2(DateTime date, DateTime shown, QString senderGuid,
                       QWidget* parent = nullptr);
};

}  // namespace mervo
