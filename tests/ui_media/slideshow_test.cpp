// The slideshow against fakes of the media list, the file controller and the attachment manager
// (pages, loads, the one download and decryption per record, the title and share control of the
// current page, full screen, the caption, animations, new messages), and the image viewer.
#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/date_time.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/files.h"
#include "model/model_services.h"
#include "support/fake_clock.h"
#include "support/fake_model_services.h"
#include "support/test_paths.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/attachment_preview_widget.h"
#include "ui/media/image_viewer.h"
#include "ui/media/paged_gallery.h"
#include "ui/media/video_player.h"
#include "ui/media/viewer_title_bar.h"
#include "ui/media/zoomable_picture.h"
#include "ui/messages/media_lookup.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/vector_animation_view.h"
#include "ui_media/media_test_files.h"
#include "ui_media/slideshow_fakes.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::slideshow_test {
namespace {

using namespace std::chrono_literals;
using test::FakeDownloads;
using test::FakeMediaList;
using test::FakeSlideshowFiles;

// Sends a whole left-button gesture straight to the widget, in its own coordinates. sendEvent()
// returns after the event has been handled, so the widget has seen the release when this returns;
// animations that follow still need settle().
void drag(QWidget* widget, QPointF from, QPointF to) {
  QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(widget, &press);
  // Moving through the midpoint gives the widget a gesture in two steps: from 600 to 200 it passes
  // 400.
  const QPointF middle = (from + to) / 2;
  QMouseEvent move1(QEvent::MouseMove, middle, widget->mapToGlobal(middle), Qt::NoButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(widget, &move1);
  QMouseEvent move2(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                    {});
  QApplication::sendEvent(widget, &move2);
  QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, {});
  QApplication::sendEvent(widget, &release);
}

// A drag of no length at the centre. The move events are sent too, so the widget must tell a tap
// by its distance and not by the absence of moves.
void click(QWidget* widget) {
  drag(widget, QRectF(widget->rect()).center(), QRectF(widget->rect()).center());
}

// Puts one set of fakes behind the slideshow's ports and holds on to them, so a test can set up
// files, hold loads and read the counters. Pages follow the order in which addPicture() and
// addFile() are called.
class SlideshowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto catalogue = std::make_shared<test::FakeCatalogue>();
    catalogue->texts[QStringLiteral("image")] = QStringLiteral("Image");
    // Starts from a copy of the saved services and replaces the texts alone, so the other services
    // stay in place.
    ModelServices services = savedServices;
    services.texts = catalogue;
    setModelServices(std::move(services));
    SlideshowPorts::install(SlideshowPorts{list, files, downloads});
  }
  void TearDown() override {
    // The ports are global and share ownership of the fakes. Removing them keeps the next test
    // from finding this one's files.
    SlideshowPorts::install(std::nullopt);
    setModelServices(savedServices);
  }

  // A message with a picture file of its own colour, its record idle with that path.
  std::shared_ptr<ChatMessage> addPicture(const QString& name, QColor colour,
                                          FileState state = FileState::idle,
                                          const QString& rights = QStringLiteral("s"),
                                          const QString& caption = {}) {
    // The picture is written whatever the state is. A record that still has to be downloaded or
    // decrypted thus has a real file to point to later.
    const QString path = dir.filePath(name);
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path);
    return addFile(name, QStringLiteral("image/png"), path, state, rights, caption);
  }
  // Adds a message at the end of the list and one record for it. The path is registered for the
  // decryption and the download too, so whichever way the record's state calls for ends at the
  // same file.
  std::shared_ptr<ChatMessage> addFile(const QString& name, const QString& mime,
                                       const QString& path, FileState state = FileState::idle,
                                       const QString& rights = QStringLiteral("s"),
                                       const QString& caption = {}) {
    auto m = test::slideshowMessage(mime, caption);
    auto record = std::make_shared<FileData>(m->attachment()->guid());
    record->name = name;
    record->mimeType = mime;
    record->state = state;
    record->accessRights = rights;
    // An idle record has its path from the start. In other states the path stays unset, and a page
    // has nothing to show before the fakes supply it.
    if (state == FileState::idle) record->decryptedPath = path;
    files->records[record->guid()] = record;
    files->pathsAfterDecryption[record->guid()] = path;
    downloads->pathsAfterDownload[record->guid()] = path;
    list->messages.push_back(m);
    return m;
  }
  // Opens the slideshow on a message and returns it, or null if none opened. With `loaded` false
  // the list stays unloaded, and the test has to call finishLoading() itself.
  AttachmentPreviewWidget* open(test::UiFixture& ui, std::shared_ptr<ChatMessage> message,
                                bool loaded = true) {
    // The slideshow needs a page under it. The base page is pushed once per fixture: after a pop
    // it is still there, and a second open() reuses it.
    if (ui.navigator.depth() == 0) {
      runDetached(ui.navigator.push(
                      QStringLiteral("chat"), [](const QVariant&) { return new QWidget(); },
                      RouteOptions{}),
                  QStringLiteral("base"));
    }
    // Started without waiting for its end, since the steps below have to run while the slideshow
    // is open.
    runDetached(presentSlideshow(chat, std::move(message)), QStringLiteral("test"));
    test::UiFixture::processEvents();
    auto* slideshow = ui.window.findChild<AttachmentPreviewWidget*>();
    if (slideshow && loaded) list->finishLoading();
    settle(ui);
    return slideshow;
  }
  // The fixture's clock drives the animations.
  static void settle(test::UiFixture& ui) {
    // Events come first in a round, so that loads and animations begin before the clock moves.
    // Five rounds advance it by 1250 ms.
    for (int i = 0; i < 5; ++i) {
      test::UiFixture::processEvents();
      ui.clock.advance(250ms);
    }
    // Delivers what the last step of the clock set off.
    test::UiFixture::processEvents();
  }

  // Taken when the fixture is constructed, before SetUp() replaces the texts, so TearDown() can
  // restore the state from before the test.
  const ModelServices savedServices = modelServices();
  QTemporaryDir dir;
  // The fakes are members, made anew for each test, so counters start at zero and no messages
  // carry over.
  std::shared_ptr<FakeMediaList> list = std::make_shared<FakeMediaList>();
  std::shared_ptr<FakeSlideshowFiles> files = std::make_shared<FakeSlideshowFiles>();
  std::shared_ptr<FakeDownloads> downloads = std::make_shared<FakeDownloads>();
  // The same chat guid as the one slideshowMessage() gives its messages.
  std::shared_ptr<Chat> chat = std::make_shared<Chat>("0:{private}", true, ChatType::private_);
};

