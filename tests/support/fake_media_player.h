// Recording fakes of the playback layer: the shared sound player and the per-view player.
// Install them with ScopedFakeSoundPlayers / ScopedFakeMediaPlayers.
#pragma once

#include "platform/media_player.h"
#include "platform/player_wait.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace mervo::test {

// What every fake sound player was asked, in order ("open <name>", "stop", "dispose").
struct SoundPlayerLog {
  int created = 0;
  QStringList calls;
  QStringList opened;  // item names
  bool failDispose = false;
  bool failCreate = false;
};

class FakeSoundPlayer : public SoundPlayer {
 public:
  // The log is shared with the scope object, so the calls of a player, dispose included, can still
  // be read after the player is gone.
  explicit FakeSoundPlayer(std::shared_ptr<SoundPlayerLog> log) : _log(std::move(log)) {}

  // Finishes at once and emits nothing; the test reports playback itself through emitPlaying() and
  // emitCompleted().
  QCoro::Task<> open(MediaItem item, bool /*play*/) override {
    _log->calls << QStringLiteral("open ") + item.name;
    _log->opened << item.name;
    co_return;
  }
  QCoro::Task<> stop() override {
    _log->calls << QStringLiteral("stop");
    co_return;
  }
  QCoro::Task<> dispose() override {
    _log->calls << QStringLiteral("dispose");
    if (_log->failDispose) throw MediaPlayerError("dispose failed");
    co_return;
  }
  QString audioDevice() const override { return QStringLiteral("auto"); }
  QStringList audioDevices() const override { return {QStringLiteral("auto")}; }

  void emitPlaying(bool value) { Q_EMIT playing(value); }
  void emitCompleted(bool value) { Q_EMIT completed(value); }
  // As the back end reports an output it could not set up.
  void failOutput() {
    Q_EMIT error(QStringLiteral("audio output initialization failed"));
    Q_EMIT playing(false);
    Q_EMIT outputFailed();
  }
  void emitAudioDevicesChanged() { Q_EMIT audioDevicesChanged(); }

 private:
  std::shared_ptr<SoundPlayerLog> _log;
};

class ScopedFakeSoundPlayers {
 public:
  ScopedFakeSoundPlayers() {
    // The factory holds the address of players, which is why the class cannot be copied and why
    // the destructor must take the factory away again.
    setSoundPlayerFactoryForTests([log = log, players = &players]() {
      if (log->failCreate) throw MediaPlayerError("no back end");
      ++log->created;
      auto player = std::make_unique<FakeSoundPlayer>(log);
      players->push_back(player.get());
      return player;
    });
  }
  ~ScopedFakeSoundPlayers() { setSoundPlayerFactoryForTests({}); }
  ScopedFakeSoundPlayers(const ScopedFakeSoundPlayers&) = delete;
  ScopedFakeSoundPlayers& operator=(const ScopedFakeSoundPlayers&) = delete;

  // Null when no player was made and also when the newest one is already destroyed; older living
  // players are not searched.
  FakeSoundPlayer* latest() const { return players.empty() ? nullptr : players.back().data(); }

  std::shared_ptr<SoundPlayerLog> log = std::make_shared<SoundPlayerLog>();
  std::vector<QPointer<FakeSoundPlayer>> players;
};

// A per-view player whose state the test drives. Operations are recorded; play() completes when
// the run ends (pause, stop, finish(), release).
class FakeMediaPlayer : public MediaPlayer {
 public:
  explicit FakeMediaPlayer(MediaPlayerOptions options, QObject* parent)
      : MediaPlayer(parent), options(options) {}
  // Ends a pending run, so that a play() still waiting is not left suspended for good.
  ~FakeMediaPlayer() override { endRun(); }

