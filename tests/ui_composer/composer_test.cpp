/*
 * Drives a message composer with simulated keys, clicks and a stepped clock, then checks what
 * reached the fake services, the text controller, the drafts and the visible controls. The usual
 * path is: set fixture state such as the citation, configuration or a service's answer, call
 * show(), act, and compare `services.handOvers`, whose entries read "kind content -> chats".
 * `sends` counts completed sends and can differ from the number of hand-overs. Time moves through
 * ui.advance(), which is how the one-second send lock and slow hand-overs are tested. The first
 * suite covers text, edits, focus, emoji and keyboard insets, the second voice recordings and the
 * life of their files.
 */
#include "composer_fixture.h"

#include "support/log_capture.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "ui/composer/composer_screens.h"
#include "ui/composer/emoji_picker_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

namespace mervo::composer_test {
namespace {

using namespace std::chrono_literals;
using test::kChatA;
using test::kChatB;
using test::kChatC;
using Right = ComposerPresenter::Right;

class ComposerSendTest : public test::ComposerTest {};

TEST_F(ComposerSendTest, ReturnHandsTheTextOverOnceAndClearsFieldAndDraft) {
  // Citation and configuration are filled in before show(), so the checks below can prove that
  // both travel with the text to the hand-over.
  citation = CitationContent{.citedMessageGuid = QStringLiteral("cited")};
  configuration = MessageConfiguration{};
  configuration->prohibitCopying = true;
  show();
  type("hi");
  EXPECT_EQ(entered.last(), "hi");
  EXPECT_EQ(composer->presenter()->controls().right, Right::send);
  key(Qt::Key_Return);
  EXPECT_EQ(services.handOvers, QStringList{"text hi -> " + kChatA});
  ASSERT_TRUE(services.lastCitation);
  EXPECT_EQ(services.lastCitation->citedMessageGuid, "cited");
  ASSERT_TRUE(services.lastConfiguration);
  EXPECT_EQ(services.lastConfiguration->prohibitCopying, true);
  EXPECT_EQ(controller.text(), "");
  EXPECT_EQ(edit()->toPlainText(), "");
  EXPECT_FALSE(draftOf(kChatA));
  EXPECT_EQ(sends, 1);
  // The right-hand control follows the field: text gives the send button, and the field emptied by
  // the send brings the microphone back.
  EXPECT_EQ(composer->presenter()->controls().right, Right::microphone);
}

// Which key combinations send and which break the line, by the setting.
TEST_F(ComposerSendTest, SendKeyFollowsTheShiftSettingAtEveryKeyAndKeypadEnterBreaksTheLine) {
  struct Case {
    bool shiftSends;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool sends;
  };
  // With the setting off, plain Return sends and Shift+Return breaks the line; with it on, the two
  // swap. Keypad Enter breaks the line in both settings, even with Shift held while Shift is the
  // sending modifier.
  const Case cases[] = {
      {false, Qt::Key_Return, Qt::NoModifier, true},
      {false, Qt::Key_Return, Qt::ShiftModifier, false},
      {false, Qt::Key_Enter, Qt::KeypadModifier, false},
      {true, Qt::Key_Return, Qt::NoModifier, false},
      {true, Qt::Key_Return, Qt::ShiftModifier, true},
      {true, Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, false},
  };
  show();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shiftSends " << c.shiftSends << " key " << c.key
                                    << " modifiers " << c.modifiers.toInt());
    services.handOvers.clear();
    // A row that does not send leaves "a\n" in the field, which would otherwise run into the next
    // row's text.
    controller.setText(QString());
    // Outlasts the one-second lock that follows a send. Without it a sending row could fall into
    // the lock of an earlier one and fail for the wrong reason.
    ui.advance(1100ms);
    type("a");
    // Switched between two key events: the next one reads it anew.
    services.shiftSends = c.shiftSends;
    key(c.key, c.modifiers);
    if (c.sends) {
      EXPECT_EQ(services.handOvers, QStringList{"text a -> " + kChatA});
    } else {
      EXPECT_TRUE(services.handOvers.isEmpty());
      EXPECT_EQ(edit()->toPlainText(), "a\n");
    }
  }
}

