/*
 * Builds the widgets around a message's body and measures its text: row and spacer, avatar column,
 * author name, forward or edit mark, sample byline. The wrappers take a finished body and return a
 * parentless widget holding it, or in some cases the body itself when there is nothing to add, so
 * callers must go on with the returned pointer. Contacts, the author-name setting and the bubble
 * background are reached through bubbleHooks(), whose set setBubbleHooks can replace. Avatars pass
 * through two caches, one of scaled pictures and one of finished circles, so that a repaint mostly
 * comes down to copying a pixmap.
 */
#include "ui/messages/wrapper_functions.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/date_texts.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/destruction_info.h"
#include "state/device_state.h"
#include "ui/messages/message_byline_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/tap_area.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QCache>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace mervo {
namespace {

constexpr int kBubbleAvatarSize = 48;
constexpr int kAvatarRunGap = 40;

// Empty means that the real hooks have not been built yet or were reset; bubbleHooks() fills it on
// the next call.
std::optional<BubbleHooks>& installedBubbleHooks() {
  static std::optional<BubbleHooks> hooks;
  return hooks;
}

BubbleHooks realBubbleHooks() {
  BubbleHooks hooks;
  hooks.ownContact = []() -> std::shared_ptr<Contact> {
    return AccountManager::instance().currentAccount();
  };
  hooks.contactFromMemoryMap = [](const QString& guid) {
    return ContactManager::instance().getContactFromMemoryMap(guid);
  };
  hooks.isSystemContact = [](const QString& guid) { return ContactManager::isSystemContact(guid); };
  hooks.showAuthorNameInChat = [](const Chat* chat) {
    return PrivacySettingsManager::instance().getShowAuthorNameInChat(chat);
  };
  hooks.bubbleBackground = [](QWidget* context, ChatMessageDirection direction, const Chat* chat) {
    BubbleColorContext colors;
    colors.lightColors = PlatformTheme::instance().isLightMode(context);
    colors.themeBubbleColor = PlatformColors().mervoBubble().rgba();
    return QColor::fromRgba(AppearanceSettingsManager::instance().backgroundColorForChatBubble(
        colors, direction, chat));
  };
  hooks.openContact = [](std::shared_ptr<Contact>) {};
  return hooks;
}

bool isGroupChat(const Chat* chat) {
  return chat && chat->type == ChatType::group;
}

QWidget* boxWith(QWidget* child, Qt::Alignment alignment, QMargins margins = {}) {
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  layout->addWidget(child, 0, alignment);
  return box;
}

// A picture decoded and scaled for the avatars beside the bubbles. A scroll builds rows of the
// same few senders again and again; decoding each one on the event loop cost about a
// millisecond a row. Null when the bytes do not decode.
QImage avatarPictureAt(const QByteArray& bytes, QSize size) {
  struct Scaled {
    QByteArray source;  // shared with the contact's own copy while it has that picture
    QImage picture;
  };
  // A few hundred senders' pictures with their sources.
  static QCache<QByteArray, Scaled> cache(4 * 1024 * 1024);
  // The key holds only a hash of the bytes and the size, as in 123 48x48. Two pictures may share
  // it, so the hit below also compares the full source.
  QByteArray key = QByteArray::number(qHash(bytes)) + ' ' + QByteArray::number(size.width()) + 'x' +
                   QByteArray::number(size.height());
  if (const Scaled* known = cache.object(key); known && known->source == bytes) {
    return known->picture;
  }
  // A failed decode is stored too, as a null picture, so broken bytes are not decoded again for
  // each row while the entry lasts.
  auto* scaled = new Scaled{bytes, {}};
  if (scaled->picture.loadFromData(bytes)) {
    // The shorter side is brought to the target and the longer one overhangs: a 200 by 100 picture
    // for a 48 by 48 avatar becomes 96 by 48.
    scaled->picture =
        scaled->picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  }
  // Taken before the insert: the cache owns the entry from then on and deletes it at once when its
  // cost exceeds the limit. The image is implicitly shared, so this copies no pixels.
  const QImage picture = scaled->picture;
  cache.insert(key, scaled, std::max<qsizetype>(1, picture.sizeInBytes() + bytes.size()));
  return picture;
}

// The round avatar of a contact beside its messages, until the contact screens' own avatar
// view takes its place: the initials' gradient, the profile picture when shown, the trust
// colour as border.
class MessageAvatarStandIn final : public QWidget {
 public:
  // The contact must not be null, as its initials and guid are read at once. wrapWithAvatar
  // returns before this when it finds no contact.
  MessageAvatarStandIn(std::shared_ptr<Contact> contact, bool trustBorder, bool showPicture)
      : _contact(std::move(contact)), _trustBorder(trustBorder) {
    setObjectName(QStringLiteral("avatar"));
    setFixedSize(kBubbleAvatarSize, kBubbleAvatarSize);
    setProperty("trustBorder", trustBorder);
    _initials = _contact->displayInitials();
    // Scaled once, not at every paint of a scroll.
    if (showPicture && _contact->hasProfileImage() && _contact->profileImage()) {
      _picture = avatarPictureAt(*_contact->profileImage(), size());
    }
    _tappable = !bubbleHooks().isSystemContact(_contact->guid());
    setProperty("tappable", _tappable);
    if (_tappable) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    wrapper_functions::paintContactCircle(this, *_contact, _picture, _trustBorder, _initials);
  }
  // Taps with the left button end here. Other buttons, and system contacts, fall to the base
  // class, which ignores the event so that a parent can take it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (_tappable && event->button() == Qt::LeftButton) {
      bubbleHooks().openContact(_contact);
      return;
    }
    QWidget::mouseReleaseEvent(event);
  }

 private:
  std::shared_ptr<Contact> _contact;
  bool _trustBorder;
  bool _tappable = false;
  QString _initials;
  QImage _picture;
};

}  // namespace

