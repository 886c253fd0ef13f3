/*
 * Builds the small row of marks, time and delivery state that goes with a bubble. The data takes
 * three steps: a message is flattened into a MessageBylineParams value, bylineContent turns that
 * into icon names and a time text without touching a widget, and the widget's constructor lays the
 * result out from left to right. The row is built once and works on copied values, so a later
 * change of the message shows only in a newly built byline. MessageBylineWidget2 skips the first
 * two steps and draws straight from a time and a sender guid.
 */
#include "ui/messages/message_byline_widget.h"

#include "functions/date_texts.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mervo {
namespace {

// Size of the marks before the time. The delivery mark does not use it; its size follows the label
// font.
constexpr double kBylineMarkSize = 12;

QWidget* bylineIcon(const QString& name, const QColor& color, double size, QMargins padding,
                    QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
  // The icon is created without a parent; adding it to the layout makes the box its owner.
  layout->addWidget(PlatformIcons::icon(name, color, false, size));
  return box;
}

// Two copies of the read mark, the second laid over the first at its top right.
QWidget* doubleReadMark(const QColor& color, double size, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("message_read"));
  // The shift between the copies is half a side in integer division. For a size of 13.2 the side
  // is 13 and the shift 6, so the box is 19 wide and the second copy, at x = 6, ends exactly at
  // its right edge.
  const int side = qRound(size);
  box->setFixedSize(side + side / 2, side);
  for (int copy = 0; copy < 2; ++copy) {
    QWidget* icon = PlatformIcons::icon(QStringLiteral("message_read"), color, false, size, box);
    icon->setObjectName(QStringLiteral("message_read_copy"));
    icon->move(copy * (side / 2), 0);
  }
  return box;
}

// A theme without a valid surface text colour gets a fixed opaque colour, so callers can count on
// a valid one.
QColor bylineTimeColor(const QWidget* context) {
  const QColor headline = PlatformTheme::instance().themeOf(context).schemeOnSurface;
  return headline.isValid() ? headline : QColor::fromRgba(0xFF607D8B);
}

QFont bylineFont(const QWidget* context, double factor) {
  QFont font = PlatformTheme::instance().themeOf(context).font();
  setLogicalPixelSize(font, currentTextTheme().labelMedium() * factor);
  return font;
}

// A palette colour draws as a style sheet's "color" does, without a style sheet of the label's
// own: every row has a byline, and a widget's style sheet is dear to set up.
void colourBylineTime(QLabel* time, const QColor& color) {
  QPalette palette = time->palette();
  palette.setColor(QPalette::WindowText, color);
  time->setPalette(palette);
}

}  // namespace

// Without message data the three permissions keep their default of true, and a restriction that is
// present but unset also counts as allowed. Only an explicit prohibition turns a permission off.
MessageBylineParams MessageBylineParams::fromMessage(ChatMessage& message) {
  MessageBylineParams params;
  params.flag = message.flag ? std::optional<qint64>(*message.flag) : std::nullopt;
  params.fromMe = message.isFromMe();
  if (const auto& data = message.chatMessageData) {
    params.copyAllowed = !data->prohibitCopying.value_or(false);
    params.forwardAllowed = !data->prohibitForwarding.value_or(false);
    params.shareAllowed = !data->prohibitSharing.value_or(false);
  }
  params.scheduled = message.isScheduledMessage();
  params.starred = message.starred;
  params.pinned = message.pinned;
  params.readByRecipients = message.isReadByRecipients();
  params.downloadedByRecipients = message.isDownloadedByRecipients();
  params.sendDate = message.sendDate;
  params.sent = message.sendDate.has_value();
  return params;
}

