/*
 * Tests the attachment viewers, the notification sound picker and the contact preview as widgets
 * in a fixture window. Most cases add the widget to the window's pages or open it as a sheet or
 * dialog, let events run, drive it by clicks or direct calls, and then check its state or write a
 * picture of it in the light and dark themes. Fake players and stub contact services stand in for
 * the back ends, except where a real clip is rendered or the sound assets are opened with
 * libavformat. The player, the settings, the alert service and the installed contact services are
 * shared by the whole process, so tests that change them put them back.
 */
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "middleware/settings_fixture.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/files.h"
#include "support/fake_clock.h"
#include "support/fake_media_player.h"
#include "support/fake_model_services.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/contacts/edit_contact_widget.h"
#include "ui/media/contact_viewer.h"
#include "ui/media/media_player_functions.h"
#include "ui/media/pdf_file_viewer.h"
#include "ui/media/unsupported_attachment_widget.h"
#include "ui/media/video_player.h"
#include "ui/media/viewer_title_bar.h"
#include "ui/pickers/notification_sound_picker.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui_media/media_test_files.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mervo::viewers_test {
namespace {

using namespace std::chrono_literals;

// Builds an attachment message with a fixed send date. An absent nickname or caption is left
// unset, not set to an empty text, so that the viewers' own fallbacks are what gets tested.
std::shared_ptr<ChatMessage> messageWith(std::optional<QString> nickname,
                                         std::optional<QString> caption = std::nullopt) {
  auto message =
      std::make_shared<ChatMessage>(QStringLiteral("0:{22222222-2222-4222-8222-222222222222}"),
                                    QStringLiteral("m1"), ChatMessageType::regularMessage);
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
  if (caption) message->chatMessageData->content = caption->toUtf8();
  if (nickname) message->senderNickname = *nickname;
  message->sendDate = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL, true);
  return message;
}

// `rights` is a set of letters: the PDF tests show that text selection needs both "e" and "s",
// while the share slot looks at "s" alone. A missing name or path stays null, which the viewers
// treat as a case of its own.
std::shared_ptr<FileData> record(std::optional<QString> name, std::optional<QString> path,
                                 const QString& rights, std::optional<qint64> size = {}) {
  auto data = std::make_shared<FileData>(QStringLiteral("f1"));
  data->name = std::move(name);
  data->decryptedPath = std::move(path);
  data->accessRights = rights;
  data->decryptedSize = size;
  return data;
}

