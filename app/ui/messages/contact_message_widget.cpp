#include "ui/messages/contact_message_widget.h"

#include "functions/vcard.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/vcard_content.h"
#include "state/device_state.h"
#include "ui/messages/citation_message_widget.h"
#include "ui/messages/location_message_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

const Logger contactMessageLogger(QStringLiteral("ContactMessageWidget"));

constexpr int kCardPhotoSize = 64;

// The card's photo: covering a rounded square over 0xFF7C94B6, in a 2-pixel accent border.
class CardPhoto final : public QWidget {
 public:
  explicit CardPhoto(QImage image) {
    setObjectName(QStringLiteral("contactPhoto"));
    setFixedSize(kCardPhotoSize, kCardPhotoSize);
    // Scaled once here, not at every paint of a scroll.
    if (!image.isNull())
      _cover = image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, QColor::fromRgba(0xFF7C94B6));
    painter.save();
    painter.setClipPath(path);
    painter.drawImage(QPointF((width() - _cover.width()) / 2.0, (height() - _cover.height()) / 2.0),
                      _cover);
    painter.restore();
    painter.setPen(QPen(PlatformColors().accentColor(), 2));
    painter.drawPath(path);
  }

 private:
  QImage _cover;
};

QLabel* cardLabel(const QString& text, const QFont& font, const QColor& color, int maxLines) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  if (maxLines > 0) label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines);
  return label;
}

}  // namespace

namespace contact_card_rules {

std::optional<QString> formattedName(const VCard& card) {
  for (const QString& line : card.lines()) {
    if (!line.startsWith(QStringLiteral("FN"), Qt::CaseInsensitive)) continue;
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0 || colon + 1 >= line.size()) return std::nullopt;
    return line.mid(colon + 1);
  }
  return std::nullopt;
}

QStringList textLines(const VCardContent* content, const VCard* card, bool isMervoContact) {
  if (!card) return {QStringLiteral("--- error ---")};
  const auto s = l10n::S::current();
  QStringList lines{isMervoContact ? s->mervoContact() : s->contact(),
                    formattedName(*card).value_or(s->anonymousGroup())};
  if (isMervoContact && content && content->accountId) {
    lines << QStringLiteral("(") + *content->accountId + QStringLiteral(")");
  }
  return lines;
}

}  // namespace contact_card_rules

ContactCardWidget::ContactCardWidget(const VCardContent* content, const VCard* card,
                                     std::shared_ptr<ChatMessage> message, bool isMervoContact,
                                     QWidget* parent)
    : QWidget(parent), _lines(contact_card_rules::textLines(content, card, isMervoContact)) {
  setObjectName(QStringLiteral("contactCard"));
  const QColor color = message && message->isFromMe()               ? QColor(Qt::white)
                       : PlatformTheme::instance().isDarkMode(this) ? QColor(Qt::white)
                                                                    : QColor(Qt::black);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (!card) {
    row->addWidget(cardLabel(_lines.front(), wrapper_functions::textStyle(this, true), color, 0));
    return;
  }
  const std::optional<MemoryImage> photo = content ? content->profileImage() : std::nullopt;
  const QImage image = photo ? photo->decode() : QImage();
  _showsPhoto = !image.isNull();
  QWidget* picture = nullptr;
  if (_showsPhoto) {
    picture = new CardPhoto(image);
  } else {
    picture = PlatformIcons::icon(QStringLiteral("contact"), color, false, kCardPhotoSize);
    picture->setObjectName(QStringLiteral("contact"));
  }
  row->addWidget(picture, 2, Qt::AlignTop | Qt::AlignLeft);
  row->addSpacing(8);
  auto* text = new QWidget();
  auto* column = new QVBoxLayout(text);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const double titleSmall = currentTextTheme().titleSmall();
  QFont labelFont = message_view_parts::themeFont(this, titleSmall, QFont::Medium);
  labelFont.setItalic(true);
  // The card does not know its chat: the bubble colour of the direction in general.
  const QColor fill =
      QColor::fromRgba(AppearanceSettingsManager::instance().backgroundColorForChatBubble(
          message_view_parts::bubbleColorContext(this),
          message && message->isFromMe() ? ChatMessageDirection::fromMe
                                         : ChatMessageDirection::toMe,
          nullptr));
  const QColor faded = message_view_parts::fadedInk(color, fill, 0.6);
  QLabel* label = cardLabel(_lines[0], labelFont, faded, 0);
  label->setObjectName(QStringLiteral("contactLabel"));
  column->addWidget(label);
  column->addSpacing(4);
  QLabel* name = cardLabel(_lines[1], wrapper_functions::textStyle(this, true), color, 2);
  name->setObjectName(QStringLiteral("contactName"));
  column->addWidget(name);
  if (_lines.size() > 2) {
    QLabel* id = cardLabel(
        _lines[2], message_view_parts::themeFont(this, titleSmall, QFont::Medium), color, 2);
    id->setObjectName(QStringLiteral("contactAccountId"));
    column->addWidget(id);
  }
  column->addStretch(1);
  row->addWidget(text, 6);
}