TEST_F(ComposerSendTest, ASecondSendWithinTheSecondDoesNothingAndAfterItSendingWorksAgain) {
  show();
  type("one");
  key(Qt::Key_Return);
  type("two");
  // While the lock runs, the typed text still selects the send control, but with the solid icon
  // and a disabled button. Return is held back in the same way as a click, as the next key press
  // shows.
  EXPECT_EQ(composer->presenter()->controls().sendIcon, "send_solid");
  EXPECT_FALSE(part("composerSend")->isEnabled());
  ui.advance(500ms);
  key(Qt::Key_Return);
  EXPECT_EQ(services.handOvers.size(), 1);
  EXPECT_EQ(controller.text(), "two");
  // 500 ms + 500 ms make the full second since the first send. The refused Return halfway did not
  // start the lock anew, or the button would still be disabled here.
  ui.advance(500ms);
  EXPECT_TRUE(part("composerSend")->isEnabled());
  EXPECT_EQ(composer->presenter()->controls().sendIcon, "send");
  key(Qt::Key_Return);
  EXPECT_EQ(services.handOvers, (QStringList{"text one -> " + kChatA, "text two -> " + kChatA}));
  EXPECT_EQ(sends, 2);
}

TEST_F(ComposerSendTest, ASlowHandOverIsNotRepeatedAndTextTypedMeanwhileStays) {
  // Two seconds is longer than the one-second lock, so the Return at 1.5 s can only be stopped by
  // the hand-over still being under way.
  services.handOverTime = 2s;
  show();
  type("hi");
  key(Qt::Key_Return);
  ui.advance(1500ms);
  key(Qt::Key_Return);  // the lock is over, the hand-over is not
  type(" there");
  EXPECT_EQ(services.handOvers.size(), 1);
  // The hand-over is listed as soon as it begins, but `sends` rises only when it ends: 0 at 1.5 s,
  // 1 at 2.1 s.
  EXPECT_EQ(sends, 0);
  ui.advance(600ms);
  EXPECT_EQ(services.handOvers, QStringList{"text hi -> " + kChatA});
  EXPECT_EQ(sends, 1);
  // The field is emptied only if it still holds what was sent. Here it changed from "hi" to "hi
  // there" in the meantime, so the whole text stays, including the part already sent.
  EXPECT_EQ(controller.text(), "hi there");
  EXPECT_EQ(composer->presenter()->controls().right, Right::send);
}

TEST_F(ComposerSendTest, AnEmptyFieldClearsTheDraftsAndBlanksAreSentAsTheyAre) {
  show();
  key(Qt::Key_Return);
  EXPECT_TRUE(services.handOvers.isEmpty());
  EXPECT_FALSE(draftOf(kChatA));
  // Return on an empty field hands nothing over and yet counts as a completed send, so a caller
  // must not take that count as proof that a message went out.
  EXPECT_EQ(sends, 1);
  ui.advance(1s);
  type("  ");
  key(Qt::Key_Return);
  // Four spaces stand before the arrow: one after "text", the two typed blanks and one before
  // "->". The blanks are neither trimmed nor treated as an empty field.
  EXPECT_EQ(services.handOvers, QStringList{"text    -> " + kChatA});
}

TEST_F(ComposerSendTest, ABroadcastListHandsOverOnceWithEveryChatAndClearsEveryDraft) {
  show({kChatA, kChatB, kChatC});
  type("all");
  key(Qt::Key_Return);
  // One entry with all guids joined in the order given to show() tells a single broadcast
  // hand-over apart from three separate ones.
  const QString all = QStringList{kChatA, kChatB, kChatC}.join(',');
  EXPECT_EQ(services.handOvers, QStringList{"text all -> " + all});
  for (const QString& guid : {kChatA, kChatB, kChatC})
    EXPECT_FALSE(draftOf(guid)) << guid.toStdString();
}

