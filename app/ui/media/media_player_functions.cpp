/*
 * Plays short sounds through one shared player and tells from a path's extension which formats the
 * viewers take. The player is made by the first sound that needs it, reports its state through
 * signals into the shared record, and is disposed of a little after a sound completes unless
 * another is playing. A failed output is remembered there too, and playAudioMedia skips sounds
 * while that mark is fresh. Playback errors derived from std::exception end in the log, so a sound
 * that cannot be played does not disturb its caller.
 */
#include "ui/media/media_player_functions.h"

#include "functions/assets.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "middleware/settings/notifications_and_sounds_settings_manager.h"

#include <QSet>

namespace mervo::media_player_functions {
namespace {

using namespace std::chrono_literals;

const Logger mediaPlayerFunctionsLogger(QStringLiteral("MediaPlayerFunctions"));

// Keeps the player for sounds that follow closely, so that they need not set it up again.
constexpr auto kReleaseDelay = 3s;
// Setting up an output that is not there costs the back end tens of milliseconds and blocks the
// event loop's next call into it: after a failure sounds are skipped for a while, or until a
// device comes or goes.
constexpr std::chrono::milliseconds kOutputRetryDelay = 60s;

// The two flags are empty until the current player has reported them. The failure time is on the
// monotonic clock and is not tied to a player: disposePlayer leaves it, so the wait goes on
// without one.
struct SharedPlayer {
  std::unique_ptr<SoundPlayer> player;
  std::optional<bool> playing;
  std::optional<bool> completed;
  std::unique_ptr<ClockTimer> releaseTimer;
  std::optional<qint64> outputFailedAtMs;
};

// Built on first use and shared by all functions here. Access is not locked.
SharedPlayer& shared() {
  static SharedPlayer state;
  return state;
}

AsyncMutex& audioConfigurationMutex() {
  static AsyncMutex mutex;
  return mutex;
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Looks again after the delay instead of disposing at once. A sound completed at 10 s is checked
// at 13 s: if another is playing by then the player stays, and that sound's own completion starts
// the timer anew. An empty playing flag counts as silent.
void releaseWhenSilent() {
  SharedPlayer& state = shared();
  if (!state.releaseTimer) state.releaseTimer = Clock::instance().createTimer();
  state.releaseTimer->start(kReleaseDelay, [] {
    if (shared().player && shared().playing != true) {
      runDetached(disposePlayer(), QStringLiteral("disposePlayer"));
    }
  });
}

// A further failure overwrites the time, so the wait starts over from the latest one.
void noteOutputFailed() {
  shared().outputFailedAtMs = Clock::instance().monotonicMs();
  mediaPlayerFunctionsLogger.info(
      QStringLiteral("Player: no audio output; sounds are skipped for %1 s or until a device "
                     "changes")
          .arg(kOutputRetryDelay.count() / 1000));
}

// With a failure at 1,000 ms a sound at 60,999 is still skipped; at 61,000 the difference is no
// longer below 60,000, so the mark is cleared and the output tried again.
bool outputFailedRecently() {
  std::optional<qint64>& failedAt = shared().outputFailedAtMs;
  if (!failedAt) return false;
  if (Clock::instance().monotonicMs() - *failedAt < kOutputRetryDelay.count()) return true;
  failedAt.reset();
  return false;
}

// The sets hold extensions with their dots, so an entry without one would not match.
bool extensionIn(const QString& path, const QSet<QString>& extensions) {
  if (path.isEmpty()) return false;
  return extensions.contains(ovFileExtension(path));
}

}  // namespace

const QStringList& supportedImageExtensions() {
  static const QStringList extensions{"eps", "gif", "hdr",  "heic", "icns", "ico", "jp2", "jpeg",
                                      "jpg", "svg", "svgz", "tif",  "tiff", "png", "webp"};
  return extensions;
}

bool isSupportedImageFormat(const QString& path) {
  // Built once from the list, which has no dots: "png" becomes ".png". A format added to the list
  // is therefore accepted here too.
  static const QSet<QString> extensions = [] {
    QSet<QString> dotted;
    for (const QString& extension : supportedImageExtensions())
      dotted << QStringLiteral(".") + extension;
    return dotted;
  }();
  return extensionIn(path, extensions);
}

bool isSupportedAudioFormat(const QString& path) {
  // Seven of these, such as .mp4, .ogg and .webm, are in the player's video list as well, so a
  // caller that tells sound from video depends on which check it asks first.
  static const QSet<QString> extensions{".aac",  ".amr", ".flac", ".flv", ".fmp4", ".m4a",
                                        ".mkv",  ".mov", ".mp3",  ".mp4", ".mpg",  ".mpeg",
                                        ".mpga", ".ogg", ".ts",   ".wav", ".webm"};
  return extensionIn(path, extensions);
}

bool isSupportedPlayerVideoFormat(const QString& path) {
  static const QSet<QString> extensions{".3g2", ".3gp", ".avi", ".h264", ".h265", ".heic",
                                        ".m4v", ".mkv", ".mov", ".mp2",  ".mp4",  ".mpeg",
                                        ".mpg", ".ogg", ".ogv", ".webm", ".wmv"};
  return extensionIn(path, extensions);
}

// No path passes, so isSupportedVideoFile gives the same answer as isSupportedPlayerVideoFormat.
bool isSupportedVideoFormat(const QString& /*path*/) {
  return false;
}

bool isSupportedVideoFile(const QString& path) {
  return isSupportedPlayerVideoFormat(path) || isSupportedVideoFormat(path);
}

// The shared record keeps ownership: the pointer is good only until disposePlayer or
// releaseSharedPlayer, so fetch it anew instead of storing it. When creation throws, the record
// stays empty and the next call tries again.
SoundPlayer* getPlayer() {
  SharedPlayer& state = shared();
  if (state.player) return state.player.get();
  state.player = createSoundPlayer();
  SoundPlayer* player = state.player.get();
  // The player is also the context object of these connections, so they end with it and a
  // replacement starts with its own.
  QObject::connect(player, &SoundPlayer::error, player, [](const QString& text) {
    mediaPlayerFunctionsLogger.warning(QStringLiteral("Player Error: ") + text);
  });
  QObject::connect(player, &SoundPlayer::playing, player, [](bool value) {
    shared().playing = value;
    mediaPlayerFunctionsLogger.fine(QStringLiteral("Player: playing = ") + boolText(value));
  });
  QObject::connect(player, &SoundPlayer::completed, player, [](bool value) {
    shared().completed = value;
    mediaPlayerFunctionsLogger.fine(QStringLiteral("Player: completed = ") + boolText(value));
    if (value) releaseWhenSilent();
  });
  QObject::connect(player, &SoundPlayer::outputFailed, player, [] { noteOutputFailed(); });
  // A device that comes or goes may bring the output back, so the next sound need not wait out the
  // delay.
  QObject::connect(player, &SoundPlayer::audioDevicesChanged, player,
                   [] { shared().outputFailedAtMs.reset(); });
  mediaPlayerFunctionsLogger.fine(QStringLiteral("getPlayer: ready"));
  return player;
}

QCoro::Task<> playAudioMedia(MediaItem item) {
  // Checked before getPlayer, because making the player is part of the cost the delay is there to
  // avoid.
  if (outputFailedRecently()) {
    mediaPlayerFunctionsLogger.fine(QStringLiteral("playAudio: No audio output, skipped ") +
                                    item.describe());
    co_return;
  }
  try {
    SoundPlayer* player = nullptr;
    try {
      player = getPlayer();
    } catch (const MediaPlayerError&) {
      // No back end is an output that failed too: not made again for every sound.
      noteOutputFailed();
      // Leaves before the player, still null here, is used below.
      throw;
    }
    mediaPlayerFunctionsLogger.info(QStringLiteral("playAudio: Using device ") +
                                    player->audioDevice() + QStringLiteral(" out of [") +
                                    player->audioDevices().join(QStringLiteral(", ")) +
                                    QStringLiteral("] for ") + item.describe());
    co_await player->open(std::move(item), true);
  } catch (const std::exception& error) {
    mediaPlayerFunctionsLogger.warning(QStringLiteral("playAudio: Got ") +
                                       QString::fromUtf8(error.what()));
  }
}

QCoro::Task<> stopPlayer() {
  // Read straight from the record, since getPlayer would create a player just to stop it.
  SoundPlayer* player = shared().player.get();
  if (!player) co_return;
  try {
    co_await player->stop();
  } catch (const std::exception& error) {
    mediaPlayerFunctionsLogger.warning(QStringLiteral("stopPlayer: Got ") +
                                       QString::fromUtf8(error.what()));
  }
}

// Does nothing without a player, so a second call during a disposal returns at once. The local
// pointer owns the old player across the await and destroys it when the coroutine ends.
QCoro::Task<> disposePlayer() {
  SharedPlayer& state = shared();
  if (!state.player) co_return;
  // Cleared first: a sound started during the disposal gets a new player.
  std::unique_ptr<SoundPlayer> player = std::move(state.player);
  state.playing.reset();
  state.completed.reset();
  try {
    co_await player->dispose();
  } catch (const std::exception& error) {
    mediaPlayerFunctionsLogger.warning(QStringLiteral("disposePlayer: ") +
                                       QString::fromUtf8(error.what()));
  }
  mediaPlayerFunctionsLogger.fine(QStringLiteral("disposePlayer: disposed"));
}

// Loads the asset's bytes and plays them from memory through playAudioMedia, so the skipping after
// a failed output applies here too.
QCoro::Task<> playAudioAsset(QString asset) {
  mediaPlayerFunctionsLogger.fine(QStringLiteral("playAudioAsset: ") + asset);
  if (asset.isEmpty()) co_return;
  try {
    QString error;
    const std::optional<QByteArray> bytes = loadAssetBytes(asset, &error);
    if (!bytes || bytes->isEmpty()) {
      mediaPlayerFunctionsLogger.warning(QStringLiteral("playAudioAsset: empty asset"));
    }
    MediaItem item = MediaItem::fromBytes(bytes.value_or(QByteArray()), asset);
    co_await playAudioMedia(std::move(item));
  } catch (const std::exception& error) {
    mediaPlayerFunctionsLogger.warning(QStringLiteral("playAudioAsset: ") +
                                       QString::fromUtf8(error.what()));
  }
}

// The user's setting is read anew for each message, so a change takes effect with the next one.
QCoro::Task<> playMessageSentTone() {
  if (!NotificationsAndSoundsSettingsManager::instance().getPlayMessageSentTone()) {
    mediaPlayerFunctionsLogger.info(QStringLiteral("playMessageSentTone: Device silenced."));
    co_return;
  }
  co_await playAudioAsset(QStringLiteral("rsrc/sounds/sent.mp3"));
}

QCoro::Task<> stopAudioPlayer() {
  co_await stopPlayer();
}

// Neither argument is used. The lock is held until the coroutine ends, so overlapping calls pass
// one after the other.
QCoro::Task<> setAudioConfiguration(bool /*active*/,
                                    std::optional<AudioConfigurationType> /*type*/) {
  AsyncMutexLocker locker = co_await audioConfigurationMutex().lock();
  mediaPlayerFunctionsLogger.info(
      QStringLiteral("setAudioConfiguration: Skipped for Windows/Linux."));
}

bool hasPlayerForTests() {
  return shared().player != nullptr;
}

// Unlike disposePlayer this is synchronous: it destroys the player without awaiting dispose() and
// also drops the timer and the failure mark. The player goes first, so its signals cannot set the
// flags again once they are cleared.
void releaseSharedPlayer() {
  SharedPlayer& state = shared();
  state.player.reset();
  state.playing.reset();
  state.completed.reset();
  state.releaseTimer.reset();
  state.outputFailedAtMs.reset();
}

void resetPlayerForTests() {
  releaseSharedPlayer();
}

}  // namespace mervo::media_player_functions