// A null point means the centre of the widget. QPoint(0, 0) is null too, so the top left corner
// cannot be clicked through this helper.
void click(QWidget* widget, QPoint at = {}) {
  if (at.isNull()) at = widget->rect().center();
  QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// --- Video -------------------------------------------------------------------------------------

TEST(VideoPlayerTest, PathsChangeOnlyOnWindows) {
  // The separator function itself works the same on every platform, so it is checked outside the
  // #ifdef; only platformMediaPath depends on the system. Separators that are already backslashes
  // stay as they are.
  EXPECT_EQ(withWindowsSeparators("C:/Users/a/video.mp4"), "C:\\Users\\a\\video.mp4");
  EXPECT_EQ(withWindowsSeparators("a\\b/c"), "a\\b\\c");
#ifdef _WIN32
  EXPECT_EQ(platformMediaPath("C:/v/a.mp4"), "C:\\v\\a.mp4");
#else
  EXPECT_EQ(platformMediaPath("/home/a/video.mp4"), "/home/a/video.mp4");
#endif
}

TEST(VideoPlayerTest, LabelsAndTheBox) {
  // The labels keep at least one decimal, so 1 becomes "1.0x", and 0.25 keeps both of its digits.
  QStringList speeds;
  for (double speed : videoPlaybackSpeeds()) speeds << videoSpeedLabel(speed);
  EXPECT_EQ(speeds,
            (QStringList{"0.25x", "0.5x", "1.0x", "1.5x", "2.0x", "3.0x", "5.0x", "10.0x"}));
  QStringList offsets;
  for (auto offset : videoCaptionOffsets()) offsets << videoCaptionOffsetLabel(offset);
  EXPECT_EQ(offsets, (QStringList{"-10000ms", "-3000ms", "-1500ms", "-250ms", "0ms", "250ms",
                                  "1500ms", "3000ms", "10000ms"}));
  // The box leaves 24 px free above and below: 348 - 48 = 300 px of height. At 16:9 a width of 400
  // needs 225 px, so the 75 px left over are halved to 37 and the top is 24 + 37 = 61. For a
  // square video in 800 px the height is the limit, and the left edge is (800 - 300) / 2 = 250.
  EXPECT_EQ(videoBox(QSize(400, 348), 16.0 / 9), QRect(0, 24 + (300 - 225) / 2, 400, 225));
  EXPECT_EQ(videoBox(QSize(800, 348), 1.0), QRect(250, 24, 300, 300));
}

class VideoViewTest : public ::testing::Test {
 protected:
  // Has to be in place before a view is made, since the view gets its player while it starts up
  // and latest() then returns that player.
  test::ScopedFakeMediaPlayers fakes;
};

TEST_F(VideoViewTest, ClicksPlayAndPauseAndTheMenusSetSpeedAndOffset) {
  test::UiFixture ui(Brightness::dark, 480, 360);
  auto* view = new FvpVideoPlayer("/videos/clip.mp4");
  ui.pages->addWidget(view);
  ui.pages->setCurrentWidget(view);
  // The view opens its file asynchronously. Until it reports that it is initialised, the player's
  // path and state are not settled enough to check.
  ASSERT_TRUE(test::waitUntil([&] { return view->initialised(); }));
  test::FakeMediaPlayer* player = fakes.latest();
  EXPECT_TRUE(player->options.video);
  // The expected path goes through platformMediaPath as well, so the check holds with either kind
  // of separator.
  EXPECT_EQ(player->openedPath, platformMediaPath("/videos/clip.mp4"));
  EXPECT_FALSE(player->playing());  // never by itself
  EXPECT_TRUE(view->overlay()->coverShown());

  // The click goes to the overlay, which turns it into play or pause. Its cover is the mirror of
  // the playing state: shown while paused, gone while playing.
  click(view->overlay());
  EXPECT_TRUE(player->playing());
  EXPECT_FALSE(view->overlay()->coverShown());
  click(view->overlay());
  EXPECT_FALSE(player->playing());
  EXPECT_TRUE(view->overlay()->coverShown());

  QMenu* speeds = view->overlay()->speedButton()->menu();
  // Triggering the action has the effect of choosing the entry without opening the menu, so no
  // popup has to be handled here.
  for (QAction* action : speeds->actions()) {
    if (action->text() == "2.0x") action->trigger();
  }
  test::UiFixture::processEvents();
  EXPECT_EQ(view->overlay()->speedButton()->text(), "2.0x");
  EXPECT_EQ(player->speed(), 2.0);
  QMenu* captions = view->overlay()->captionButton()->menu();
  for (QAction* action : captions->actions()) {
    if (action->text() == "-250ms") action->trigger();
  }
  EXPECT_EQ(view->overlay()->captionButton()->text(), "-250ms");
  // The label and the player are checked separately: a label could change while the delay never
  // reaches the player. The sign is kept, so "-250ms" arrives as minus 250 ms.
  EXPECT_EQ(player->subtitleDelay(), -250ms);
  EXPECT_EQ(view->overlay()->captionButton()->toolTip(), "Caption Offset");
  EXPECT_EQ(view->overlay()->speedButton()->toolTip(), "Playback speed");

  // The view is deleted while it plays, the harder case for cleaning up. The player must be
  // released exactly once, and the events processed afterwards must not touch the deleted view.
  click(view->overlay());
  EXPECT_TRUE(player->playing());
  delete view;
  EXPECT_EQ(fakes.releases, 1);
  test::UiFixture::processEvents();
}

TEST_F(VideoViewTest, ScreenshotsOfTheOverlayAndOfEachMenuOpen) {
  test::ScopedRealisticAccount realistic;
  // A frame of the realistic photographs, as the video would show it.
  QImage frame;
  ASSERT_TRUE(frame.loadFromData(test::RealisticAccount::picture(320, 180, 9)));
  for (const bool dark : {false, true}) {
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 560, 420);
    const QString theme = dark ? "dark" : "light";
    auto* view = new FvpVideoPlayer("/videos/clip.mp4");
    ui.pages->addWidget(view);
    ui.pages->setCurrentWidget(view);
    ASSERT_TRUE(test::waitUntil([&] { return view->initialised(); }));
    // The fake player is given its picture, size and position by hand, so that the grab shows a
    // video in mid-course and not an empty box.
    fakes.latest()->setVideo(QSize(320, 180), frame);
    fakes.latest()->moveTo(12s);
    test::UiFixture::processEvents();
    ui.advance(300ms);
    test::GrabOptions options;
    // The waiver names one rule and one object, so the other look checks still apply to the grab.
    // The same options are passed on for the menus below.
    options.waivers << test::LookWaiver{
        test::LookRule::themeBand, "controlsOverlay",
        "a paused video is covered in black at 26 % in both themes"};
    EXPECT_EQ(view->overlay()->speedButton()->text(), "1.0x");
    EXPECT_EQ(view->overlay()->captionButton()->text(), "0ms");
    EXPECT_FALSE(test::writeGrab(&ui.window, "media/video_overlay_" + theme, options).isEmpty());
    // Each menu opens under its button, one at a time, on a surface of its own.
    for (QToolButton* button : {view->overlay()->captionButton(), view->overlay()->speedButton()}) {
      QMenu* menu = button->menu();
      ASSERT_TRUE(menu);
      // Under its button, kept inside the window as the toolkit does on a screen.
      const bool right = button == view->overlay()->speedButton();
      // The speed menu is aligned to the right edge of its button. With a button 40 px wide and a
      // menu of 100 px, x is -60, so both right edges meet; the caption menu starts at the
      // button's left edge, x = 0.
      menu->popup(button->mapToGlobal(
          QPoint(right ? button->width() - menu->sizeHint().width() : 0, button->height())));
      test::UiFixture::processEvents();
      ASSERT_TRUE(menu->isVisible());
      QStringList items;
      for (const QAction* action : menu->actions()) items << action->text();
      if (button == view->overlay()->speedButton()) {
        EXPECT_EQ(items,
                  (QStringList{"0.25x", "0.5x", "1.0x", "1.5x", "2.0x", "3.0x", "5.0x", "10.0x"}));
      } else {
        // Nine entries match the offsets listed in LabelsAndTheBox, so the first label is enough
        // to show that the order starts at the most negative one.
        EXPECT_EQ(items.size(), 9);
        EXPECT_EQ(items.first(), "-10000ms");
      }
      const QString name = button == view->overlay()->speedButton() ? "speed" : "caption";
      EXPECT_FALSE(
          test::writeGrab(menu, "media/video_" + name + "_menu_" + theme, options).isEmpty());
      menu->hide();
      test::UiFixture::processEvents();
    }
  }
}