// Follows one slideshow from before the list has loaded to paging by swipe and wheel, so later
// steps depend on the page that earlier ones left.
TEST_F(SlideshowTest, OpensOnTheTappedFileAndPagesBySwipeAndWheel) {
  test::UiFixture ui(800, 600);
  std::vector<std::shared_ptr<ChatMessage>> shown;
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
  for (int i = 0; i < 5; ++i)
    shown.push_back(addPicture(QStringLiteral("p%1.png").arg(i), colours[i]));
  runDetached(presentSlideshow(chat, shown[2]), QStringLiteral("test"));
  test::UiFixture::processEvents();
  auto* slideshow = ui.window.findChild<AttachmentPreviewWidget*>();
  ASSERT_FALSE(slideshow);  // no page to open it from
  // The list is left unloaded to look at the waiting state first.
  slideshow = open(ui, shown[2], false);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(ui.navigator.currentRouteName(), kSlideshowRoute);
  EXPECT_EQ(list->chatSet, chat);
  // While the list loads only the spinner shows.
  EXPECT_TRUE(slideshow->spinner()->isVisible());
  EXPECT_FALSE(slideshow->gallery()->isVisible());
  EXPECT_FALSE(slideshow->captionBox());
  list->finishLoading();
  settle(ui);
  EXPECT_FALSE(slideshow->spinner()->isVisible());
  // The tapped message is the third of five, so the gallery starts at index 2 and not at the first
  // page.
  EXPECT_EQ(slideshow->gallery()->currentIndex(), 2);
  EXPECT_EQ(slideshow->currentIndex(), 2);
  // The current page is built with one neighbour on either side; pages 0 and 4 do not exist yet.
  EXPECT_EQ(slideshow->gallery()->builtIndexes(), QList<int>({1, 2, 3}));
  EXPECT_EQ(slideshow->pageKind(2), SlideshowPageKind::picture);
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("p2.png"));
  EXPECT_EQ(slideshow->gallery()->size(), slideshow->size());  // the zoom-in ended

  QWidget* gallery = slideshow->gallery();
  // 400 of the 800 pixels to the left, which is far enough to go to the next page.
  drag(gallery, QPointF(600, 300), QPointF(200, 300));
  settle(ui);
  EXPECT_EQ(slideshow->currentIndex(), 3);
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("p3.png"));
  // The page that was swiped to is also reported to the list for prefetching.
  EXPECT_EQ(list->prefetched.back(), 3);
  // A short drag snaps back.
  drag(gallery, QPointF(400, 300), QPointF(380, 300));
  // The drag covered 20 of 800 pixels. Settling first makes the check look at the page after the
  // snap, not during it.
  settle(ui);
  EXPECT_EQ(slideshow->currentIndex(), 3);
  // One notch of horizontal wheel: the angle is in x, and a positive value goes back, here from
  // page 3 to page 2.
  QWheelEvent wheel(QPointF(400, 300), gallery->mapToGlobal(QPointF(400, 300)), QPoint(),
                    QPoint(120, 0), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(gallery, &wheel);
  settle(ui);
  EXPECT_EQ(slideshow->currentIndex(), 2);
}

