// Drops, sharing and the jump to a message; the pinned tile, the starred list and the media page
// over fakes of their list models; screenshots of bubbles, previews and the media page.
#include "functions/file_functions.h"
#include "middleware/settings/settings_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/files.h"
#include "model/group.h"
#include "model/model_services.h"
#include "platform/color_scheme.h"
#include "state/application_state.h"
#include "support/fake_model_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/fake_preview_files.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/drag_and_drop_functions.h"
#include "ui/messages/media_and_documents_widget.h"
#include "ui/messages/message_byline_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/pinned_message_widget.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/starred_messages_widget.h"
#include "ui/messages/widget_functions.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace mervo::message_pages_test {
namespace {

// Answers with the value it was built with, so a themed test does not depend on the desktop's
// setting. The tests install it through setInstance before they build UiFixture and apply the
// theme, and put null back at the end.
class FixedScheme final : public SystemColorScheme {
 public:
  explicit FixedScheme(bool dark) : _dark(dark) {}
  bool prefersDark() const override { return _dark; }

 private:
  bool _dark;
};

// A drop held in memory. One name serves as both the suggested and the file name, nullopt stands
// for a drop without either, and file = false makes an item such as dragged text that has no file
// behind it.
class FakeDropItem final : public DropItemReader {
 public:
  FakeDropItem(std::optional<QString> name, QByteArray bytes, bool file = true)
      : _name(std::move(name)), _bytes(std::move(bytes)), _file(file) {}
  std::optional<QString> suggestedName() const override { return _name; }
  bool hasFile() const override { return _file; }
  std::optional<QString> fileName() const override { return _name; }
  std::optional<qint64> fileSize() const override { return _bytes.size(); }
  // The stream can be taken once; a second call throws DropReadError, which lets a test show how
  // the copy reports a reader's failure. The flag is set before the buffer is built, and the
  // caller owns the buffer.
  std::unique_ptr<QIODevice> takeStream() override {
    if (_taken) throw DropReadError("taken");
    _taken = true;
    auto buffer = std::make_unique<QBuffer>();
    // The data has to go in before open(), because QBuffer ignores setData once it is open.
    buffer->setData(_bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }

 private:
  std::optional<QString> _name;
  QByteArray _bytes;
  bool _file;
  bool _taken = false;
};

// Gives each test its own temporary folder and points the support, cache and tmp paths into it, so
// files written by one test cannot be met by another. The folder goes away with the fixture
// object, after TearDown has run.
class FilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatformDirectoriesForTests(
        PlatformDirectories{dir.filePath("support"), dir.filePath("cache"), dir.filePath("tmp")});
    // The directories are set first so that the initialisation already sees them. A task that
    // yields no value counts as false here. A failed assertion skips the test body, but TearDown
    // still runs.
    ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  }
  void TearDown() override {
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
  }
  // Returns an empty array when the file cannot be opened, so a missing copy shows up as a content
  // mismatch instead of a crash.
  static QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

using DropAndShareTest = FilesFixture;

// Covers where a dropped item is copied and what the copy is called: equal names, no suggested
// name, no name at all, and a name that tries to climb out of its folder.
TEST_F(DropAndShareTest, DroppedItemsEachGetAFileOfTheirOwn) {
  using drag_and_drop_functions::copyFileToTemp;
  FakeDropItem text(std::nullopt, "x", false);
  // The outer value() unwraps the finished task, the inner optional is the path. An item without a
  // file is therefore a normal result with no path, not an error.
  EXPECT_EQ(test::runTask(copyFileToTemp(&text)).value(), std::nullopt);

  FakeDropItem first("a.pdf", "first");
  FakeDropItem second("a.pdf", "second");
  const auto one = test::runTask(copyFileToTemp(&first, QString("a.pdf"))).value();
  const auto two = test::runTask(copyFileToTemp(&second, QString("a.pdf"))).value();
  ASSERT_TRUE(one && two);
  // Both copies keep the name a.pdf, so their paths can differ only in the folder. If they shared
  // one, the second drop would overwrite the first and the content checks below would fail.
  EXPECT_NE(*one, *two);
  EXPECT_EQ(QFileInfo(*one).fileName(), "a.pdf");
  EXPECT_EQ(read(*one), "first");
  EXPECT_EQ(read(*two), "second");

  FakeDropItem own("own.txt", "own");  // no suggested name: the file's own
  EXPECT_EQ(QFileInfo(*test::runTask(copyFileToTemp(&own)).value()).fileName(), "own.txt");
  FakeDropItem nameless(std::nullopt, "v");
  const QString guidNamed = *test::runTask(copyFileToTemp(&nameless)).value();
  // 36 is the length of a GUID written with hyphens and no braces: 32 hex digits and 4 hyphens. No
  // extension is added, since nothing is known about the type.
  EXPECT_EQ(QFileInfo(guidNamed).fileName().size(), 36);
  FakeDropItem escaping("x.pdf", "esc");
  // Only the last part of "../x.pdf" may survive. The copy has to end up as <cache>/.../<36
  // characters>/x.pdf, so the ".." neither leaves the cache folder nor replaces the item's own
  // folder.
  const QString escaped = *test::runTask(copyFileToTemp(&escaping, QString("../x.pdf"))).value();
  EXPECT_EQ(QFileInfo(escaped).fileName(), "x.pdf");
  EXPECT_TRUE(escaped.startsWith(dir.filePath("cache") + "/"));
  EXPECT_EQ(QFileInfo(escaped).dir().dirName().size(), 36);

  // A stream taken before fails the copy with the reader's error.
  EXPECT_THROW(test::runTask(copyFileToTemp(&escaping)), DropReadError);
}

// Walks one record through the states of the share button: no decrypted copy gives no button, a
// copy with rights "rw" gives a lock, and "rws" gives the real button.
TEST_F(DropAndShareTest, SharingNeedsTheRightAndADecryptedCopy) {
  test::LogCapture logs;
  QWidget context;
  auto record = std::make_shared<FileData>("f");
  record->accessRights = "rw";
  EXPECT_EQ(widget_functions::ovShareButton(&context, record, "share"), nullptr);
  record->decryptedPath = dir.filePath("f.pdf");
  // The decrypted path is set, but nothing was written there and the rights lack the "s". The call
  // has to report this as false with exactly one warning, not as an exception.
  EXPECT_FALSE(test::runTask(widget_functions::ovShareOrSave(&context, record)).value());
  EXPECT_EQ(logs.count(LogLevel::Warning, "ovShareOrSave: Failed"), 1);
  // The unique_ptr is declared after context and so destroyed before it, which keeps the deletion
  // single even if the button is a child of context.
  std::unique_ptr<QWidget> locked(widget_functions::ovShareButton(&context, record, "share"));
  ASSERT_TRUE(locked);
  // The locked form carries its own object name and not the key passed in; the key becomes the
  // object name only once sharing is allowed, as with "shareKey" below.
  EXPECT_EQ(locked->objectName(), "lock_solid");
  EXPECT_EQ(locked->layout()->contentsMargins().right(), 12);
  record->accessRights = "rws";
  std::unique_ptr<QWidget> share(widget_functions::ovShareButton(&context, record, "shareKey"));
  EXPECT_EQ(share->objectName(), "shareKey");
  // The record is shareable by now, so the missing context alone accounts for the null result.
  EXPECT_EQ(widget_functions::ovShareButton(nullptr, record, "k"), nullptr);
}

// One call has to select the chats tab, set the current chat and leave the message guid and the
// pending flag for the chat page to pick up.
TEST(GoToMessageTest, SelectsChatsAndHandsOverThePendingSelection) {
  int selections = 0;
  QStringList reasons;
  widget_functions::setChatsTabSelector([&] { ++selections; });
  ApplicationState& state = ApplicationState::instance();
  // Collects one entry for each notification of the shared state. The size of 1 expected below
  // means the chat, the message and the pending flag are announced together, so a listener never
  // sees only some of them set.
  ChangeSubscription id(&state, [&] { reasons << "notified"; });
  widget_functions::goToMessage("msg-1", "chat-1");
  // The subscription and the selector both capture locals of this test, while the state and the
  // selector slot are shared. Both are detached before the checks.
  id.stop();
  widget_functions::setChatsTabSelector(nullptr);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(state.currentChatGuid(), QString("chat-1"));
  EXPECT_EQ(state.messageGuidToShow(), QString("msg-1"));
  EXPECT_TRUE(state.chatSelectionPending());
  EXPECT_EQ(reasons.size(), 1);
}

QByteArray pngOf(QColor color, int side = 40) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(color);
  return test::pngBytes(image);
}