// No fake players are installed here, so the clip is really decoded and its frames have to reach
// the widget. The waits are given 10 s because they depend on real work and not on a clock that
// the test moves.
TEST(VideoRenderTest, FramesReachTheWidgetOffscreen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clip.mkv");
  ASSERT_TRUE(media_test::writeTestVideo(path, 25));
  test::UiFixture ui(Brightness::light, 400, 300);
  auto* view = new FvpVideoPlayer(path);
  ui.pages->addWidget(view);
  ui.pages->setCurrentWidget(view);
  ASSERT_TRUE(test::waitUntil([&] { return view->initialised(); }, 10s));
  // A view starts paused, so playback has to be switched on before frames can be expected.
  view->overlay()->toggle();
  ASSERT_TRUE(test::waitUntil([&] { return view->framesShown() > 0; }, 10s));
  EXPECT_EQ(view->controller()->videoSize(), QSize(160, 90));
  delete view;
  // The playback run ends from the event loop.
  test::UiFixture::processEvents();
}

// --- PDF ---------------------------------------------------------------------------------------

QString writeTwoPagePdf(const QString& path) {
  QPdfWriter writer(path);
  // Device units are page points.
  writer.setResolution(72);
  // Without margins the painter's origin is the corner of the page. The text drawn at (72, 100)
  // therefore lies at the same place in page points, which the selection test relies on for its
  // coordinates.
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  QFont font = painter.font();
  font.setPointSize(24);
  painter.setFont(font);
  painter.drawText(QPointF(72, 100), "First page text");
  writer.newPage();
  painter.drawText(QPointF(72, 100), "Second page");
  // Ending the painter completes the document, so the file can be opened as soon as the path is
  // returned.
  painter.end();
  return path;
}

// Gives each test a fresh two-page document in a directory of its own, which is removed together
// with the fixture. A failed ASSERT in SetUp keeps the test body from running without that
// directory.
class PdfViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = writeTwoPagePdf(dir.filePath("report.pdf"));
  }
  QTemporaryDir dir;
  QString path;
};

// The ending is compared without regard to case and needs its dot: "pdf" alone is refused, as are
// a longer ending and an empty name.
TEST_F(PdfViewerTest, SupportedNamesEndInPdf) {
  for (const char* name : {"a.pdf", "B.PDF", "c.Pdf"}) {
    EXPECT_TRUE(PdfFileViewer::isSupportedFileFormat(name)) << name;
  }
  for (const char* name : {"d.pdfx", "pdf", ""}) {
    EXPECT_FALSE(PdfFileViewer::isSupportedFileFormat(name)) << name;
  }
}

TEST_F(PdfViewerTest, OpensAtThePageOneWithTheTitleLines) {
  test::UiFixture ui(Brightness::light, 700, 800);
  auto* viewer = new PdfFileViewer(messageWith(QString("Ann")), record("report.pdf", path, "es"));
  ui.pages->addWidget(viewer);
  ui.pages->setCurrentWidget(viewer);
  test::UiFixture::processEvents();
  EXPECT_EQ(viewer->content()->pageCount(), 2);
  // Pages are counted from 0, so 0 is page one.
  EXPECT_EQ(viewer->content()->currentPage(), 0);
  EXPECT_EQ(viewer->titleBar()->title(), "report.pdf");
  EXPECT_TRUE(viewer->titleBar()->subtitle().startsWith("Ann ("));
  // The date text brings its own brackets, and the name goes before it with a space. Without a
  // nickname the PDF viewer keeps that space, while the page for unsupported files starts at the
  // bracket.
  EXPECT_EQ(PdfFileViewer::subtitleFor(messageWith(std::nullopt).get()),
            " " + viewerDateText(messageWith(std::nullopt).get()));
  EXPECT_TRUE(viewer->titleBar()->subtitle().endsWith(")"));
  // A tap hides the title bar; the content stays below where it was.
  viewer->toggleFullScreen();
  // isVisibleTo asks whether the bar itself is hidden inside the viewer, whatever the state of the
  // window around it.
  EXPECT_FALSE(viewer->titleBar()->isVisibleTo(viewer));
  // A record without a decrypted path is a caller's error: the constructor throws and does not
  // show an empty viewer.
  EXPECT_THROW(PdfFileViewer(messageWith(std::nullopt), record("x.pdf", std::nullopt, "es")),
               std::invalid_argument);
}

