// The media views' lookups against a fake file controller (the bounded loads and the Waiting
// mend), their drawing variants without looking at pixels, their registrations on the real
// store, and the file view's texts and placeholder.
#include "database/providers/messages_db_provider.h"
#include "functions/locale_texts.h"
#include "middleware/settings/settings_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/destruction_info.h"
#include "model/model_services.h"
#include "state/application_state.h"
#include "support/fake_model_services.h"
#include "support/store_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/media_lookup.h"
#include "ui/messages/media_message_widget.h"
#include "ui/messages/message_view_factory.h"
#include "ui/messages/tap_area.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"
#include "ui_messages/fixed_bubble_hooks.h"
#include "ui_messages/media_fakes.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace mervo::media_views_test {
namespace {

using test::FakeMediaLookups;
using test::mediaMessage;

// These tests check media message views on three levels: the lookup that finds a file's record and
// preview, the rules that turn a message into a look, and the finished widgets. A fake file
// controller stands behind them; it counts loads and holds each one open until finishLoads(), so a
// test can inspect the state before, during and after a load. The lookup tests drive a MediaLookup
// directly, while the widget tests install the fake globally and let the views find it. Because
// settings, hooks, services and locale are global too, the fixture sets them before a test and
// restores or resets them afterwards. The last fixture adds a real message store, to follow a
// view's listeners from registration to disposal.
const Logger lookupTestLogger(QStringLiteral("MediaLookupTest"));

// Plays the part of a view around one MediaLookup: when a load ends, the callback feeds the same
// guid back into stateChanged(), so a finished load leads to a new lookup just as a notification
// does. The lambda captures this, so a harness must stay where it was built; a copied or moved one
// would call into the old object.
struct LookupHarness {
  explicit LookupHarness(std::optional<QString> g = QStringLiteral("att-1")) : guid(std::move(g)) {}
  std::shared_ptr<FakeMediaLookups> files = std::make_shared<FakeMediaLookups>();
  std::optional<QString> guid;
  // Must stay below files, since members are initialised in declaration order and the lookup takes
  // files in its initialiser.
  MediaLookup lookup{files, lookupTestLogger, [this] { lookup.stateChanged(guid); }};
};

// The record is stored before start(), so the synchronous lookup hits and shown() is true with no
// load to finish. Width and height come straight from the stored record.
TEST(MediaLookupTest, BothHitsAtTheStartShowAtOnceWithoutALoad) {
  LookupHarness h;
  h.files->store(QStringLiteral("att-1"), 120, 90);
  h.lookup.start(h.guid);
  EXPECT_TRUE(h.lookup.shown());
  EXPECT_EQ(h.files->loads, 0);
  EXPECT_EQ(h.lookup.width(), 120);
  EXPECT_EQ(h.lookup.height(), 90);
}

// With storeOnLoad the fake has the record once the load ends. The sequence is a miss in start(),
// one load, then the harness callback, whose lookup hits; the count therefore stays at one.
TEST(MediaLookupTest, AMissLoadsOnceAndTheNextLookupHits) {
  LookupHarness h;
  h.files->storeOnLoad = true;
  h.lookup.start(h.guid);
  EXPECT_FALSE(h.lookup.shown());
  EXPECT_TRUE(h.lookup.loading());
  EXPECT_EQ(h.files->loads, 1);
  // A notification while the load runs neither loads again nor looks up.
  const int lookups = h.files->syncLookups;
  h.lookup.stateChanged(h.guid);
  EXPECT_EQ(h.files->loads, 1);
  EXPECT_EQ(h.files->syncLookups, lookups);
  ASSERT_TRUE(h.files->finishLoads());
  EXPECT_TRUE(h.lookup.shown());
  EXPECT_EQ(h.files->loads, 1);
}

// Guards against endless reloading for a file that has no record. The limit applies to loads and
// not to lookups, which is why a record stored after the limit is reached can still be found.
TEST(MediaLookupTest, ARecordThatNeverComesCostsFourLoadsAndTheMendStillShowsItLater) {
  LookupHarness h;
  h.lookup.start(h.guid);
  ASSERT_TRUE(h.files->finishLoads());
  EXPECT_EQ(h.files->loads, 1);  // the completion looks again but loads no more
  // Together with the load from start(), ten notifications would give eleven loads if each one
  // loaded; the count stops at four.
  for (int i = 0; i < 10; ++i) {
    h.lookup.stateChanged(h.guid);  // other files' notifications
    // Each load has to end inside the loop, because a notification that arrives during a running
    // load is ignored and would not use up the allowance.
    ASSERT_TRUE(h.files->finishLoads());
  }
  EXPECT_EQ(h.files->loads, 4);
  EXPECT_EQ(h.lookup.remainingLoads(), 0);
  EXPECT_FALSE(h.lookup.shown());
  EXPECT_FALSE(h.lookup.loading());
  // The record is stored after the message: the next notification finds it, without a load.
  h.files->store(QStringLiteral("att-1"), 200, 100);
  h.lookup.stateChanged(h.guid);
  EXPECT_TRUE(h.lookup.shown());
  EXPECT_EQ(h.files->loads, 4);
}

// Once shown, the lookup takes a new record on the next three notifications, giving widths 110,
// 120 and 130. A fourth notification leaves it with what it holds.
TEST(MediaLookupTest, AShownViewPicksUpNewPreviewsOnlyForThreeLookups) {
  LookupHarness h;
  h.files->store(QStringLiteral("att-1"), 100, 100);
  h.lookup.start(h.guid);
  for (int width : {110, 120, 130}) {
    h.files->store(QStringLiteral("att-1"), width, 100);
    h.lookup.stateChanged(h.guid);
    EXPECT_EQ(h.lookup.width(), width);
  }
  h.files->store(QStringLiteral("att-1"), 300, 100);
  // Taken before the fourth notification, to show that the lookup keeps the very same object
  // although the controller now stores one of width 300.
  const std::shared_ptr<FileData> held = h.lookup.record();
  h.lookup.stateChanged(h.guid);
  EXPECT_EQ(h.lookup.width(), 130);
  EXPECT_EQ(h.lookup.record(), held);  // the held record still changes in place
  EXPECT_EQ(h.files->loads, 0);
}

// The notification names a guid while the lookup has none, so it must not match. Since there is
// nothing to look for, even the synchronous lookups stay at zero, and loading() remains true for
// good.
TEST(MediaLookupTest, WithoutAGuidNothingLoadsAndLoadingStays) {
  LookupHarness h(std::nullopt);
  h.lookup.start(std::nullopt);
  h.lookup.stateChanged(QStringLiteral("att-1"));
  EXPECT_TRUE(h.lookup.loading());
  EXPECT_EQ(h.files->loads, 0);
  EXPECT_EQ(h.files->syncLookups, 0);
}

// The inner scope destroys the lookup while its load is still suspended. The fake is held outside
// that scope, so the load can finish afterwards, and the callback must not run then: in a real
// view it would reach into a destroyed object.
TEST(MediaLookupTest, ALoadEndingAfterTheLookupIsGoneChangesNothing) {
  auto files = std::make_shared<FakeMediaLookups>();
  int done = 0;
  {
    MediaLookup lookup(files, lookupTestLogger, [&done] { ++done; });
    lookup.start(QStringLiteral("att-1"));
  }
  ASSERT_TRUE(files->finishLoads());
  EXPECT_EQ(done, 0);
}

class MediaViewsTest : public ::testing::Test {
 protected:
  // Views get their services, settings, hooks and file lookups from global state and not through
  // arguments, so all of it must be in place before a test builds a view. The locale is fixed
  // because the expected texts depend on its number marks.
  void SetUp() override {
    test::installMediaCatalogue(savedServices);
    SettingsManager::resetForTests();
    ApplicationState::resetForTests();
    test::installFixedBubbleHooks();
    MediaFileLookups::install(files);
    AppLocale::setCurrent(QStringLiteral("en"));
  }
  // Loads are finished first, while the fake, the hooks and the services they may touch are still
  // installed; only then is the global state taken down.
  void TearDown() override {
    // No load may stay suspended past the test.
    EXPECT_TRUE(files->finishLoads());
    MediaFileLookups::install(nullptr);
    setBubbleHooks(std::nullopt);
    ApplicationState::resetForTests();
    SettingsManager::resetForTests();
    setModelServices(savedServices);
    AppLocale::setCurrent(QStringLiteral("en"));
  }
  // Builds the arguments for a view in the private chat unless another chat is given. A citation
  // handler is set by default, because a citation is shown only when the message has one and a
  // handler exists.
  MessageViewArguments arguments(MessageViewKind kind, std::shared_ptr<ChatMessage> m,
                                 std::shared_ptr<Chat> in = nullptr) {
    MessageViewArguments a;
    a.kind = kind;
    a.chat = in ? in : chat;
    a.message = std::move(m);
    a.index = 2;
    a.onHighlightCitation = CitationHandler([](QString) {});
    return a;
  }

