/*
 * Shows one message over the chat's background, which the page paints itself behind a transparent
 * list. The constructor settles the background options and the source image once; paintEvent turns
 * them into a picture of the page's size through renderBackground and keeps it in _rendered.
 * resizeEvent drops that picture, so scaling, darkening and blurring run once per size and not at
 * each repaint.
 */
#include "ui/conversation/self_destructing_message_page.h"

#include "middleware/settings/appearance_settings_manager.h"
#include "model/chat.h"
#include "ui/kernel/blur.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_theme.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace self_destructing_message_page {

SelfDestructBackground backgroundFor(const Chat* chat, bool darkTheme) {
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  SelfDestructBackground background;
  background.type = settings.backgroundImageTypeForChat(chat);
  background.blur = settings.shouldBlurBackgroundImageForChat(chat);
  // The chat's darkening setting counts only in the dark theme; in the light one the image stays
  // as it is.
  background.darken = darkTheme && settings.shouldDarkenBackgroundImageInDarkModeForChat(chat);
  return background;
}

// Returns a null image for an empty size, and a plain area of the under colour when there is no
// background type or no image.
QImage renderBackground(const QImage& image, const SelfDestructBackground& background,
                        const QSize& size, const QColor& under) {
  if (size.isEmpty()) return {};
  QImage page(size, QImage::Format_ARGB32_Premultiplied);
  page.fill(under);
  if (background.type == BackgroundImageType::none || image.isNull()) return page;
  // Covers the page without distortion: a 200 by 100 image on a 300 by 300 page becomes 600 by 300
  // and is later drawn at x = -150.
  QImage cover = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  if (background.darken) {
    // The image kept only where the black layer lies, at its opacity.
    QPainter filter(&cover);
    // The black itself does not show on an opaque image; its alpha becomes the image's. At an
    // opacity of 0.4, say, the image would keep 40 per cent and the under colour would give the
    // other 60.
    filter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
    QColor black(Qt::black);
    black.setAlphaF(kDarkenOpacity);
    filter.fillRect(cover.rect(), black);
  }
  // Blurring after scaling makes the strength the same for small and large source images. The
  // block above has ended its painter by now, so cover can be replaced.
  if (background.blur) cover = gaussianBlur(cover, kBlurSigma);
  QPainter painter(&page);
  painter.drawImage(
      QPointF((size.width() - cover.width()) / 2.0, (size.height() - cover.height()) / 2.0), cover);
  return page;
}

}  // namespace self_destructing_message_page

namespace page = self_destructing_message_page;

SelfDestructingMessagePage::SelfDestructingMessagePage(
    std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
    std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap, QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)) {
  setObjectName(QStringLiteral("selfDestructingMessagePage"));
  _background = page::backgroundFor(_chat.get(), PlatformTheme::instance().isDarkMode(this));
  // Kept at its own size, so that each new page size is scaled from the source and not from an
  // earlier result.
  if (_background.type != BackgroundImageType::none) _image = backgroundImageForChat(_chat.get());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("selfDestructingMessageList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The background is this page's own painting: the list lets it show through.
  scroll->viewport()->setObjectName(QStringLiteral("selfDestructingMessageViewport"));
  scroll->setStyleSheet(QStringLiteral(
      "#selfDestructingMessageList, #selfDestructingMessageViewport, #selfDestructingMessageBody "
      "{ background: transparent; }"));
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("selfDestructingMessageBody"));
  auto* column = new QVBoxLayout(body);
  const int inset = page::kMessageInset;
  column->setContentsMargins(inset, inset, inset, inset);
  // If either is missing, the page shows its background alone and _message is not set.
  if (_chat && message) {
    MessageViewOptions options;
    options.hideSelfDestructMessage = false;
    options.hasBackgroundImage = _background.type != BackgroundImageType::none;
    // Passes on only the message, leaving out the two points, and copes with an empty callback.
    options.onAttachmentTap = [onAttachmentTap](std::shared_ptr<ChatMessage> tapped, QPointF,
                                                QPointF) {
      if (onAttachmentTap) onAttachmentTap(std::move(tapped));
    };
    _message = chat_stream_functions::messageWidget(_chat, std::move(message), 0, options);
    column->addWidget(_message);
  }
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll);
}

void SelfDestructingMessagePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _rendered = QImage();
}

void SelfDestructingMessagePage::paintEvent(QPaintEvent*) {
  // A dropped picture is a null image of size 0 by 0, so the first paint after a resize always
  // renders again.
  if (_rendered.size() != size()) {
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    // With a background image this colour lies underneath and shows through where the image is
    // darkened; without one it is the whole background.
    const QColor under = _background.type == BackgroundImageType::none
                             ? theme.appBarBackground.value_or(theme.pageBackground)
                             : theme.pageBackground;
    _rendered = page::renderBackground(_image, _background, size(), under);
  }
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), _rendered);
}

}  // namespace mervo
