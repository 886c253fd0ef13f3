// Screenshots for a person to look at, in both themes: each media bubble waiting, with the
// download mark, downloading and shown, a captioned image, and the file bubble with its icon and
// with a thumbnail.
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/model_services.h"
#include "support/fake_model_services.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/media_message_widget.h"
#include "ui_messages/gallery_page.h"
#include "ui_messages/media_fakes.h"

#include <QBuffer>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace mervo::media_views_gallery_test {
namespace {

QImage sunset(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0xFF, 0x9A, 0x5A));
  sky.setColorAt(1, QColor(0x5A, 0x3D, 0x8C));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor(0xFF, 0xE0, 0x70));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(width * 0.65, height * 0.55), height * 0.18, height * 0.18);
  painter.fillRect(QRectF(0, height * 0.7, width, height * 0.3), QColor(0x2B, 0x2A, 0x4C));
  return image;
}

class MediaViewsGallery : public ::testing::Test {
 protected:
  void SetUp() override {
    test::installMediaCatalogue(savedServices);
    SettingsManager::resetForTests();
    MediaFileLookups::install(files);
  }
  void TearDown() override {
    EXPECT_TRUE(files->finishLoads());
    MediaFileLookups::install(nullptr);
    SettingsManager::resetForTests();
    setModelServices(savedServices);
  }
  // A view whose record is in `state`, its preview a picture; no state: no record at all.
  QWidget* view(MediaViewKind kind, std::shared_ptr<ChatMessage> m, std::optional<FileState> state) {
    if (state) {
      auto record = files->store(m->attachment()->guid(), 200, 130, *state);
      record->mimeType = m->attachment()->contentType;
      files->previews[m->attachment()->guid()].image = sunset(200, 130);
    } else if (kind != MediaViewKind::file) {
      m->chatMessageData->setAttachment(std::make_shared<Attachment>(QString()));
    }
    MessageViewArguments a;
    a.kind = MessageViewKind::image;
    a.chat = chat;
    a.message = std::move(m);
    return new MediaMessageWidget(kind, a);
  }

  const ModelServices savedServices = modelServices();
  std::shared_ptr<test::FakeMediaLookups> files = std::make_shared<test::FakeMediaLookups>();
  std::shared_ptr<Chat> chat = std::make_shared<Chat>("0:{private}", true, ChatType::private_);
};

TEST_F(MediaViewsGallery, EachMediaBubbleInItsStates) {
  struct Row {
    const char* title;
    MediaViewKind kind;
    MessageContentType type;
    const char* mime;
  };
  const Row rows[] = {
      {"image", MediaViewKind::image, MessageContentType::albumImage, "image/png"},
      {"video", MediaViewKind::video, MessageContentType::albumVideo, "video/mp4"},
      {"GIF", MediaViewKind::gif, MessageContentType::attachment, "image/gif"},
      {"vector animation", MediaViewKind::lottie, MessageContentType::attachment, "image/x-lottie"},
      {"audio", MediaViewKind::audio, MessageContentType::audioRecording, "audio/aac"},
  };
  const std::optional<FileState> states[] = {std::nullopt, FileState::shouldDownload,
                                             FileState::downloading, FileState::shouldDecrypt};
  for (const test::GalleryTheme& theme : test::kGalleryThemes) {
    test::UiFixture ui(theme.brightness, 1500, 1500);
    QWidget* gallery = test::galleryPage(ui);
    auto* grid = new QGridLayout(gallery);
    int column = 0;
    for (const char* heading : {"waiting", "download mark", "downloading", "shown"}) {
      auto* label = new QLabel(QString::fromLatin1(heading));
      grid->addWidget(label, 0, ++column);
    }
    int line = 0;
    for (const Row& row : rows) {
      ++line;
      grid->addWidget(new QLabel(QString::fromLatin1(row.title)), line, 0);
      column = 0;
      for (const auto& state : states) {
        const bool fromMe = column % 2 == 1;
        grid->addWidget(view(row.kind, test::mediaMessage(row.type, row.mime, fromMe), state), line,
                        ++column);
      }
    }
    test::UiFixture::processEvents();
    EXPECT_TRUE(files->finishLoads());
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/media_states_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

TEST_F(MediaViewsGallery, CaptionedImageAndFileBubbles) {
  for (const test::GalleryTheme& theme : test::kGalleryThemes) {
    test::UiFixture ui(theme.brightness, 900, 1100);
    QWidget* gallery = test::galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    column->addWidget(view(MediaViewKind::image,
                           test::mediaMessage(MessageContentType::albumImage, "image/png", false,
                                              "The harbour at dusk, from the old lighthouse"),
                           FileState::shouldDecrypt));
    column->addWidget(view(MediaViewKind::image,
                           test::mediaMessage(MessageContentType::albumImage, "image/png", true,
                                              "Same view, an hour later"),
                           FileState::shouldDecrypt));
    auto pdf = test::mediaMessage(MessageContentType::attachment, "application/pdf", false,
                                  "The signed contract");
    pdf->attachment()->name = QStringLiteral("contract.pdf");
    pdf->attachment()->size = 1'234'567;
    column->addWidget(view(MediaViewKind::file, pdf, std::nullopt));
    auto zip = test::mediaMessage(MessageContentType::attachment, "application/zip", true);
    zip->attachment()->name = QStringLiteral("photos.zip");
    zip->attachment()->size = 48'000'000;
    column->addWidget(view(MediaViewKind::file, zip, std::nullopt));
    auto thumb = test::mediaMessage(MessageContentType::attachment, "application/pdf", false);
    thumb->attachment()->name = QStringLiteral("poster.pdf");
    thumb->attachment()->size = 999;
    QByteArray bytes;
    {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      sunset(300, 200).save(&buffer, "PNG");
    }
    thumb->attachment()->preview = bytes;
    column->addWidget(view(MediaViewKind::file, thumb, std::nullopt));
    column->addStretch(1);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/media_caption_file_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::media_views_gallery_test
