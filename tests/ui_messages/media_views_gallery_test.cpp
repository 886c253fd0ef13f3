// Screenshots for a person to look at, in both themes, of the realistic account's media messages:
// each media bubble waiting, with the download mark, downloading and shown, a captioned image,
// and the file bubble with its icon and with a thumbnail.
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/group.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "support/fake_model_services.h"
#include "support/test_paths.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/media_message_widget.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"
#include "ui/widgets/vector_animation_view.h"
#include "ui_media/slideshow_fakes.h"
#include "ui_messages/gallery_page.h"
#include "ui_messages/media_fakes.h"

#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::media_views_gallery_test {
namespace {

class MediaViewsGallery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The media views' words from the media catalogue, the rest of the realistic account's
    // world as it stands.
    test::installMediaCatalogue(modelServices());
    SettingsManager::resetForTests();
    MediaFileLookups::install(files);
  }
  void TearDown() override {
    EXPECT_TRUE(files->finishLoads());
    MediaFileLookups::install(nullptr);
    SettingsManager::resetForTests();
  }
  // A copy of the account's message `name`, sent by the user or by Anna; its attachment under a
  // GUID of its own, so that one message can stand in several states side by side.
  std::shared_ptr<ChatMessage> copy(const char* name, bool fromMe) {
    auto m = ChatMessage::fromJson(account.message(QString::fromLatin1(name))->toJson());
    m->senderGuid = fromMe ? account.account->guid() : chat->guid();
    if (const auto original = m->attachment()) {
      Json json = original->toJson();
      json["guid"] = QStringLiteral("%1-%2").arg(original->guid()).arg(++_copies).toStdString();
      m->chatMessageData->setAttachment(Attachment::fromJson(json));
    }
    return m;
  }
  // A view whose record is in `state`, its preview a picture; no state: no record at all.
  QWidget* view(MediaViewKind kind, std::shared_ptr<ChatMessage> m, std::optional<FileState> state,
                std::shared_ptr<Chat> in = nullptr) {
    if (state) {
      auto record = files->store(m->attachment()->guid(), 200, 130, *state);
      record->mimeType = m->attachment()->contentType;
      files->previews[m->attachment()->guid()].image =
          QImage::fromData(test::RealisticAccount::picture(200, 130, 11));
    } else if (kind != MediaViewKind::file) {
      m->chatMessageData->setAttachment(std::make_shared<Attachment>(QString()));
    }
    MessageViewArguments a;
    a.kind = MessageViewKind::image;
    a.chat = in ? std::move(in) : chat;
    a.message = std::move(m);
    return new MediaMessageWidget(kind, a);
  }
  // The column ends in a stretch, its views drawn with their loads done.
  void settle(QVBoxLayout* column) {
    column->addStretch(1);
    test::UiFixture::processEvents();
    EXPECT_TRUE(files->finishLoads());
    test::UiFixture::processEvents();
  }
  static QString shown(const QWidget* root) {
    QStringList texts;
    for (const auto* label : root->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('\n'));
  }

  test::ScopedRealisticAccount realistic;
  const test::RealisticAccount& account = realistic.account;
  std::shared_ptr<test::FakeMediaLookups> files = std::make_shared<test::FakeMediaLookups>();
  // Anna's chat, which holds a message of every media kind.
  std::shared_ptr<Chat> chat = PrivateChat::fromJson(
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid())->toJson());

 private:
  int _copies = 0;
};