// Builds a regular message from "someone". The chat guid is "chat" whatever Chat the caller later
// shows it in, and the text is set for every type, so an image has a caption. Types other than
// plain text get an attachment with guid "att-" + guid, nameless unless a name is given.
std::shared_ptr<ChatMessage> makeMessage(const QString& guid, MessageContentType type,
                                         std::optional<QString> attachmentName = std::nullopt) {
  auto m = std::make_shared<ChatMessage>("chat", guid, ChatMessageType::regularMessage);
  m->senderGuid = "someone";
  m->chatMessageData = std::make_shared<ChatMessageData>(type);
  m->chatMessageData->content = QByteArray("A pinned text message");
  if (type != MessageContentType::plainText) {
    auto attachment = std::make_shared<Attachment>("att-" + guid);
    attachment->name = attachmentName;
    m->setAttachment(attachment);
  }
  return m;
}

// Builds the same image tile three times, once during the load and once after it, and expects a
// single load. The later part checks the file type pictures and the elevation of text tiles.
TEST(PinnedTileTest, ImageTileLoadsItsPreviewOnceAndShowsTheThumbnail) {
  test::UiFixture ui;
  // The load takes a while, so that the tile can be built again before it ends.
  auto previews = std::make_shared<test::FakePreviewFiles>();
  previews->preview = pngOf(Qt::red);
  previews->delay = std::chrono::milliseconds(20);
  setPreviewFileServices(previews);
  auto chat = std::make_shared<Chat>("chat", true, ChatType::private_);
  auto message = makeMessage("img", MessageContentType::albumImage);
  auto* tile = new PinnedMessageWidgetContent(chat, message, ui.pages);
  // Rebuilding may leave more than one content widget under the tile, so the one not hidden is
  // read. isHidden() looks at the widget's own flag and, unlike a test of isVisible(), does not
  // reject a child just because its parent is not on screen.
  auto picture = [&] {
    for (auto* content : tile->findChildren<ImageOrVideoPinnedMessageWidgetContent*>()) {
      if (!content->isHidden()) return content->property("picture").toString();
    }
    return QString();
  };
  // No event loop has run yet, so the delayed load cannot have ended and the placeholder must be
  // there.
  EXPECT_EQ(picture(), "placeholder");
  tile->setMessage(chat, message);  // a rebuild before the load ends
  ASSERT_TRUE(test::waitUntil([&] { return picture() == "thumbnail"; }));
  tile->setMessage(chat, message);
  test::UiFixture::processEvents();
  // The constructor and both setMessage calls wanted the same preview. One load means the second
  // build joined the running one and the third used its result.
  EXPECT_EQ(previews->loads, 1);
  EXPECT_EQ(picture(), "thumbnail");

  // The voice and document pictures.
  auto* voice = new PinnedMessageWidgetContent(
      chat, makeMessage("v", MessageContentType::audioRecording), ui.pages);
  // The attachments made here have no name, so the pictures follow from the message type alone.
  EXPECT_EQ(voice->findChild<QWidget*>("fileTypeImage")->property("asset").toString(),
            "rsrc/images/filetypes/wave.png");
  auto* document = new PinnedMessageWidgetContent(
      chat, makeMessage("d", MessageContentType::attachment), ui.pages);
  EXPECT_EQ(document->findChild<QWidget*>("fileTypeImage")->property("asset").toString(),
            "rsrc/images/filetypes/document.png");
  // A text tile casts a shadow only in a group.
  auto group = std::make_shared<Chat>("group", true, ChatType::group);
  auto* inGroup = new PinnedMessageWidgetContent(
      group, makeMessage("t", MessageContentType::plainText), ui.pages);
  EXPECT_EQ(inGroup->findChild<QWidget*>("pinnedText")->property("elevation").toInt(), 8);
  auto* inPrivate = new PinnedMessageWidgetContent(
      chat, makeMessage("t", MessageContentType::plainText), ui.pages);
  EXPECT_EQ(inPrivate->findChild<QWidget*>("pinnedText")->property("elevation").toInt(), 0);
  // The preview services are shared by the whole process, so the fake is taken out before the next
  // test.
  setPreviewFileServices(nullptr);
}