// Replaces the whole set, so a custom one needs its hooks filled: they are called here without a
// test for being empty. Passing nullopt brings the real hooks back at the next use. References got
// from bubbleHooks() earlier must not be kept across this call.
void setBubbleHooks(std::optional<BubbleHooks> hooks) {
  installedBubbleHooks() = std::move(hooks);
}

const BubbleHooks& bubbleHooks() {
  auto& hooks = installedBubbleHooks();
  if (!hooks) hooks = realBubbleHooks();
  return *hooks;
}

namespace wrapper_functions {

namespace {

// Circles drawn once by everything that decides their pixels: a scroll repaints each visible
// avatar at every frame, and an antialiased circle with a clipped picture cost more than the
// rest of its row's paint. The cost is in bytes.
QCache<QString, QPixmap>& drawnCircles() {
  static QCache<QString, QPixmap> circles(4 * 1024 * 1024);
  return circles;
}

void drawContactCircle(QPainter& painter, QSize area, const QLinearGradient& gradient,
                       const QImage& picture, const std::optional<QColor>& trust,
                       const QString& initials) {
  painter.setRenderHint(QPainter::Antialiasing);
  // A circle on the shorter side, centred: a tile may be narrower than it is high.
  const double side = std::min(area.width(), area.height());
  const QRectF square((area.width() - side) / 2, (area.height() - side) / 2, side, side);
  // Inset by half the width of the 3 pixel trust pen, so the stroke, centred on the circle's edge,
  // stays within the square: with a side of 48 the circle spans 1.5 to 46.5 and the stroke 0 to
  // 48.
  const QRectF circle = square.adjusted(1.5, 1.5, -1.5, -1.5);
  QPainterPath path;
  path.addEllipse(circle);
  painter.fillPath(path, gradient);
  if (!picture.isNull()) {
    painter.setClipPath(path);
    // Covering: the picture's middle square fills the circle. A picture already scaled to that
    // size by its owner is drawn as it is.
    const QSizeF scaled =
        QSizeF(picture.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
    // A 96 by 48 picture in a 48 pixel square is placed at x -24, y 0, so 24 pixels are cut off on
    // either side.
    const QRectF target(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    if (picture.size() == scaled.toSize()) {
      painter.drawImage(target.topLeft(), picture);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, picture);
    }
    // Must come before the border, or the clip would cut off the outer half of its stroke.
    painter.setClipping(false);
  } else if (!initials.isEmpty()) {
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), area), Qt::AlignCenter, initials);
  }
  if (trust) {
    painter.setPen(QPen(*trust, 3));
    painter.drawEllipse(circle);
  }
}

}  // namespace

