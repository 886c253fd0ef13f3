/*
 * Checks how short sounds share one process-wide player: when it is made, reused, given up after
 * silence, and left alone for a while after a failure. The fixture's tests play through fake
 * players, move time with a fake clock, and read the outcome from the fakes' log and the captured
 * log lines. The player and the settings outlive a single test, so the fixture resets both before
 * and after it. The last test uses the real back end and waits in real time.
 */
#include "middleware/settings/settings_manager.h"
#include "support/fake_clock.h"
#include "support/fake_media_player.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "ui/media/media_player_functions.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace mervo::sound_playback_test {
namespace {

using namespace std::chrono_literals;
using namespace media_player_functions;

class SoundPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetPlayerForTests();
    SettingsManager::resetForTests();
  }
  void TearDown() override {
    resetPlayerForTests();
    SettingsManager::resetForTests();
  }

  // The members are built before SetUp and destroyed after TearDown, so both resets run while the
  // fake clock and players are in place.
  test::FakeClock clock;
  test::ScopedFakeSoundPlayers fakes;
  test::LogCapture logs;
};

TEST_F(SoundPlaybackTest, QuickSoundsShareOnePlayerAndTheLatestWins) {
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/nokia.mp3")));
  EXPECT_EQ(fakes.log->created, 1);
  EXPECT_EQ(fakes.log->opened, (QStringList{"rsrc/sounds/sent.mp3", "rsrc/sounds/nokia.mp3"}));
  EXPECT_EQ(logs.count(LogLevel::Fine, "getPlayer: ready"), 1);
  const QStringList using_ = logs.messagesAfter(LogLevel::Info, "playAudio: Using device ");
  ASSERT_EQ(using_.size(), 2);
  EXPECT_TRUE(using_[0].startsWith("auto out of [auto] for Media(rsrc/sounds/sent.mp3, "));
}

TEST_F(SoundPlaybackTest, ACompletedSoundReleasesThePlayerAfterThreeSilentSeconds) {
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  test::FakeSoundPlayer* player = fakes.latest();
  player->emitPlaying(true);
  player->emitPlaying(false);
  player->emitCompleted(true);
  // 2999 ms + 1 ms = 3000 ms: the player must still be there one millisecond before the limit,
  // which steps of whole seconds could not show.
  clock.advance(2999ms);
  EXPECT_TRUE(hasPlayerForTests());
  clock.advance(1ms);
  // Advancing the clock only sets the disposal going; its end has to be waited for.
  test::waitUntil([] { return !hasPlayerForTests(); });
  EXPECT_FALSE(hasPlayerForTests());
  EXPECT_EQ(fakes.log->calls.back(), "dispose");
  EXPECT_EQ(logs.count(LogLevel::Fine, "disposePlayer: disposed"), 1);

  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  EXPECT_EQ(fakes.log->created, 2);
  EXPECT_EQ(logs.count(LogLevel::Fine, "getPlayer: ready"), 2);
}

TEST_F(SoundPlaybackTest, ASoundStartedWithinTheThreeSecondsKeepsThePlayer) {
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  fakes.latest()->emitCompleted(true);
  // One second into the three. The next sound must cancel the release that is already due, as the
  // clock then runs on to 1 + 5 = 6 s.
  clock.advance(1s);
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/nokia.mp3")));
  fakes.latest()->emitPlaying(true);
  clock.advance(5s);
  EXPECT_TRUE(hasPlayerForTests());
  EXPECT_EQ(fakes.log->created, 1);
}

TEST_F(SoundPlaybackTest, AFailedDisposalStillClearsThePlayer) {
  // The error ends as one warning and not as a failed task, and the player is cleared regardless.
  fakes.log->failDispose = true;
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  ASSERT_TRUE(test::runVoidTask(disposePlayer()));
  EXPECT_FALSE(hasPlayerForTests());
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "disposePlayer: "),
            QStringList{"dispose failed"});
}

TEST_F(SoundPlaybackTest, NothingToStopOrPlayLeavesThePlayerUnmade) {
  ASSERT_TRUE(test::runVoidTask(stopAudioPlayer()));
  // An empty key returns before a player is made, with one Fine line as its trace.
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("")));
  EXPECT_EQ(fakes.log->created, 0);
  EXPECT_TRUE(fakes.log->calls.isEmpty());
  EXPECT_EQ(logs.count(LogLevel::Fine, "playAudioAsset: "), 1);
}

