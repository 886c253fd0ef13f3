/*
 * Checks the audio player from its pure rules up to its widgets. The first tests call the
 * functions that choose the play control, the skips and the speeds; the next drive
 * AudioPlayerPresenter against a fake media player that records its calls; the last open the real
 * dialog and mini player and save pictures. Playback is faked, but the waveform is read from real
 * files in a temporary folder. Much of the work ends in the event loop, so tests process events or
 * wait before they check.
 */
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "support/fake_media_player.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/audio_player_dialog.h"
#include "ui/media/audio_player_presenter.h"
#include "ui/media/media_player_functions.h"
#include "ui/media/waveform_widget.h"
#include "ui/widgets/ui_functions.h"
#include "ui_media/media_test_files.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::audio_player_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Look = PlayControl::Look;
using Press = PlayControl::Press;

TEST(PlayControlTest, EachStateGivesItsControlAndPress) {
  struct Case {
    std::optional<PlayerState> state;
    milliseconds position;
    std::optional<milliseconds> length;
    Look look;
    Press press;
  };
  // Loading and buffering give the spinner with no press, whatever the playing flag says.
  // Completed offers a restart even while that flag is still true. A ready, paused player restarts
  // once the position reaches the length: 30s of 30s restarts, 5s of 30s plays on. With no state
  // reported yet, a press simply plays.
  const std::vector<Case> cases = {
      {PlayerState{false, ProcessingState::loading}, 0ms, 30s, Look::spinner, Press::none},
      {PlayerState{true, ProcessingState::buffering}, 0ms, 30s, Look::spinner, Press::none},
      {PlayerState{true, ProcessingState::completed}, 30s, 30s, Look::play, Press::playRestarting},
      {PlayerState{true, ProcessingState::ready}, 5s, 30s, Look::pause, Press::pause},
      {PlayerState{false, ProcessingState::ready}, 5s, 30s, Look::play, Press::play},
      {PlayerState{false, ProcessingState::ready}, 30s, 30s, Look::play, Press::playRestarting},
      {PlayerState{false, ProcessingState::completed}, 31s, 30s, Look::play, Press::playRestarting},
      {std::nullopt, 0ms, 30s, Look::play, Press::play},
      // An unreported length counts as zero: playing always restarts then.
      {PlayerState{false, ProcessingState::ready}, 5s, std::nullopt, Look::play,
       Press::playRestarting},
  };
  for (const Case& c : cases) {
    for (const auto kind : {AudioPlayerKind::full, AudioPlayerKind::mini}) {
      const PlayControl control = playControlFor(c.state, c.position, c.length, kind);
      EXPECT_EQ(control.look, c.look);
      EXPECT_EQ(control.press, c.press);
      // The two kinds differ just in the icon, 36 against 32; the spinner is 32 in both.
      const int icon = kind == AudioPlayerKind::full ? 36 : 32;
      EXPECT_EQ(control.iconSize, c.look == Look::spinner ? 32 : icon);
    }
  }
}

TEST(PlayControlTest, SkipsStayWithinTheRecordingAndTheSpeedCycles) {
  // Skips are clamped: 5s - 10s would be negative and gives 0, and 25s + 10s = 35s is cut to the
  // length of 30s.
  EXPECT_EQ(back10Seconds(5s), 0ms);
  EXPECT_EQ(back10Seconds(25s), 15s);
  EXPECT_EQ(forward10Seconds(25s, 30s), 30s);
  EXPECT_EQ(forward10Seconds(5s, 30s), 15s);
  double speed = 1.0;
  QStringList labels;
  // The assignment inside the call feeds each speed into the next step, so the list records the
  // whole cycle from 1.0 round to 1.0.
  for (int i = 0; i < 6; ++i) labels << playbackSpeedLabel(speed = nextPlaybackSpeed(speed));
  EXPECT_EQ(labels, (QStringList{"2.0", "3.0", "0.25", "0.5", "0.75", "1.0"}));
  // A speed that is not in the cycle goes back to 1.0 instead of to its nearest neighbour.
  EXPECT_EQ(nextPlaybackSpeed(1.5), 1.0);
}

class AudioPlayerPresenterTest : public ::testing::Test {
 protected:
  // A released player's runs end from the event loop.
  void TearDown() override { test::UiFixture::processEvents(); }
  // Looks up the newest fake on each call, so it can be used once the presenter has made its
  // player.
  test::FakeMediaPlayer* player() { return fakes.latest(); }
  test::ScopedFakeMediaPlayers fakes;
  test::LogCapture logs;
};