  // Initialised when the fixture is constructed, which is before SetUp() installs the catalogue,
  // so TearDown() can put back the services as they were.
  const ModelServices savedServices = modelServices();
  std::shared_ptr<FakeMediaLookups> files = std::make_shared<FakeMediaLookups>();
  std::shared_ptr<Chat> chat = std::make_shared<Chat>("0:{private}", true, ChatType::private_);
};

TEST_F(MediaViewsTest, DrawingVariantsByMember) {
  test::UiFixture ui(1000, 800);
  // Declared after ui, so it is destroyed first and removes itself from the pages. In the reverse
  // order the pages would delete an object that lives on the stack.
  QWidget context;
  ui.pages->addWidget(&context);
  // Calls the rules directly, without a media widget, so each input can be varied alone. The texts
  // a widget would pass in are worked out here from the same rules. MediaInputs holds raw
  // pointers; the message stays alive for the call through the shared pointer parameter.
  auto describe = [&](MediaViewKind kind, std::shared_ptr<ChatMessage> m, bool background = false,
                      bool citation = false) {
    MediaInputs in;
    in.kind = kind;
    in.chat = chat.get();
    in.message = m.get();
    in.hasBackgroundImage = background;
    in.hasCitationHandler = citation;
    in.plainText = media_view_rules::plainText(*m);
    in.sizeText = media_view_rules::sizeText(*m);
    return media_view_rules::describe(&context, in);
  };
  const QColor received = QColor::fromRgba(0xFFE6E8EB);

  // Fill: an animation without text and citation has none.
  const MediaLook bareGif =
      describe(MediaViewKind::gif, mediaMessage(MessageContentType::attachment, "image/gif"));
  EXPECT_TRUE(bareGif.transparent);
  EXPECT_EQ(bareGif.frame.fill.alpha(), 0);
  const MediaLook namedGif =
      describe(MediaViewKind::lottie,
               mediaMessage(MessageContentType::attachment, "image/x-lottie", false, "Look!"));
  EXPECT_FALSE(namedGif.transparent);
  EXPECT_EQ(namedGif.frame.fill, received);
  EXPECT_EQ(namedGif.text, QStringLiteral("Look!"));

  // Width limits: the animation's allowance by side, the citation's minimum.
  EXPECT_EQ(bareGif.widthLimit, 160 + 20 + 14);
  EXPECT_EQ(
      describe(MediaViewKind::gif, mediaMessage(MessageContentType::attachment, "image/gif", true))
          .widthLimit,
      160 + 12 + 14);
  const MediaLook image =
      describe(MediaViewKind::image, mediaMessage(MessageContentType::albumImage, "image/png"));
  EXPECT_EQ(image.widthLimit, 160);
  EXPECT_FALSE(image.caption);  // no description: no caption block
  // Padding is optional, and unset is not the same as zero: the image leaves it unset, while the
  // audio view below sets it to empty margins.
  EXPECT_FALSE(image.padding);
  auto quoting = mediaMessage(MessageContentType::albumImage, "image/png");
  quoting->chatMessageData->citation = CitationContent{};
  // A citation raises the limit from 160 to 250 when a handler is there to show it. With the same
  // message and no handler, showsCitation is false.
  EXPECT_EQ(describe(MediaViewKind::image, quoting, false, true).widthLimit, 250);
  EXPECT_TRUE(describe(MediaViewKind::image, quoting, false, true).showsCitation);
  EXPECT_FALSE(describe(MediaViewKind::image, quoting, false, false).showsCitation);
  const MediaLook captioned =
      describe(MediaViewKind::image,
               mediaMessage(MessageContentType::albumImage, "image/png", false, "Harbour at dusk"));
  EXPECT_EQ(captioned.caption, QStringLiteral("Harbour at dusk"));

  // Text blocks.
  EXPECT_EQ(
      describe(MediaViewKind::video, mediaMessage(MessageContentType::albumVideo, "video/mp4"))
          .text,
      QStringLiteral("Video"));
  const MediaLook audio =
      describe(MediaViewKind::audio, mediaMessage(MessageContentType::audioRecording, "audio/aac"));
  EXPECT_EQ(audio.label, QStringLiteral("Audio recording"));
  EXPECT_EQ(audio.text, QStringLiteral("Audio"));
  EXPECT_EQ(audio.padding, QMargins());
  auto timed = mediaMessage(MessageContentType::audioRecording, "audio/aac");
  timed->chatMessageData->audioDurationInSec = 65.3;
  // 65.3 seconds are one minute and 5.3 seconds, written as hours, minutes and seconds with one
  // decimal. Without a duration the text falls back to the plain word, as checked above.
  EXPECT_EQ(describe(MediaViewKind::audio, timed).text, QStringLiteral("0:01:05.3"));

  // The strip only on own vanishing messages.
  auto vanishingOwn = mediaMessage(MessageContentType::albumImage, "image/png", true);
  // A default DestructionInfo is enough, since its presence marks the message as vanishing. The
  // two messages differ in nothing but the side, so the side decides about the strip.
  vanishingOwn->chatMessageData->destructionInfo = DestructionInfo{};
  auto vanishingPeer = mediaMessage(MessageContentType::albumImage, "image/png", false);
  vanishingPeer->chatMessageData->destructionInfo = DestructionInfo{};
  EXPECT_TRUE(describe(MediaViewKind::image, vanishingOwn).showsStrip);
  EXPECT_FALSE(describe(MediaViewKind::image, vanishingPeer).showsStrip);

  // Elevation and shadow only over a background picture.
  EXPECT_EQ(image.frame.elevation, 0);
  EXPECT_FALSE(image.frame.shadowColor);
  const MediaLook overPicture = describe(
      MediaViewKind::image, mediaMessage(MessageContentType::albumImage, "image/png"), true);
  EXPECT_EQ(overPicture.frame.elevation, 3);
  EXPECT_TRUE(overPicture.frame.shadowColor);
}

// A message with neighbours before and after it takes its bubble type and insets from type 0,
// although the chat is set to type 3. The outline still comes from the chat's setting, so the two
// must be derived separately.
TEST_F(MediaViewsTest, AMidRunGroupMessageTakesTypeZeroInsetsButTheChatsShape) {
  test::UiFixture ui(1000, 800);
  auto group = std::make_shared<Chat>("0:{group}", true, ChatType::group);
  SettingsManager::instance().setChatBubbleTypeForChat(3, group.get());
  auto m = mediaMessage(MessageContentType::albumImage, "image/png");
  auto previous = mediaMessage(MessageContentType::albumImage, "image/png");
  auto next = mediaMessage(MessageContentType::albumImage, "image/png");
  MediaInputs in;
  in.chat = group.get();
  in.message = m.get();
  in.previous = previous.get();
  in.next = next.get();
  QWidget context;
  ui.pages->addWidget(&context);
  const MediaLook look = media_view_rules::describe(&context, in);
  EXPECT_EQ(look.frame.bubbleType, 0);
  EXPECT_EQ(look.frame.contentInset, contentInset(0, BubbleType::receiverBubble));
  EXPECT_EQ(look.frame.outline, SettingsManager::instance().clipperForChatBubble(
                                    ChatMessageDirection::toMe, group.get()));
  // Makes the comparison above meaningful: if type 0 had the same outline as the chat's type, that
  // check would pass whichever one the rules used.
  EXPECT_NE(look.frame.outline,
            SettingsManager::chatBubbleForDirectionAndType(ChatMessageDirection::toMe, 0));
}

// Animations and videos get a fixed box here, 64 high in the 600 wide window and 96 in the 1000
// wide one, though their previews are 200 high. An image keeps its own height up to a cap: 200
// stays 200, while 400 becomes 300 in the wide window and 250 in the narrow one.
TEST_F(MediaViewsTest, PreviewHeightsFollowTheMemberAndTheLayout) {
  struct Case {
    const char* name;
    MediaViewKind kind;
    MessageViewKind view;
    const char* mime;
    int windowWidth;
    int previewHeight;
    int boxHeight;
  };
  const std::vector<Case> cases = {
      {"gif narrow", MediaViewKind::gif, MessageViewKind::gif, "image/gif", 600, 200, 64},
      {"gif wide", MediaViewKind::gif, MessageViewKind::gif, "image/gif", 1000, 200, 96},
      {"video", MediaViewKind::video, MessageViewKind::video, "video/mp4", 1000, 200, 96},
      {"image uncapped by a list", MediaViewKind::image, MessageViewKind::image, "image/png", 1000,
       200, 200},
      {"image capped wide", MediaViewKind::image, MessageViewKind::image, "image/png", 1000, 400,
       300},
      {"image capped narrow", MediaViewKind::image, MessageViewKind::image, "image/png", 600, 400,
       250},
  };
  for (const Case& c : cases) {
    // A new window for each case, since the layout follows its width. The pages own the view, so
    // it goes away with the window at the end of the round.
    test::UiFixture ui(c.windowWidth, 800);
    auto m = mediaMessage(c.kind == MediaViewKind::image   ? MessageContentType::albumImage
                          : c.kind == MediaViewKind::video ? MessageContentType::albumVideo
                                                           : MessageContentType::attachment,
                          c.mime);
    // Stored before the view exists, so its first lookup hits and no load has to be finished.
    files->store(m->attachment()->guid(), 100, c.previewHeight);
    auto* view = new MediaMessageWidget(c.kind, arguments(c.view, m));
    ui.pages->addWidget(view);
    ui.pages->setCurrentWidget(view);
    view->refresh();
    test::UiFixture::processEvents();
    EXPECT_TRUE(view->lookup().shown()) << c.name;
    EXPECT_EQ(view->look().boxHeight, c.boxHeight) << c.name;
  }
}

TEST_F(MediaViewsTest, WithoutAnAttachmentGuidTheViewShowsThePlaceholderAndLoadsNothing) {
  test::UiFixture ui(1000, 800);
  auto m = mediaMessage(MessageContentType::albumImage, "image/png");
  m->chatMessageData->setAttachment(std::make_shared<Attachment>(QString()));
  auto* view = new ImageMessageWidget(arguments(MessageViewKind::image, m));
  ui.pages->addWidget(view);
  test::UiFixture::processEvents();
  // Checks that a notification does not start a load either; the load count is read after it has
  // been handled.
  files->notify();
  test::UiFixture::processEvents();
  EXPECT_EQ(files->loads, 0);
  EXPECT_TRUE(view->look().placeholder);
  auto* box = view->findChild<QWidget*>(QStringLiteral("mediaPreview"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->size(), QSize(160, 160));
}

// A record already in the caches loads in the frame that built the view. A load that brings only
// the preview makes the preview box again and keeps the bubble; one that changes the box's size
// makes the whole view again.
TEST_F(MediaViewsTest, ALoadThatBringsOnlyThePreviewReplacesTheBoxAlone) {
  test::UiFixture ui(1000, 800);
  files->storeOnLoad = true;
  // The placeholder is 160 by 160. A loaded preview of that size fits the existing layout, so the
  // bubble survives; 200 by 120 changes the box, so the bubble has to be built anew.
  for (const auto& [loaded, wholeAgain] :
       {std::pair{QSize(160, 160), false}, std::pair{QSize(200, 120), true}}) {
    SCOPED_TRACE(wholeAgain ? "new size" : "same size");
    files->loadedSize = loaded;
    auto* view = new AudioMessageWidget(arguments(
        MessageViewKind::audio, mediaMessage(MessageContentType::albumAudio, "audio/mp4")));
    ui.pages->addWidget(view);
    ui.pages->setCurrentWidget(view);
    test::UiFixture::processEvents();
    ASSERT_TRUE(view->look().placeholder);
    // A QPointer turns null if the bubble is deleted. A plain pointer would keep the old address,
    // which a new bubble might happen to receive, and the comparison below would then take it for
    // the same one.
    const QPointer<ChatBubble> bubble = view->bubble();
    ASSERT_TRUE(files->finishLoads());
    test::UiFixture::processEvents();
    EXPECT_FALSE(view->look().placeholder);
    EXPECT_EQ(view->bubble() != bubble.data(), wholeAgain);
    const auto boxes = view->findChildren<QWidget*>(QStringLiteral("mediaPreview"));
    // findChildren() also returns hidden widgets, so a count of one proves that the old box is
    // gone and not merely covered by the new one.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front()->isVisible());
    EXPECT_NE(boxes.front()->property("previewElement").toString(), QStringLiteral("placeholder"));
    EXPECT_EQ(boxes.front()->size(), loaded);
  }
}

// Drives the tap area's callbacks directly instead of sending mouse events. A secondary tap ends
// in the same handler as a long press, which is why "long" is expected twice.
TEST_F(MediaViewsTest, TapAndLongPressReachTheCreator) {
  test::UiFixture ui(1000, 800);
  auto m = mediaMessage(MessageContentType::albumImage, "image/png");
  QStringList calls;
  auto a = arguments(MessageViewKind::image, m);
  a.onAttachmentTap = AttachmentTapHandler([&](std::shared_ptr<ChatMessage> message, QPointF,
                                               QPointF) { calls << "tap " + message->guid(); });
  a.onLongPress = MessageTapHandler(
      [&](std::shared_ptr<ChatMessage> message, QPointF) { calls << "long " + message->guid(); });
  auto* view = new ImageMessageWidget(a);
  ui.pages->addWidget(view);
  test::UiFixture::processEvents();
  TapArea* area = nullptr;
  // The object name alone does not give the type, so each match is cast and the last real TapArea
  // is kept.
  for (QWidget* child : view->findChildren<QWidget*>(QStringLiteral("tapArea"))) {
    if (auto* found = dynamic_cast<TapArea*>(child)) area = found;
  }
  ASSERT_TRUE(area);
  area->tap();
  area->callbacks().onLongPress();
  area->callbacks().onSecondaryTap();
  EXPECT_EQ(calls, QStringList({"tap " + m->guid(), "long " + m->guid(), "long " + m->guid()}));
}

TEST_F(MediaViewsTest, FileViewTexts) {
  struct Case {
    const char* name;
    std::optional<QString> fileName;
    std::optional<qint64> size;
    const char* locale;
    QString line;
    QString asset;
  };
  // Sizes go up in steps of 1000, with no decimals for KB and at most two above it: 1,234 bytes
  // give 1 KB, 1,234,567 give 1.23 MB, and 1,500,000 give 1.5 MB with the trailing zero dropped.
  // PB is the largest unit reached, so the grouping case shows 1.234 PB, where the German point
  // separates thousands. An empty asset means that the icon is not checked.
  const std::vector<Case> cases = {
      {"no size", QStringLiteral("plan.pdf"), std::nullopt, "en", "plan.pdf (PDF Document, -)",
       "rsrc/images/filetypes/pdf.png"},
      {"999 B", QStringLiteral("plan.pdf"), 999, "en", "plan.pdf (PDF Document, 999 B)", ""},
      {"1 KB", QStringLiteral("plan.pdf"), 1'234, "en", "plan.pdf (PDF Document, 1 KB)", ""},
      {"1.23 MB", QStringLiteral("plan.pdf"), 1'234'567, "en", "plan.pdf (PDF Document, 1.23 MB)",
       ""},
      {"1.5 MB", QStringLiteral("plan.pdf"), 1'500'000, "en", "plan.pdf (PDF Document, 1.5 MB)",
       ""},
      {"German marks", QStringLiteral("plan.pdf"), 1'234'567'890'123, "de",
       "plan.pdf (PDF Document, 1,23 TB)", ""},
      {"German grouping", QStringLiteral("plan.pdf"), 1'234'000'000'000'000'000, "de",
       "plan.pdf (PDF Document, 1.234 PB)", ""},
      {"no name", std::nullopt, 999, "en", "999 B", "rsrc/images/filetypes/document.png"},
      {"no icon, no description", QStringLiteral("notes.qqq"), 999, "en", "notes.qqq (999 B)",
       "rsrc/images/filetypes/document.png"},
  };
  test::UiFixture ui(1000, 800);
  for (const Case& c : cases) {
    AppLocale::setCurrent(QLatin1String(c.locale));
    // The MIME type is the same in every case, so differences in icon and description come from
    // the file name: notes.qqq gets the general document icon and no description in spite of
    // application/pdf.
    auto m = mediaMessage(MessageContentType::attachment, "application/pdf");
    m->attachment()->name = c.fileName;
    m->attachment()->size = c.size;
    auto* view = new AttachmentMessageWidget(arguments(MessageViewKind::attachment, m));
    ui.pages->addWidget(view);
    // Read without processing events first: the line is ready as soon as the view has been built
    // under the locale set above.
    EXPECT_EQ(view->look().descriptionLine, c.line) << c.name;
    EXPECT_EQ(view->look().padding, QMargins(0, 8, 0, 0)) << c.name;
    if (!c.asset.isEmpty()) {
      auto* icon = view->findChild<QLabel*>(QStringLiteral("fileTypeImage"));
      ASSERT_TRUE(icon) << c.name;
      EXPECT_EQ(icon->property("asset").toString(), c.asset) << c.name;
      EXPECT_EQ(icon->size(), QSize(64, 64));
    }
  }
  // A thumbnail covers the box: no padding and no description line.
  AppLocale::setCurrent(QStringLiteral("en"));
  auto thumb = mediaMessage(MessageContentType::attachment, "application/pdf");
  // Preview bytes on the attachment itself are enough for a thumbnail; no record is stored with
  // the file controller.
  thumb->attachment()->preview = test::pngBytes(40, 20, Qt::red);
  auto* view = new AttachmentMessageWidget(arguments(MessageViewKind::attachment, thumb));
  ui.pages->addWidget(view);
  EXPECT_EQ(view->look().padding, QMargins());
  EXPECT_TRUE(view->look().descriptionLine.isEmpty());
  EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("descriptionLine")));
  EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("fileTypeImage")));
}

