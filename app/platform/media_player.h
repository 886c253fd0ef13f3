// Audio and video playback over libmpv: the short-sound player that the sound functions share,
// and the per-view player of the audio and video views. All state changes reach the Qt thread;
// tests install fakes through the factories.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace mervo {

// A media item: bytes held in memory, or a local file.
struct MediaItem {
  QByteArray bytes;
  QString path;
  QString name;  // for logs; never the content

  static MediaItem fromBytes(QByteArray bytes, QString name);
  static MediaItem fromPath(QString path);
  bool inMemory() const { return path.isEmpty(); }
  QString describe() const;
};

// The player of short sounds: opening replaces what was playing.
class SoundPlayer : public QObject {
  Q_OBJECT

 public:
  ~SoundPlayer() override = default;

  // Throws MediaPlayerError when the back end refuses the item.
  virtual QCoro::Task<> open(MediaItem item, bool play) = 0;
  virtual QCoro::Task<> stop() = 0;
  virtual QCoro::Task<> dispose() = 0;
  // Both answer from what the player last heard, without waiting for the back end.
  virtual QString audioDevice() const = 0;
  virtual QStringList audioDevices() const = 0;

 Q_SIGNALS:
  void error(const QString& text);
  void playing(bool value);
  void completed(bool value);
  // No audio output could be set up for the item (after error()).
  void outputFailed();
  // A device came or went.
  void audioDevicesChanged();
};

class MediaPlayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ProcessingState { idle, loading, buffering, ready, completed };
QString processingStateName(ProcessingState state);

struct PlayerState {
  bool playing = false;
  ProcessingState processingState = ProcessingState::idle;
};

struct PlaybackEvent {
  bool playing = false;
  ProcessingState processingState = ProcessingState::idle;
  std::optional<std::chrono::milliseconds> duration;
  std::chrono::milliseconds position{0};
};

struct MediaPlayerOptions {
  bool video = false;  // frames through the software renderer
};

// One player per view. The base keeps the values that the views read and emits their changes;
// the operations belong to the back end.
class MediaPlayer : public QObject {
  Q_OBJECT

 public:
  explicit MediaPlayer(QObject* parent = nullptr) : QObject(parent) {}
  ~MediaPlayer() override = default;

  // The length of the file, or none when it cannot be opened.
  virtual QCoro::Task<std::optional<std::chrono::milliseconds>> open(QString path) = 0;
  // Completes when the playback run ends, by pause or at the end.
  virtual QCoro::Task<> play() = 0;
  virtual void pause() = 0;
  // Pauses at the current position; the file stays loaded.
  virtual void stop() = 0;
  virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
  virtual QCoro::Task<> setSpeed(double speed) = 0;
  virtual void setSubtitleDelay(std::chrono::milliseconds delay) = 0;
  // Stops playback and frees the back end; the player takes no more calls.
  virtual void release() = 0;
  // A number property of the back end ("speed", "sub-delay"); for diagnostics and tests.
  virtual std::optional<double> backendNumber(const char* /*name*/) const { return std::nullopt; }

  PlayerState state() const { return _state; }
  bool playing() const { return _state.playing; }
  ProcessingState processingState() const { return _state.processingState; }
  std::chrono::milliseconds position() const { return _position; }
  std::chrono::milliseconds buffered() const { return _buffered; }
  std::optional<std::chrono::milliseconds> duration() const { return _duration; }
  std::optional<PlaybackEvent> latestEvent() const { return _latestEvent; }
  double speed() const { return _speed; }
  std::chrono::milliseconds subtitleDelay() const { return _subtitleDelay; }
  QSize videoSize() const { return _videoSize; }
  QImage currentFrame() const { return _frame; }

 Q_SIGNALS:
  void positionChanged(std::chrono::milliseconds position);
  void stateChanged(mervo::PlayerState state);
  void playbackEventChanged(mervo::PlaybackEvent event);
  void errorOccurred(int code, const QString& message);
  // Speed, caption offset, video size or buffered part.
  void valuesChanged();
  void frameReady(const QImage& frame);

 protected:
  void updateState(bool playing, ProcessingState processingState);
  void updatePosition(std::chrono::milliseconds position);
  void updateDuration(std::optional<std::chrono::milliseconds> duration);
  void updateBuffered(std::chrono::milliseconds buffered);
  void updateSpeed(double speed);
  void updateSubtitleDelay(std::chrono::milliseconds delay);
  void updateVideoSize(QSize size);
  void updateFrame(QImage frame);
  void emitPlaybackEvent();

 private:
  PlayerState _state;
  std::chrono::milliseconds _position{0};
  std::chrono::milliseconds _buffered{0};
  std::optional<std::chrono::milliseconds> _duration;
  std::optional<PlaybackEvent> _latestEvent;
  double _speed = 1.0;
  std::chrono::milliseconds _subtitleDelay{0};
  QSize _videoSize;
  QImage _frame;
};

using SoundPlayerFactory = std::function<std::unique_ptr<SoundPlayer>()>;
using MediaPlayerFactory = std::function<MediaPlayer*(MediaPlayerOptions, QObject* parent)>;

std::unique_ptr<SoundPlayer> createSoundPlayer();
MediaPlayer* createMediaPlayer(MediaPlayerOptions options, QObject* parent);
// An empty factory restores libmpv.
void setSoundPlayerFactoryForTests(SoundPlayerFactory factory);
void setMediaPlayerFactoryForTests(MediaPlayerFactory factory);
// The libmpv audio output of new players ("null" in tests); empty restores mpv's choice.
void setMediaAudioOutputForTests(const QString& output);
QString mediaAudioOutput();

// The path as the platform's player opens it: Windows separators on Windows, unchanged
// elsewhere.
QString platformMediaPath(const QString& path);
QString withWindowsSeparators(const QString& path);

}  // namespace mervo

Q_DECLARE_METATYPE(mervo::PlayerState)
Q_DECLARE_METATYPE(mervo::PlaybackEvent)
