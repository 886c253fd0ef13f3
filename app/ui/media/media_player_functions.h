// Which files the client can show or play, decided by their extension alone; and the one
// shared player of short sounds (notification, sent, ring and call tones, picker previews).
#pragma once

#include "platform/media_player.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo::media_player_functions {

bool isSupportedImageFormat(const QString& path);
// The extensions of isSupportedImageFormat, without dots.
const QStringList& supportedImageExtensions();
bool isSupportedAudioFormat(const QString& path);
// The formats of the client's own video player view.
bool isSupportedPlayerVideoFormat(const QString& path);
// The formats of the operating system's own video player: none here.
bool isSupportedVideoFormat(const QString& path);
bool isSupportedVideoFile(const QString& path);

enum class AudioConfigurationType { media, miniAudioPlayer };

// The shared player, made on first use; it is released 3 s after a sound completed with
// nothing playing. Throws MediaPlayerError when the back end cannot make one.
SoundPlayer* getPlayer();
// Plays the item on the shared player, replacing what plays; failures are only logged. After
// the player found no audio output, items are skipped for a minute or until a device changes.
QCoro::Task<> playAudioMedia(MediaItem item);
QCoro::Task<> stopPlayer();
// Clears the shared player even when its disposal fails.
QCoro::Task<> disposePlayer();

// Completes once playback has started; never fails to its caller.
QCoro::Task<> playAudioAsset(QString asset);
// The sent tone, unless the user silenced it.
QCoro::Task<> playMessageSentTone();
QCoro::Task<> stopAudioPlayer();
// Players call it when they start and stop; here it changes nothing.
QCoro::Task<> setAudioConfiguration(bool active,
                                    std::optional<AudioConfigurationType> type = std::nullopt);

// Destroys the shared player at once; at the quit, while Qt still runs.
void releaseSharedPlayer();

// Whether a shared player exists now; for tests.
bool hasPlayerForTests();
// Drops the shared player and its state without disposing of it; for tests.
void resetPlayerForTests();

}  // namespace mervo::media_player_functions