TEST_F(PdfViewerTest, SelectionNeedsExportAndShareRights) {
  test::UiFixture ui(Brightness::light, 700, 800);
  // The right to export and the right to share are each tried alone, so a check that looked at
  // just one of them would fail here.
  for (const auto& [rights, allowed] :
       std::vector<std::pair<QString, bool>>{{"es", true}, {"s", false}, {"e", false}}) {
    // The clipboard is filled anew in each round. Otherwise the text copied in the "es" round
    // would still be there and look like a copy made without the rights.
    QApplication::clipboard()->setText("before");
    PdfFileViewer viewer(messageWith(QString("Ann")), record("report.pdf", path, rights));
    // The line's baseline is at y = 100 and its first letter starts at x = 72, so the points at y
    // = 90 run through the letters, from just inside the first one to the line's end.
    EXPECT_EQ(viewer.content()->selectionAllowed(), allowed);
    // From the first character of the line to its last (page points).
    EXPECT_EQ(viewer.content()->selectText(0, QPointF(76, 90), QPointF(240, 90)), allowed);
    EXPECT_EQ(viewer.content()->copySelection(), allowed) << rights.toStdString();
    EXPECT_EQ(QApplication::clipboard()->text().contains("First page"), allowed);
    // The lock follows the share right only: "s" shows no lock although its text cannot be
    // selected, and "e" shows one.
    const bool locked = viewer.titleBar()->shareSlot()->objectName() == "lock_solid";
    EXPECT_EQ(locked, !rights.contains('s')) << rights.toStdString();
  }
}

TEST_F(PdfViewerTest, ScreenshotsInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto map = realistic.account.message(QStringLiteral("file-pdf"));
  ASSERT_TRUE(map);
  for (const bool dark : {false, true}) {
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 640, 720);
    auto* viewer = new PdfFileViewer(map, record("Trail map Kebnekaise.pdf", path, "es"));
    ui.pages->addWidget(viewer);
    ui.pages->setCurrentWidget(viewer);
    test::UiFixture::processEvents();
    EXPECT_EQ(viewer->titleBar()->title(), "Trail map Kebnekaise.pdf");
    // The expected date is formatted from the message itself, so the check does not depend on the
    // time zone or on a date written into the test.
    EXPECT_TRUE(
        viewer->titleBar()->subtitle().contains(nicelyFormattedDateTimeLong(*map->sendDate)))
        << viewer->titleBar()->subtitle().toStdString();
    // The document's own white page on the viewer's grey, in both themes.
    test::GrabOptions page;
    page.waivers << test::LookWaiver{test::LookRule::themeBand,
                                     QStringLiteral("qt_scrollarea_viewport"),
                                     QStringLiteral("a PDF page is drawn as the document is")};
    EXPECT_FALSE(
        test::writeGrab(viewer, dark ? "pdf_viewer_dark" : "pdf_viewer_light", page).isEmpty());
  }
}

// --- Unsupported attachment --------------------------------------------------------------------

TEST(UnsupportedAttachmentTest, TheDetailsLine) {
  // The comma appears only between two parts that are both there; with neither of them the line is
  // empty.
  EXPECT_EQ(unsupportedAttachmentDetails(QString("Archive"), QString("1.5 MB")), "Archive, 1.5 MB");
  EXPECT_EQ(unsupportedAttachmentDetails(QString("Archive"), std::nullopt), "Archive");
  EXPECT_EQ(unsupportedAttachmentDetails(std::nullopt, QString("1.5 MB")), "1.5 MB");
  EXPECT_EQ(unsupportedAttachmentDetails(std::nullopt, std::nullopt), "");
}

TEST(UnsupportedAttachmentTest, WithoutANameTheGenericPictureAndFile) {
  test::UiFixture ui(Brightness::light, 500, 700);
  UnsupportedAttachmentWidget page(messageWith(std::nullopt), record(std::nullopt, "/tmp/x", "s"));
  // The heading on the page and the title bar take the same fallback, so both are checked.
  EXPECT_EQ(page.nameText(), "File");
  EXPECT_EQ(page.titleBar()->title(), "File");
  EXPECT_EQ(page.pictureKey(), "rsrc/images/filetypes/document.png");
  EXPECT_FALSE(page.captionBox());
  EXPECT_TRUE(page.titleBar()->subtitle().startsWith("("));
}