// The list answers -1 for such a message. The slideshow must then take title, subtitle and share
// control from the page it shows, not from the message it was opened with.
TEST_F(SlideshowTest, AnOpeningMessageNotInTheListOpensTheFirstPageWithItsTitleAndShare) {
  test::UiFixture ui(800, 600);
  addPicture("first.png", Qt::red);
  addPicture("second.png", Qt::green);
  // Made without addPicture(), so it is neither in the list nor has a record in the file fake.
  auto stranger = test::slideshowMessage("image/png");
  AttachmentPreviewWidget* slideshow = open(ui, stranger);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(slideshow->currentIndex(), 0);
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("first.png"));
  EXPECT_FALSE(slideshow->titleBar()->subtitle().isEmpty());
  EXPECT_EQ(slideshow->titleBar()->shareSlot()->objectName(), QStringLiteral("shareAnchor"));
}

// Checks that a page shows the hourglass while its download is held and that redraws join the
// running download instead of asking again.
TEST_F(SlideshowTest, APageThatNeedsADownloadWaitsForItsOneDownload) {
  test::UiFixture ui(800, 600);
  auto m = addPicture("far.png", Qt::magenta, FileState::shouldDownload);
  // Set before opening, because the slideshow asks for the download while it opens.
  downloads->hold = true;
  AttachmentPreviewWidget* slideshow = open(ui, m);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(slideshow->pageKind(0), SlideshowPageKind::hourglass);
  ASSERT_TRUE(slideshow->gallery()->page(0));
  // pageKind() tells what the page should be; the property is read from the built widget, so the
  // two are checked against each other.
  EXPECT_EQ(slideshow->gallery()->page(0)->property("pageKind").toString(),
            QStringLiteral("hourglass"));
  EXPECT_EQ(downloads->requests, 1);
  // The whole log is compared: the record was marked as downloading once, with no other state
  // before or after.
  EXPECT_EQ(files->states, QList<FileState>({FileState::downloading}));
  // Redraws meanwhile ask for no second download.
  slideshow->toggleFullScreen();
  // Two toggles end where they began, but both redraw the page while the download is still held.
  slideshow->toggleFullScreen();
  settle(ui);
  EXPECT_EQ(downloads->requests, 1);
  downloads->release();
  settle(ui);
  EXPECT_EQ(slideshow->pageKind(0), SlideshowPageKind::picture);
  auto* picture = qobject_cast<ZoomablePicture*>(slideshow->gallery()->page(0));
  ASSERT_TRUE(picture);
  // The kind changes with the record; hasPicture() shows that the file at the downloaded path was
  // really loaded.
  EXPECT_TRUE(picture->hasPicture());
  EXPECT_EQ(downloads->requests, 1);
}

// Page 1 is built beside page 0, so its load can finish while page 0 is current. The title and
// share control must keep following the current page.
TEST_F(SlideshowTest, ANeighboursLoadDuringASwipeLeavesTheCurrentRecordInTheTitle) {
  test::UiFixture ui(800, 600);
  auto first = addPicture("mine.png", Qt::red, FileState::idle, QStringLiteral("s"));
  auto second = addPicture("theirs.png", Qt::green, FileState::idle, QStringLiteral(""));
  // Holding the neighbour's load makes it the last to finish, the order in which it could
  // overwrite the current record.
  files->slow.insert(second->attachment()->guid());
  AttachmentPreviewWidget* slideshow = open(ui, first);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("mine.png"));
  files->releaseSlow();
  settle(ui);
  // Makes sure that the neighbour did load; otherwise the unchanged title below would prove
  // nothing.
  EXPECT_EQ(slideshow->pageKind(1), SlideshowPageKind::picture);
  EXPECT_EQ(slideshow->currentFileData()->name, QStringLiteral("mine.png"));
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("mine.png"));
  EXPECT_EQ(slideshow->titleBar()->shareSlot()->objectName(), QStringLiteral("shareAnchor"));
  // The neighbour without the share right shows the lock once it is the current page.
  slideshow->gallery()->setCurrentIndex(1);
  // The neighbour's record was loaded before, and becomes the source of the title once its page is
  // current.
  settle(ui);
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("theirs.png"));
  EXPECT_EQ(slideshow->titleBar()->shareSlot()->objectName(), QStringLiteral("lock_solid"));
  EXPECT_TRUE(slideshow->titleBar()->findChild<QWidget*>(QStringLiteral("saveSlot")));
}