// Pure function of the params, apart from the clock it reads when there is no send date. The order
// of the appends is the order of the icons on screen.
MessageBylineContent bylineContent(const MessageBylineParams& params) {
  MessageBylineContent content;
  // One lock stands for any of the three restrictions, so a message that forbids both copying and
  // sharing still shows a single lock.
  if (!params.copyAllowed || !params.forwardAllowed || !params.shareAllowed) {
    content.marks << QStringLiteral("lock_solid");
  }
  // Tests whether a flag is present, not its value: a stored flag of 0 shows the mark too.
  if (params.flag) content.marks << QStringLiteral("flagged");
  if (params.scheduled) content.marks << QStringLiteral("waiting");
  if (params.starred) content.marks << QStringLiteral("starred");
  if (params.pinned) content.marks << QStringLiteral("pin_solid");
  // A message without a send date shows the moment at which the byline was built; the text does
  // not move on with the clock.
  const DateTime shown = params.sendDate ? params.sendDate->toLocal() : DateTime::now();
  content.time = formatWithSkeleton(shown, u"Hm");
  // The furthest state wins, so the order of the tests matters: a message that is sent, downloaded
  // and read shows only the read mark. Messages of others leave deliveryMark empty.
  if (params.fromMe) {
    if (params.readByRecipients) {
      content.deliveryMark = QStringLiteral("message_read");
      content.doubleMark = true;
    } else if (params.downloadedByRecipients) {
      content.deliveryMark = QStringLiteral("message_delivered");
    } else if (params.sent) {
      content.deliveryMark = QStringLiteral("message_sent");
    } else {
      content.deliveryMark = QStringLiteral("message_not_sent");
    }
  }
  return content;
}

MessageBylineWidgetWithParams::MessageBylineWidgetWithParams(MessageBylineParams params,
                                                             QWidget* parent,
                                                             std::optional<QColor> ink)
    : QWidget(parent), _params(std::move(params)) {
  setObjectName(QStringLiteral("messageByline"));
  // Reads the member, because the parameter was already moved from in the initializer list.
  const MessageBylineContent content = bylineContent(_params);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The leading stretch takes the spare width and keeps the row at the right edge.
  row->addStretch(1);
  const QColor markColor = PlatformColors().darkYellow();
  for (const QString& mark : content.marks) {
    const QMargins padding =
        mark == QLatin1String("pin_solid") ? QMargins(2, 4, 2, 2) : QMargins(2, 2, 2, 2);
    row->addWidget(bylineIcon(mark, markColor, kBylineMarkSize, padding, this));
  }
  const QColor timeColor = ink.value_or(bylineTimeColor(this));
  auto* time = new QLabel(content.time, this);
  time->setObjectName(QStringLiteral("bylineTime"));
  time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time->setFont(bylineFont(this, 0.8));
  colourBylineTime(time, timeColor);
  // An own message always has a delivery mark after the time, so the right margin drops to 0 and
  // the spacing of 4 below takes its place.
  time->setContentsMargins(4, 2, _params.fromMe ? 0 : 4, 2);
  row->addWidget(time);
  if (content.deliveryMark) {
    row->addSpacing(4);
    const double labelSize = currentTextTheme().labelMedium();
    // Falls back to 24 when the theme has no label size, since a size of 0 would make the mark
    // vanish. A label size of 10 gives 11, a missing one 26.4.
    const double size = 1.1 * (labelSize > 0 ? labelSize : 24);
    QColor markTint = timeColor;
    markTint.setAlpha(208);
    if (content.doubleMark) {
      row->addWidget(doubleReadMark(markTint, size, this));
    } else {
      row->addWidget(bylineIcon(*content.deliveryMark, markTint, size, {}, this));
    }
  }
}

// The message must not be null, as it is dereferenced before the base is built. It is needed only
// for this call; the widget keeps the params, not the message.
MessageBylineWidget::MessageBylineWidget(std::shared_ptr<ChatMessage> message, QWidget* parent,
                                         std::optional<QColor> ink)
    : MessageBylineWidgetWithParams(MessageBylineParams::fromMessage(*message), parent, ink) {}

MessageBylineWidget2::MessageBylineWidget2(DateTime /*date*/, DateTime shown, QString senderGuid,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("messageByline2"));
  const auto& account = AccountManager::instance().currentAccount();
  // With no current account nobody counts as the sender, so the time takes its colour from dark
  // mode alone and no read mark is drawn.
  const bool mine = account && account->guid() == senderGuid;
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  const QColor color = (mine || dark) ? QColor(Qt::white) : QColor(Qt::black);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);
  auto* time = new QLabel(formatWithSkeleton(shown.toLocal(), u"Hm"), this);
  time->setObjectName(QStringLiteral("bylineTime"));
  time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time->setFont(bylineFont(this, 1.0));
  colourBylineTime(time, color);
  row->addWidget(time);
  if (mine) {
    QColor tint = color;
    tint.setAlpha(208);
    row->addSpacing(4);
    row->addWidget(doubleReadMark(tint, 1.1 * currentTextTheme().labelMedium(), this));
  }
}

}  // namespace mervo