TEST_F(ComposerSendTest, AnEditGoesToTheFirstChatAndAFailedOneKeepsEverything) {
  auto message =
      std::make_shared<ChatMessage>(kChatB, QStringLiteral("m1"), ChatMessageType::regularMessage);
  // The message belongs to the first of the two chats. The expected hand-overs name only that
  // chat, so the second one gets no edit.
  show({kChatB, kChatC}, message);
  EXPECT_FALSE(shown("composerAttachments"));
  EXPECT_FALSE(shown("composerSettings"));
  EXPECT_EQ(composer->presenter()->controls().right, Right::sendWithoutAction);
  QTest::mouseClick(part("composerSend"), Qt::LeftButton);
  EXPECT_EQ(sends, 0);  // the inert send icon of an empty edit
  type("fixed");
  // The capture has to exist before the failing send, because it is that send which writes the
  // expected log entry.
  test::LogCapture logs;
  services.editSucceeds = false;
  key(Qt::Key_Return);
  EXPECT_EQ(services.handOvers, QStringList{"edit fixed of m1 -> " + kChatB});
  EXPECT_EQ(controller.text(), "fixed");
  // The chat's draft is not the typed "fixed": text entered while editing a message does not
  // replace the draft of the chat.
  EXPECT_EQ(draftOf(kChatB), "draft");
  EXPECT_EQ(sends, 0);
  EXPECT_TRUE(logs.contains("addNewOutgoingEditMessageMessage"));
  // The failed attempt may have started the lock as well, so a full second passes before the same
  // text is tried again.
  ui.advance(1s);
  services.editSucceeds = true;
  key(Qt::Key_Return);
  EXPECT_EQ(controller.text(), "");
  EXPECT_EQ(sends, 1);
}

TEST_F(ComposerSendTest, ADraftShowsSendAtOnceAndAnEmojiCountsAsOneEntry) {
  // Set before show(), so the composer has to derive its first control from the text already in
  // the controller, without any key press.
  controller.setText(QStringLiteral("kept"));
  show();
  EXPECT_EQ(composer->presenter()->controls().right, Right::send);
  EXPECT_TRUE(shown("composerSend"));
  controller.clear();
  // The presenter is told by hand that the field is empty, which puts it back into the empty state
  // before the emoji arrives.
  composer->presenter()->_valueEntered(QString());
  // Earlier reports are dropped so the list can prove exactly one report for the emoji, although
  // it takes two UTF-16 units in a QString.
  entered.clear();
  composer->insertEmoji(QStringLiteral("😀"));
  EXPECT_EQ(entered, QStringList{"😀"});
  EXPECT_EQ(draftOf(kChatA), "😀");
  EXPECT_TRUE(shown("composerSend"));
  EXPECT_TRUE(shown("composerSettings"));
}

TEST_F(ComposerSendTest, APassiveApplicationTakesTheFocusAwayAndASheetKeepsIt) {
  show();
  type("x");
  services.passive = true;
  // The field is given the focus on purpose and checked, so that losing it below can only come
  // from handling the Return.
  edit()->setFocus();
  ASSERT_TRUE(edit()->hasFocus());
  key(Qt::Key_Return);
  EXPECT_FALSE(edit()->hasFocus());

  services.passive = false;
  ui.advance(1s);
  edit()->setFocus();
  auto* sheet = new QLineEdit();
  sheet->setObjectName(QStringLiteral("sheetSearch"));
  auto pushing = ui.navigator.push(
      QStringLiteral("sheet"), [sheet](const QVariant&) -> QWidget* { return sheet; },
      RouteOptions{RouteKind::sheet, false});
  // Run detached so that the test can go on working with the composer while the sheet is open.
  runDetached(std::move(pushing), QStringLiteral("sheet"));
  test::UiFixture::processEvents();
  sheet->setFocus();
  // The composer is no longer passive, so only the focused sheet gives it a reason not to take the
  // focus back after inserting.
  composer->insertEmoji(QStringLiteral("👍"));
  test::UiFixture::processEvents();
  EXPECT_TRUE(sheet->hasFocus());
  EXPECT_EQ(controller.text(), "👍");
  ui.navigator.pop();
}