TEST(PinnedTileTest, AnImagesCaptionLiesOverThePlaceholderOnlyUntilTheThumbnailComes) {
  test::UiFixture ui;
  // Only the texts are replaced by the fake catalogue; the other services stay as they were, and
  // the saved copy is put back at the end.
  const ModelServices saved = modelServices();
  ModelServices services = saved;
  services.texts = std::make_shared<test::FakeCatalogue>();
  setModelServices(services);
  auto previews = std::make_shared<test::FakePreviewFiles>();
  previews->preview = pngOf(Qt::red);
  previews->delay = std::chrono::milliseconds(20);
  setPreviewFileServices(previews);
  auto chat = std::make_shared<Chat>("chat", true, ChatType::private_);
  // The tile needs a parent that is the current page, so that show() really lays it out and the
  // caption gets a geometry.
  auto* page = new QWidget();
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  auto* tile = new PinnedMessageWidgetContent(
      chat, makeMessage("captioned", MessageContentType::albumImage), page);
  tile->setGeometry(0, 0, 88, 88);
  tile->show();  // lays the tile out; the load cannot end before the event loop runs
  // Searches afresh on each call, so no pointer to a content widget is used across the wait,
  // during which the tile may replace it. Returns null when none is shown.
  const auto shown = [&]() -> ImageOrVideoPinnedMessageWidgetContent* {
    for (auto* content : tile->findChildren<ImageOrVideoPinnedMessageWidgetContent*>()) {
      if (!content->isHidden()) return content;
    }
    return nullptr;
  };
  ASSERT_TRUE(shown());
  EXPECT_FALSE(shown()->showsThumbnail());
  const QWidget* caption = shown()->findChild<QWidget*>("caption");
  ASSERT_TRUE(caption);
  // Across the tile, 4 px in from its sides.
  EXPECT_EQ(caption->geometry().left(), 4);
  // The tile is 88 wide and the caption starts 4 in from each side: 88 - 4 - 4 = 80.
  EXPECT_EQ(caption->width(), 80);
  ASSERT_TRUE(test::waitUntil([&] { return shown() && shown()->showsThumbnail(); }));
  // The caption has to be gone from the widget tree, not just hidden, as findChild would also find
  // a hidden one.
  EXPECT_FALSE(shown()->findChild<QWidget*>("caption"));
  setPreviewFileServices(nullptr);
  setModelServices(saved);
}