// Draws the circle once into a pixmap and copies that at later paints. The key must name whatever
// changes the pixels; something added to drawContactCircle without a part in the key would leave
// stale circles on screen.
void paintContactCircle(QWidget* widget, Contact& contact, const QImage& picture, bool trustBorder,
                        const QString& initials) {
  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(widget);
  const QLinearGradient gradient = colors.gradientForContactInitials(contact.currentNickname());
  const std::optional<QColor> trust =
      trustBorder ? std::optional(colors.trustColorForContact(&contact)) : std::nullopt;
  const QSize area = widget->size();
  const qreal ratio = widget->devicePixelRatioF();
  QString key = QStringLiteral("%1x%2@%3|%4|%5")
                    .arg(area.width())
                    .arg(area.height())
                    .arg(ratio)
                    .arg(trust ? trust->rgba() : 0)
                    .arg(picture.isNull() ? 0 : picture.cacheKey());
  // The nickname itself is not in the key, only the colours it led to, so contacts with equal
  // colours can share a circle if the rest matches.
  for (const QGradientStop& stop : gradient.stops()) {
    key += QLatin1Char('|') + QString::number(stop.second.rgba(), 16);
  }
  // Initials and font count only without a picture, since drawContactCircle draws text only then.
  if (picture.isNull())
    key += QLatin1Char('|') + widget->font().key() + QLatin1Char('|') + initials;
  QPixmap drawn;
  if (const QPixmap* found = drawnCircles().object(key)) {
    drawn = *found;
  } else {
    // Sized in device pixels: 48 by 48 at a ratio of 2 gives 96 by 96. Setting the ratio lets the
    // painter work in logical units, and the fill is needed because a new pixmap's content is
    // undefined.
    drawn = QPixmap(area * ratio);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setFont(widget->font());
    drawContactCircle(painter, area, gradient, picture, trust, initials);
    painter.end();
    // Four bytes a pixel: a 96 by 96 circle costs 36,864, so about 113 of them fit in the 4 MiB
    // limit.
    const qsizetype bytes = qsizetype(drawn.width()) * drawn.height() * 4;
    // The cache owns its own copy and may drop it at once; drawn stays valid either way.
    drawnCircles().insert(key, new QPixmap(drawn), bytes);
  }
  QPainter painter(widget);
  painter.drawPixmap(0, 0, drawn);
}

int maxAttachmentPreviewWidth() {
  return DeviceState::isTabletOrDesktop() ? 300 : 250;
}

QFont textStyle(QWidget* context, bool large) {
  QFont font = PlatformTheme::instance().themeOf(context).font();
  const TextTheme text = currentTextTheme();
  // Body large is the body size plus two, as the title styles scale from it.
  setLogicalPixelSize(font, large ? text.bodyMedium + 2 : text.bodyMedium);
  return font;
}

// Stretch factors for bubble and spacer. Without messageFlex a complete preview gives {100, 1} and
// others {85, 15}. The spacer's factor stays at least 1, even when the bubble's is 100 or more.
std::pair<int, int> bubbleFlexes(std::optional<int> messageFlex, MessagePreviewType previewType) {
  const int flex = messageFlex.value_or(previewType == MessagePreviewType::complete ? 100 : 85);
  return {flex, std::max(1, 100 - flex)};
}