// A failed file is not asked for again while the slideshow stays open, but a new slideshow starts
// afresh and picks up a record that has changed since.
TEST_F(SlideshowTest, AFailedRecordIsGivenUpUntilTheSlideshowOpensAgain) {
  test::UiFixture ui(800, 600);
  auto m = addPicture("broken.png", Qt::gray, FileState::downloadFailed);
  AttachmentPreviewWidget* slideshow = open(ui, m);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(slideshow->pageKind(0), SlideshowPageKind::notDownloaded);
  EXPECT_EQ(slideshow->gallery()->page(0)->property("pageKind").toString(),
            QStringLiteral("not_downloaded"));
  // The number itself does not matter. It is compared after another 1250 ms of clock time, in
  // which a retry would show.
  const int asked = files->prepared;
  settle(ui);
  EXPECT_EQ(files->prepared, asked);  // given up: no more loads
  ui.navigator.pop();
  test::UiFixture::processEvents();
  // The record is put right after the first slideshow was popped, so the change can be seen by the
  // second one alone.
  files->records[m->attachment()->guid()]->state = FileState::idle;
  // addPicture() had written the file but set no path, because the record was not idle.
  files->records[m->attachment()->guid()]->decryptedPath = dir.filePath("broken.png");
  slideshow = open(ui, m);
  ASSERT_TRUE(slideshow);
  // More loads than before show that what the first slideshow gave up did not carry over.
  EXPECT_GT(files->prepared, asked);
  EXPECT_EQ(slideshow->pageKind(0), SlideshowPageKind::picture);
}

// A record that still wants decryption after being decrypted could send the page round in a loop.
// One attempt has to be enough.
TEST_F(SlideshowTest, ASecondDecryptionNeedIsGivenUp) {
  test::UiFixture ui(800, 600);
  auto m = addPicture("sealed.png", Qt::darkGreen, FileState::shouldDecrypt);
  // decryptFile() puts this state back into the record, so a later look at it finds the same need
  // again.
  files->decryptLeavesState = FileState::shouldDecrypt;  // the decryption does not take
  AttachmentPreviewWidget* slideshow = open(ui, m);
  ASSERT_TRUE(slideshow);
  // Rebuilding the pages and setting the current page give the slideshow two more occasions to
  // ask.
  slideshow->gallery()->rebuildPages();
  slideshow->gallery()->setCurrentIndex(0);
  settle(ui);
  EXPECT_EQ(files->decrypts, 1);
}

// Uses a caption far taller than its box, then checks that full screen takes away the bar and the
// caption and that a second click brings both back.
TEST_F(SlideshowTest, AClickTogglesFullScreenAndALongCaptionScrollsInThirtyPercent) {
  test::UiFixture ui(800, 600);
  QStringList lines;
  // 80 separate lines are more than 180 pixels can hold, so the height limit has to take effect.
  for (int i = 0; i < 80; ++i) lines << QStringLiteral("Line %1 of a long caption").arg(i);
  auto m = addPicture("long.png", Qt::red, FileState::idle, QStringLiteral("s"), lines.join('\n'));
  AttachmentPreviewWidget* slideshow = open(ui, m);
  ASSERT_TRUE(slideshow && slideshow->captionBox());
  // 30 percent of the 600 pixels of the window are 180. The lower bound of 100 in the next check
  // rules out a box that has collapsed.
  EXPECT_LE(slideshow->captionBox()->height(), int(600 * 0.3));
  EXPECT_GT(slideshow->captionBox()->height(), 100);
  // A scroll range above zero means that text lies beyond the visible part and can be reached.
  EXPECT_GT(slideshow->captionScroll()->verticalScrollBar()->maximum(), 0);
  click(slideshow->gallery());
  settle(ui);
  EXPECT_TRUE(slideshow->fullScreen());
  // In full screen there is no title bar at all, while the caption box may be either gone or just
  // hidden; the next check accepts both.
  EXPECT_FALSE(slideshow->titleBar());
  EXPECT_FALSE(slideshow->captionBox() && slideshow->captionBox()->isVisible());
  click(slideshow->gallery());
  settle(ui);
  EXPECT_FALSE(slideshow->fullScreen());
  // The bar is there again after leaving full screen. The assertion stops the test before anything
  // relies on it.
  ASSERT_TRUE(slideshow->titleBar());
  EXPECT_TRUE(slideshow->captionBox()->isVisible());
}