// The view kind alone selects the media view, as every message here carries the same meaningless
// MIME type. The attachment kind maps to the media kind named file.
TEST_F(MediaViewsTest, FactoryBuildsTheSixMediaViews) {
  MessageViewFactory::install(nullptr);
  MessageViewFactory& factory = MessageViewFactory::current();
  const std::vector<std::pair<MessageViewKind, MediaViewKind>> kinds = {
      {MessageViewKind::image, MediaViewKind::image},
      {MessageViewKind::video, MediaViewKind::video},
      {MessageViewKind::gif, MediaViewKind::gif},
      {MessageViewKind::lottie, MediaViewKind::lottie},
      {MessageViewKind::audio, MediaViewKind::audio},
      {MessageViewKind::attachment, MediaViewKind::file},
  };
  for (const auto& [viewKind, mediaKind] : kinds) {
    // These views are not added to any pages, so the test owns them and deletes each one at the
    // end of its round.
    std::unique_ptr<QWidget> view(
        factory.build(arguments(viewKind, mediaMessage(MessageContentType::attachment, "x/y"))));
    auto* media = dynamic_cast<MediaMessageWidget*>(view.get());
    ASSERT_TRUE(media);
    EXPECT_EQ(media->look().kind, mediaKind);
    // The listener tag starts with the member's own tag and a "#", which keeps the views of
    // different kinds apart.
    EXPECT_TRUE(media->listenerTag().startsWith(mediaMember(mediaKind).tag + "#"));
  }
}

