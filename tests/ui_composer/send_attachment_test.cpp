// The send-attachments dialog: the size check of the file on show (also when pages turn or a
// file is removed meanwhile), the shared options, the check for descriptions, the hand-over
// chat by chat with its progress, the send key, and the title.
#include "send_attachment_fixture.h"

#include "functions/file_functions.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/kernel/clock_animation.h"
#include "ui/media/paged_gallery.h"
#include "ui/media/video_player.h"
#include "ui/widgets/face_pile.h"
#include "ui_media/media_test_files.h"

#include <QLabel>
#include <QTextEdit>

namespace mervo::send_attachment_test {
namespace {

using namespace std::chrono_literals;
using test::kChatA;
using test::kChatB;
using test::kMiB;

// Gives the tests below their suite name and the screenshot fixture its base.
class SendAttachmentDialog : public test::SendAttachmentTest {};

// Runs the size check on sparse files around the limit. 104857600 is 100 * 1024 * 1024, and the
// limit itself is still accepted: exact.zip passes, while over.pdf, one byte larger, is refused. A
// video gets a refusal text of its own.
TEST_F(SendAttachmentDialog, TheFileOnShowIsCheckedAgainstTheLimit) {
  const auto s = l10n::S::current();
  const QString limit = _filesize(104857600);
  struct Case {
    const char* name;
    qint64 size;
    bool valid;
    QString refusal;
  };
  const QList<Case> cases{
      {"clip.mp4", 150 * kMiB, false,
       formatText(s->videoTooLong(), {QStringLiteral("5:00"), limit})},
      {"exact.zip", 104857600, true, {}},
      {"over.pdf", 104857601, false, formatText(s->attachmentTooLarge(), {limit})},
      // Pictures are re-encoded by the processor, never size-checked.
      {"photo.jpg", 200 * kMiB, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = presenter(inputs({file(QString::fromLatin1(c.name), c.size)}));
    EXPECT_EQ(p->isValid(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(p->refusalText(), c.refusal);
    }
  }
  // A missing file entry is refused without a read.
  auto missing = presenter(inputs({QString()}));
  EXPECT_EQ(missing->isValid(), false);
}

// Two checks overlap here. Page 0's reading is held at the gate, page 1's finishes first, and then
// the held one is released. Its result belongs to a page no longer on show, so the verdict for
// page 1 must stand.
TEST_F(SendAttachmentDialog, ALateSizeResultDoesNotLandOnTheNextPage) {
  const QString big = file("big.mp4", 150 * kMiB);
  // Set before the presenter exists, because its first build already starts the check.
  fake.slowPath = big;
  fake.lengthGate.close();
  // Passing false skips the wait, which couldn't end while the gate is closed.
  auto p = presenter(inputs({big, file("small.pdf", kMiB)}), false);
  ASSERT_TRUE(p->sizeCheckPending());
  p->turnToPage(1);
  // Page 1's own check answers; then page 0's late one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.lengthsRead == 1; }, 5000));
  // One reading is still held, so the one counted above was page 1's.
  ASSERT_EQ(fake.lengthGate.waiting(), 1u);
  // Now the length of 150 MiB arrives. If it were applied to the current page, the small file
  // would turn invalid.
  fake.lengthGate.open();
  settle(*p);
  EXPECT_EQ(p->currentIndex(), 1);
  EXPECT_EQ(p->isValid(), true);
  // Back on page 0 its own check refuses it.
  p->turnToPage(0);
  settle(*p);
  EXPECT_EQ(p->isValid(), false);
}

// Removing page 0 leaves the index at 0 but puts another file there. The check has to run again,
// or the verdict for notes.pdf would stay in force for the archive of 200 MiB.
TEST_F(SendAttachmentDialog, RemovingTheFirstPageChecksTheNewFirstFile) {
  initialText = QStringLiteral("both");
  showDialog(inputs({file("notes.pdf", kMiB), file("huge.zip", 200 * kMiB)}));
  SendAttachmentPresenter* p = dialog->presenter();
  ASSERT_EQ(p->isValid(), true);
  dialog->gallery()->setCurrentIndex(1);
  settle(*p);
  // Gives the second file a text of its own, which shows after the removal whether the description
  // moved along with its file.
  p->descriptionController()->setText(QStringLiteral("second"));
  // Back to the first page, since removeCurrent() takes the file on show.
  dialog->gallery()->setCurrentIndex(0);
  settle(*p);
  EXPECT_TRUE(visible("sendAttachmentSend"));

  p->removeCurrent();
  settle(*p);
  EXPECT_EQ(p->files().size(), 1);
  EXPECT_EQ(p->descriptionController()->text(), QStringLiteral("second"));
  EXPECT_EQ(p->isValid(), false);
  EXPECT_FALSE(visible("sendAttachmentSend"));
  // Asserted, because the label is dereferenced next.
  ASSERT_TRUE(visible("sendAttachmentRefusal"));
  EXPECT_EQ(find<QLabel>("sendAttachmentRefusal")->text(), p->refusalText());
  // With one file left there is nothing to remove.
  EXPECT_FALSE(visible("sendAttachmentRemove"));
}

// Removing the last page leaves an index that no longer exists, so presenter and gallery must both
// step back from 1 to 0.
TEST_F(SendAttachmentDialog, RemovingTheSecondOfTwoLeavesOneFileOnPageOne) {
  const QString first = file("a.pdf", 10);
  showDialog(inputs({first, file("b.pdf", 20)}));
  EXPECT_TRUE(visible("sendAttachmentRemove"));
  dialog->gallery()->setCurrentIndex(1);
  settle(*dialog->presenter());
  QTest::mouseClick(find<QToolButton>("sendAttachmentRemove"), Qt::LeftButton);
  settle(*dialog->presenter());
  SendAttachmentPresenter* p = dialog->presenter();
  // Files, descriptions and configurations are parallel lists indexed by page, so the removal has
  // to shorten all three.
  EXPECT_EQ(p->files(), QStringList{first});
  EXPECT_EQ(p->descriptions().size(), 1);
  EXPECT_EQ(p->configurations().size(), 1u);
  EXPECT_EQ(p->currentIndex(), 0);
  EXPECT_EQ(dialog->gallery()->count(), 1);
  EXPECT_EQ(dialog->gallery()->currentIndex(), 0);
  EXPECT_EQ(p->subtitle(), formatText(l10n::S::current()->sendAttachmentsDialogTitle(), {1}));
  EXPECT_FALSE(visible("sendAttachmentRemove"));
}

// Files handed in together point to the same configuration object. Editing it on page 1 therefore
// changes all three files without any copying.
TEST_F(SendAttachmentDialog, AnOptionsChangeReachesEveryFileSharingTheObject) {
  sharedConfiguration = std::make_shared<MessageConfiguration>();
  auto p = presenter(inputs({file("1.pdf", 1), file("2.pdf", 1), file("3.pdf", 1)}));
  p->turnToPage(1);
  settle(*p);
  // Returns the very object that was handed in, so the edits below act on the shared state.
  std::shared_ptr<MessageConfiguration> edited = p->configurationForOptions();
  EXPECT_EQ(edited, sharedConfiguration);
  edited->prohibitCopying = true;
  DestructionInfo info;
  info.ttl = 60;
  edited->destructionInfo = info;
  p->configurationChanged(edited);
  for (const auto& configuration : p->configurations()) {
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->prohibitCopying, true);
  }
  // The strip's remove button clears it for every file that shares it.
  std::optional<MessageSummaryOptions> strip = p->summary();
  ASSERT_TRUE(strip);
  EXPECT_FALSE(strip->onRemoveCitation);
  strip->onRemoveSelfDestruction();
  // Page 2 wasn't on show during the removal, yet its strip has to be gone too.
  p->turnToPage(2);
  settle(*p);
  EXPECT_FALSE(p->summary());

  // Handed in without options, a file gets an object of its own when its options are opened.
  sharedConfiguration = nullptr;
  // Asking for the current file's object creates one for page 0 and leaves the entry of page 1
  // null, so the two files don't start to share.
  auto single = presenter(inputs({file("4.pdf", 1), file("5.pdf", 1)}));
  EXPECT_TRUE(single->configurationForOptions());
  EXPECT_FALSE(single->configurations()[1]);
}

// Sending goes through the chats in order, with one call per chat that carries all three files.
// The presenter counts across chats, 3 files * 2 chats = 6, so progress rises over the whole
// sending and doesn't start again with the second chat.
TEST_F(SendAttachmentDialog, ThreeFilesToTwoChatsHandOverChatByChat) {
  // The text handed in becomes the description of the last file, index 2 here.
  initialText = QStringLiteral("caption");
  sharedConfiguration = std::make_shared<MessageConfiguration>();
  sharedConfiguration->prohibitForwarding = true;
  auto p = presenter(inputs({file("1.pdf", 1), file("2.png", 1), file("3.txt", 1)},
                            {services.chats[kChatA], services.chats[kChatB]}));
  bool closed = false;
  // The presenter asks to be closed once sending is over. Nothing destroys it here, so its state
  // can still be read afterwards.
  QObject::connect(p.get(), &SendAttachmentPresenter::closeRequested, [&closed] { closed = true; });
  p->_sendMessages();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));