// Three kinds of moving page in one slideshow: a vector animation at index 0, a GIF at 1 and a
// video at 2.
TEST_F(SlideshowTest, AnimationsPlayAndAVideoPageDoesNotZoom) {
  test::UiFixture ui(800, 600);
  const QString gif = dir.filePath("spin.gif");
  ASSERT_TRUE(test::writeTwoFrameGif(gif));
  const QString video = dir.filePath("clip.mkv");
  ASSERT_TRUE(media_test::writeTestVideo(video, 25));
  // Takes the animation from the test data; the GIF and the video are written by the test itself.
  auto lottie = addFile("dot.json", "image/x-lottie", test::testDataDir() + "/animations/dot.json");
  addFile("spin.gif", "image/gif", gif);
  addFile("clip.mkv", "video/x-matroska", video);
  AttachmentPreviewWidget* slideshow = open(ui, lottie);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(slideshow->pageKind(0), SlideshowPageKind::animation);
  auto* animation = slideshow->gallery()->page(0)->findChild<VectorAnimationView*>();
  // Loaded, playing and more than one frame together rule out a page that shows just a still first
  // frame.
  ASSERT_TRUE(animation);
  EXPECT_TRUE(animation->isLoaded());
  EXPECT_TRUE(animation->isPlaying());
  EXPECT_GT(animation->frameCount(), 1);

  // A GIF counts as a picture page. What sets it apart is that its ZoomablePicture reports an
  // animation.
  EXPECT_EQ(slideshow->pageKind(1), SlideshowPageKind::picture);
  auto* moving = qobject_cast<ZoomablePicture*>(slideshow->gallery()->page(1));
  ASSERT_TRUE(moving);
  EXPECT_TRUE(moving->animated());
  const int frame = moving->frameNumber();
  // The GIF is waited for in real time, as the loop does not advance the fixture's clock. Its
  // frames last 100 ms, so 3 seconds leave ample room and still end the loop if nothing moves.
  QElapsedTimer bound;
  bound.start();
  while (moving->frameNumber() == frame && bound.elapsed() < 3000) QApplication::processEvents();
  EXPECT_NE(moving->frameNumber(), frame);

  slideshow->gallery()->setCurrentIndex(2);
  settle(ui);
  EXPECT_EQ(slideshow->pageKind(2), SlideshowPageKind::video);
  QWidget* page = slideshow->gallery()->page(2);
  // The page itself is the video player, and the next check makes sure that no zoomable picture
  // sits inside it.
  ASSERT_TRUE(qobject_cast<FvpVideoPlayer*>(page));
  EXPECT_FALSE(page->findChild<ZoomablePicture*>());
}

// Adds a message behind an open slideshow and checks that the old page widget is destroyed, the
// gallery grows again and the new page can be opened.
TEST_F(SlideshowTest, ANewImageWhileOpenRebuildsThePagesAndIsReachable) {
  test::UiFixture ui(800, 600);
  auto first = addPicture("one.png", Qt::red);
  AttachmentPreviewWidget* slideshow = open(ui, first);
  ASSERT_TRUE(slideshow);
  EXPECT_EQ(slideshow->gallery()->count(), 1);
  // A QPointer becomes null when its widget is deleted, which is how the rebuild is proved further
  // down.
  QPointer<QWidget> before = slideshow->gallery()->page(0);
  addPicture("two.png", Qt::blue);
  // The fake list does not report additions on its own, so the notification is sent by hand.
  list->notifier.notifyListeners(QStringLiteral("stored"));
  test::UiFixture::processEvents();
  // Checked before settle(): the clock has not moved since the rebuild, so the gallery is still
  // narrower than the window's 800 pixels.
  EXPECT_LT(slideshow->gallery()->width(), 800);  // the zoom-in plays again
  settle(ui);
  EXPECT_EQ(slideshow->gallery()->count(), 2);
  // The first page was replaced and not kept, although its own message did not change.
  EXPECT_FALSE(before);
  slideshow->gallery()->setCurrentIndex(1);
  settle(ui);
  EXPECT_EQ(slideshow->currentIndex(), 1);
  EXPECT_EQ(slideshow->pageKind(1), SlideshowPageKind::picture);
  EXPECT_EQ(slideshow->titleBar()->title(), QStringLiteral("two.png"));
}