// The registrations on the real store.
class MediaViewListenersTest : public MediaViewsTest {
 protected:
  // The base fixture comes first, so services and settings are ready when the account's database
  // is opened. The message provider is initialised last, once there is an open account for it to
  // work on.
  void SetUp() override {
    MediaViewsTest::SetUp();
    FrameScheduler::resetForTests();
    FrameScheduler::instance().setRootAttached(true);
    db = env.openCurrentAccount(test::newAccountGuid());
    ASSERT_TRUE(db);
    MessagesDbProvider::instance().initialize();
  }
  // The frame scheduler is reset before the base fixture takes down the global state, in the
  // reverse order of SetUp().
  void TearDown() override {
    FrameScheduler::resetForTests();
    MediaViewsTest::TearDown();
  }
  test::StoreEnvironment env;
  // Declared after env, so the test's hold on the database is released before the environment is
  // destroyed.
  std::shared_ptr<AccountDatabaseInstance> db;
};

TEST_F(MediaViewListenersTest, AStoredCopyThenDisposalLeavesNoListenerBehind) {
  auto m = mediaMessage(MessageContentType::albumImage, "image/png");
  MessagesDbProvider::instance().saveChatMessage(m);
  auto view = std::make_unique<ImageMessageWidget>(arguments(MessageViewKind::image, m));
  // The test lets two rounds of events pass before it expects the listeners, as they are not
  // claimed to be there straight after construction.
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_TRUE(view->listenersRegistered());
  EXPECT_TRUE(view->fileListenerRegistered());
  EXPECT_TRUE(files->hasListeners());

  // A different object with the same chat and message guids, so the store treats it as a new state
  // of the same message. The view must move over to this object, which is why the pointers are
  // compared further down.
  auto copy =
      std::make_shared<ChatMessage>(m->chatGuid, m->guid(), ChatMessageType::regularMessage);
  copy->senderGuid = m->senderGuid;
  copy->chatMessageData = m->chatMessageData;
  MessagesDbProvider::instance().saveChatMessage(copy);
  QApplication::processEvents();
  ASSERT_EQ(view->message(), copy);
  // The file controller's notification reaches the view.
  const int builds = view->buildCount();
  files->notify();
  QApplication::processEvents();
  EXPECT_GT(view->buildCount(), builds);

  view.reset();
  // The view has shown both objects, so both are checked. A listener left on the first one would
  // show that the switch to the copy did not unregister it, even though disposal did its part.
  EXPECT_FALSE(m->hasListeners());
  EXPECT_FALSE(copy->hasListeners());
  EXPECT_FALSE(files->hasListeners());
}

}  // namespace
}  // namespace mervo::media_views_test