  QCoro::Task<std::optional<std::chrono::milliseconds>> open(QString path) override {
    calls << QStringLiteral("open ") + path;
    openedPath = path;
    // Without a length the player goes idle and the caller gets nothing; readyOnOpen then plays no
    // part.
    if (!lengthOnOpen) {
      updateState(false, ProcessingState::idle);
      co_return std::nullopt;
    }
    const std::optional<std::chrono::milliseconds> length = lengthOnOpen;
    // With readyOnOpen off the length is returned, but state and duration stay as they were until
    // the test calls becomeReady().
    if (readyOnOpen) becomeReady(*lengthOnOpen);
    co_return length;
  }
  QCoro::Task<> play() override {
    calls << QStringLiteral("play");
    updateState(true, processingState());
    // A completed player has no run to wait for, so play() returns at once. After a seek() to
    // before the end it waits again.
    if (processingState() == ProcessingState::completed) co_return;
    // A second play() first ends the run of the earlier one; otherwise overwriting _run would
    // leave that caller waiting.
    endRun();
    // The local reference keeps the state alive for the awaiter, since endRun() gives up the one
    // in _run.
    auto run = std::make_shared<PlayerWaitState<bool>>();
    _run = run;
    PlayerWaitAwaiter<bool> awaiter{run.get()};
    co_await awaiter;
  }
  void pause() override {
    calls << QStringLiteral("pause");
    // The state changes before the run ends, so code that continues after play() already sees the
    // player as paused.
    updateState(false, processingState());
    endRun();
  }
  void stop() override {
    calls << QStringLiteral("stop");
    updateState(false, processingState());
    endRun();
  }
  QCoro::Task<> seek(std::chrono::milliseconds position) override {
    calls << QStringLiteral("seek %1").arg(position.count());
    updatePosition(position);
    // Leaves completed only for a position before the end: with a duration of 30000 ms, a seek to
    // 10000 gives ready and a seek to 30000 stays completed. The playing flag is kept.
    if (processingState() == ProcessingState::completed && duration() && position < *duration()) {
      updateState(playing(), ProcessingState::ready);
    }
    co_return;
  }
  QCoro::Task<> setSpeed(double speed) override {
    calls << QStringLiteral("speed %1").arg(speed);
    updateSpeed(speed);
    co_return;
  }
  void setSubtitleDelay(std::chrono::milliseconds delay) override {
    calls << QStringLiteral("subtitleDelay %1").arg(delay.count());
    updateSubtitleDelay(delay);
  }
  void release() override {
    calls << QStringLiteral("release");
    released = true;
    if (releaseCount) ++*releaseCount;
    updateState(false, ProcessingState::idle);
    endRun();
  }

  // Test controls.
  void becomeReady(std::chrono::milliseconds length) {
    // The duration goes first, so a listener that reacts to ready finds the length set.
    updateDuration(length);
    updateState(playing(), ProcessingState::ready);
  }
  void setProcessing(ProcessingState state) { updateState(playing(), state); }
  void moveTo(std::chrono::milliseconds position) { updatePosition(position); }
  // Plays to the end: the position becomes the length, the run ends.
  void finish() {
    if (duration()) updatePosition(*duration());
    updateState(playing(), ProcessingState::completed);
    endRun();
  }
  void setVideo(QSize size, QImage frame) {
    updateVideoSize(size);
    updateFrame(std::move(frame));
  }
  void fail(int code, const QString& message) { Q_EMIT errorOccurred(code, message); }

  MediaPlayerOptions options;
  QStringList calls;
  QString openedPath;
  std::optional<std::chrono::milliseconds> lengthOnOpen = std::chrono::milliseconds(30'000);
  bool readyOnOpen = true;
  bool released = false;
  int* releaseCount = nullptr;

 private:
  void endRun() {
    // _run is emptied before finish(), so a play() or pause() triggered by it does not meet the
    // old run. Without a run nothing happens.
    if (auto run = std::exchange(_run, nullptr)) run->finish(true);
  }

  std::shared_ptr<PlayerWaitState<bool>> _run;
};

class ScopedFakeMediaPlayers {
 public:
  ScopedFakeMediaPlayers() {
    setMediaPlayerFactoryForTests([this](MediaPlayerOptions options, QObject* parent) {
      auto* player = new FakeMediaPlayer(options, parent);
      player->releaseCount = &releases;
      // Runs before the player is handed out, so a test can set lengthOnOpen or readyOnOpen in
      // time for the first open().
      configure(*player);
      players.push_back(player);
      return player;
    });
  }
  ~ScopedFakeMediaPlayers() { setMediaPlayerFactoryForTests({}); }
  ScopedFakeMediaPlayers(const ScopedFakeMediaPlayers&) = delete;
  ScopedFakeMediaPlayers& operator=(const ScopedFakeMediaPlayers&) = delete;

  FakeMediaPlayer* latest() const { return players.empty() ? nullptr : players.back().data(); }

  std::function<void(FakeMediaPlayer&)> configure = [](FakeMediaPlayer&) {};
  int releases = 0;
  std::vector<QPointer<FakeMediaPlayer>> players;
};

}  // namespace mervo::test
