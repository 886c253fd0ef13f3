/*
 * Holds what the media players have in common: item descriptions, the state a backend reports, and
 * the creation of players. A backend calls the update methods, which store the value before they
 * signal it, so slots already read the new one. Changes of state or duration also produce a
 * combined playback event. The create functions use an installed factory if there is one, and
 * otherwise the media module, loading it if needed.
 */
#include "platform/media_player.h"

#include "platform/media_module.h"

#include <QMetaType>

namespace mervo {

namespace {

// Throws MediaPlayerError when the players' module cannot be loaded, as for a handle that
// cannot be created.
const MediaModule& playerModule() {
  // Turns a failed load into an exception, so callers of the create functions need not handle a
  // null table.
  QString error;
  const MediaModule* module = mediaModule(&error);
  if (!module) throw MediaPlayerError(error.toStdString());
  return *module;
}

QString& audioOutputSetting() {
  static QString output;
  return output;
}

SoundPlayerFactory& soundPlayerFactory() {
  static SoundPlayerFactory factory;
  return factory;
}

MediaPlayerFactory& mediaPlayerFactory() {
  static MediaPlayerFactory factory;
  return factory;
}

// Initialised for its side effect as the library loads, so that both types are registered before a
// queued connection has to carry them.
const int kMediaPlayerMetaTypes = [] {
  qRegisterMetaType<PlayerState>();
  qRegisterMetaType<PlaybackEvent>();
  return 0;
}();

}  // namespace

MediaItem MediaItem::fromBytes(QByteArray bytes, QString name) {
  MediaItem item;
  item.bytes = std::move(bytes);
  item.name = std::move(name);
  return item;
}

MediaItem MediaItem::fromPath(QString path) {
  MediaItem item;
  // The name is copied before the path is moved away; the other order would read a moved-from
  // string.
  item.name = path;
  item.path = std::move(path);
  return item;
}

// Five bytes named "a.ogg" give "Media(a.ogg, 5 bytes)"; an item from a path shows the path alone.
QString MediaItem::describe() const {
  if (!inMemory()) return QStringLiteral("Media(") + path + QLatin1Char(')');
  return QStringLiteral("Media(%1, %2 bytes)").arg(name).arg(bytes.size());
}

QString processingStateName(ProcessingState state) {
  switch (state) {
    case ProcessingState::idle:
      return QStringLiteral("idle");
    case ProcessingState::loading:
      return QStringLiteral("loading");
    case ProcessingState::buffering:
      return QStringLiteral("buffering");
    case ProcessingState::ready:
      return QStringLiteral("ready");
    case ProcessingState::completed:
      return QStringLiteral("completed");
  }
  // Reached only by a value outside the enumerators, since every named case returns above.
  return {};
}

// A repeated state is silent. On a change the playback event goes out before stateChanged.
void MediaPlayer::updateState(bool playing, ProcessingState processingState) {
  if (_state.playing == playing && _state.processingState == processingState) return;
  _state = PlayerState{playing, processingState};
  emitPlaybackEvent();
  Q_EMIT stateChanged(_state);
}

// Makes no playback event, so _latestEvent keeps the position of the last state or duration
// change: moving from 3000 to 3250 ms leaves 3000 there if that was when it was made.
void MediaPlayer::updatePosition(std::chrono::milliseconds position) {
  if (position == _position) return;
  _position = position;
  Q_EMIT positionChanged(position);
}

void MediaPlayer::updateDuration(std::optional<std::chrono::milliseconds> duration) {
  // An unknown duration is nullopt, which differs from zero, so going from unknown to 0 ms still
  // counts as a change.
  if (duration == _duration) return;
  _duration = duration;
  emitPlaybackEvent();
}

void MediaPlayer::updateBuffered(std::chrono::milliseconds buffered) {
  if (buffered == _buffered) return;
  _buffered = buffered;
  Q_EMIT valuesChanged();
}

// Signals on every call, even for an equal speed, as updateSubtitleDelay() does for its delay.
void MediaPlayer::updateSpeed(double speed) {
  _speed = speed;
  Q_EMIT valuesChanged();
}

void MediaPlayer::updateSubtitleDelay(std::chrono::milliseconds delay) {
  _subtitleDelay = delay;
  Q_EMIT valuesChanged();
}

void MediaPlayer::updateVideoSize(QSize size) {
  if (size == _videoSize) return;
  _videoSize = size;
  Q_EMIT valuesChanged();
}

void MediaPlayer::updateFrame(QImage frame) {
  _frame = std::move(frame);
  Q_EMIT frameReady(_frame);
}

// Takes a snapshot of the current fields, so callers have to store their new value first.
void MediaPlayer::emitPlaybackEvent() {
  _latestEvent = PlaybackEvent{_state.playing, _state.processingState, _duration, _position};
  Q_EMIT playbackEventChanged(*_latestEvent);
}

std::unique_ptr<SoundPlayer> createSoundPlayer() {
  if (soundPlayerFactory()) return soundPlayerFactory()();
  return playerModule().soundPlayer();
}

MediaPlayer* createMediaPlayer(MediaPlayerOptions options, QObject* parent) {
  // With a factory installed the module is never touched, so its libraries need not be present.
  if (mediaPlayerFactory()) return mediaPlayerFactory()(options, parent);
  return playerModule().mediaPlayer(options, parent);
}

void setSoundPlayerFactoryForTests(SoundPlayerFactory factory) {
  soundPlayerFactory() = std::move(factory);
}

void setMediaAudioOutputForTests(const QString& output) {
  audioOutputSetting() = output;
}

// MpvCore reads this in its constructor, so a change affects only players created afterwards.
QString mediaAudioOutput() {
  return audioOutputSetting();
}

void setMediaPlayerFactoryForTests(MediaPlayerFactory factory) {
  mediaPlayerFactory() = std::move(factory);
}

// Works on a copy and on any platform: "C:/media/a.ogg" becomes "C:\media\a.ogg". Only
// platformMediaPath() depends on the system.
QString withWindowsSeparators(const QString& path) {
  QString rewritten = path;
  rewritten.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return rewritten;
}

QString platformMediaPath(const QString& path) {
#ifdef _WIN32
  return withWindowsSeparators(path);
#else
  return path;
#endif
}

}  // namespace mervo