  ASSERT_EQ(fake.handOvers.size(), 2u);
  EXPECT_EQ(fake.handOvers[0].chat, kChatA);
  EXPECT_EQ(fake.handOvers[1].chat, kChatB);
  EXPECT_FALSE(fake.handOvers[0].lastChat);
  EXPECT_TRUE(fake.handOvers[1].lastChat);
  for (const auto& handOver : fake.handOvers) {
    EXPECT_EQ(handOver.totalCount, 6);
    ASSERT_EQ(handOver.files.size(), 3u);
    EXPECT_EQ(handOver.descriptions[2], QStringLiteral("caption"));
    ASSERT_TRUE(handOver.configurations[1]);
    EXPECT_EQ(handOver.configurations[1]->prohibitForwarding, true);
  }
  // Chat numbers start at 1. When the second call comes in, the 3 files of the first chat are
  // already counted as done.
  EXPECT_EQ(fake.handOvers[0].chatNumber, 1);
  EXPECT_EQ(fake.handOvers[1].chatNumber, 2);
  EXPECT_EQ(fake.handOvers[1].doneCount, 3);
  // Done files * 100 / 6, rounded down: 1 gives 16, 2 give 33, 4 give 66 and 5 give 83.
  EXPECT_EQ(fake.percents, (QList<int>{16, 33, 50, 66, 83, 100}));
  EXPECT_FALSE(p->isSending());
  // onSend runs once for the whole sending, not once per chat.
  EXPECT_EQ(dialogSends, 1);
}

// An empty description raises a question if the chat's setting or the group's own setting asks for
// one, or if there are several chats. The question comes before the first hand-over.
TEST_F(SendAttachmentDialog, DescriptionsAreAskedForWhereTheChatRequiresThem) {
  auto requiring =
      group(QStringLiteral("1:{dddddddd-dddd-4ddd-8ddd-dddddddddddd}"), QStringLiteral("Team"));
  // The settings are optional on the group, so they have to exist before the flag can be set.
  requiring->groupSettings = GroupSettings{};
  requiring->groupSettings->requireAttachmentDescriptions = true;
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Chat>> chats;
    bool chatSetting;
    QString description;
    bool asks;
  };
  // The last case asks although its setting is off: having two chats is enough. The fourth shows
  // that a description of a single character satisfies the group's requirement.
  const QList<Case> cases{
      {"private chat, setting off", {services.chats[kChatA]}, false, {}, false},
      {"private chat, setting on", {services.chats[kChatA]}, true, {}, true},
      {"group requiring descriptions", {requiring}, false, {}, true},
      {"group requiring, described", {requiring}, false, QStringLiteral("x"), false},
      {"several chats", {services.chats[kChatA], services.chats[kChatB]}, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.handOvers.clear();
    fake.requireDescription = c.chatSetting;
    initialText = c.description;
    auto p = presenter(inputs({file("doc.pdf", 1)}, c.chats));
    p->_sendMessages();
    test::UiFixture::processEvents();
    const std::optional<AlertRequest> alert = AlertDialogService::instance().topAlert();
    EXPECT_EQ(alert.has_value(), c.asks);
    // With a question open nothing may have been handed over yet; without one, every chat has had
    // its call by now.
    EXPECT_EQ(fake.handOvers.size(), c.asks ? 0u : c.chats.size());
    if (!alert) continue;
    EXPECT_EQ(alert->title, l10n::S::current()->attachmentRequiresDescriptionsTitle());
    // The alternate button goes on without a description, so the hand-overs catch up to one per
    // chat.
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
    test::UiFixture::processEvents();
    EXPECT_EQ(fake.handOvers.size(), c.chats.size());
  }
  // Cancel sends nothing.
  fake.handOvers.clear();
  fake.requireDescription = true;
  initialText.clear();
  auto p = presenter(inputs({file("doc.pdf", 1)}));
  p->_sendMessages();
  test::UiFixture::processEvents();
  // The default button is the one that cancels.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_TRUE(fake.handOvers.empty());
}

// Return sends and Shift+Return writes a line break. Further attempts while a sending is under way
// must be ignored, whether they come from the key or from a direct call, and the dialog must not
// close in that time.
TEST_F(SendAttachmentDialog, ReturnSendsOnceAndShiftReturnBreaksTheLine) {
  showDialog(inputs({file("a.pdf", 1), file("b.pdf", 1)}));
  QTextEdit* edit = dialog->descriptionEdit();
  ASSERT_TRUE(edit);
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("first"));
  QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(edit, QStringLiteral("line"));
  test::UiFixture::processEvents();
  EXPECT_EQ(dialog->presenter()->descriptions()[0], QStringLiteral("first\nline"));
  EXPECT_TRUE(fake.handOvers.empty());