QWidget* finalWidget(QWidget* body, ChatMessageDirection direction, std::optional<int> messageFlex,
                     FinalWidgetOptions options) {
  TapCallbacks callbacks;
  if (options.onTap) callbacks.onTap = [tap = options.onTap](QPointF, QPointF) { tap(); };
  callbacks.onDoubleTap = options.onDoubleTap;
  callbacks.onLongPress = options.onLongPress;
  callbacks.onSecondaryTap = options.onSecondaryTap;
  QWidget* content = callbacks.any() ? new TapArea(body, callbacks) : body;
  const auto [flex, spacerFlex] = bubbleFlexes(messageFlex, options.messagePreviewType);

  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("finalWidget"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* spacer = new QWidget(row);
  spacer->setObjectName(QStringLiteral("bubbleSpacer"));
  if (direction == ChatMessageDirection::fromMe) {
    layout->addWidget(spacer, spacerFlex);
    layout->addWidget(boxWith(content, Qt::AlignRight | Qt::AlignVCenter, {0, 0, 4, 0}), flex);
  } else {
    layout->addWidget(boxWith(content, Qt::AlignLeft | Qt::AlignVCenter, {4, 0, 0, 0}), flex);
    layout->addWidget(spacer, spacerFlex);
  }
  return row;
}

std::shared_ptr<Contact> contactForMessage(const ChatMessage& message) {
  if (message.isFromMe()) return bubbleHooks().ownContact();
  if (!message.senderGuid) return nullptr;
  return bubbleHooks().contactFromMemoryMap(*message.senderGuid);
}

// True for the types whose avatar column lines up with the top of the body; others, such as the 9
// of ClientUpdateRequiredWidget, line up at the bottom.
bool bubbleTypeAlignsTop(int bubbleType) {
  return bubbleType == 1 || bubbleType == 5 || bubbleType == 7 || bubbleType == 8 ||
         bubbleType == 10;
}

// Puts the avatar column on the outer side of the body: right for own messages, left for received
// ones. Without a contact the body comes back unwrapped, with neither avatar, byline nor error
// icon.
QWidget* wrapWithAvatar(std::shared_ptr<ChatMessage> message, QWidget* body, int bubbleType,
                        bool showAvatar, const std::optional<QString>& previousSenderGuid,
                        const std::optional<QString>& nextSenderGuid) {
  const std::shared_ptr<Contact> contact = contactForMessage(*message);
  if (!contact) return body;
  const bool fromMe = message->isFromMe();

  QWidget* avatarPlace = nullptr;
  // The avatar is left out only when both neighbours have the same sender. In a run of three from
  // one sender, the first and last show it and the middle one gets the gap.
  if (sameMessageSenderGuid(message->senderGuid, previousSenderGuid, nextSenderGuid)) {
    avatarPlace = new QWidget();
    avatarPlace->setObjectName(QStringLiteral("avatarGap"));
    avatarPlace->setFixedSize(kAvatarRunGap, kAvatarRunGap);
  } else {
    avatarPlace = new MessageAvatarStandIn(contact, !fromMe, showAvatar);
  }
  QWidget* below = nullptr;
  if (message->sendStatus) {
    below = PlatformIcons::icon(QStringLiteral("error"),
                                QColor::fromRgba(wrapper_functions::kSendErrorColor));
    below->setObjectName(QStringLiteral("sendError"));
  } else {
    below = new MessageBylineWidget(message);
  }
  auto* column = new QWidget();
  column->setObjectName(QStringLiteral("avatarColumn"));
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  columnLayout->addWidget(avatarPlace, 0, Qt::AlignHCenter);
  columnLayout->addWidget(below, 0, Qt::AlignTop | Qt::AlignHCenter);

  const Qt::Alignment cross = bubbleTypeAlignsTop(bubbleType) ? Qt::AlignTop : Qt::AlignBottom;
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("avatarRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (fromMe) {
    layout->addWidget(boxWith(body, Qt::AlignTop | Qt::AlignRight), 1, cross);
    layout->addWidget(column, 0, cross);
  } else {
    layout->addWidget(column, 0, cross);
    layout->addWidget(boxWith(body, Qt::AlignTop | Qt::AlignLeft), 1, cross);
  }
  return row;
}

// Returns body unchanged unless it is a received group message, the setting allows names, and the
// sender is known with a non-empty nickname.
QWidget* wrapWithContactNameIfNeeded(const Chat* chat, QWidget* context,
                                     ChatMessageDirection direction, bool isGroup,
                                     const ChatMessage& message, QWidget* body, bool overlay,
                                     QPoint overlayPadding) {
  if (!isGroup || direction != ChatMessageDirection::toMe) return body;
  if (!bubbleHooks().showAuthorNameInChat(chat)) return body;
  const std::shared_ptr<Contact> sender =
      message.senderGuid ? bubbleHooks().contactFromMemoryMap(*message.senderGuid) : nullptr;
  if (!sender) return body;
  const QString name = sender->currentNickname();
  if (name.isEmpty()) return body;

  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(context);
  QFont font = PlatformTheme::instance().themeOf(context).font();
  setLogicalPixelSize(font, currentTextTheme().bodyMedium);
  font.setWeight(QFont::Medium);
  auto* label = new QLabel();
  label->setObjectName(QStringLiteral("authorName"));
  label->setFont(font);
  label->setText(QFontMetrics(font).elidedText(name, Qt::ElideRight, 400));

  auto* wrapped = new QWidget();
  if (!overlay) {
    // On the received bubble: the sender's colour, darker or lighter as far as it needs to
    // read there.
    const QColor ink = message_view_parts::readableOn(colors.colorForContactInitial(name),
                                                      bubbleColor(context, chat, message), 3.0);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    auto* column = new QVBoxLayout(wrapped);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(label, 0, Qt::AlignLeft);
    column->addWidget(body, 0, Qt::AlignLeft);
    return wrapped;
  }
  label->setStyleSheet(
      QStringLiteral("color: %1; background: rgba(0,0,0,192); border-radius: 12px; padding: 0 8px;")
          .arg(colors.lighterColorForContactInitial(name).name()));
  auto* grid = new QGridLayout(wrapped);
  grid->setContentsMargins(0, 0, 0, 0);
  // Body and label share one cell. The label is added second and so lies on top; its box is moved
  // in by overlayPadding, which the other branch does not use.
  grid->addWidget(body, 0, 0);
  auto* shifted =
      boxWith(label, Qt::AlignLeft | Qt::AlignTop, {overlayPadding.x(), overlayPadding.y(), 0, 0});
  grid->addWidget(shifted, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  return wrapped;
}

// Edited wins over forwarded: a message that is both gets the edited icon. An edit history alone
// gives no mark once the message is deleted.
std::optional<QString> forwardMarkIcon(const ChatMessage& message) {
  const auto& data = message.chatMessageData;
  const bool forwarded = data && data->isForwardedMessage.value_or(false);
  const bool history = message.hasEditHistory();
  if (!forwarded && !(history && !message.isDeleted())) return std::nullopt;
  return history ? QStringLiteral("edited") : QStringLiteral("forward_solid");
}

QWidget* addForwardInfoIfNeeded(QWidget* context, const ChatMessage& message, QMargins insets,
                                QWidget* body) {
  const std::optional<QString> mark = forwardMarkIcon(message);
  if (!mark) return body;
  auto* stack = new QWidget();
  stack->setObjectName(QStringLiteral("forwardInfo"));
  auto* grid = new QGridLayout(stack);
  grid->setContentsMargins(0, 0, 0, 0);
  // The 18 pixels above the body leave room for the 16 pixel icon, which is put in the same cell
  // at the top right and moved in by insets.
  grid->addWidget(boxWith(body, Qt::AlignLeft | Qt::AlignTop, {0, 18, 0, 0}), 0, 0);
  QWidget* icon = PlatformIcons::icon(
      *mark, PlatformTheme::instance().themeColorsOf(context).orange(), false, 16);
  icon->setObjectName(*mark);
  grid->addWidget(boxWith(icon, Qt::AlignRight | Qt::AlignTop, insets), 0, 0,
                  Qt::AlignRight | Qt::AlignTop);
  return stack;
}

QColor bubbleColor(QWidget* context, const Chat* chat, const ChatMessage& message) {
  const ChatMessageDirection direction =
      message.isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe;
  QColor color = bubbleHooks().bubbleBackground(context, direction, chat);
  if (message.isDeleted()) color.setAlpha(128);
  return color;
}

QMargins calculateMarginForChatBubble(const Chat* chat, const ChatMessage& message) {
  if (isGroupChat(chat) && !message.isFromMe()) return {0, 1, 0, 1};
  return {1, 1, 1, 1};
}

double calculateNewPreviewWidth(const Chat* chat, const ChatMessage& message, double width) {
  return isGroupChat(chat) && !message.isFromMe() ? width + 52 : width;
}

// Lays out the text without drawing it, to find its height and its widest line. The width comes
// from viewWidth, else the window, else the screen; with none of them it stays 0.
MessageTextSizes calculateMessageTextSizes(QWidget* context, const Chat* chat, bool hasCitation,
                                           const ChatMessage& message,
                                           const std::optional<QString>& text,
                                           MessagePreviewType previewType, double fontSizeFactor,
                                           std::optional<int> messageFlex,
                                           std::optional<double> viewWidth) {
  double width = 0;
  if (viewWidth) {
    width = *viewWidth;
  } else if (context && context->window()) {
    width = context->window()->width();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    width = screen->availableGeometry().width();
  }
  QString content;
  // A given text is used even when empty; only nullopt falls back to the message's own content.
  if (text) {
    content = *text;
  } else if (message.chatMessageData) {
    content = chat_list_rep::chatMessagePlainTextContent(message);
  }
  const bool complete = previewType == MessagePreviewType::complete;
  const int flex = messageFlex.value_or(complete ? 100 : 85);
  QFont font = textStyle(context, true);
  setLogicalPixelSize(font, logicalPixelSize(font) * fontSizeFactor);

  MessageTextSizes sizes;
  // A complete preview is measured from 2048, whatever the view's width and messageFlex. Otherwise
  // a width of 400 with the default flex of 85 gives 340, or 392 for a received group message.
  sizes.maxWidth = calculateNewPreviewWidth(chat, message, complete ? 2048 : width / 100 * flex);

  // A text layout breaks lines only at line separators: a line feed would be measured as a
  // blank, and a text of several lines as one long line.
  content.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(content, font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  double contentWidth = 0;
  // setLineWidth does the breaking, so it must come before the height and natural width are read.
  // createLine() gives an invalid line once the text is used up.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(sizes.maxWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
    contentWidth = std::max(contentWidth, line.naturalTextWidth());
  }
  layout.endLayout();
  // The height of a line as the layout sets them: the font's line spacing is a little less,
  // and a single line counted as two.
  const double lineHeight =
      layout.lineCount() > 0 ? layout.lineAt(0).height() : QFontMetricsF(font).lineSpacing();
  // Rounds up to whole lines of the first line's height. Lines of 20 and 24 give a y of 44, which
  // is 2.2 lines, so 3 lines and a height of 60: taller later lines still fit.
  const double lines = lineHeight > 0 ? std::min(std::ceil(y / lineHeight), 1000000.0) : 0;
  sizes.height = lines * lineHeight;
  sizes.contentWidth = contentWidth;
  // Raised after the layout, so height and contentWidth still belong to the width before it: at
  // 200 the text was broken at 200, and maxWidth then becomes 250.
  if (hasCitation) sizes.maxWidth = std::max(sizes.maxWidth, 250.0);
  return sizes;
}

// A missing neighbour counts as one without a guid, so the first or last message of a list does
// not match when it has a sender.
bool sameMessageSender(const ChatMessage& message, const ChatMessage* previous,
                       const ChatMessage* next) {
  return sameMessageSenderGuid(message.senderGuid, previous ? previous->senderGuid : std::nullopt,
                               next ? next->senderGuid : std::nullopt);
}

bool sameMessageSenderGuid(const std::optional<QString>& sender,
                           const std::optional<QString>& previous,
                           const std::optional<QString>& next) {
  // Two absent guids compare equal, so messages without a guid form a run as well.
  return sender == previous && sender == next;
}

// Gives null without info, so the caller must test the result before adding it to a layout. The
// stretch on either side centres icon and text.
QWidget* destructionInfoWidget(QWidget* context, const std::optional<DestructionInfo>& info) {
  if (!info) return nullptr;
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("destructionInfo"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch(1);
  layout->addWidget(
      PlatformIcons::icon(QStringLiteral("self_destructing"), std::nullopt, false, 24));
  layout->addSpacing(6);
  auto* label = new QLabel(displayShortDurationInfo(info->ttl, info->destructionTime));
  QFont font = PlatformTheme::instance().themeOf(context).font();
  setLogicalPixelSize(font, currentTextTheme().bodySmall());
  label->setFont(font);
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

QWidget* wrapMessageBodyAndBylineWithDirection(QWidget* body, QWidget* context,
                                               ChatMessageDirection direction) {
  auto* stack = new QWidget();
  stack->setObjectName(QStringLiteral("sampleBubble"));
  auto* grid = new QGridLayout(stack);
  grid->setContentsMargins(0, 0, 0, 0);
  // The 8 pixels below the body let the byline, laid in the same cell at its bottom, hang past the
  // body's lower edge.
  grid->addWidget(boxWith(body, Qt::AlignLeft | Qt::AlignTop, {0, 0, 0, 8}), 0, 0);
  auto* byline = new QWidget();
  byline->setObjectName(QStringLiteral("sampleByline"));
  byline->setAttribute(Qt::WA_StyledBackground);
  auto* bylineLayout = new QHBoxLayout(byline);
  bylineLayout->setContentsMargins(6, 2, 6, 2);
  const DateTime now = DateTime::now();
  // Added before the radius is worked out, since sizeHint() depends on it: a height of 20 gives a
  // radius of 10, one of 30 the limit of 12.
  bylineLayout->addWidget(new MessageBylineWidget2(now, now, QString()));
  const QColor background =
      PlatformTheme::instance().themeColorsOf(context).messageBylineBackgroundColor();
  // Only the box: the translucent colour laid again under the time made it too dark to read. A
  // style sheet drops a radius above half the height, so a box lower than 24 is a pill.
  const int radius = std::min(12, byline->sizeHint().height() / 2);
  // HexArgb keeps the colour's alpha, which a plain name() would drop.
  byline->setStyleSheet(QStringLiteral("#sampleByline { background: %1; border-radius: %2px; }")
                            .arg(background.name(QColor::HexArgb))
                            .arg(radius));
  const int right = direction == ChatMessageDirection::fromMe ? 8 : 0;
  grid->addWidget(boxWith(byline, Qt::AlignRight | Qt::AlignBottom, {0, 0, right, 0}), 0, 0,
                  Qt::AlignRight | Qt::AlignBottom);
  return stack;
}

}  // namespace wrapper_functions
}  // namespace mervo