// Two ends of the slideshow's life: without a navigator page it leaves the media list alone, and
// after it closes no listener stays behind.
TEST_F(SlideshowTest, WithoutACurrentPageNothingOpensAndClosingStopsListening) {
  runDetached(presentSlideshow(chat, test::slideshowMessage("image/png")), QStringLiteral("test"));
  QApplication::processEvents();
  // The list was never given a chat, so the call stopped before it touched the list.
  EXPECT_EQ(list->setChats, 0);
  {
    test::UiFixture ui(800, 600);
    AttachmentPreviewWidget* slideshow = open(ui, addPicture("x.png", Qt::red));
    ASSERT_TRUE(slideshow);
    // Shows that there was a subscription to remove; without this the last check could pass for
    // the wrong reason.
    EXPECT_TRUE(list->notifier.hasListeners());
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
  // Checked after the fixture is gone too, so neither the closed page nor the window holds a
  // subscription.
  EXPECT_FALSE(list->notifier.hasListeners());
}

// Draws its own landscape so that the picture has light and dark parts behind the caption in both
// themes.
TEST_F(SlideshowTest, ScreenshotsOfAPageWithItsCaptionInBothThemes) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 900, 640);
    const QString path = dir.filePath("view.png");
    QImage image(600, 400, QImage::Format_ARGB32);
    // The painter has to end before the image is saved, which is why end() is called below and not
    // left to the scope.
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x4F, 0x8A, 0xC9));
    sky.setColorAt(1, QColor(0xF2, 0xC1, 0x7D));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(QRect(0, 300, 600, 100), QColor(0x2E, 0x5E, 0x3A));
    painter.end();
    image.save(path);
    // The list is shared by both passes. Without clearing it the dark pass would start with the
    // light pass's message still in it.
    list->messages.clear();
    auto m =
        addFile("view.png", "image/png", path, FileState::idle, QStringLiteral("s"),
                QStringLiteral("The valley from the ridge, with the last light on the fields."));
    AttachmentPreviewWidget* slideshow = open(ui, m);
    ASSERT_TRUE(slideshow);
    // An empty result means that no picture was written, so it fails the test.
    EXPECT_FALSE(test::writeGrab(slideshow, QStringLiteral("media/slideshow_caption_") +
                                                (brightness == Brightness::dark ? "dark" : "light"))
                     .isEmpty());
    // Closes the slideshow before this pass's fixture is destroyed and the next one opens its own.
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
}

// Every page a user meets, one after the other in one slideshow, over the realistic account's
// pictures and captions: still loading, waiting for a download, given up, an error, a video, a
// picture and the same in full screen.
TEST_F(SlideshowTest, ScreenshotsOfEveryPageStateInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto summit = realistic.account.message(QStringLiteral("image"));
  ASSERT_TRUE(summit);
  const QString caption =
      QString::fromUtf8(summit->chatMessageData->content.value_or(QByteArray()));
  const QString photo = dir.filePath("summit.png");
  {
    // The inner scope closes the file, so its bytes are on disk before a page reads it.
    QFile out(photo);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(test::RealisticAccount::picture(960, 640, 11));
  }
  const QString video = dir.filePath("ridge.mkv");
  ASSERT_TRUE(media_test::writeTestVideo(video, 25, 320, 180));
  // The list order is picture, waiting, failed, wrong, clip. The loop below visits them in another
  // order, and so looks their indexes up.
  auto picture = addFile("summit.png", "image/png", photo, FileState::idle, "s", caption);
  auto waiting = addFile("lake.png", "image/png", photo, FileState::shouldDownload);
  auto failed = addFile("storm.png", "image/png", photo, FileState::downloadFailed);
  // An album image message with a PDF behind it: the file is ready, but the slideshow has no page
  // for its type.
  auto wrong = addFile("notes.pdf", "application/pdf", photo);
  auto clip = addFile("ridge.mkv", "video/x-matroska", video);
  downloads->hold = true;
  struct Page {
    std::shared_ptr<ChatMessage> message;
    SlideshowPageKind kind;
    const char* name;
    QString title;
  };
  // The picture comes last because the full-screen steps after the loop need it as the current
  // page, with its caption.
  const QList<Page> pages{{waiting, SlideshowPageKind::hourglass, "hourglass", "lake.png"},
                          {failed, SlideshowPageKind::notDownloaded, "not_downloaded", "storm.png"},
                          {wrong, SlideshowPageKind::error, "error", "notes.pdf"},
                          {clip, SlideshowPageKind::video, "video", "ridge.mkv"},
                          {picture, SlideshowPageKind::picture, "picture", "summit.png"}};
  test::GrabOptions options;
  // Exempts the grabs from the rule on theme colours, with the reason given beside it, since the
  // black page does not follow the theme.
  options.waivers << test::LookWaiver{test::LookRule::themeBand, "*",
                                      "the slideshow's page is black in both themes"};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 900, 640);
    const QString theme = brightness == Brightness::dark ? "dark" : "light";
    const auto grab = [&](QWidget* widget, const QString& name) {
      EXPECT_FALSE(
          test::writeGrab(widget, "media/slideshow_" + name + "_" + theme, options).isEmpty())
          << name.toStdString();
    };
    // Set again for each theme: release() at the end of the light pass cleared it, and the dark
    // pass would otherwise download at once and show no hourglass.
    downloads->hold = true;
    // Before the media list has loaded: the spinner alone.
    AttachmentPreviewWidget* slideshow = open(ui, picture, false);
    ASSERT_TRUE(slideshow);
    // Grabbed before finishLoading(), the last moment at which the spinner stands alone.
    EXPECT_TRUE(test::isShown(slideshow, "slideshowSpinner"));
    grab(slideshow, "loading");
    list->finishLoading();
    settle(ui);
    for (const Page& page : pages) {
      // The position in the list is the page index: `waiting` is at 1, and `picture` at 0.
      const int index = int(std::find(list->messages.begin(), list->messages.end(), page.message) -
                            list->messages.begin());
      slideshow->gallery()->setCurrentIndex(index);
      // Lets the page change and its load finish, so that the grab does not catch a page in
      // motion.
      settle(ui);
      EXPECT_EQ(slideshow->pageKind(index), page.kind) << page.name;
      ASSERT_TRUE(slideshow->titleBar());
      // Titles are compared for the pages that show their file; for the other kinds the test asks
      // just that a bar exists.
      if (page.kind == SlideshowPageKind::picture || page.kind == SlideshowPageKind::video) {
        EXPECT_EQ(slideshow->titleBar()->title(), page.title) << page.name;
      }
      if (page.kind == SlideshowPageKind::error) {
        QWidget* shown = slideshow->gallery()->page(index);
        // The error label may be the page itself or lie inside it, so both places are tried before
        // the test fails.
        auto* error = qobject_cast<QLabel*>(shown);
        if (!error) error = shown->findChild<QLabel*>("slideshowError");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->text(), "Error");
      }
      grab(slideshow, page.name);
    }
    // The picture carries the caption; a click hides the bar and the caption.
    ASSERT_TRUE(slideshow->captionBox());
    // Compares with the text read from the account's message, so the caption went through the
    // message's bytes and back unchanged.
    EXPECT_TRUE(test::shownTexts(slideshow->captionBox()).contains(caption));
    click(slideshow->gallery());
    settle(ui);
    ASSERT_TRUE(slideshow->fullScreen());
    EXPECT_FALSE(slideshow->titleBar());
    grab(slideshow, "full_screen");
    // Lets the held download finish while its slideshow is still open, so no waiting task is
    // carried into the next pass.
    downloads->release();
    settle(ui);
    ui.navigator.pop();
    test::UiFixture::processEvents();
    // The next slideshow finds the waiting file still to be downloaded.
    auto& record = files->records[waiting->attachment()->guid()];
    // The slideshow had marked this record as downloading. The download fake returns a record of
    // its own, so this one has to be set back by hand for the second theme.
    record->state = FileState::shouldDownload;
    record->decryptedPath.reset();
  }
}