TEST_F(ComposerSendTest, TheEmojiSheetInsertsAtTheCursorAndKeepsItsSearchFocused) {
  test::ScopedRealisticAccount realistic;
  show();
  type("ab");
  QTextCursor cursor = edit()->textCursor();
  // Position 1 lies between "a" and "b". An insertion that ignored the cursor would give the emoji
  // before or after "ab" instead of inside it.
  cursor.setPosition(1);
  edit()->setTextCursor(cursor);
  QTest::mouseClick(part("composerEmoji"), Qt::LeftButton);
  test::UiFixture::processEvents();
  auto* picker = ui.window.findChild<EmojiPickerWidget*>();
  ASSERT_TRUE(picker);
  QTest::mouseClick(picker->findChild<QToolButton*>("emojiSearchButton"), Qt::LeftButton);
  auto* search = picker->findChild<QLineEdit*>("emojiSearch");
  QTest::keyClicks(search, "thumbs up");
  test::UiFixture::processEvents();
  ASSERT_TRUE(search->hasFocus());
  auto cells = picker->findChildren<QToolButton*>("emojiCell");
  ASSERT_FALSE(cells.isEmpty());
  // The glyph is read from the first hit instead of being written here, so the test does not
  // depend on how the search orders its results.
  const QString thumbs = cells.first()->text();
  cells.first()->click();
  test::UiFixture::processEvents();
  EXPECT_EQ(controller.text(), "a" + thumbs + "b");
  EXPECT_EQ(entered.last(), "a" + thumbs + "b");
  EXPECT_TRUE(search->hasFocus());
  EXPECT_TRUE(test::isShown(picker, "emojiSearch"));
  // The same number of cells as before the click shows that the search result is still listed and
  // the picker did not fall back to a tab.
  EXPECT_EQ(picker->findChildren<QToolButton*>("emojiCell").size(), cells.size());
  test::writeGrab(ui.window.findChild<QWidget*>("floatingSheet"), "composer/emoji_sheet_light");
  ui.navigator.pop();
  test::UiFixture::processEvents();
  ui.useTheme(Brightness::dark);
  QTest::mouseClick(part("composerEmoji"), Qt::LeftButton);
  test::UiFixture::processEvents();
  // Reopened: the recents hold the emoji just chosen.
  picker = ui.window.findChild<EmojiPickerWidget*>();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->currentTab(), 0);
  ASSERT_EQ(picker->findChildren<QToolButton*>("emojiCell").size(), 1);
  EXPECT_EQ(picker->findChild<QToolButton*>("emojiCell")->text(), thumbs);
  test::writeGrab(ui.window.findChild<QWidget*>("floatingSheet"), "composer/emoji_sheet_dark");
  ui.navigator.pop();
}