  // Holds the hand-over, so the dialog stays in its sending state for the checks that follow.
  fake.handOverGate.close();
  QTest::keyClick(edit, Qt::Key_Return);
  test::UiFixture::processEvents();
  ASSERT_EQ(fake.handOvers.size(), 1u);
  EXPECT_TRUE(dialog->presenter()->isSending());
  EXPECT_TRUE(visible("sendAttachmentSpinner"));
  EXPECT_TRUE(visible("sendAttachmentProgress"));
  // The hidden field still takes Return; the close button does nothing meanwhile.
  QTest::keyClick(edit, Qt::Key_Return);
  // Calls the presenter directly, so its own guard is tested apart from the key handling.
  dialog->presenter()->_sendMessages();
  QTest::mouseClick(find<QWidget>("sendAttachmentClose"), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(fake.handOvers.size(), 1u);
  // The pointer would be null if the click on close had destroyed the dialog.
  ASSERT_TRUE(dialog);
  fake.handOverGate.open();
  test::UiFixture::processEvents();
  EXPECT_EQ(fake.handOvers.size(), 1u);
  EXPECT_EQ(fake.handOvers[0].descriptions[0], QStringLiteral("first\nline"));
  EXPECT_EQ(dialogSends, 1);
}

// Opens the dialog through presentAttachments() and not showDialog(), which would run the growth
// to its end. The fixture's dialog pointer stays null, so the widget is fetched from the
// navigator.
TEST_F(SendAttachmentDialog, TheDialogFadesInAndItsPagesGrow) {
  // It returns before the dialog closes.
  auto presenting = presentAttachments(nullptr, {services.chats[kChatA]}, std::nullopt,
                                       QStringLiteral("hi"), nullptr, [] {}, {file("a.pdf", 1)});
  ASSERT_TRUE(test::runVoidTask(std::move(presenting)));
  ui.window.activateWindow();
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.currentRouteName(), kSendAttachmentRoute);
  auto* shown = qobject_cast<SendAttachmentWidget*>(ui.navigator.currentWidget());
  ASSERT_TRUE(shown);
  // The fade runs through a graphics effect that is removed at its end, so its presence tells that
  // the fade is still going on.
  EXPECT_TRUE(shown->graphicsEffect());
  EXPECT_LT(shown->pagesScale(), 0.5);
  // One frame more than the fade, so the step that removes the effect has run as well.
  ui.advance(SendAttachmentWidget::kFade + ClockAnimation::kFrame);
  EXPECT_FALSE(shown->graphicsEffect());
  ui.advance(SendAttachmentWidget::kGrowth);
  EXPECT_DOUBLE_EQ(shown->pagesScale(), 1.0);
  EXPECT_EQ(shown->presenter()->descriptionController()->text(), QStringLiteral("hi"));
  // A press on the pages takes the focus from the field.
  shown->descriptionEdit()->setFocus();
  test::UiFixture::processEvents();
  ASSERT_TRUE(shown->descriptionEdit()->hasFocus());
  QTest::mousePress(shown->gallery(), Qt::LeftButton);
  QTest::mouseRelease(shown->gallery(), Qt::LeftButton);
  EXPECT_FALSE(shown->descriptionEdit()->hasFocus());
  // Searched from the widget itself, as find() would look in the fixture's dialog, which is null
  // in this test.
  QTest::mouseClick(shown->findChild<QWidget*>(QStringLiteral("sendAttachmentClose")),
                    Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_NE(ui.navigator.currentRouteName(), kSendAttachmentRoute);
}

// The realistic account's contacts and groups, as the title's faces read them.
class RealisticTitleData : public BroadcastListData {
 public:
  // Keeps a reference, so the account has to outlive this object.
  explicit RealisticTitleData(const test::RealisticAccount& account) : _account(account) {}
  std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const override {
    // A guid the account doesn't know gives null, the answer for a chat without a contact.
    for (const auto& contact : _account.contacts)
      if (contact->guid() == guid) return contact;
    return nullptr;
  }
  std::shared_ptr<Contact> companyContactWithGuid(const QString&) const override { return nullptr; }