TEST_F(SoundPlaybackTest, AMissingAssetIsLoggedAndPlayedAllTheSame) {
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/none.mp3")));
  EXPECT_EQ(logs.count(LogLevel::Warning, "playAudioAsset: empty asset"), 1);
  EXPECT_EQ(fakes.log->opened, QStringList{"rsrc/sounds/none.mp3"});
}

TEST_F(SoundPlaybackTest, TheSentToneFollowsTheSetting) {
  ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  EXPECT_EQ(fakes.log->opened, QStringList{"rsrc/sounds/sent.mp3"});
  SettingsManager::instance().togglePlayMessageSentTone();
  ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  EXPECT_EQ(fakes.log->opened.size(), 1);
  EXPECT_EQ(logs.count(LogLevel::Info, "playMessageSentTone: Device silenced."), 1);
}

TEST_F(SoundPlaybackTest, AfterTheOutputFailedSoundsAreSkippedForAMinuteOnTheSamePlayer) {
  ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  fakes.latest()->failOutput();
  // 3 × 19 s = 57 s, so all three tones fall inside the minute; the 3 s added further down reach
  // exactly 60 s, where the output is tried again.
  for (int i = 0; i < 3; ++i) {
    clock.advance(19s);
    ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  }
  EXPECT_EQ(fakes.log->opened.size(), 1);
  EXPECT_EQ(logs.count(LogLevel::Fine, "playAudio: No audio output, skipped "), 3);
  EXPECT_EQ(logs.count(LogLevel::Warning, "Player Error: "), 1);
  // A minute after the failure it is tried again, on the player that is still there.
  clock.advance(3s);
  ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  EXPECT_EQ(fakes.log->opened.size(), 2);
  EXPECT_EQ(fakes.log->created, 1);
  EXPECT_TRUE(hasPlayerForTests());
}

TEST_F(SoundPlaybackTest, ADeviceThatComesAfterTheFailureIsTriedAtOnce) {
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  fakes.latest()->failOutput();
  // This call is skipped, which is why `opened` ends with two entries for three calls. No time
  // passes here, so the device change alone ends the wait.
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  fakes.latest()->emitAudioDevicesChanged();
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/nokia.mp3")));
  EXPECT_EQ(fakes.log->opened, (QStringList{"rsrc/sounds/sent.mp3", "rsrc/sounds/nokia.mp3"}));
}

TEST_F(SoundPlaybackTest, APlayerThatCannotBeMadeIsNotTriedForEverySound) {
  fakes.log->failCreate = true;
  // Three calls leave one warning: a failed creation also starts a wait, and the calls inside it
  // give up without trying again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  EXPECT_EQ(logs.messagesAfter(LogLevel::Warning, "playAudio: Got "), QStringList{"no back end"});
  EXPECT_FALSE(hasPlayerForTests());
  fakes.log->failCreate = false;
  clock.advance(60s);
  ASSERT_TRUE(test::runVoidTask(playMessageSentTone()));
  EXPECT_EQ(fakes.log->created, 1);
  EXPECT_EQ(fakes.log->opened, QStringList{"rsrc/sounds/sent.mp3"});
}

TEST_F(SoundPlaybackTest, TheAudioConfigurationOnlyLogs) {
  ASSERT_TRUE(test::runVoidTask(setAudioConfiguration(true, AudioConfigurationType::media)));
  ASSERT_TRUE(test::runVoidTask(setAudioConfiguration(false)));
  EXPECT_EQ(logs.count(LogLevel::Info, "setAudioConfiguration: Skipped for Windows/Linux."), 2);
  EXPECT_EQ(fakes.log->created, 0);
}

// The real back end, with mpv's null audio output.
TEST(SoundPlaybackMpvTest, TheSentTonePlaysToItsEnd) {
  resetPlayerForTests();
  // The player is made first so that the spies are connected before the sound starts.
  SoundPlayer* player = getPlayer();
  QSignalSpy completed(player, &SoundPlayer::completed);
  QSignalSpy errors(player, &SoundPlayer::error);
  ASSERT_TRUE(test::runVoidTask(playAudioAsset("rsrc/sounds/sent.mp3")));
  // `completed` carries a bool, and its last value must be true to count as the end.
  EXPECT_TRUE(test::waitUntil(
      [&] { return !completed.isEmpty() && completed.last().at(0).toBool(); }, 10s));
  EXPECT_TRUE(errors.isEmpty());
  // No fixture cleans up here, so the test disposes of the real player itself.
  ASSERT_TRUE(test::runVoidTask(disposePlayer()));
  EXPECT_FALSE(hasPlayerForTests());
}

}  // namespace
}  // namespace mervo::sound_playback_test