TEST_F(AudioPlayerPresenterTest, InitOpensTheFileAndTakesItsLength) {
  AudioPlayerPresenter presenter("/tmp/voice.m4a", AudioPlayerKind::full);
  ASSERT_TRUE(test::runVoidTask(presenter.init()));
  // The player is stopped before the file is opened, and the order of the two calls is part of the
  // check.
  EXPECT_EQ(player()->calls, (QStringList{"stop", "open /tmp/voice.m4a"}));
  EXPECT_EQ(presenter.length(), 30s);
  EXPECT_EQ(logs.messagesAfter(LogLevel::Info, "_initAudioPlayer: Will open "),
            QStringList{"/tmp/voice.m4a"});
  EXPECT_EQ(logs.count(LogLevel::Info, "setAudioConfiguration: Skipped for Windows/Linux."), 1);
  // A player error is written to the log as two warnings, the code and the message apart.
  player()->fail(-13, "loading failed");
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "Error code: "), QStringList{"-13"});
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "Error message: "),
            QStringList{"loading failed"});
}

TEST_F(AudioPlayerPresenterTest, SeeksFollowThePosition) {
  AudioPlayerPresenter presenter("/tmp/a.mp3", AudioPlayerKind::full);
  ASSERT_TRUE(test::runVoidTask(presenter.init()));
  // The fake is moved directly, so the presenter has to take the current position from the player:
  // 5s goes back to 0, and 25s goes forward to the end at 30s.
  player()->moveTo(5s);
  ASSERT_TRUE(test::runVoidTask(presenter.back10()));
  EXPECT_EQ(player()->position(), 0ms);
  player()->moveTo(25s);
  ASSERT_TRUE(test::runVoidTask(presenter.forward10()));
  EXPECT_EQ(player()->position(), 30s);
  ASSERT_TRUE(test::runVoidTask(presenter.replay()));
  EXPECT_EQ(player()->calls.back(), "seek 0");
  EXPECT_FALSE(player()->playing());  // replay leaves a paused player paused
}

TEST_F(AudioPlayerPresenterTest, SixSpeedPressesComeBackToOne) {
  AudioPlayerPresenter presenter("/tmp/a.mp3", AudioPlayerKind::full);
  ASSERT_TRUE(test::runVoidTask(presenter.init()));
  QStringList shown;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(test::runVoidTask(presenter.changeSpeed()));
    shown << playbackSpeedLabel(presenter.speed());
  }
  EXPECT_EQ(shown, (QStringList{"2.0", "3.0", "0.25", "0.5", "0.75", "1.0"}));
  // The label comes from the presenter, so the player is checked too: the speed must really have
  // reached it.
  EXPECT_EQ(player()->speed(), 1.0);
  EXPECT_TRUE(player()->calls.contains("speed 0.25"));
}

TEST_F(AudioPlayerPresenterTest, APressAfterTheEndPlaysAgainFromZero) {
  AudioPlayerPresenter presenter("/tmp/a.mp3", AudioPlayerKind::full);
  ASSERT_TRUE(test::runVoidTask(presenter.init()));
  // The press returns no task to wait for, though the fake is already playing when the call comes
  // back.
  presenter.pressPlayControl();
  EXPECT_TRUE(player()->playing());
  EXPECT_EQ(presenter.playControl().look, Look::pause);
  player()->finish();
  // The run ended at the end: the player is stopped where it is.
  ASSERT_TRUE(test::waitUntil([&] { return player()->calls.back() == "stop"; }));
  EXPECT_EQ(presenter.playControl().press, Press::playRestarting);
  // Clears the record of the first run, so that the list starts with what the second press does.
  player()->calls.clear();
  presenter.pressPlayControl();
  ASSERT_TRUE(test::waitUntil([&] { return player()->calls.contains("play"); }));
  // The seek has to come before the play, or the player would start at the end of the recording.
  EXPECT_EQ(player()->calls.mid(0, 2), (QStringList{"seek 0", "play"}));
  // Both play presses are logged, the first and the restart; the pause below has its own message.
  EXPECT_EQ(logs.count(LogLevel::Info, "_playerButton: Play pressed, processingState = "), 2);
  presenter.pressPlayControl();
  EXPECT_FALSE(player()->playing());
  EXPECT_EQ(logs.count(LogLevel::Info, "_playerButton: Pause pressed, processingState = "), 1);
}