TEST(UnsupportedAttachmentTest, AClickHidesAndShowsOnlyTheCaption) {
  test::FakeModelServices models;
  test::UiFixture ui(Brightness::light, 500, 700);
  // The ending "xyz" has no description of its own, so the details line is the size alone:
  // 1,500,000 bytes become "1.5 MB", counted in steps of 1000.
  auto* page = new UnsupportedAttachmentWidget(messageWith(std::nullopt, QString("See the file")),
                                               record("data.xyz", "/tmp/x", "s", 1500000));
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  ASSERT_TRUE(page->captionBox());
  EXPECT_EQ(page->detailsText(), "1.5 MB");
  EXPECT_TRUE(page->captionBox()->isVisible());
  // The same point is clicked twice to go there and back. Unlike the PDF viewer's full screen,
  // this toggle leaves the title bar where it is.
  click(page, QPoint(250, 400));
  EXPECT_FALSE(page->captionBox()->isVisible());
  EXPECT_TRUE(page->titleBar()->isVisible());
  click(page, QPoint(250, 400));
  EXPECT_TRUE(page->captionBox()->isVisible());
}

TEST(UnsupportedAttachmentTest, ScreenshotsInBothThemes) {
  test::FakeModelServices models;
  test::ScopedRealisticAccount realistic;
  // A known type with a caption, and a type without a picture of its own.
  struct Case {
    // The stem of the picture's name; "_dark" or "_light" is added for each theme.
    const char* grab;
    // The key of the account's message that lends its ids and send date.
    const char* message;
    QString name;
    qint64 size;
    QString caption;
    // The text expected on the file type picture. It stays empty for a type without a label, and
    // since Qt compares a null and an empty string as equal, a property that was never set passes
    // too.
    QString label;
  };
  const QList<Case> cases{
      {"unsupported_attachment", "file-zip", "photos.zip", 84'330'120,
       "All the pictures of the weekend, full size.", "ZIP"},
      {"media/unsupported_unknown_type", "file-unknown", "route.gpx2", 40'960, {}, {}}};
  for (const Case& c : cases) {
    const auto original = realistic.account.message(QLatin1String(c.message));
    ASSERT_TRUE(original);
    // A copy, so that the caption stays with this test.
    auto message = std::make_shared<ChatMessage>(original->chatGuid, original->guid(),
                                                 ChatMessageType::regularMessage);
    message->sendDate = original->sendDate;
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
    if (!c.caption.isEmpty()) message->chatMessageData->content = c.caption.toUtf8();
    for (const bool dark : {false, true}) {
      test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 480, 720);
      auto* page = new UnsupportedAttachmentWidget(message, record(c.name, "/tmp/x", "s", c.size));
      ui.pages->addWidget(page);
      ui.pages->setCurrentWidget(page);
      test::UiFixture::processEvents();
      EXPECT_EQ(page->nameText(), c.name);
      // Only the end is compared, because a known type puts its description and a comma before the
      // size.
      EXPECT_TRUE(page->detailsText().endsWith(_filesize(c.size)))
          << page->detailsText().toStdString();
      // A message without a caption gets no caption box at all, not an empty one.
      EXPECT_EQ(page->captionBox() != nullptr, !c.caption.isEmpty());
      auto* picture = page->findChild<QWidget*>("fileTypeImage");
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->property("fileTypeLabel").toString(), c.label);
      EXPECT_EQ(picture->size(), QSize(192, 192));
      EXPECT_FALSE(
          test::writeGrab(page, QLatin1String(c.grab) + (dark ? "_dark" : "_light")).isEmpty());
    }
  }
}

// --- Notification sound picker -----------------------------------------------------------------

class SoundPickerTest : public ::testing::Test {
 protected:
  // Choosing a sound makes the shared player, so the player and the settings are reset on both
  // sides of a test, while `sounds` still supplies the fakes.
  void SetUp() override {
    media_player_functions::resetPlayerForTests();
    SettingsManager::resetForTests();
  }
  void TearDown() override {
    media_player_functions::resetPlayerForTests();
    SettingsManager::resetForTests();
  }
  // Returns the index of every marked row, not just the first, so that comparing the list with one
  // index also shows that no second row is marked.
  static QList<int> markedRows(NotificationSoundPicker& picker, int tab) {
    QList<int> marked;
    const auto rows = picker.rows(tab);
    for (int i = 0; i < rows.size(); ++i) {
      if (rows[i]->selected()) marked << i;
    }
    return marked;
  }
  test::ScopedFakeSoundPlayers sounds;
};

TEST_F(SoundPickerTest, TheTableHoldsFortyOneSounds) {
  int count = 0;
  for (const auto& category : notificationSoundTable()) {
    for (const auto& [file, title] : category.files) {
      ++count;
      // The comparison works both ways: each file of the "mervo" category must be .m4a, and no
      // file of another category may be.
      EXPECT_EQ(file.endsWith(".m4a"), category.category == "mervo") << file.toStdString();
    }
  }
  EXPECT_EQ(count, 41);
  EXPECT_EQ(notificationSoundTable()[0].files.size(), 6u);
  using notification_sound_picker::notificationSoundDisplayTitle;
  // Keys have the form category/file. A key that is not in the table gets the same title as "-",
  // the key for no sound, so a stale setting still has something to show.
  EXPECT_EQ(notificationSoundDisplayTitle("classic/blissful_02.mp3"), "Nirvana");
  EXPECT_EQ(notificationSoundDisplayTitle("classic/unknown.mp3"), "- None -");
  EXPECT_EQ(notificationSoundDisplayTitle("-"), "- None -");
}