// Adds the file lookups that the image viewer listens to. They hand out no records, so the viewer
// works from the message and the path it is given.
class ImageViewerTest : public SlideshowTest {
 protected:
  void SetUp() override {
    // The base comes first here and last in TearDown(), so the lookups are in place just while the
    // other fakes are too.
    SlideshowTest::SetUp();
    MediaFileLookups::install(lookups);
  }
  void TearDown() override {
    MediaFileLookups::install(nullptr);
    SlideshowTest::TearDown();
  }
  std::shared_ptr<test::NotifyingLookups> lookups = std::make_shared<test::NotifyingLookups>();
};

// Covers the viewer by itself, placed in the window's pages without navigation: its title bar,
// taps at normal size and zoomed, and redraws on a notification.
TEST_F(ImageViewerTest, AClickHidesAndShowsTheTitleBarAndTheDateFallsBackToNow) {
  test::UiFixture ui(800, 600);
  const QString path = dir.filePath("seen.png");
  QImage image(60, 40, QImage::Format_ARGB32);
  image.fill(Qt::red);
  image.save(path);
  auto m = test::slideshowMessage("image/png");
  // Without a send date the subtitle has to fall back to the current time, checked below with the
  // same formatter.
  m->sendDate.reset();
  auto* viewer = new ImageViewer(m, path);
  // The page stack takes ownership of the viewer, so the test does not delete it.
  ui.pages->addWidget(viewer);
  ui.pages->setCurrentWidget(viewer);
  test::UiFixture::processEvents();
  // This title comes from the text that SetUp() put in the catalogue.
  EXPECT_EQ(viewer->titleBar()->title(), QStringLiteral("Image"));
  EXPECT_EQ(viewer->titleBar()->subtitle(),
            u'(' + nicelyFormattedDateTimeLong(DateTime::nowUtc()) + u')');
  EXPECT_EQ(viewer->titleBar()->shareSlot()->objectName(), QStringLiteral("shareSlot"));
  EXPECT_TRUE(viewer->picture()->hasPicture());
  click(viewer->picture());
  EXPECT_TRUE(viewer->fullScreen());
  // Unlike the slideshow, the viewer keeps its title bar and hides it, so the pointer stays valid
  // in full screen.
  EXPECT_FALSE(viewer->titleBar()->isVisible());
  click(viewer->picture());
  EXPECT_TRUE(viewer->titleBar()->isVisible());
  // A zoomed picture pans and still takes taps.
  viewer->picture()->zoomAt(QPointF(400, 300), 2.5);
  // The requested scale is 2.5 about the centre. The check just asks for more than 2, enough to
  // know that the next click meets a zoomed picture.
  EXPECT_GT(viewer->picture()->scale(), 2);
  click(viewer->picture());
  // The bar was visible before this click, so a tap on the zoomed picture has to lead to full
  // screen once more.
  EXPECT_TRUE(viewer->fullScreen());
  // The file controller's notification redraws.
  const int builds = viewer->builds();
  lookups->notifier.notifyListeners(QStringLiteral("test"));
  // The build counter shows the redraw directly, as nothing visible needs to change.
  EXPECT_GT(viewer->builds(), builds);
}