namespace contact_message_rules {

ContactLook describe(QWidget* context, const ContactInputs& in) {
  const ChatMessage& message = *in.message;
  ContactLook look;
  look.direction = message_view_rules::directionOf(message);
  const double maxWidth = wrapper_functions::maxAttachmentPreviewWidth();
  double width = std::min(maxWidth, in.windowWidth * location_rules::rowShare(in.wide) / 100.0);
  if (in.wide) width = 0.7 * in.detailsColumnWidth;
  width = std::min(width, maxWidth);
  look.bubbleWidth = width;
  look.width = wrapper_functions::calculateNewPreviewWidth(in.chat, message, width);
  const auto& data = message.chatMessageData;
  look.showsCitation = in.hasCitationHandler && data && data->citation;
  look.frame = message_view_parts::attachmentBubbleFrame(context, in.chat, message, in.previous,
                                                         in.next, in.hasBackgroundImage);
  return look;
}

}  // namespace contact_message_rules

ContactMessageWidget::ContactMessageWidget(const MessageViewArguments& arguments, QWidget* parent)
    : MessageViewBase(arguments.chat, arguments.message, QStringLiteral("CMW"),
                      contactMessageLogger, parent),
      _in(arguments) {
  setObjectName(QStringLiteral("contactMessage"));
  redraw();
}

QWidget* ContactMessageWidget::build() {
  ContactInputs inputs;
  inputs.chat = chat().get();
  inputs.message = message().get();
  inputs.previous = _in.previous.get();
  inputs.next = _in.next.get();
  inputs.hasBackgroundImage = _in.hasBackgroundImage;
  inputs.hasCitationHandler = _in.onHighlightCitation.has_value();
  inputs.windowWidth = location_rules::windowWidth(this);
  inputs.wide = DeviceState::isTabletOrDesktop();
  inputs.detailsColumnWidth = DeviceState::ovDetailsColumnWidth(LayoutContext{inputs.windowWidth});
  _look = contact_message_rules::describe(this, inputs);

  const auto& data = message()->chatMessageData;
  const VCardContent* content = data && data->vCard ? &*data->vCard : nullptr;
  const VCard* card = content && content->vCardData ? content->vCard() : nullptr;
  _card = new ContactCardWidget(content, card, message(), content && content->isMervoContact);
  if (_in.contentKey) _card->setProperty("contentKey", *_in.contentKey);
  auto* spaced = new QWidget();
  auto* spacedLayout = new QVBoxLayout(spaced);
  spacedLayout->setContentsMargins(0, 4, 0, 0);
  spacedLayout->addWidget(_card);
  QWidget* named = wrapper_functions::wrapWithContactNameIfNeeded(
      chat().get(), this, _look.direction, message_view_rules::isGroupChat(chat().get()),
      *message(), spaced);

  auto* column = new QWidget();
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(_look.frame.contentInset);
  columnLayout->setSpacing(0);
  if (_look.showsCitation) {
    columnLayout->addWidget(new CitationMessageWidget(chat(), *data->citation,
                                                      _in.onHighlightCitation, _look.direction));
  }
  columnLayout->addWidget(named);
  // The card takes the width it is given: the box's width without the avatar's room.
  column->setMinimumWidth(int(std::ceil(_look.bubbleWidth)) - _look.frame.margin.left() -
                          _look.frame.margin.right());
  QWidget* content2 = wrapper_functions::addForwardInfoIfNeeded(
      this, *message(), QMargins(8, 8, _look.frame.markerInset.right(), 8), column);
  auto* bubble =
      new ChatBubble({_look.frame.outline, content2, _look.frame.margin, _look.frame.elevation,
                      _look.frame.fill, _look.frame.shadowColor, QMargins()});

  const auto previousSender = _in.previous ? _in.previous->senderGuid : std::nullopt;
  const auto nextSender = _in.next ? _in.next->senderGuid : std::nullopt;
  QWidget* placed = wrapper_functions::wrapWithAvatar(
      message(), bubble, _look.frame.bubbleType,
      PrivacySettingsManager::instance().getShowAvatarInChat(chat().get()), previousSender,
      nextSender);
  QWidget* box = message_view_parts::limitedWidth(placed, int(std::ceil(_look.width)));
  box->setMinimumWidth(int(std::ceil(_look.width)));

  FinalWidgetOptions options;
  message_view_parts::addTapAndLongPress(options, this, _in.onTap, _in.onLongPress);
  return wrapper_functions::finalWidget(box, _look.direction, location_rules::rowShare(inputs.wide),
                                        options);
}

}  // namespace mervo