// Runs five combinations of chat and sender, and checks both the person the tile picks and the
// pixels it paints for that person.
TEST(PinnedTileTest, TheBackgroundIsTheRoundAvatarOfWhomTheMessageBelongsTo) {
  test::UiFixture ui;
  auto own = std::make_shared<Contact>("own");
  auto partner = std::make_shared<Contact>("partner");
  auto member = std::make_shared<Contact>("someone");
  // Starts from the hooks in force and overrides the two lookups of people. The contacts are
  // captured by value, so the shared pointers stay alive as long as the hooks do.
  BubbleHooks hooks = bubbleHooks();
  hooks.ownContact = [own] { return own; };
  hooks.contactFromMemoryMap = [=](const QString& guid) -> std::shared_ptr<Contact> {
    if (guid == "partner") return partner;
    if (guid == "someone") return member;
    return nullptr;
  };
  setBubbleHooks(hooks);
  auto group = std::make_shared<Chat>("group", true, ChatType::group);
  auto withPartner = std::make_shared<Chat>("partner", true, ChatType::private_);
  auto withStranger = std::make_shared<Chat>("stranger", true, ChatType::private_);
  // A missing sender marks a message of one's own. A null person means that no avatar may be
  // painted.
  struct Case {
    const char* name;
    std::shared_ptr<Chat> chat;
    std::optional<QString> sender;  // none: from me
    std::shared_ptr<Contact> person;
  };
  // "group" is unknown to the lookup, so the group member can be found only through the sender.
  // The message from me sits in the partner's chat and still has to give the own contact.
  const Case cases[] = {
      {"group member", group, QString("someone"), member},
      {"unknown group member", group, QString("stranger"), nullptr},
      {"partner", withPartner, QString("partner"), partner},
      {"from me", withPartner, std::nullopt, own},
      {"unknown partner", withStranger, QString("stranger"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = makeMessage("m", MessageContentType::plainText);
    message->senderGuid = c.sender;
    message->chatMessageData.reset();  // nothing over the background
    auto* tile = new PinnedMessageWidgetContent(c.chat, message, ui.pages);
    EXPECT_EQ(tile->person(), c.person);
    // A narrow tile: the avatar is a circle on its width, centred from top to bottom.
    tile->resize(60, 92);
    // Painting starts from transparent pixels, and DrawChildren leaves out the window background.
    // Any opaque pixel therefore comes from what the tile's children paint.
    QImage shown(tile->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    tile->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // At 60 by 92 the circle is 60 across and covers y from 16 to 76. The point (30, 46) is its
    // centre, so it is opaque exactly when there is a person; (30, 8) lies above it and stays
    // clear, which a stretched or top-aligned avatar would break.
    EXPECT_EQ(qAlpha(shown.pixel(30, 46)), c.person ? 255 : 0);
    EXPECT_EQ(qAlpha(shown.pixel(30, 8)), 0);
    delete tile;
  }
  setBubbleHooks(std::nullopt);
}

// A starred list driven by hand. Changing loaded or list tells nobody; the page learns of it when
// the test calls notifyListeners on changes.
class FakeStarred final : public StarredListSource {
 public:
  ChangeNotifier& notifier() override { return changes; }
  bool isLoaded() const override { return loaded; }
  std::vector<std::shared_ptr<ChatMessage>> messages() const override { return list; }
  ChangeNotifier changes;
  bool loaded = false;
  std::vector<std::shared_ptr<ChatMessage>> list;
};

// Takes the page through its three body states by changing the source and notifying, then checks
// that taps on a text row and on an attachment hand back the guid of their message.
TEST(StarredMessagesTest, ProgressThenEmptyThenRowsThatHandBackTheGuid) {
  test::UiFixture ui;
  auto source = std::make_shared<FakeStarred>();
  // The factory gives out the one source the test holds, whichever chat asks, so changes made here
  // reach the page.
  setStarredListSourceFactory([source](std::shared_ptr<Chat>) { return source; });
  auto chat = std::make_shared<Chat>("chat", true, ChatType::private_);
  QStringList handedBack;
  auto* page = new StarredMessagesWidget(
      chat, [&](QString guid) { handedBack << guid; }, ui.pages);
  EXPECT_EQ(page->bodyState(), "progress");
  test::UiFixture::processEvents();  // listening after the first frame
  source->loaded = true;
  source->changes.notifyListeners("loaded");
  test::UiFixture::processEvents();
  // Loaded with no messages is a state of its own; before loading, the same empty list showed
  // progress.
  EXPECT_EQ(page->bodyState(), "empty");

  auto undated = makeMessage("s1", MessageContentType::plainText);
  undated->readDate = DateTime::nowUtc();
  source->list = {undated, makeMessage("s2", MessageContentType::albumImage)};
  source->list[1]->readDate = DateTime::nowUtc();
  source->changes.notifyListeners("loaded");
  test::UiFixture::processEvents();
  EXPECT_EQ(page->bodyState(), "list");
  EXPECT_EQ(page->rowCount(), 2);
  EXPECT_EQ(page->findChildren<QLabel*>("dateLine").size(), 2);
  // The handlers are called directly, without a mouse event. Both have to end in the same
  // callback, in the order of the calls.
  page->_messageTapped(undated, {});
  page->_attachmentTapped(source->list[1], {}, {});
  EXPECT_EQ(handedBack, QStringList({"s1", "s2"}));
  delete page;
  // A plain chat that is not the system chat has no name.
  StarredMessagesWidget plain(std::make_shared<Chat>("other", true, ChatType::system), nullptr);
  EXPECT_EQ(plain.title(), "Starred: ");
  setStarredListSourceFactory(nullptr);
}

// Stands in for the sections of attachments by month. messageWithGuid returns null for a guid not
// in known, which the page shows as a waiting tile. The source is never loading, and a change is
// seen only after a notification.
class FakeSections final : public AttachmentSectionsSource {
 public:
  ChangeNotifier& notifier() override { return changes; }
  bool isLoaded() const override { return loaded; }
  bool isDirty() const override { return dirty; }
  bool isLoading() const override { return false; }
  const Sections<DateTime>& months() const override { return sections; }
  std::shared_ptr<ChatMessage> messageWithGuid(const QString& guid) override {
    return known.contains(guid) ? known.at(guid) : nullptr;
  }
  void setType(SectionedAttachmentType t) override { type = t; }
  // Counts every call whatever the flag, so reloads tells that the page asked for a refresh at
  // least once, not that data was read again.
  void setIsDirty(bool d) override {
    dirty = d;
    ++reloads;
  }
  ChangeNotifier changes;
  bool loaded = false;
  bool dirty = false;
  int reloads = 0;
  SectionedAttachmentType type = SectionedAttachmentType::media;
  Sections<DateTime> sections;
  std::map<QString, std::shared_ptr<ChatMessage>> known;
};

// Checks first how entries are split into rows, then the page built from them in both themes, and
// last the cards with or without the star entry.
TEST(MediaPageTest, MonthsInRowsOfFourNewestExpandedAndDocumentsPage) {
  auto source = std::make_shared<FakeSections>();
  setAttachmentSectionsSourceFactory(
      [source](std::shared_ptr<Chat>, SectionedAttachmentType) { return source; });
  const DateTime march = DateTime::local(2024, 3, 1);
  const DateTime february = DateTime::local(2024, 2, 1);
  // Puts m0 to m5 into March and one entry into February. m5 and "old" get no message, so they
  // count as not loaded yet. Clearing known also removes the m5 that the light round adds, so both
  // rounds start alike.
  const auto fill = [&] {
    source->sections = {};
    source->known.clear();
    for (int i = 0; i < 6; ++i) {
      const QString guid = "m" + QString::number(i);
      source->sections.at(march).push_back({guid, MessageInfo{}});
      if (i != 5) {
        source->known[guid] =
            makeMessage(guid, MessageContentType::attachment, QString("f%1.pdf").arg(i));
      }
    }
    source->sections.at(february).push_back({"old", MessageInfo{}});
  };
  fill();

  const auto built = buildAttachmentSections(source->sections);
  // Six entries in rows of four give one row of 4 and one of 2. March, the newer month, comes
  // first and is expanded; February starts folded.
  ASSERT_EQ(built.size(), 2u);
  EXPECT_TRUE(built[0].expanded);
  EXPECT_FALSE(built[1].expanded);
  ASSERT_EQ(built[0].rows->size(), 2u);
  EXPECT_EQ((*built[0].rows)[0].entries.size(), 4u);
  EXPECT_EQ((*built[0].rows)[1].entries.size(), 2u);

  for (const bool dark : {false, true}) {
    // The controller is reset and the fixed scheme installed before the fixture and the theme are
    // built, so the dark round cannot inherit the colours of the light one.
    ThemeController::resetForTests();
    SystemColorScheme::setInstance(std::make_shared<FixedScheme>(dark));
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 700);
    PlatformIcons::initIcons();
    applyThemeToApplication();
    // The round before left the source loaded; without this the second page would skip its
    // unloaded state.
    source->loaded = false;
    fill();
    auto* page =
        new MediaAndDocumentsWidget(std::make_shared<Chat>("chat", true, ChatType::private_));
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    EXPECT_EQ(page->findChild<QLabel*>("emptyPage")->text(),
              "You have no media (images / videos) in this chat.");
    test::UiFixture::processEvents();
    source->loaded = true;
    source->changes.notifyListeners("loaded");
    test::UiFixture::processEvents();
    // Both rows belong to March. The folded February builds no row, and so "old" adds no waiting
    // tile: m5 is the only one.
    EXPECT_EQ(page->findChildren<QWidget*>("tileRow").size(), 2);
    EXPECT_EQ(page->findChildren<QLabel*>("waitingTile").size(), 1);
    if (!dark) {
      // The sections stay the same and only the message for m5 turns up. The notification alone
      // has to replace its waiting tile.
      source->known["m5"] = makeMessage("m5", MessageContentType::attachment, QString("late.zip"));
      source->changes.notifyListeners("message loaded");
      test::UiFixture::processEvents();
      EXPECT_EQ(page->findChildren<QLabel*>("waitingTile").size(), 0);

      // Switching to the documents page has to pass the new type to the source and ask it for a
      // reload. Emptying the sections then shows that the empty text follows the page chosen.
      page->showPage(1);
      test::UiFixture::processEvents();
      EXPECT_EQ(page->title(), "Documents");
      EXPECT_EQ(source->type, SectionedAttachmentType::documents);
      EXPECT_GE(source->reloads, 1);
      source->sections = {};
      source->changes.notifyListeners("loaded");
      test::UiFixture::processEvents();
      EXPECT_EQ(page->findChild<QLabel*>("emptyPage")->text(),
                "You have no documents in this chat.");
    }
  }
  // Style sheet, palette, colour scheme, theme controller and the factory are process-wide and
  // outlive the fixture, so they are put back for the tests that follow.
  qApp->setStyleSheet({});
  QApplication::setPalette(QApplication::style()->standardPalette());
  SystemColorScheme::setInstance(nullptr);
  ThemeController::resetForTests();
  setAttachmentSectionsSourceFactory(nullptr);

  std::vector<MediaAndMessages> chosen;
  auto chat = std::make_shared<Chat>("chat", true, ChatType::private_);
  MediaAndMessagesWidget contactCard(
      chat, [&](MediaAndMessages e, std::shared_ptr<Chat>) { chosen.push_back(e); },
      QMargins(12, 0, 12, 0), true, false, true);
  EXPECT_FALSE(contactCard.findChild<QWidget*>("star"));
  // Differs from the card above only in the second of the three flags, which decides whether the
  // star entry exists at all.
  MediaAndMessagesWidget infoCard(
      chat, [&](MediaAndMessages e, std::shared_ptr<Chat>) { chosen.push_back(e); },
      QMargins(12, 0, 12, 0), true, true, true);
  EXPECT_TRUE(infoCard.findChild<QWidget*>("star"));
}

// Anna's media of the realistic account on the chat's media page, in both themes, for a person to
// look at: this month's pictures and videos, and an older one folded away.
TEST(MediaPageTest, ScreenshotsOverTheRealisticAccount) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  const std::shared_ptr<Chat> anna =
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid());
  auto previews = std::make_shared<test::FakePreviewFiles>();
  previews->preview = test::RealisticAccount::picture(480, 320, 11);
  setPreviewFileServices(previews);
  auto source = std::make_shared<FakeSections>();
  setAttachmentSectionsSourceFactory(
      [source](std::shared_ptr<Chat>, SectionedAttachmentType) { return source; });
  // The fixture's "now" lies in November 2023.
  const DateTime november = DateTime::local(2023, 11, 1);
  const DateTime october = DateTime::local(2023, 10, 1);
  // "image" is listed twice on purpose of the months: its first pass finds the guid unknown and
  // goes to November, its second finds it known and goes to October under guid + "-october". That
  // leaves four entries in November and one in October.
  for (const char* name : {"image", "video", "gif", "animation", "image"}) {
    // The round trip through JSON gives a separate message, so the account's own is not shared
    // with the page.
    auto m = ChatMessage::fromJson(account.message(QString::fromLatin1(name))->toJson());
    const DateTime month = source->known.contains(m->guid()) ? october : november;
    const QString guid = month == october ? m->guid() + QStringLiteral("-october") : m->guid();
    source->sections.at(month).push_back({guid, MessageInfo{}});
    source->known[guid] = m;
  }
  source->loaded = true;
  for (const bool dark : {false, true}) {
    ThemeController::resetForTests();
    SystemColorScheme::setInstance(std::make_shared<FixedScheme>(dark));
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 700);
    PlatformIcons::initIcons();
    applyThemeToApplication();
    auto* page = new MediaAndDocumentsWidget(anna);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    source->changes.notifyListeners("loaded");
    test::UiFixture::processEvents();
    QStringList months;
    for (const auto* label : page->findChildren<QLabel*>("month")) months << label->text();
    EXPECT_EQ(months, (QStringList{"November 2023", "October 2023"}));
    // November's four entries fill exactly one row of four, and the folded October adds none.
    EXPECT_EQ(page->findChildren<QWidget*>("tileRow").size(), 1) << "October is folded";
    EXPECT_EQ(page->findChildren<PinnedMessageCard*>("tileCard").size(), 4);
    EXPECT_FALSE(test::writeGrab(page, dark ? "media_page_dark" : "media_page_light").isEmpty());
  }
  qApp->setStyleSheet({});
  QApplication::setPalette(QApplication::style()->standardPalette());
  SystemColorScheme::setInstance(nullptr);
  ThemeController::resetForTests();
  setAttachmentSectionsSourceFactory(nullptr);
  setPreviewFileServices(nullptr);
}