TEST_F(SoundPickerTest, OneMarkedRowPerTabAtMost) {
  test::UiFixture ui(Brightness::light, 500, 700);
  NotificationSoundPicker none("-", "Notification sound", nullptr);
  // Row 0 of each tab stands for no sound, so "-" marks it in all three tabs.
  for (int tab = 0; tab < 3; ++tab) EXPECT_EQ(markedRows(none, tab), QList<int>{0});
  NotificationSoundPicker bell("modern/bell.mp3", "Notification sound", nullptr);
  EXPECT_EQ(bell.currentTab(), 0);
  // A chosen sound marks its own row and nothing in the other tabs. Their row 0 stays unmarked
  // too, since it would otherwise claim that no sound is set.
  EXPECT_TRUE(markedRows(bell, 0).isEmpty());
  EXPECT_TRUE(markedRows(bell, 1).isEmpty());
  EXPECT_EQ(markedRows(bell, 2), QList<int>{4});
  EXPECT_EQ(bell.rows(2)[4]->titleLabel()->text(), "Bell");
}

TEST_F(SoundPickerTest, ChoosingPlaysTheSampleAndSaveHandsItOver) {
  test::UiFixture ui(Brightness::light, 500, 700);
  QStringList chosen;
  auto* picker =
      new NotificationSoundPicker("-", "Notification sound", [&](QString key) { chosen << key; });
  // The sheet's task ends only when the sheet closes, so it is kept pending while the picker is
  // used, and waited for after save().
  test::PendingTask<QVariant> sheet(floating_modal_widget::showFloatingModalBottomSheet(
      [picker](Navigator*) { return picker; }, ui.pages));
  test::UiFixture::processEvents();
  // The tab has to be the current one before its rows can be clicked.
  picker->setCurrentTab(1);
  click(picker->rows(1)[4]);  // Nirvana
  // The sample starts asynchronously after the click. Its path is the asset folder followed by the
  // key, while the key itself, "classic/blissful_02.mp3", is what the callback gets later.
  ASSERT_TRUE(test::waitUntil([&] { return !sounds.log->opened.isEmpty(); }));
  EXPECT_EQ(sounds.log->opened, QStringList{"rsrc/sounds/notifications/classic/blissful_02.mp3"});
  EXPECT_EQ(markedRows(*picker, 1), QList<int>{4});
  EXPECT_TRUE(markedRows(*picker, 0).isEmpty());
  // Events are processed before the count is read, so that a sample started by mistake would have
  // had its chance to show up.
  click(picker->rows(1)[0]);  // None plays nothing
  test::UiFixture::processEvents();
  EXPECT_EQ(sounds.log->opened.size(), 1);
  click(picker->rows(1)[4]);
  // Three rows were clicked, but the callback has run only once, and with the last choice:
  // clicking marks and plays, and save() alone hands the key over and closes the sheet.
  picker->save();
  EXPECT_TRUE(sheet.wait());
  EXPECT_EQ(chosen, QStringList{"classic/blissful_02.mp3"});
}

// With an account whose settings a flush writes.
class SoundPickerFlushTest : public test::SettingsTest {};

TEST_F(SoundPickerFlushTest, ClosingWithoutSaveCallsNothingAndDisposalFlushesOnce) {
  test::ScopedFakeSoundPlayers sounds;
  test::UiFixture ui(Brightness::light, 500, 700);
  test::LogCapture logs;
  QStringList chosen;
  auto* picker =
      new NotificationSoundPicker("-", "Notification sound", [&](QString key) { chosen << key; });
  test::PendingTask<QVariant> sheet(floating_modal_widget::showFloatingModalBottomSheet(
      [picker](Navigator*) { return picker; }, ui.pages));
  test::UiFixture::processEvents();
  // The choice is made without a click, since only what follows from closing matters here.
  picker->selectSound("modern/bell.mp3");
  // Popping the route closes the sheet without save(), so the new choice must be dropped.
  ui.navigator.pop();
  EXPECT_TRUE(sheet.wait());
  test::UiFixture::processEvents();
  EXPECT_TRUE(chosen.isEmpty());
  // The audio configuration is set twice over the picker's life. The calls are tasks of their own,
  // so the count is waited for and not read at once.
  EXPECT_TRUE(test::waitUntil([&] {
    return logs.count(LogLevel::Info, "setAudioConfiguration: Skipped for Windows/Linux.") == 2;
  }));
  EXPECT_TRUE(test::waitUntil([&] { return notifications == 1; }));
  // One more turn of the event loop before the second check, so that a flush arriving late would
  // raise the count to 2 and be noticed.
  test::UiFixture::processEvents();
  EXPECT_EQ(notifications, 1);
  // The reset comes while `sounds` is still in scope, so a player made by the fakes is gone before
  // they are.
  media_player_functions::resetPlayerForTests();
}

