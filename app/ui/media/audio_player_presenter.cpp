/*
 * Drives one audio player for a view and works out what the view's round button shows and does.
 * init() feeds the player's signals into `_position`, `_length` and controlChanged(), opens the
 * file and, for the mini kind, reports the length through `_onReady`. A press computes the control
 * afresh with playControl() and then pauses or starts a detached play(). Coroutines can resume
 * after the view has gone, so those that touch members after a wait check a QPointer first.
 */
#include "ui/media/audio_player_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "functions/number_text.h"
#include "ui/media/media_player_functions.h"

#include <array>
#include <cmath>

namespace mervo {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

const Logger audioPlayerLogger(QStringLiteral("AudioPlayerWidget"));
const Logger miniAudioPlayerLogger(QStringLiteral("MiniAudioPlayerWidget"));

const Logger& loggerOf(AudioPlayerKind kind) {
  return kind == AudioPlayerKind::full ? audioPlayerLogger : miniAudioPlayerLogger;
}

QString millisText(milliseconds value) {
  return QString::number(value.count()) + QStringLiteral("ms");
}

// Started by a press and not awaited by it.
QCoro::Task<> runPlay(QPointer<AudioPlayerPresenter> presenter, bool restart) {
  if (!presenter) co_return;
  co_await presenter->play(restart);
}

}  // namespace

// An unknown length counts as 0 ms, so a position of 0 already restarts. With a length of 5000 ms,
// 4999 gives false and 5000 gives true.
bool restartsFrom(milliseconds position, std::optional<milliseconds> length) {
  return position >= length.value_or(0ms);
}

// The cases are tested in order: loading and buffering win even while `playing` is set, and the
// spinner takes no press. A player can still be flagged as playing when its run is completed; it
// then gets the play look with a restart. For a player not playing, 3000 of 5000 ms gives a plain
// play and 5000 of 5000 ms a restart.
PlayControl playControlFor(std::optional<PlayerState> state, milliseconds position,
                           std::optional<milliseconds> length, AudioPlayerKind kind) {
  const int size = kind == AudioPlayerKind::full ? 36 : 32;
  if (state && (state->processingState == ProcessingState::loading ||
                state->processingState == ProcessingState::buffering)) {
    return {PlayControl::Look::spinner, PlayControl::Press::none, 32};
  }
  if (state && state->playing) {
    if (state->processingState == ProcessingState::completed) {
      return {PlayControl::Look::play, PlayControl::Press::playRestarting, size};
    }
    return {PlayControl::Look::pause, PlayControl::Press::pause, size};
  }
  return {PlayControl::Look::play,
          restartsFrom(position, length) ? PlayControl::Press::playRestarting
                                         : PlayControl::Press::play,
          size};
}

// 12 s gives 2 s; 4 s would give -6 s and is held at 0.
milliseconds back10Seconds(milliseconds position) {
  return std::max(0ms, position - 10s);
}

// In a 30 s recording 15 s gives 25 s, while 25 s is held at 30 s instead of 35 s.
milliseconds forward10Seconds(milliseconds position, milliseconds length) {
  return std::min(length, position + 10s);
}

// The exact comparison with == works because all six speeds are binary fractions that a double
// holds without rounding. The modulo wraps the last entry, 0.75, back to index 0.
double nextPlaybackSpeed(double speed) {
  static constexpr std::array<double, 6> cycle{1.0, 2.0, 3.0, 0.25, 0.5, 0.75};
  for (size_t i = 0; i < cycle.size(); ++i) {
    if (speed == cycle[i]) return cycle[(i + 1) % cycle.size()];
  }
  return 1.0;
}

QString playbackSpeedLabel(double speed) {
  return doubleToText(speed);
}

AudioPlayerPresenter::AudioPlayerPresenter(QString path, AudioPlayerKind kind,
                                           std::function<void(milliseconds)> onReady,
                                           QObject* parent)
    : QObject(parent), _path(std::move(path)), _kind(kind), _onReady(std::move(onReady)) {
  _player = createMediaPlayer(MediaPlayerOptions{}, this);
}

AudioPlayerPresenter::~AudioPlayerPresenter() {
  close();
}

QCoro::Task<> AudioPlayerPresenter::init() {
  QPointer<AudioPlayerPresenter> self(this);
  const Logger& logger = loggerOf(_kind);
  logger.info(QStringLiteral("_initAudioPlayer: Will open ") + _path);
  try {
    if (!_player) co_return;
    _player->stop();
    connect(_player, &MediaPlayer::positionChanged, this,
            [this](milliseconds position) { _position = position; });
    connect(_player, &MediaPlayer::playbackEventChanged, this, [this](const PlaybackEvent& event) {
      if (_kind == AudioPlayerKind::full && event.duration) _length = *event.duration;
    });
    connect(_player, &MediaPlayer::errorOccurred, this, [&logger](int code, const QString& text) {
      logger.warning(QStringLiteral("Error code: ") + QString::number(code));
      logger.warning(QStringLiteral("Error message: ") + text);
    });
    connect(_player, &MediaPlayer::stateChanged, this,
            [this](const PlayerState&) { Q_EMIT controlChanged(); });
    // A copy in the coroutine's frame, since open() may still be using the path when the
    // presenter, and `_path` with it, is destroyed.
    const QString path = _path;
    const std::optional<milliseconds> length = co_await _player->open(path);
    if (!self) co_return;
    if (_kind == AudioPlayerKind::full) _length = length.value_or(0ms);
  } catch (const std::exception& error) {
    logger.warning(QStringLiteral("_initAudioPlayer: Caught ") + QString::fromUtf8(error.what()));
  }
  if (!self) co_return;
  // Also reached when open() threw, because the handler above only logs.
  co_await media_player_functions::setAudioConfiguration(
      true, media_player_functions::AudioConfigurationType::miniAudioPlayer);
  if (!self || !_player || _kind != AudioPlayerKind::mini) co_return;
  // A ready player may learn its length a moment later (the file's index read after the state
  // turned); until then there is no length to report, and a made-up zero would be sent.
  const auto report = [this](bool again) {
    if (!_onReady || !_player || _player->processingState() != ProcessingState::ready) return;
    const auto event = _player->latestEvent();
    // `again` decides about repeats. If the player turns ready without a duration, nothing is
    // sent; an event with 4200 ms then sends it once, and later events with 4200 ms are silent. A
    // further state change while ready passes true and sends 4200 ms again.
    if (!event || !event->duration || (!again && _reportedLength == event->duration)) return;
    _reportedLength = event->duration;
    _onReady(*event->duration);
  };
  connect(_player, &MediaPlayer::stateChanged, this, [report] { report(true); });
  connect(_player, &MediaPlayer::playbackEventChanged, this, [report] { report(false); });
  // A player that was ready before the listeners came is reported too.
  report(true);
}