TEST_F(ComposerSendTest, TheFrameRidesAboveTheKeyboardAndKeepsTheSafeAreaOnlyWithoutIt) {
  int keyboard = 0;
  int safeArea = 34;
  // Both providers are static and read this test's local variables by reference, so changing
  // `keyboard` or `safeArea` changes what the next query returns.
  StickyBottomAppBar::setBottomInsetProvider([&] { return keyboard; });
  StickyBottomAppBar::setBottomSafeAreaProvider([&] { return safeArea; });
  ComposerScreens screens;
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addStretch(1);
  QWidget* input = screens.messageInput(options());
  column->addWidget(input);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  auto* bar = qobject_cast<StickyBottomAppBar*>(input);
  ASSERT_TRUE(bar);
  auto* frame = qobject_cast<MessageInputWidget*>(bar->child());
  ASSERT_TRUE(frame);
  // QRect::bottom() is top + height - 1, hence the extra 1. In a bar 400 high, a frame whose
  // bottom() is 399 gives 0, and one at 99 gives 300.
  const auto lift = [&] { return bar->height() - frame->geometry().bottom() - 1; };
  // The frame's own bottom margin is 8, and the rest is kept free for the safe area: a margin of
  // 42 gives 34, a margin of 8 gives 0.
  const auto keptFree = [&] { return frame->layout()->contentsMargins().bottom() - 8; };
  EXPECT_EQ(lift(), 0);
  EXPECT_EQ(keptFree(), 34);

  // A keyboard of 300: the frame rides on it and keeps nothing free.
  keyboard = 300;
  // The providers cannot signal a change themselves, so this call has to follow each new value
  // before the geometry is checked.
  StickyBottomAppBar::viewInsetsChanged();
  test::UiFixture::processEvents();
  EXPECT_EQ(lift(), 300);
  EXPECT_EQ(keptFree(), 0);
  // The widget to update is the outer bar that messageInput() returned, not the frame inside it,
  // and it takes the new options while lifted.
  EXPECT_TRUE(screens.updateMessageInput(input, options()));

  keyboard = 0;
  safeArea = 0;
  StickyBottomAppBar::viewInsetsChanged();
  test::UiFixture::processEvents();
  EXPECT_EQ(lift(), 0);
  EXPECT_EQ(keptFree(), 0);
  // The lambdas refer to locals of this test, so they are removed before it returns; a later query
  // would read variables that no longer exist.
  StickyBottomAppBar::setBottomInsetProvider(nullptr);
  StickyBottomAppBar::setBottomSafeAreaProvider(nullptr);
}

// Voice recordings against a fake recorder: `starts` holds the path of each recording begun and
// `stops` counts how many were ended. Pressing starts a recording, and releasing turns it into a
// held one that can be played, sent or deleted.
class ComposerRecordingTest : public test::ComposerTest {};

TEST_F(ComposerRecordingTest, HoldAndReleaseGiveAHeldRecordingThatSendsAndIsDeleted) {
  citation = CitationContent{.citedMessageGuid = QStringLiteral("cited")};
  show({kChatA, kChatB});
  // Showing the composer already asks for the microphone once, silently, before anything is
  // pressed.
  EXPECT_EQ(services.asks, QStringList{"silent"});
  pressMicrophone();
  ASSERT_EQ(recorder.starts.size(), 1);
  const QString path = recorder.starts.first();
  EXPECT_TRUE(path.endsWith(".m4a"));
  EXPECT_EQ(recorder.lastSettings.bitRate, 128000);
  EXPECT_TRUE(shown("composerRecordingBox"));
  EXPECT_TRUE(composer->presenter()->controls().recordingFill);
  EXPECT_TRUE(shown("composerAttachments"));
  releaseMicrophone();
  EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::heldRecording);
  EXPECT_TRUE(shown("composerMiniPlayer"));
  EXPECT_TRUE(shown("composerDelete"));
  EXPECT_TRUE(shown("composerSend"));
  // Stands for the player reporting its measured length. The hand-over carries it in seconds, so
  // 2500 ms must arrive as 2.5.
  composer->presenter()->_onAudioRecordingLoad(2500ms);
  QTest::mouseClick(part("composerSend"), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(services.handOvers, QStringList{"voice " + path + " -> " + kChatA + "," + kChatB});
  // Order matters here: the file has to exist when the hand-over reads it and may be deleted only
  // afterwards, which the check on `path` below confirms.
  EXPECT_TRUE(services.voiceFileExistedAtHandOver);
  EXPECT_EQ(services.lastDuration, 2.5);
  EXPECT_EQ(services.lastCitation->citedMessageGuid, "cited");
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::empty);
  EXPECT_FALSE(draftOf(kChatB));
  EXPECT_EQ(sends, 1);
}