TEST_F(SoundPickerTest, EverySoundAssetIsAFileOfItsFormat) {
  QStringList keys{"rsrc/sounds/sent.mp3", "rsrc/sounds/nokia.mp3", "rsrc/sounds/message_read.mp3"};
  for (const auto& category : notificationSoundTable()) {
    for (const auto& [file, title] : category.files) {
      // The key is put together from folder, category and file, so a wrong table entry or a
      // missing asset fails here and not silently when a user picks the sound.
      keys << kNotificationSoundAssets + category.category + "/" + file;
    }
  }
  QTemporaryDir dir;
  for (const QString& key : keys) {
    SCOPED_TRACE(key.toStdString());
    const auto bytes = loadAssetBytes(key);
    ASSERT_TRUE(bytes && !bytes->isEmpty());
    // libavformat is given a path here, so the asset's bytes go to a real file first. Opening for
    // writing truncates, and each file is checked before the next is written, so equal names in
    // two categories do no harm.
    const QString path = dir.filePath(QFileInfo(key).fileName());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(*bytes);
    // Closing flushes the data, which must be on disk before the path is opened again.
    out.close();
    // A null pointer asks avformat_open_input to allocate the context itself.
    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr), 0);
    // Reads some packets to fill in the stream parameters and the duration, so it has to run
    // before the codec and the duration are looked at.
    ASSERT_EQ(avformat_find_stream_info(format, nullptr), 0);
    const QString name = QString::fromLatin1(format->iformat->name);
    // The MP4 demuxer goes by a comma-separated list of names, so its name is searched for "mp4",
    // while the one for MP3 is compared as a whole.
    EXPECT_TRUE(key.endsWith(".mp3") ? name == "mp3" : name.contains("mp4")) << name.toStdString();
    ASSERT_GE(format->nb_streams, 1u);
    const AVCodecID codec = format->streams[0]->codecpar->codec_id;
    EXPECT_EQ(codec, key.endsWith(".mp3") ? AV_CODEC_ID_MP3 : AV_CODEC_ID_AAC);
    EXPECT_GT(format->duration, 0);
    // Frees the context and sets the pointer to null, once per file, as the next round opens a new
    // one.
    avformat_close_input(&format);
  }
}

TEST_F(SoundPickerTest, ScreenshotsInBothThemes) {
  for (const bool dark : {false, true}) {
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 480, 720);
    auto* picker =
        new NotificationSoundPicker("classic/blissful_02.mp3", "Notification sound", nullptr);
    test::PendingTask<QVariant> sheet(floating_modal_widget::showFloatingModalBottomSheet(
        [picker](Navigator*) { return picker; }, ui.pages));
    test::UiFixture::processEvents();
    // The tab holding the chosen sound is brought to the front, so that the picture shows a marked
    // row.
    picker->setCurrentTab(1);
    ui.advance(500ms);
    EXPECT_FALSE(
        test::writeGrab(picker, dark ? "sound_picker_dark" : "sound_picker_light").isEmpty());
    // The sheet is closed and its task finished in every round, before the window it lives in is
    // destroyed.
    ui.navigator.pop();
    EXPECT_TRUE(sheet.wait());
  }
}

// --- Contact viewer ------------------------------------------------------------------------------

// The server does not answer here; the question is all that is drawn.
class SilentContactServices final : public ContactViewerServices {
 public:
  QCoro::Task<ContactSearchResult> findContactOnServer(QString) override {
    co_return ContactSearchResult{};
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage>) override { co_return; }
  QCoro::Task<> editContact(std::shared_ptr<Contact>, QColor) override { co_return; }
};

// Wraps the preview so that its end can be seen from outside: `done` turns true once
// previewContact has returned. The message is taken by value and so lives in the coroutine's
// frame, but `done` is a plain pointer, so the caller must keep its flag alive until it is set.
QCoro::Task<> previewInto(QWidget* context, std::shared_ptr<ChatMessage> message, bool* done) {
  auto previewing = contact_viewer::previewContact(context, std::move(message));
  co_await std::move(previewing);
  *done = true;
}

TEST(ContactViewerTest, ScreenshotsOfTheContactIncompleteQuestionInBothThemes) {
  test::ScopedRealisticAccount realistic;
  ContactViewerServices::install(std::make_shared<SilentContactServices>());
  // Bruno's card as it arrives without his keys: a copy, the fixture's message stays whole.
  const auto original = realistic.account.message(QStringLiteral("contact"));
  ASSERT_TRUE(original && original->chatMessageData && original->chatMessageData->vCard);
  auto card = std::make_shared<ChatMessage>(original->chatGuid, original->guid(),
                                            ChatMessageType::regularMessage);
  card->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::vCard);
  VCardContent content = *original->chatMessageData->vCard;
  // The missing contact is what leads to the question; with it in place the preview would go
  // straight to editing, as the next test shows. `content` is a copy, so the fixture's card keeps
  // its contact.
  content.mervoContact = nullptr;
  card->chatMessageData->vCard = content;
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 1000, 700);
    bool done = false;
    runDetached(previewInto(&ui.window, card, &done), QStringLiteral("contact viewer"));
    ASSERT_TRUE(
        test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    test::UiFixture::processEvents();
    const auto alert = AlertDialogService::instance().topAlert();
    EXPECT_EQ(alert->title, "Contact incomplete");
    // The alert's data is checked above; these are the texts that the widget really shows, buttons
    // included.
    const QStringList texts = test::shownTexts(ui.navigator.currentWidget());
    EXPECT_TRUE(texts.contains("Contact incomplete")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Load"));
    EXPECT_TRUE(texts.contains("Cancel"));
    EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                 QStringLiteral("media/contact_incomplete_") +
                                     (brightness == Brightness::dark ? "dark" : "light"))
                     .isEmpty());
    // The alternate button is "Cancel", which ends the preview without a search on the server.
    EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
    // `done` and the window belong to this round, so the preview must have finished before either
    // goes out of scope.
    ASSERT_TRUE(test::waitUntil([&done] { return done; }));
  }
  // The installed services are shared by the process, so the stub is taken out again before other
  // tests run.
  ContactViewerServices::install(nullptr);
}