// Bubbles with every mark, the preview element in each kind of state and a pinned strip, in
// both themes, for a person to look at: Anna's chat and the hikers' group of the realistic
// account.
TEST(MessagePresentationScreenshots, BubblesPreviewsAndPinnedStrip) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  // Returns a fresh message on each call. The marks set further down change only that copy, so
  // neither the account nor the next theme's round is affected.
  const auto copy = [&](const char* name) {
    return ChatMessage::fromJson(account.message(QString::fromLatin1(name))->toJson());
  };
  const std::shared_ptr<Contact> own = account.account;
  BubbleHooks hooks;
  hooks.ownContact = [own] { return own; };
  hooks.contactFromMemoryMap = [](const QString& guid) {
    return services::contactFromMemoryMap(guid);
  };
  hooks.isSystemContact = [](const QString&) { return false; };
  hooks.showAuthorNameInChat = [](const Chat*) { return true; };
  // The bubbles in the colours the appearance settings give them.
  hooks.bubbleBackground = [](QWidget* context, ChatMessageDirection direction, const Chat* chat) {
    // fromRgba keeps the alpha part of the stored colour; building a QColor directly from the
    // number would make it opaque.
    return QColor::fromRgba(SettingsManager::instance().backgroundColorForChatBubble(
        message_view_parts::bubbleColorContext(context), direction, chat));
  };
  hooks.openContact = [](std::shared_ptr<Contact>) {};
  setBubbleHooks(hooks);
  const std::shared_ptr<Chat> anna =
      account.chat(account.contact(QStringLiteral("Anna Berg"))->guid());
  const std::shared_ptr<Chat> hikers = account.group(QStringLiteral("Weekend hikers"));
  for (const bool dark : {false, true}) {
    ThemeController::resetForTests();
    SystemColorScheme::setInstance(std::make_shared<FixedScheme>(dark));
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 900, 900);
    PlatformIcons::initIcons();
    applyThemeToApplication();
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("bubblesPage"));
    // The chat page's white in the light theme: the received bubble's grey shows on it.
    if (!dark) page->setStyleSheet(QStringLiteral("#bubblesPage { background: white; }"));
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    // Builds a bubble from the inside out: the text label, then the forward mark, the contact's
    // name, the avatar and last the alignment by direction. Each step wraps the widget returned by
    // the one before. The message must have data and content, as both are dereferenced.
    const auto bubble = [&](std::shared_ptr<ChatMessage> m, const Chat* chat) {
      auto* body = new QLabel(QString::fromUtf8(*m->chatMessageData->content));
      body->setWordWrap(true);
      body->setContentsMargins(10, 6, 10, 6);
      const QColor color = wrapper_functions::bubbleColor(body, chat, *m);
      const QColor ink = message_view_parts::messageTextColor(
          body, m->isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe, chat);
      // HexArgb writes the alpha into the style sheet colour; the default form of name() would
      // drop it.
      body->setStyleSheet(QString("background: %1; color: %2; border-radius: 10px;")
                              .arg(color.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
      QWidget* marked = wrapper_functions::addForwardInfoIfNeeded(body, *m, {0, 0, 4, 0}, body);
      QWidget* named = wrapper_functions::wrapWithContactNameIfNeeded(
          chat, body, m->isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe,
          chat->type == ChatType::group, *m, marked);
      QWidget* avatar = wrapper_functions::wrapWithAvatar(m, named, 9, true);
      return wrapper_functions::finalWidget(
          avatar, m->isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe,
          std::nullopt);
    };
    // Mine with every mark, Anna's, Chloé's in the group (named), and mine that failed.
    auto sent = copy("edited");
    sent->starred = true;
    sent->pinned = true;
    sent->flag = 1;
    sent->chatMessageData->prohibitSharing = true;
    sent->chatMessageData->isForwardedMessage = true;
    column->addWidget(bubble(sent, anna.get()));
    column->addWidget(bubble(copy("text"), anna.get()));
    column->addWidget(bubble(copy("hikers-1"), hikers.get()));
    auto failed = copy("citation");
    // Without its citation the message is drawn as a plain text bubble, and the failed status is
    // what sets it apart.
    failed->chatMessageData->citation.reset();
    failed->sendStatus = SendMessageStatus::noComprende;
    column->addWidget(bubble(failed, anna.get()));

    // The preview element of every file state, named below it.
    auto* previews = new QGridLayout();
    FilePreview preview;
    preview.width = 96;
    preview.height = 72;
    preview.image = QImage::fromData(test::RealisticAccount::picture(96, 72, 12));
    // Walks the states by number, including undefined. A new state is covered only if the values
    // stay without gaps from 0 and undefined remains the last.
    for (int i = 0; i <= static_cast<int>(FileState::undefined); ++i) {
      const auto state = static_cast<FileState>(i);
      auto record = std::make_shared<FileData>("p" + QString::number(i));
      record->state = state;
      record->mimeType = "video/mp4";
      // Idle and uploading records without a file would be repaired through the controller.
      if (state == FileState::idle || state == FileState::shouldUpload) {
        record->decryptedPath = "/nonexistent.mp4";
      }
      auto* cell = new QVBoxLayout();
      cell->addWidget(preview_functions::filePreviewWidget("preview", record, preview));
      auto* name = new QLabel(enumName(state));
      QFont small = name->font();
      setLogicalPixelSize(small, 10);
      name->setFont(small);
      cell->addWidget(name);
      // Eight cells to a row: state 9, for example, goes to row 1, column 1.
      previews->addLayout(cell, i / 8, i % 8);
    }
    column->addLayout(previews);
    // The strip's cards, the last one a text pinned in a group (raised within its card).
    auto* strip = new QHBoxLayout();
    strip->setSpacing(4);
    const auto addCard = [&](std::shared_ptr<Chat> in, std::shared_ptr<ChatMessage> m) {
      auto* card = new PinnedMessageCard(std::move(in), std::move(m), {});
      card->setFixedSize(92, 92);
      strip->addWidget(card);
    };
    for (const char* name : {"text", "voice", "file-pdf", "image"}) addCard(anna, copy(name));
    addCard(hikers, copy("hikers-1"));
    // The stretch takes the spare width, so the fixed 92 by 92 cards stay together on the left.
    strip->addStretch(1);
    column->addLayout(strip);
    column->addStretch(1);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    QStringList texts;
    // Gathers the text of all labels under the page, at any depth, so the checks do not depend on
    // how the wrappers nest them.
    for (const auto* label : page->findChildren<QLabel*>()) texts << label->text();
    const QString shown = texts.join(QLatin1Char('\n'));
    for (const char* expected : {"I'll bring the big tent", "Are we still on for Saturday?",
                                 "Who has a spare head torch?", "Chloé Dubois"}) {
      EXPECT_TRUE(shown.contains(QString::fromUtf8(expected)))
          << expected << "; " << shown.toStdString();
    }
    // Four cards from Anna's chat and one from the group.
    EXPECT_EQ(page->findChildren<PinnedMessageCard*>().size(), 5);
    EXPECT_FALSE(test::writeGrab(page, dark ? "bubbles_dark" : "bubbles_light").isEmpty());
  }
  // The theme and the bubble hooks set here are shared by the process, so they are undone once
  // both rounds are over.
  qApp->setStyleSheet({});
  QApplication::setPalette(QApplication::style()->standardPalette());
  SystemColorScheme::setInstance(nullptr);
  ThemeController::resetForTests();
  setBubbleHooks(std::nullopt);
}

}  // namespace
}  // namespace mervo::message_pages_test