TEST_F(ComposerRecordingTest, ASendBeforeThePlayerHasMeasuredCarriesTheRecordedLength) {
  // The held recording's player has not measured the file yet.
  players.configure = [](test::FakeMediaPlayer& player) {
    // Without a length and never ready, the player cannot supply a duration, so the hand-over has
    // to use the recorded time.
    player.lengthOnOpen.reset();
    player.readyOnOpen = false;
  };
  show({kChatA});
  pressMicrophone();
  ui.advance(1500ms);
  releaseMicrophone();
  ASSERT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::heldRecording);
  QTest::mouseClick(part("composerSend"), Qt::LeftButton);
  test::UiFixture::processEvents();
  ASSERT_EQ(services.handOvers.size(), 1);
  ASSERT_TRUE(services.lastDuration);
  // The clock moved 1500 ms between press and release, so about 1.5 s is expected; the tolerance
  // allows for small time steps around the press.
  EXPECT_NEAR(*services.lastDuration, 1.5, 0.05);
}

TEST_F(ComposerRecordingTest, TheDeleteButtonAndAStopWithoutAFileReturnToEmpty) {
  show();
  pressMicrophone();
  releaseMicrophone();
  const QString path = recorder.starts.last();
  ASSERT_TRUE(QFile::exists(path));
  QTest::mouseClick(part("composerDelete"), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::empty);
  EXPECT_FALSE(shown("composerMiniPlayer"));

  // The recorder now stops without leaving a file. The composer must then drop the path and go
  // back to empty instead of holding a recording that cannot be played or sent.
  recorder.writesFile = false;
  pressMicrophone();
  releaseMicrophone();
  EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::empty);
  EXPECT_FALSE(composer->presenter()->recordingPath());
  EXPECT_TRUE(shown("composerMicrophone"));
}

TEST_F(ComposerRecordingTest, AShortTapRecordsNothingAndAReleaseDuringThePermissionStartsNothing) {
  show();
  QTest::mouseClick(part("composerMicrophone"), Qt::LeftButton);
  // A click presses and releases at once. Letting a second pass shows that no delayed start is
  // left waiting after the release.
  ui.advance(1s);
  EXPECT_TRUE(recorder.starts.isEmpty());

  // The closed gate holds back the answer to the permission request, so the release comes first.
  // When the gate opens, the late approval must not start a recording nobody is holding.
  services.permissionGate.close();
  pressMicrophone();
  releaseMicrophone();
  services.permissionGate.open();
  test::UiFixture::processEvents();
  EXPECT_TRUE(recorder.starts.isEmpty());
  EXPECT_FALSE(composer->presenter()->isRecording());
  // The next press records as usual.
  pressMicrophone();
  EXPECT_EQ(recorder.starts.size(), 1);
  releaseMicrophone();
  // Just one stop, for the one real recording: the press abandoned during the permission request
  // never reached the recorder.
  EXPECT_EQ(recorder.stops, 1);
}