 private:
  const test::RealisticAccount& _account;
};

// Adds the realistic account and a wide window to the dialog's fixture, with helpers that bring
// the dialog to rest before a picture is taken. Set theme before grab(), as it ends the picture's
// file name.
class SendAttachmentScreenshots : public SendAttachmentDialog {
 protected:
  void SetUp() override {
    SendAttachmentDialog::SetUp();
    BroadcastListData::install(std::make_shared<RealisticTitleData>(realistic.account));
    anna = realistic.account.chats.front();
    hikers = realistic.account.group(QStringLiteral("Weekend hikers"));
    // Makes the chat available by guid next to the fixture's own chats.
    services.chats[anna->guid()] = anna;
    ui.window.resize(1000, 700);
    ui.setWidth(1000);
  }
  void TearDown() override {
    // Uninstalled here because the data refers to realistic, which is destroyed after TearDown().
    BroadcastListData::install(nullptr);
    SendAttachmentDialog::TearDown();
  }
  // The dialog with its title's faces grown in.
  void open(QStringList paths, std::vector<std::shared_ptr<Chat>> chats) {
    showDialog(inputs(std::move(paths), std::move(chats)));
    // Goes 50 ms beyond the faces' own animation, so expectFullFaces() finds them at scale 1.
    ui.advance(FacePileOptions{}.animation + 50ms);
  }
  // Lets the events run first, so pending redraws are in the picture. The two waivers exempt parts
  // that are dark in both themes from the themeBand rule. An empty result from writeGrab fails the
  // test.
  void grab(QWidget* widget, const QString& name) {
    test::UiFixture::processEvents();
    test::GrabOptions options;
    options.waivers
        << test::LookWaiver{test::LookRule::themeBand, "icon_invalid_attachment",
                            "the refused file's mark is on a dark square in both themes"}
        << test::LookWaiver{test::LookRule::themeBand, "controlsOverlay",
                            "a paused video is covered in black at 26 % in both themes"};
    EXPECT_FALSE(test::writeGrab(widget, "composer/send_attachments_" + name + "_" + theme, options)
                     .isEmpty())
        << name.toStdString();
  }
  QString shown() const { return test::shownTexts(dialog).join('|'); }
  // Turns to the page and lets the turn and its size check end.
  void turnTo(int index) {
    dialog->gallery()->setCurrentIndex(index);
    // Half a second of animation time for the turn, then the wait for the new page's size check.
    ui.advance(500ms);
    settle(*dialog->presenter());
    ASSERT_EQ(dialog->presenter()->currentIndex(), index);
  }
  // The faces of the title at their full size.
  void expectFullFaces(int side) {
    auto* title = dialog->findChild<SendAttachmentTitleWidget*>();
    ASSERT_TRUE(title && title->facePile());
    for (const QString& id : title->facePile()->shownIds()) {
      EXPECT_EQ(title->facePile()->faceRect(id).size(), QSize(side, side));
      EXPECT_DOUBLE_EQ(title->facePile()->faceScale(id), 1.0);
    }
  }
  QString picture(const char* name, int width, int height) {
    // Writes real picture data, unlike file(), because the preview decodes it. The file is closed
    // when out goes out of scope, so the caller can read the path at once.
    const QString path = files.filePath(QLatin1String(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(test::RealisticAccount::picture(width, height, 21));
    return path;
  }

  test::ScopedRealisticAccount realistic;
  std::shared_ptr<Chat> anna;
  std::shared_ptr<Group> hikers;
  QString theme;
};

// Walks the dialog through its states and takes pictures on the way, one round in light and one in
// dark. The files are created once and used by both rounds, so the first round has to leave the
// fake ready for the second.
TEST_F(SendAttachmentScreenshots, EveryPageKindAndStateInBothThemes) {
  const auto s = l10n::S::current();
  const QString huge = file("holiday.zip", 200 * kMiB);
  const QString notes = file("notes.pdf", 2 * kMiB);
  const QString unknown = file("firmware.bin", 3 * kMiB);
  const QString photo = picture("summit.png", 1200, 800);
  const QString clip = files.filePath("ridge.mkv");
  // This clip gets a preview with a player, so it needs real content. The sparse files get by with
  // a name and a size.
  ASSERT_TRUE(media_test::writeTestVideo(clip, 50, 320, 180));
  const QString longClip = file("timelapse.mp4", 900 * kMiB);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    ui.useTheme(brightness);
    theme = brightness == Brightness::light ? "light" : "dark";
    // Two chats would raise the question about descriptions if there were none, so this text lets
    // the sending further down start at once.
    initialText = QStringLiteral("From the trip");
    // Two chats: the faces (24) over the subtitle; a file too large, then a PDF, then a file
    // of a type without a picture of its own.
    open({huge, notes, unknown}, {anna, hikers});
    ASSERT_EQ(dialog->presenter()->isValid(), false);
    EXPECT_TRUE(visible("invalidAttachmentMark"));
    expectFullFaces(SendAttachmentTitleWidget::kSmallFaceSize);
    EXPECT_TRUE(shown().contains(dialog->presenter()->refusalText())) << shown().toStdString();
    EXPECT_TRUE(shown().contains("3 attachment(s)")) << shown().toStdString();
    grab(dialog, "refused");
    turnTo(1);
    // Sizes are shown in decimal units: 2 MiB are 2097152 bytes, which makes 2.1 MB.
    EXPECT_TRUE(shown().contains("notes.pdf (2.1 MB)")) << shown().toStdString();
    EXPECT_EQ(find<QWidget>("fileTypeImage")->property("fileTypeLabel").toString(), "PDF");
    grab(dialog, "second_page");
    turnTo(2);
    EXPECT_TRUE(shown().contains("firmware.bin")) << shown().toStdString();
    QWidget* bare = nullptr;
    // More than one page can carry an image of this name, so the one on show is picked by its
    // visibility.
    for (QWidget* image : dialog->findChildren<QWidget*>("fileTypeImage"))
      if (image->isVisibleTo(dialog)) bare = image;
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->property("fileTypeLabel").toString(), QString());
    grab(dialog, "unknown_type");

    // Options on the file on show: the strip above the bottom bar.
    auto configuration = std::make_shared<MessageConfiguration>();
    DestructionInfo info;
    info.ttl = 90;
    configuration->destructionInfo = info;
    dialog->presenter()->configurationChanged(configuration);
    test::UiFixture::processEvents();
    EXPECT_TRUE(visible("sendAttachmentSummary"));
    grab(dialog, "summary_strip");

    // Stops the sending in its first hand-over, so the progress text names the first chat.
    fake.handOverGate.close();
    dialog->presenter()->_sendMessages();
    test::UiFixture::processEvents();
    ASSERT_TRUE(visible("progressChatText"));
    EXPECT_EQ(find<QLabel>("progressChatText")->text(),
              formatText(s->progressProcessingChat(), {anna->title()}));
    grab(dialog, "progress");
    fake.handOverGate.open();
    test::UiFixture::processEvents();
    // With the gate open the sending runs to its end and the dialog closes itself, so the pointer
    // is null and needs no delete before the next open().
    EXPECT_FALSE(dialog);

    // One chat on a wide window: faces of 44 beside "<name>: <subtitle>"; a picture and a video.
    initialText.clear();
    open({photo, clip, longClip}, {anna});
    expectFullFaces(SendAttachmentTitleWidget::kWideFaceSize);
    EXPECT_EQ(find<QLabel>("sendAttachmentTitleText")->text(), "Anna Berg: 3 attachment(s)");
    auto* shownPicture = dialog->findChild<QLabel*>("attachmentPicture");
    ASSERT_TRUE(shownPicture);
    // Decoded in a worker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownPicture->pixmap().isNull(); }, 5000));
    grab(dialog, "image_preview");
    turnTo(1);
    EXPECT_TRUE(dialog->findChild<FvpVideoPlayer*>());
    grab(dialog, "video_preview");
    turnTo(2);
    ASSERT_EQ(dialog->presenter()->isValid(), false);
    // Fills the template with empty values and compares the first 8 characters, so the check
    // covers the beginning of the video text and not its values.
    EXPECT_TRUE(dialog->presenter()->refusalText().startsWith(
        formatText(s->videoTooLong(), {QString(), QString()}).left(8)));
    EXPECT_TRUE(shown().contains(dialog->presenter()->refusalText())) << shown().toStdString();
    grab(dialog, "video_too_long");
    // Nothing was sent from this dialog, so it is still open and has to be deleted by hand.
    delete dialog.data();
    test::UiFixture::processEvents();

    // A chat that wants descriptions: the question before anything goes.
    fake.handOvers.clear();
    fake.requireDescription = true;
    open({notes}, {anna});
    dialog->presenter()->_sendMessages();
    test::UiFixture::processEvents();
    const std::optional<AlertRequest> alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, s->attachmentRequiresDescriptionsTitle());
    // Grabs the navigator's current widget instead of the dialog, since the alert is what should
    // be seen.
    grab(ui.navigator.currentWidget(), "descriptions_alert");
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    test::UiFixture::processEvents();
    EXPECT_TRUE(fake.handOvers.empty());
    // Put back for the dark round, which starts with the same fake.
    fake.requireDescription = false;
    delete dialog.data();
    test::UiFixture::processEvents();
  }
}