TEST_F(AudioPlayerPresenterTest, TheMiniPlayerReportsItsLengthWhenReady) {
  // Set before the presenter exists, so that it applies to the player made for it. Opening then
  // leaves the player short of ready, and the test decides when the length becomes known.
  fakes.configure = [](test::FakeMediaPlayer& p) { p.readyOnOpen = false; };
  std::vector<milliseconds> reported;
  AudioPlayerPresenter presenter("/tmp/rec.m4a", AudioPlayerKind::mini,
                                 [&](milliseconds length) { reported.push_back(length); });
  ASSERT_TRUE(test::runVoidTask(presenter.init()));
  EXPECT_TRUE(reported.empty());
  // Ready before the file's length is known: nothing to report yet, and no zero.
  player()->setProcessing(ProcessingState::ready);
  EXPECT_TRUE(reported.empty());
  // The first moment with both a ready state and a length, and so the first report.
  player()->becomeReady(7s);
  EXPECT_EQ(reported, std::vector<milliseconds>{7s});
  player()->moveTo(2s);
  EXPECT_EQ(reported, std::vector<milliseconds>{7s}) << "once per length";
  // It reads the length from the latest event only.
  EXPECT_EQ(presenter.length(), 0ms);
  presenter.close();
  EXPECT_TRUE(player()->released);
  // One of these messages comes from init and the second follows the close. It arrives through the
  // event loop, hence the wait.
  EXPECT_TRUE(test::waitUntil([&] {
    return logs.count(LogLevel::Info, "setAudioConfiguration: Skipped for Windows/Linux.") == 2;
  }));
}

// Builds the smallest message the dialog needs: an audio message with one attachment, whose name
// becomes the dialog's title.
std::shared_ptr<ChatMessage> audioMessage(const QString& name) {
  auto message =
      std::make_shared<ChatMessage>(QStringLiteral("0:{22222222-2222-4222-8222-222222222222}"),
                                    QStringLiteral("m1"), ChatMessageType::regularMessage);
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::albumAudio);
  auto attachment =
      std::make_shared<Attachment>(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
  attachment->name = name;
  message->setAttachment(attachment);
  return message;
}

// PendingTask<bool> needs a value, so this turns a task without a result into one that yields true
// when it ends. The task is taken by value and so lives as long as the coroutine that awaits it.
QCoro::Task<bool> asBool(QCoro::Task<> task) {
  co_await task;
  co_return true;
}

class AudioViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no view is opened on a missing
    // file.
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("voice.wav");
    ASSERT_TRUE(media_test::writeSineWav(path, 10));
  }
  QTemporaryDir dir;
  QString path;
  test::ScopedFakeMediaPlayers fakes;
};

TEST_F(AudioViewsTest, TheDialogShowsTheNameAndClosingReleasesThePlayer) {
  test::UiFixture ui(Brightness::light, 800, 600);
  // The task stays pending while the dialog is open and ends when its route is popped, which is
  // why the wait comes after pop() below.
  test::PendingTask<bool> shown(asBool(showAudioPlayer(audioMessage("Meeting.wav"), path)));
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.currentRouteName(), kAudioPlayerRoute);
  auto* dialog = ui.window.findChild<AudioPlayerDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->panel()->title(), "Meeting.wav");
  EXPECT_EQ(dialog->panel()->size(), QSize(300, 250));
  // A QPointer turns null when its object is deleted, so the last check proves that the player is
  // gone and not merely released.
  QPointer<test::FakeMediaPlayer> player = fakes.latest();
  dialog->panel()->presenter()->pressPlayControl();
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(fakes.releases, 0);
  ui.navigator.pop();
  test::UiFixture::processEvents();
  EXPECT_TRUE(shown.wait());
  EXPECT_EQ(fakes.releases, 1);
  EXPECT_FALSE(player);
}

