#include "ui/messages/pinned_message_widget.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kPinnedTileSide = 88;

MessageContentType pinnedContentKind(const ChatMessage& message) {
  if (message.type == ChatMessageType::regularMessage && message.chatMessageData) {
    return message.chatMessageData->contentType;
  }
  return MessageContentType::unspecified;
}

QFont pinnedBodySmall(const QWidget* context) {
  QFont font = PlatformTheme::instance().themeOf(context).font();
  setLogicalPixelSize(font, currentTextTheme().bodySmall());
  return font;
}

// The text tile: a card in the theme's card colour at alpha 224, with a shadow in groups.
QWidget* pinnedTextCard(const QString& text, bool inGroup, const QWidget* context) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  auto* card = new QLabel();
  card->setObjectName(QStringLiteral("pinnedText"));
  card->setWordWrap(true);
  card->setFont(pinnedBodySmall(context));
  const QFontMetrics metrics(card->font());
  // Three lines at most, the last one ending in an ellipsis.
  QString shown = text;
  const int maxHeight = metrics.lineSpacing() * 3;
  const int width = kPinnedTileSide - 12;
  while (shown.size() > 1 &&
         metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height() >
             maxHeight) {
    shown.chop(std::max<qsizetype>(1, shown.size() / 8));
    shown = shown.trimmed() + QStringLiteral("…");
    if (shown.size() <= 2) break;
  }
  card->setText(shown);
  card->setMaximumHeight(maxHeight + 8);
  card->setContentsMargins(6, 4, 6, 4);
  QColor background = theme.cardBackground;
  background.setAlpha(224);
  card->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                          .arg(background.name(QColor::HexArgb)));
  const int elevation = inGroup ? 8 : 0;
  card->setProperty("elevation", elevation);
  if (elevation > 0) {
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(elevation * 2);
    shadow->setOffset(0, elevation / 2.0);
    shadow->setColor(theme.isLight() ? QColor(Qt::black) : QColor::fromRgba(0xFFE6E8EB));
    card->setGraphicsEffect(shadow);
  }
  return card;
}

QCoro::Task<> loadPinnedPreview(QPointer<PinnedMessageWidgetContent> tile,
                                std::shared_ptr<Attachment> attachment) {
  co_await preview_functions::loadFilePreviewForAttachment(
      attachment, QStringLiteral("PinnedMessageWidgetContent"));
  if (tile) tile->rebuild();
}

std::shared_ptr<Contact> pinnedPerson(const Chat* chat, const ChatMessage& message) {
  std::optional<QString> guid;
  if (chat && chat->type == ChatType::group) {
    guid = message.senderGuid;
  } else if (chat) {
    guid = chat->guid();
  }
  if (!guid || guid->isEmpty()) return nullptr;
  if (message.isFromMe()) return bubbleHooks().ownContact();
  return bubbleHooks().contactFromMemoryMap(*guid);
}

}  // namespace

ImageOrVideoPinnedMessageWidgetContent::ImageOrVideoPinnedMessageWidgetContent(
    std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("imageOrVideoTile"));
  setFixedSize(kPinnedTileSide, kPinnedTileSide);
  const auto attachment = message->attachment();
  if (attachment && attachment->preview && !attachment->preview->isEmpty()) {
    _thumbnail = _picture.loadFromData(*attachment->preview);
  }
  if (!_thumbnail) {
    _picture = ovAssetImageNamed(QStringLiteral("placeholders/image.png"), Qt::KeepAspectRatio,
                                 kPinnedTileSide);
  }
  setProperty("picture", _thumbnail ? QStringLiteral("thumbnail") : QStringLiteral("placeholder"));
  // The tile's size is fixed: scaled once here, not at every paint.
  if (!_picture.isNull())
    _picture = _picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const std::optional<QString> caption = chat_list_rep::chatMessageCaption(*message);
  if (caption && !caption->isEmpty() && !_thumbnail) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* card = pinnedTextCard(*caption, chat && chat->type == ChatType::group, this);
    card->setObjectName(QStringLiteral("caption"));
    layout->addWidget(card, 0, Qt::AlignCenter);
  }
}