// Goes the user's way: button, options page, back. The files came without options, so opening them
// creates an object for page 0 alone, and the strip must vanish on turning to page 1.
TEST_F(SendAttachmentDialog, TheOptionsButtonEditsTheCurrentFilesOptionsAndTheStripShowsThem) {
  showDialog(inputs({file("a.pdf", 1), file("b.pdf", 1)}));
  // Checks for null and not for visibility: without options the strip isn't merely hidden, it
  // doesn't exist.
  EXPECT_FALSE(find<QWidget>("sendAttachmentSummary"));
  QTest::mouseClick(find<QToolButton>("sendAttachmentOptions"), Qt::LeftButton);
  test::UiFixture::processEvents();
  // Searched from the window, because the options page is a route of its own, which is popped
  // below.
  auto* page = ui.window.findChild<MessageConfigurationWidget*>();
  ASSERT_TRUE(page);
  page->presenter()->_toggleDestruction();
  ASSERT_TRUE(ui.navigator.pop());
  test::UiFixture::processEvents();
  // Handed in without options: only this file got them.
  SendAttachmentPresenter* p = dialog->presenter();
  ASSERT_TRUE(p->configurations()[0]);
  EXPECT_TRUE(p->configurations()[0]->destructionInfo);
  EXPECT_FALSE(p->configurations()[1]);
  EXPECT_TRUE(visible("sendAttachmentSummary"));
  dialog->gallery()->setCurrentIndex(1);
  settle(*p);
  EXPECT_FALSE(find<QWidget>("sendAttachmentSummary"));
}

