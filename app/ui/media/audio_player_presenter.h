// The rules of the audio views, without a window: the play/pause control as a function of the
// player's state, the skips, the speed cycle, and the player set-up that both views share.
#pragma once

#include "platform/media_player.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace mervo {

enum class AudioPlayerKind { full, mini };

struct PlayControl {
  enum class Look { spinner, play, pause };
  enum class Press { none, playRestarting, pause, play };
  Look look = Look::play;
  Press press = Press::none;
  int iconSize = 36;
};

// `state` none: no state reported yet. A length the player has not reported counts as zero.
PlayControl playControlFor(std::optional<PlayerState> state, std::chrono::milliseconds position,
                           std::optional<std::chrono::milliseconds> length, AudioPlayerKind kind);
bool restartsFrom(std::chrono::milliseconds position,
                  std::optional<std::chrono::milliseconds> length);
std::chrono::milliseconds back10Seconds(std::chrono::milliseconds position);
std::chrono::milliseconds forward10Seconds(std::chrono::milliseconds position,
                                           std::chrono::milliseconds length);
// 1.0 → 2.0 → 3.0 → 0.25 → 0.5 → 0.75 → 1.0; anything else → 1.0.
double nextPlaybackSpeed(double speed);
QString playbackSpeedLabel(double speed);

// One view's player and what the view keeps of it.
class AudioPlayerPresenter : public QObject {
  Q_OBJECT

 public:
  // `onReady` (mini player): called with the length whenever the player turns ready, and again
  // when a ready player learns its length; never with a length the player does not know.
  AudioPlayerPresenter(QString path, AudioPlayerKind kind,
                       std::function<void(std::chrono::milliseconds)> onReady = nullptr,
                       QObject* parent = nullptr);
  ~AudioPlayerPresenter() override;

  // _initAudioPlayer.
  QCoro::Task<> init();
  MediaPlayer* player() const { return _player; }
  AudioPlayerKind kind() const { return _kind; }
  std::chrono::milliseconds position() const { return _position; }
  std::chrono::milliseconds length() const { return _length; }
  double speed() const { return _speed; }

  // The control for the player's current state (the mini player's from its latest event).
  PlayControl playControl() const;
  // What a press of the play control does now.
  void pressPlayControl();
  QCoro::Task<> play(bool restart);
  void pause();
  QCoro::Task<> replay();
  QCoro::Task<> back10();
  QCoro::Task<> forward10();
  QCoro::Task<> changeSpeed();
  // Releases the player; the mini player also turns the audio configuration off.
  void close();

 Q_SIGNALS:
  void controlChanged();
  void speedChanged();

 private:
  QString _path;
  AudioPlayerKind _kind;
  std::function<void(std::chrono::milliseconds)> _onReady;
  std::optional<std::chrono::milliseconds> _reportedLength;
  QPointer<MediaPlayer> _player;
  std::chrono::milliseconds _position{0};
  std::chrono::milliseconds _length{0};
  double _speed = 1.0;
  bool _closed = false;
};

}  // namespace mervo