void ImageOrVideoPinnedMessageWidgetContent::paintEvent(QPaintEvent*) {
  if (_picture.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint((width() - _picture.width()) / 2, (height() - _picture.height()) / 2),
                    _picture);
}

PinnedMessageWidgetContent::PinnedMessageWidgetContent(std::shared_ptr<Chat> chat,
                                                       std::shared_ptr<ChatMessage> message,
                                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pinnedMessageTile"));
  setFixedSize(kPinnedTileSide, kPinnedTileSide);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setMessage(std::move(chat), std::move(message));
}

void PinnedMessageWidgetContent::setMessage(std::shared_ptr<Chat> chat,
                                            std::shared_ptr<ChatMessage> message) {
  if (_message && message && _message->guid() != message->guid()) _previewRequested = false;
  _chat = std::move(chat);
  _message = std::move(message);
  rebuild();
}

void PinnedMessageWidgetContent::rebuild() {
  if (_content) {
    _content->hide();
    _content->deleteLater();
    _content = nullptr;
  }
  _person = pinnedPerson(_chat.get(), *_message);
  _personPicture = QImage();
  if (_person && _person->hasProfileImage() && _person->profileImage()) {
    _personPicture.loadFromData(*_person->profileImage());
  }
  const bool inGroup = _chat && _chat->type == ChatType::group;
  const auto attachment = _message->attachment();
  QWidget* content = nullptr;
  switch (pinnedContentKind(*_message)) {
    case MessageContentType::albumImage:
    case MessageContentType::albumVideo:
      if (attachment && !attachment->preview && !_previewRequested) {
        _previewRequested = true;
        runDetached(loadPinnedPreview(QPointer<PinnedMessageWidgetContent>(this), attachment),
                    QStringLiteral("PinnedMessageWidgetContent: preview"));
      }
      content = new ImageOrVideoPinnedMessageWidgetContent(_chat, _message);
      break;
    case MessageContentType::albumAudio:
    case MessageContentType::audioRecording:
      content = preview_functions::fileTypeImageForFilename(QStringLiteral("a.wave"), kPinnedTileSide);
      break;
    case MessageContentType::attachment:
      if (attachment) {
        const QString name = attachment->name && !attachment->name->isEmpty()
                                 ? *attachment->name
                                 : QStringLiteral("d.generic_document");
        content = new QWidget();
        content->setFixedSize(64, 64);
        auto* box = new QGridLayout(content);
        box->setContentsMargins(0, 0, 0, 0);
        QWidget* picture = preview_functions::fileTypeImageForFilename(name, kPinnedTileSide);
        picture->setFixedSize(64, 64);
        box->addWidget(picture, 0, 0, Qt::AlignCenter);
        content->setProperty("asset", picture->property("asset"));
        break;
      }
      [[fallthrough]];
    default:
      if (pinnedContentKind(*_message) == MessageContentType::plainText) {
        content = pinnedTextCard(chat_list_rep::chatMessagePlainTextContent(*_message), inGroup, this);
      } else {
        auto* label = new QLabel(chat_list_rep::chatMessagePlainTextContent(*_message));
        label->setObjectName(QStringLiteral("pinnedPlainText"));
        label->setFont(pinnedBodySmall(this));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        content = label;
      }
      break;
  }
  _content = content;
  static_cast<QGridLayout*>(layout())->addWidget(content, 0, 0, Qt::AlignCenter);
  update();
}

void PinnedMessageWidgetContent::paintEvent(QPaintEvent*) {
  if (_person) wrapper_functions::paintContactCircle(this, *_person, _personPicture, true);
}

}  // namespace mervo