TEST_F(MediaViewsGallery, EachMediaBubbleInItsStates) {
  struct Row {
    const char* title;
    MediaViewKind kind;
    const char* message;
  };
  const Row rows[] = {
      {"image", MediaViewKind::image, "image"},
      {"video", MediaViewKind::video, "video"},
      {"GIF", MediaViewKind::gif, "gif"},
      {"vector animation", MediaViewKind::lottie, "animation"},
      {"audio", MediaViewKind::audio, "voice"},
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
        grid->addWidget(view(row.kind, copy(row.message, fromMe), state), line, ++column);
      }
    }
    test::UiFixture::processEvents();
    EXPECT_TRUE(files->finishLoads());
    test::UiFixture::processEvents();
    EXPECT_EQ(gallery->findChildren<MediaMessageWidget*>().size(), 20);
    // The image's caption under each of its four bubbles.
    EXPECT_EQ(shown(gallery).count(QStringLiteral("The view from the top last time")), 4)
        << shown(gallery).toStdString();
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
    column->addWidget(view(MediaViewKind::image, copy("image", false), FileState::shouldDecrypt));
    auto again = copy("image", true);
    again->chatMessageData->content = QByteArray("Same view, an hour later");
    column->addWidget(view(MediaViewKind::image, again, FileState::shouldDecrypt));
    column->addWidget(view(MediaViewKind::file, copy("file-pdf", false), std::nullopt));
    column->addWidget(view(MediaViewKind::file, copy("file-zip", true), std::nullopt));
    auto thumb = copy("file-pdf", false);
    thumb->chatMessageData->content.reset();
    thumb->attachment()->preview = test::RealisticAccount::picture(300, 200, 12);
    column->addWidget(view(MediaViewKind::file, thumb, std::nullopt));
    column->addStretch(1);
    test::UiFixture::processEvents();
    const QString texts = shown(gallery);
    // The two-line caption block lies 4 below its picture, its text inside the bubble: the
    // bubble is as tall as the caption wrapped at the bubble's width needs.
    auto* first = gallery->findChildren<MediaMessageWidget*>().first();
    const auto* picture = first->findChild<QWidget*>(QStringLiteral("mediaPreview"));
    const auto* box = first->findChild<QWidget*>(QStringLiteral("captionBox"));
    const auto* caption = first->findChild<QLabel*>(QStringLiteral("caption"));
    const auto* shape = first->findChild<QWidget*>(QStringLiteral("bubbleShape"));
    ASSERT_TRUE(picture && box && caption && shape);
    const QRect pictureAt(picture->mapTo(first, QPoint()), picture->size());
    const QRect boxAt(box->mapTo(first, QPoint()), box->size());
    const QRect captionAt(caption->mapTo(first, QPoint()), caption->size());
    EXPECT_EQ(boxAt.top(), pictureAt.bottom() + 1 + 4);
    EXPECT_GE(caption->height(), 2 * caption->fontMetrics().lineSpacing());
    EXPECT_TRUE(QRect(shape->mapTo(first, QPoint()), shape->size()).contains(captionAt));
    // The file with a thumbnail: the picture covers the box, no padding, no description line.
    const auto views = gallery->findChildren<MediaMessageWidget*>();
    ASSERT_EQ(views.size(), 5);
    const MediaMessageWidget* thumbnail = views.back();
    EXPECT_TRUE(thumbnail->look().fileImage.thumbnail);
    EXPECT_EQ(thumbnail->bubble()->padding(), QMargins());
    EXPECT_FALSE(thumbnail->findChild<QLabel*>(QStringLiteral("descriptionLine")));
    EXPECT_TRUE(views[2]->findChild<QLabel*>(QStringLiteral("descriptionLine")));
    for (const char* expected : {"The view from the top last time", "Same view, an hour later",
                                 "Trail map Kebnekaise.pdf", "The trail map", "photos.zip"}) {
      EXPECT_TRUE(texts.contains(QString::fromUtf8(expected)))
          << expected << "; " << texts.toStdString();
    }
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/media_caption_file_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