// The viewer is a local object here, with no page around it. An empty path has to give the error
// label in place of a picture.
TEST_F(ImageViewerTest, WithoutAPathTheViewerShowsError) {
  test::UiFixture ui(800, 600);
  ImageViewer viewer(test::slideshowMessage("image/png"), QString());
  EXPECT_FALSE(viewer.picture());
  auto* error = viewer.findChild<QLabel*>(QStringLiteral("imageViewerError"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), QStringLiteral("Error"));
}

// Opens the viewer twice through showImageViewer(): with the flag the file is the page's own and
// goes when the page closes, without it the file stays.
TEST_F(ImageViewerTest, ThePageRemovesItsOwnFileOnCloseAndLeavesOthers) {
  test::UiFixture ui(800, 600);
  for (const bool remove : {true, false}) {
    const QString path = dir.filePath(remove ? "own.png" : "shared.png");
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path));
    runDetached(showImageViewer(test::slideshowMessage("image/png"), path, remove),
                QStringLiteral("test"));
    test::UiFixture::processEvents();
    // If the page had not opened, the pop below would not test the viewer's closing at all.
    ASSERT_EQ(ui.navigator.currentRouteName(), kImageViewerRoute);
    EXPECT_TRUE(QFile::exists(path));
    ui.navigator.pop();
    test::UiFixture::processEvents();
    // The file must exist exactly when it was not to be removed. The flag is printed to tell which
    // pass failed.
    EXPECT_EQ(QFile::exists(path), !remove) << remove;
  }
  // Neither of the two closed viewers may stay subscribed to the lookups.
  EXPECT_FALSE(lookups->notifier.hasListeners());
}

// Shows the viewer in three states per theme, with a message that has a send date, so the subtitle
// shows that date and not the current time.
TEST_F(ImageViewerTest, ScreenshotsOfAPictureItsFullScreenAndTheErrorInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const QString path = dir.filePath("summit.png");
  {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(test::RealisticAccount::picture(960, 640, 11));
  }
  const auto summit = realistic.account.message(QStringLiteral("image"));
  // The date is required here because the subtitle check reads it.
  ASSERT_TRUE(summit && summit->sendDate);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 900, 640);
    const QString theme = brightness == Brightness::dark ? "dark" : "light";
    auto* viewer = new ImageViewer(summit, path);
    ui.pages->addWidget(viewer);
    ui.pages->setCurrentWidget(viewer);
    test::UiFixture::processEvents();
    ASSERT_TRUE(viewer->picture() && viewer->picture()->hasPicture());
    EXPECT_TRUE(viewer->titleBar()->isVisible());
    EXPECT_EQ(viewer->titleBar()->subtitle(),
              u'(' + nicelyFormattedDateTimeLong(*summit->sendDate) + u')');
    EXPECT_FALSE(test::writeGrab(viewer, "media/image_viewer_" + theme).isEmpty());
    click(viewer->picture());
    ASSERT_TRUE(viewer->fullScreen());
    EXPECT_FALSE(viewer->titleBar()->isVisible());
    EXPECT_FALSE(test::writeGrab(viewer, "media/image_viewer_full_screen_" + theme).isEmpty());
    // Deleting the widget also takes it out of the page stack, so the error viewer is shown
    // without the first one behind it.
    delete viewer;

    // The same message with an empty path, so the missing file alone makes the difference.
    auto* broken = new ImageViewer(summit, QString());
    ui.pages->addWidget(broken);
    ui.pages->setCurrentWidget(broken);
    test::UiFixture::processEvents();
    EXPECT_TRUE(test::shownTexts(broken).contains("Error"));
    test::GrabOptions black;
    // The exemption names the error label, and so is narrower than the slideshow's, which covers
    // all widgets.
    black.waivers << test::LookWaiver{
        test::LookRule::themeBand, "imageViewerError",
        "the picture viewer is black in both themes, as the slideshow"};
    EXPECT_FALSE(test::writeGrab(broken, "media/image_viewer_error_" + theme, black).isEmpty());
    delete broken;
  }
}

}  // namespace
}  // namespace mervo::slideshow_test