TEST_F(AudioViewsTest, ScreenshotsOfTheDialogAndTheMiniPlayer) {
  for (const bool dark : {false, true}) {
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 700, 520);
    test::PendingTask<bool> shown(asBool(showAudioPlayer(audioMessage("Meeting notes.wav"), path)));
    test::UiFixture::processEvents();
    auto* dialog = ui.window.findChild<AudioPlayerDialog*>();
    ASSERT_TRUE(dialog);
    // Skips the rest of the opening animation, so the picture shows the dialog in its final place.
    dialog->finishTransition();
    WaveformWidget* wave = dialog->panel()->waveform();
    ASSERT_TRUE(wave);
    // The waveform is extracted in the background; grabbing earlier could catch the box before it
    // has anything to draw.
    ASSERT_TRUE(
        test::waitUntil([&] { return wave->content() == WaveformWidget::Content::waveform; }));
    fakes.latest()->moveTo(4s);
    test::UiFixture::processEvents();
    // The barrier is grabbed and not the panel, so the picture includes the surroundings of the
    // dialog.
    EXPECT_FALSE(test::writeGrab(ui.window.findChild<DialogBarrier*>(),
                                 dark ? "audio_player_dialog_dark" : "audio_player_dialog_light")
                     .isEmpty());
    // The dialog is closed before the mini player is made. From then on fakes.latest() means the
    // mini player's own player, which is the one moved to 6s.
    ui.navigator.pop();
    test::UiFixture::processEvents();
    EXPECT_TRUE(shown.wait());

    auto* holder = new QWidget();
    holder->setObjectName("miniHolder");
    holder->resize(360, 56);
    holder->setAutoFillBackground(true);
    auto* mini = new MiniAudioPlayerWidget(path, nullptr, holder);
    // Leaves a margin of 8 on all sides of the holder: 8 + 344 + 8 = 360 wide and 8 + 40 + 8 = 56
    // high.
    mini->setGeometry(8, 8, 344, 40);
    ui.pages->addWidget(holder);
    ui.pages->setCurrentWidget(holder);
    ASSERT_TRUE(test::waitUntil(
        [&] { return mini->waveform()->content() == WaveformWidget::Content::waveform; }));
    fakes.latest()->moveTo(6s);
    test::UiFixture::processEvents();
    EXPECT_FALSE(
        test::writeGrab(holder, dark ? "mini_audio_player_dark" : "mini_audio_player_light")
            .isEmpty());
  }
}

// A .mov recording has the taller panel; without sharing the share control is missing.
TEST_F(AudioViewsTest, ScreenshotsOfAMovRecordingAndOfTheDialogWithoutSharing) {
  test::ScopedRealisticAccount realistic;
  const QString mov = dir.filePath("interview.mov");
  // The content is still the WAV data; the new name alone makes it a .mov recording for the
  // dialog.
  ASSERT_TRUE(QFile::copy(path, mov));
  struct Case {
    const char* name;
    QString file;
    bool sharing;
  };
  // Two cases in two themes give four pictures, with names such as audio_player_mov_dark.
  for (const Case& c : {Case{"mov", mov, true}, Case{"no_sharing", path, false}}) {
    for (const bool dark : {false, true}) {
      test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 700, 560);
      const QString title = QFileInfo(c.file).fileName();
      test::PendingTask<bool> shown(
          asBool(showAudioPlayer(audioMessage(title), c.file, c.sharing)));
      test::UiFixture::processEvents();
      auto* dialog = ui.window.findChild<AudioPlayerDialog*>();
      ASSERT_TRUE(dialog);
      dialog->finishTransition();
      EXPECT_EQ(dialog->panel()->title(), title);
      EXPECT_TRUE(test::shownTexts(dialog->panel()).contains(title));
      // With sharing: share beside the title and the dismiss button; without: a close button.
      EXPECT_EQ(test::isShown(dialog->panel(), "share"), c.sharing) << c.name;
      EXPECT_EQ(test::isShown(dialog->panel(), "dismiss"), c.sharing) << c.name;
      EXPECT_EQ(test::isShown(dialog->panel(), "close"), !c.sharing) << c.name;
      fakes.latest()->moveTo(4s);
      test::UiFixture::processEvents();
      EXPECT_FALSE(test::writeGrab(
                       ui.window.findChild<DialogBarrier*>(),
                       QStringLiteral("media/audio_player_") + c.name + (dark ? "_dark" : "_light"))
                       .isEmpty());
      ui.navigator.pop();
      test::UiFixture::processEvents();
      EXPECT_TRUE(shown.wait());
    }
  }
}

// The waveform box with the real extractor.
TEST_F(AudioViewsTest, AnUndecodableFileShowsTheErrorText) {
  test::UiFixture ui(Brightness::light, 400, 300);
  const QString bad = dir.filePath("bad.mp3");
  QFile file(bad);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 4096 equal bytes hold no audio that could be decoded, although the name ends in .mp3.
  file.write(QByteArray(4096, 'x'));
  // Closing writes out the buffered bytes, so the extractor finds the whole file when the widget
  // is made.
  file.close();
  auto* box = new WaveformWidget(bad, nullptr, 150, 16, 16);
  ui.pages->addWidget(box);
  // The failure is reported later than the construction, so the error state has to be waited for
  // before its label is looked up.
  ASSERT_TRUE(test::waitUntil([&] { return box->content() == WaveformWidget::Content::error; }));
  auto* label = box->findChild<QLabel*>("waveformError");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Unable to display waveform.");
}

}  // namespace
}  // namespace mervo::audio_player_test