// In the hikers' group: Chloé's name over her picture and above her file; Anna's edited and
// deleted texts in her chat: the edited mark, and the deleted bubble at half alpha.
TEST_F(MediaViewsGallery, GroupAuthorsEditedAndDeleted) {
  BubbleHooks hooks = bubbleHooks();
  hooks.contactFromMemoryMap = [](const QString& guid) {
    return services::contactFromMemoryMap(guid);
  };
  setBubbleHooks(hooks);
  const std::shared_ptr<Chat> hikers =
      Group::fromJson(account.group(QStringLiteral("Weekend hikers"))->toJson());
  const QString chloe = account.contact(QStringLiteral("Chloé Dubois"))->guid();
  const auto inGroup = [&](const char* name) {
    auto m = copy(name, false);
    m->chatGuid = hikers->guid();
    m->senderGuid = chloe;
    return m;
  };
  const auto textView = [&](const char* name) {
    MessageViewArguments a;
    a.kind = MessageViewKind::text;
    a.chat = chat;
    a.message = ChatMessage::fromJson(account.message(QString::fromLatin1(name))->toJson());
    return new TextMessageWidget(a);
  };
  for (const test::GalleryTheme& theme : test::kGalleryThemes) {
    test::UiFixture ui(theme.brightness, 900, 1000);
    QWidget* gallery = test::galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    column->addWidget(
        view(MediaViewKind::image, inGroup("image"), FileState::shouldDecrypt, hikers));
    column->addWidget(view(MediaViewKind::file, inGroup("file-pdf"), std::nullopt, hikers));
    TextMessageWidget* edited = textView("edited");
    TextMessageWidget* deleted = textView("deleted");
    column->addWidget(edited);
    column->addWidget(deleted);
    settle(column);

    // The name lies over the picture's top left corner, and above the file's icon.
    const auto views = gallery->findChildren<MediaMessageWidget*>();
    ASSERT_EQ(views.size(), 2);
    for (MediaMessageWidget* media : views) {
      const auto* name = media->findChild<QLabel*>(QStringLiteral("authorName"));
      ASSERT_TRUE(name) << int(media->look().kind);
      EXPECT_EQ(name->text(), QStringLiteral("Chloé Dubois"));
      const auto* preview = media->findChild<QWidget*>(QStringLiteral("mediaPreview"));
      ASSERT_TRUE(preview);
      const QRect nameAt(name->mapTo(media, QPoint()), name->size());
      const QRect previewAt(preview->mapTo(media, QPoint()), preview->size());
      if (media->look().kind == MediaViewKind::image) {
        EXPECT_TRUE(previewAt.contains(nameAt.topLeft())) << "over the picture";
      } else {
        EXPECT_LE(nameAt.bottom(), previewAt.top()) << "above the icon";
      }
    }
    // The edited mark on the edited text; the deleted one's bubble at half alpha.
    EXPECT_TRUE(edited->findChild<QWidget*>(QStringLiteral("edited")));
    EXPECT_EQ(edited->bubble()->backgroundColor().alpha(), 255);
    EXPECT_EQ(deleted->bubble()->backgroundColor().alpha(), 128);
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/group_edited_deleted_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
  setBubbleHooks(std::nullopt);
}

// Anna's GIF and the user's vector animation, decrypted: both run in their bubbles.
TEST_F(MediaViewsGallery, RunningGifAndVectorAnimation) {
  QTemporaryDir dir;
  const QString gifPath = dir.filePath(QStringLiteral("wave.gif"));
  ASSERT_TRUE(test::writeTwoFrameGif(gifPath));
  const QString animationPath = test::testDataDir() + QStringLiteral("/animations/dot.json");
  for (const test::GalleryTheme& theme : test::kGalleryThemes) {
    test::UiFixture ui(theme.brightness, 700, 500);
    QWidget* gallery = test::galleryPage(ui);
    auto* column = new QVBoxLayout(gallery);
    const auto decrypted = [&](const char* name, bool fromMe, const QString& path) {
      auto m = copy(name, fromMe);
      // The decrypted file is there before the view first looks.
      files->store(m->attachment()->guid(), 200, 130, FileState::idle)->decryptedPath = path;
      return view(name == std::string("gif") ? MediaViewKind::gif : MediaViewKind::lottie, m,
                  FileState::idle);
    };
    QWidget* gif = decrypted("gif", false, gifPath);
    QWidget* animation = decrypted("animation", true, animationPath);
    column->addWidget(gif);
    column->addWidget(animation);
    settle(column);
    const auto movies = gif->findChildren<QMovie*>();
    ASSERT_EQ(movies.size(), 1);
    EXPECT_EQ(movies.front()->state(), QMovie::Running);
    EXPECT_EQ(movies.front()->frameCount(), 2);
    const auto* player = animation->findChild<VectorAnimationView*>();
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(test::writeGrab(gallery, QStringLiteral("message_views/media_running_") +
                                              QLatin1String(theme.suffix))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::media_views_gallery_test
