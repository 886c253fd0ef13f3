// The per-view player on libmpv, with the null audio output and the software renderer.
#include "application/engine_wiring.h"
#include "controller/engine_ports.h"
#include "platform/media_player.h"
#include "support/fake_media_player.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/audio_player_presenter.h"
#include "ui/media/media_player_functions.h"
#include "ui/root/messaging_presenters.h"
#include "ui_media/media_test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::mpv_player_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Turns the play task, which has no result, into one that gives true, so that a PendingTask<bool>
// can hold it and report that it ended.
QCoro::Task<bool> playRun(MediaPlayer* player) {
  co_await player->play();
  co_return true;
}

// Drives the real player through the presenter, so the checks cover both the backend's state and
// what the play control offers.
TEST(MpvMediaPlayerTest, PlaysToTheEndRestartsAndTakesTheSpeed) {
  QTemporaryDir dir;
  const QString path = dir.filePath("three.wav");
  ASSERT_TRUE(media_test::writeSineWav(path, 3));
  AudioPlayerPresenter presenter(path, AudioPlayerKind::full);
  MediaPlayer* player = presenter.player();
  ASSERT_TRUE(player);
  ASSERT_TRUE(test::runVoidTask(presenter.init()));
  // 144000 samples at 48000 per second are exactly 3000 ms, so the length needs no tolerance.
  EXPECT_EQ(presenter.length(), 3000ms);
  ASSERT_TRUE(test::waitUntil([&] { return player->processingState() == ProcessingState::ready; }));

  ASSERT_TRUE(test::runVoidTask(presenter.changeSpeed()));
  ASSERT_TRUE(player->backendNumber("speed"));
  // One change of speed leads to 2.0. The number is read from the backend, so a presenter that
  // changed just its own label would fail here.
  EXPECT_EQ(*player->backendNumber("speed"), 2.0);

  presenter.pressPlayControl();
  ASSERT_TRUE(test::waitUntil(
      [&] { return player->processingState() == ProcessingState::completed; }, 30s));
  EXPECT_EQ(player->position(), 3000ms);
  // The run ended at the end, and the player was stopped there.
  ASSERT_TRUE(test::waitUntil([&] { return !player->playing(); }));
  // After a finished run the next press has to start from the beginning, not resume at the end.
  EXPECT_EQ(presenter.playControl().press, PlayControl::Press::playRestarting);

  presenter.pressPlayControl();
  // Both conditions are needed: the completed state of the first run must be gone before the
  // position says anything about the second.
  ASSERT_TRUE(test::waitUntil([&] {
    return player->playing() && player->processingState() != ProcessingState::completed;
  }));
  // The first run stopped at 3000 ms, so a position under half of that shows that playback went
  // back to the start.
  EXPECT_LT(player->position(), 1500ms);
  presenter.close();
  EXPECT_FALSE(player->playing());
}

TEST(MpvMediaPlayerTest, AFileItCannotOpenGivesNoLength) {
  QTemporaryDir dir;
  const QString path = dir.filePath("broken.mp3");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A thousand equal bytes under an .mp3 name: the file exists and can be read, but holds no audio
  // to open.
  file.write(QByteArray(1000, '\x01'));
  file.close();
  MediaPlayer* player = createMediaPlayer({}, nullptr);
  std::unique_ptr<MediaPlayer> owner(player);
  const auto length = test::runTask(player->open(path));
  // There are two layers: the outer value says that the open task delivered a result, the inner
  // one is the length, which is empty for this file.
  ASSERT_TRUE(length);
  EXPECT_FALSE(*length);
  player->release();
}

TEST(MpvMediaPlayerTest, TheSoftwareRendererDeliversFrames) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clip.mkv");
  ASSERT_TRUE(media_test::writeTestVideo(path, 25));
  std::unique_ptr<MediaPlayer> player(createMediaPlayer(MediaPlayerOptions{true}, nullptr));
  int frames = 0;
  QObject::connect(player.get(), &MediaPlayer::frameReady, [&frames] { ++frames; });
  const auto length = test::runTask(player->open(path));
  ASSERT_TRUE(length && *length);
  // 25 frames at 25 per second last 1000 ms. The tolerance of 80 ms is two frames of 40 ms.
  EXPECT_NEAR(double((*length)->count()), 1000.0, 80.0);
  // Playback has to stay pending while the wait below processes events, so the task is held here
  // and not run to its end.
  test::PendingTask<bool> run(playRun(player.get()));
  ASSERT_TRUE(test::waitUntil([&] { return frames > 0; }, 10s));
  EXPECT_EQ(player->videoSize(), QSize(160, 90));
  EXPECT_EQ(player->currentFrame().size(), QSize(160, 90));
  player->pause();
  // Pausing ends the pending play task, long before or after the clip's own end, and the task must
  // finish before the player is released.
  EXPECT_TRUE(run.wait());
  player->release();
}

// The tones reach the shared player through the presenters and the installed engine port.
TEST(SoundTonesTest, PresentersAndTheEnginePortPlayThroughTheSharedPlayer) {
  // The shared player outlives a single test. Resetting it first makes the next sound create a
  // player from the fakes installed below.
  media_player_functions::resetPlayerForTests();
  test::ScopedFakeSoundPlayers fakes;
  RootNotificationPresenter notifications;
  notifications.playAudioAsset("rsrc/sounds/notifications/classic/ukulele.mp3");
  RootIncomingCallPrompt calls;
  calls.playAudioAsset("rsrc/sounds/nokia.mp3");
  // The sounds open asynchronously. Waiting for both keeps the stop below from coming before the
  // second one is opened.
  ASSERT_TRUE(test::waitUntil([&] { return fakes.log->opened.size() == 2; }));
  calls.stopAudioPlayer();
  ASSERT_TRUE(test::waitUntil([&] { return fakes.log->calls.contains("stop"); }));
  EXPECT_EQ(fakes.log->opened, (QStringList{"rsrc/sounds/notifications/classic/ukulele.mp3",
                                            "rsrc/sounds/nokia.mp3"}));

  installEngineServices();
  ASSERT_TRUE(enginePorts().sounds);
  ASSERT_TRUE(test::runVoidTask(enginePorts().sounds->playMessageSentTone()));
  EXPECT_EQ(fakes.log->opened.back(), "rsrc/sounds/sent.mp3");
  // Three sounds, from two presenters and the engine port, went through one created player.
  EXPECT_EQ(fakes.log->created, 1);
  // The ports and the shared player are global, so both are put back for the tests that follow.
  setEnginePorts({});
  media_player_functions::resetPlayerForTests();
}

}  // namespace
}  // namespace mervo::mpv_player_test