TEST_F(ComposerRecordingTest, ARefusalOrTheCompanyPolicyGiveTheDisabledMicrophone) {
  // The policy: refused already at the silent ask of the start, without advice.
  services.microphoneGranted = false;
  show();
  EXPECT_EQ(services.asks, QStringList{"silent"});
  EXPECT_EQ(composer->presenter()->controls().right, Right::microphoneDisabled);
  // A tap on the disabled microphone asks again, this time with advice. The control stays disabled
  // until such a tap is answered with a grant.
  QTest::mouseClick(part("composerMicrophone"), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(services.asks, (QStringList{"silent", "advice"}));
  services.microphoneGranted = true;
  QTest::mouseClick(part("composerMicrophone"), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(composer->presenter()->controls().right, Right::microphone);
  // Refused at the press itself.
  services.microphoneGranted = false;
  // The control still shows the enabled microphone from the earlier grant, so the press has to ask
  // again; the refusal starts nothing and disables the control.
  pressMicrophone();
  releaseMicrophone();
  EXPECT_TRUE(recorder.starts.isEmpty());
  EXPECT_EQ(composer->presenter()->controls().right, Right::microphoneDisabled);
}

TEST_F(ComposerRecordingTest, NewInputsKeepTheHeldRecordingAndItsOptionsAreTheNewOnes) {
  show();
  pressMicrophone();
  releaseMicrophone();
  const QString path = recorder.starts.last();
  configuration = MessageConfiguration{};
  configuration->prohibitSharing = true;
  // Options with a different controller are refused, while new ones with the same controller are
  // taken over in place and leave the held recording alone.
  TextEditingController other;
  MessageInputOptions foreign = options();
  foreign.controller = &other;
  EXPECT_FALSE(composer->setInputs(std::move(foreign)));
  ASSERT_TRUE(composer->setInputs(options()));
  EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::heldRecording);
  EXPECT_TRUE(QFile::exists(path));
  QTest::mouseClick(part("composerSend"), Qt::LeftButton);
  test::UiFixture::processEvents();
  ASSERT_TRUE(services.lastConfiguration);
  EXPECT_EQ(services.lastConfiguration->prohibitSharing, true);
  EXPECT_EQ(sends, 1);
}

TEST_F(ComposerRecordingTest, InEditModeAHeldRecordingIsNotSent) {
  show({kChatB});
  pressMicrophone();
  releaseMicrophone();
  ASSERT_TRUE(composer->presenter()->hasRecording());
  // An edit with an empty field has an inert send button, so the text is set first to make the
  // click below really send.
  controller.setText(QStringLiteral("fixed"));
  auto message =
      std::make_shared<ChatMessage>(kChatB, QStringLiteral("m1"), ChatMessageType::regularMessage);
  ASSERT_TRUE(composer->setInputs(options({kChatB}, message)));
  // Edit mode takes precedence over the held recording: the send button hands over the edited
  // text, and no "voice" entry appears.
  EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::edit);
  EXPECT_FALSE(shown("composerMicrophone"));
  QTest::mouseClick(part("composerSend"), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(services.handOvers, QStringList{"edit fixed of m1 -> " + kChatB});
}

TEST_F(ComposerRecordingTest, AComposerThatGoesLeavesNoRecordingBehind) {
  show();
  pressMicrophone();
  releaseMicrophone();
  const QString held = recorder.starts.last();
  ASSERT_TRUE(QFile::exists(held));
  delete composer.data();
  EXPECT_FALSE(QFile::exists(held));

  show();
  pressMicrophone();
  const QString running = recorder.starts.last();
  delete composer.data();
  test::UiFixture::processEvents();
  // One stop comes from releasing the first recording, the second from deleting the composer while
  // it was still recording.
  EXPECT_EQ(recorder.stops, 2);
  EXPECT_FALSE(QFile::exists(running));

  // Gone while the processor is still encrypting the file: it stays until the hand-over ends.
  services.handOverTime = 2s;
  show();
  pressMicrophone();
  releaseMicrophone();
  const QString sending = recorder.starts.last();
  QTest::mouseClick(part("composerSend"), Qt::LeftButton);
  test::UiFixture::processEvents();
  delete composer.data();
  // The file outlives the composer because the hand-over still needs it. At 2.1 s, past the two
  // seconds it takes, the file is gone, so its removal does not depend on the composer being
  // alive.
  EXPECT_TRUE(QFile::exists(sending));
  ui.advance(2100ms);
  EXPECT_FALSE(QFile::exists(sending));
}

}  // namespace
}  // namespace mervo::composer_test