PlayControl AudioPlayerPresenter::playControl() const {
  // With no player the control is a play button with the restart press; play() then returns
  // without doing anything.
  if (!_player) return playControlFor(std::nullopt, _position, std::nullopt, _kind);
  if (_kind == AudioPlayerKind::full) {
    return playControlFor(_player->state(), _position, _length, _kind);
  }
  // The mini kind reads flag, state and length from one event, so the three belong to the same
  // moment; before the first event the state counts as not reported.
  const auto event = _player->latestEvent();
  const std::optional<PlayerState> state =
      event ? std::optional(PlayerState{event->playing, event->processingState}) : std::nullopt;
  const std::optional<milliseconds> length = event ? event->duration : std::nullopt;
  miniAudioPlayerLogger.fine(
      QStringLiteral("_playerButton: processingState = ") +
      (state ? processingStateName(state->processingState) : QStringLiteral("null")) +
      QStringLiteral(", position = ") + millisText(_position) + QStringLiteral(", length = ") +
      (length ? millisText(*length) : QStringLiteral("null")));
  return playControlFor(state, _position, length, _kind);
}

void AudioPlayerPresenter::pressPlayControl() {
  const PlayControl control = playControl();
  const Logger& logger = loggerOf(_kind);
  const QString state =
      _player ? processingStateName(_player->processingState()) : QStringLiteral("null");
  switch (control.press) {
    case PlayControl::Press::none:
      return;
    case PlayControl::Press::pause:
      logger.info(QStringLiteral("_playerButton: Pause pressed, processingState = ") + state);
      pause();
      return;
    case PlayControl::Press::playRestarting:
      if (_player && _player->playing()) {
        logger.info(QStringLiteral("_playerButton: ??? pressed"));
      } else {
        logger.info(QStringLiteral("_playerButton: Play pressed, processingState = ") + state);
      }
      runDetached(runPlay(this, true), QStringLiteral("_play"));
      return;
    case PlayControl::Press::play:
      logger.info(QStringLiteral("_playerButton: Play pressed, processingState = ") + state);
      runDetached(runPlay(this, false), QStringLiteral("_play"));
      return;
  }
}

QCoro::Task<> AudioPlayerPresenter::play(bool restart) {
  QPointer<AudioPlayerPresenter> self(this);
  QPointer<MediaPlayer> player = _player;
  if (!player) co_return;
  if (restart) {
    co_await player->seek(0ms);
    if (!self || !player) co_return;
    // Set by hand, so that playControl() does not go on seeing the old end position until the next
    // positionChanged.
    _position = 0ms;
  }
  // The wait lasts for the whole run. close() may happen during it, so `_closed` is tested before
  // stop(), which must not reach a released player.
  co_await player->play();
  // The run ended by pause or at the end.
  if (!self || !player || _closed) co_return;
  player->stop();
}

void AudioPlayerPresenter::pause() {
  if (_player) _player->pause();
}

QCoro::Task<> AudioPlayerPresenter::replay() {
  if (!_player) co_return;
  co_await _player->seek(0ms);
}

QCoro::Task<> AudioPlayerPresenter::back10() {
  if (!_player) co_return;
  const milliseconds target = back10Seconds(_position);
  co_await _player->seek(target);
}

QCoro::Task<> AudioPlayerPresenter::forward10() {
  if (!_player) co_return;
  const milliseconds target = forward10Seconds(_position, _length);
  co_await _player->seek(target);
}

QCoro::Task<> AudioPlayerPresenter::changeSpeed() {
  QPointer<AudioPlayerPresenter> self(this);
  if (!_player) co_return;
  const double speed = nextPlaybackSpeed(_speed);
  co_await _player->setSpeed(speed);
  if (!self) co_return;
  // Stored only after the player has taken the speed, so a call that throws leaves the old speed
  // and emits nothing.
  _speed = speed;
  Q_EMIT speedChanged();
}

void AudioPlayerPresenter::close() {
  if (_closed) return;
  // Set before release(), so that a play() resumed by the release sees it and leaves the player
  // alone. It also makes the destructor's call do nothing after an explicit close().
  _closed = true;
  if (_player) _player->release();
  if (_kind == AudioPlayerKind::mini) {
    runDetached(media_player_functions::setAudioConfiguration(false),
                QStringLiteral("setAudioConfiguration"));
  }
}

}  // namespace mervo