// Knows a contact for kChatA alone, so kChatB serves as the private chat without one.
class TitleData : public BroadcastListData {
 public:
  std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const override {
    return guid == kChatA ? std::make_shared<Contact>(
                                guid, ContactFields{.accountId = QStringLiteral("AAAAAAAA")})
                          : nullptr;
  }
  std::shared_ptr<Contact> companyContactWithGuid(const QString&) const override { return nullptr; }
};

// The title has three forms. Several chats show small faces and their names. One chat shows a
// larger face with name and subtitle in one text at width 1000, and a small face with two separate
// labels at 600.
TEST_F(SendAttachmentDialog, TheTitleShowsTheFacedChatsInTheFormOfTheLayout) {
  BroadcastListData::install(std::make_shared<TitleData>());
  auto team =
      group(QStringLiteral("1:{eeeeeeee-eeee-4eee-8eee-eeeeeeeeeeee}"), QStringLiteral("Team"));
  const QString subtitle = QStringLiteral("2 files");
  {
    // A private chat without a contact is left out.
    SendAttachmentTitleWidget several({services.chats[kChatB], team, services.chats[kChatA]},
                                      subtitle);
    // kChatB is dropped, and the other two keep the order they were handed in, the group before
    // kChatA. The names follow the same selection.
    EXPECT_EQ(several.facePile()->shownIds(), (QStringList{team->guid(), kChatA}));
    EXPECT_EQ(several.names(), team->title() + ", " + services.chats[kChatA]->title());
    EXPECT_EQ(several.facePile()->options().faceSize, SendAttachmentTitleWidget::kSmallFaceSize);
    EXPECT_EQ(several.facePile()->options().borderColor, QColor::fromRgba(0xFF888888));
  }
  ui.setWidth(1000);
  {
    SendAttachmentTitleWidget one({team}, subtitle);
    EXPECT_EQ(one.facePile()->options().faceSize, SendAttachmentTitleWidget::kWideFaceSize);
    EXPECT_EQ(one.facePile()->options().maxWidth, SendAttachmentTitleWidget::kWideRowWidth);
    EXPECT_EQ(one.findChild<QLabel*>(QStringLiteral("sendAttachmentTitleText"))->text(),
              "Team: 2 files");
    // The subtitle is already part of the text above, so it must not have a label of its own.
    EXPECT_FALSE(one.findChild<QLabel*>(QStringLiteral("sendAttachmentSubtitle")));
  }
  // Set before the next title is built, so that one is laid out for the narrow width from the
  // start.
  ui.setWidth(600);
  {
    SendAttachmentTitleWidget one({team}, subtitle);
    EXPECT_EQ(one.facePile()->options().faceSize, SendAttachmentTitleWidget::kSmallFaceSize);
    EXPECT_EQ(one.findChild<QLabel*>(QStringLiteral("sendAttachmentTitleText"))->text(), "Team");
    EXPECT_EQ(one.findChild<QLabel*>(QStringLiteral("sendAttachmentSubtitle"))->text(), subtitle);
  }
  // Installed for this test alone, so it is removed here and doesn't reach the next one.
  BroadcastListData::install(nullptr);
}

}  // namespace
}  // namespace mervo::send_attachment_test