// The server knows nobody here; the editing dialog is the contacts' own.
class EditingContactServices final : public ContactViewerServices {
 public:
  QCoro::Task<ContactSearchResult> findContactOnServer(QString) override {
    // An empty result stands for a user who was not found, which brings up the could-not-load
    // alert after "Load".
    co_return ContactSearchResult{};
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage>) override { co_return; }
  QCoro::Task<> editContact(std::shared_ptr<Contact> contact, QColor barrier) override {
    // Hands back the dialog's own task, so the preview stays pending until the dialog is closed.
    return EditContactDialog::show(std::move(contact), barrier, true);
  }
};

// Bruno's card with his contact attached opens the editing dialog at once; a card without it
// whose user the server does not know ends, after "Load", in the could-not-load alert.
TEST(ContactViewerTest, ScreenshotsOfTheEditingDialogAndTheFailedLoadInBothThemes) {
  test::ScopedRealisticAccount realistic;
  // The dialog's avatar reads the account's contacts table.
  test::StoreEnvironment store;
  const auto db = store.openCurrentAccount(test::newAccountGuid());
  ASSERT_TRUE(db);
  ContactViewerServices::install(std::make_shared<EditingContactServices>());
  const auto s = l10n::S::current();
  const auto original = realistic.account.message(QStringLiteral("contact"));
  ASSERT_TRUE(original && original->chatMessageData && original->chatMessageData->vCard);
  // Without this contact the first half of each round would show the question and not the editing
  // dialog.
  ASSERT_TRUE(original->chatMessageData->vCard->mervoContact);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    const QString theme = brightness == Brightness::dark ? "dark" : "light";
    test::UiFixture ui(brightness, 1000, 700);
    // Noted before the dialog opens, to check later that closing it leaves nothing behind on the
    // navigator.
    const int depth = ui.navigator.depth();
    // Going through JSON yields a separate message, so whatever the preview or the dialog changes
    // stays away from the fixture's message and from the next round.
    auto whole = ChatMessage::fromJson(original->toJson());
    bool done = false;
    runDetached(previewInto(&ui.window, whole, &done), QStringLiteral("contact viewer"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<EditContactDialog*>(ui.navigator.currentWidget()) != nullptr; }));
    test::UiFixture::processEvents();
    // A complete card must skip the question, so no alert may be waiting behind the dialog.
    EXPECT_FALSE(AlertDialogService::instance().topAlert().has_value());
    auto* dialog = qobject_cast<EditContactDialog*>(ui.navigator.currentWidget());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("editContactDialogTitle"))->text(),
              "Bruno Costa");
    EXPECT_FALSE(test::writeGrab(&ui.window, "media/contact_viewer_edit_" + theme).isEmpty());
    dialog->dismiss();
    ASSERT_TRUE(test::waitUntil([&done] { return done; }));
    EXPECT_EQ(ui.navigator.depth(), depth);

    auto bare = ChatMessage::fromJson(original->toJson());
    bare->chatMessageData->vCard->mervoContact = nullptr;
    // The flag is still true from the first half; without this line the last wait of the round
    // would return at once, with the preview still running.
    done = false;
    runDetached(previewInto(&ui.window, bare, &done), QStringLiteral("contact viewer"));
    ASSERT_TRUE(
        test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    // The default button of the question is "Load".
    EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    // The question may still be the top alert just after the press, so the wait looks for the
    // title of the error and not for any alert.
    ASSERT_TRUE(test::waitUntil([&]() -> bool {
      const auto alert = AlertDialogService::instance().topAlert();
      return alert && alert->title == s->loadFromServerErrorTitle();
    }));
    test::UiFixture::processEvents();
    EXPECT_EQ(AlertDialogService::instance().topAlert()->message, s->loadFromServerErrorMessage());
    // A failed load must leave the card as it was, without a contact.
    EXPECT_FALSE(bare->chatMessageData->vCard->mervoContact);
    EXPECT_FALSE(
        test::writeGrab(ui.navigator.currentWidget(), "media/contact_could_not_load_" + theme)
            .isEmpty());
    // Closing the error lets the preview end, and the wait below keeps the window and the flag
    // alive until it has.
    EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    ASSERT_TRUE(test::waitUntil([&done] { return done; }));
  }
  ContactViewerServices::install(nullptr);
}

}  // namespace
}  // namespace mervo::viewers_test
