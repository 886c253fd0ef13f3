// Which files the client can show or play, decided by their extension alone.
#pragma once

#include <QString>

namespace mervo::media_player_functions {

bool isSupportedImageFormat(const QString& path);
bool isSupportedAudioFormat(const QString& path);
// The formats of the client's own video player view.
bool isSupportedPlayerVideoFormat(const QString& path);
// The formats of the operating system's own video player: none here.
bool isSupportedVideoFormat(const QString& path);
bool isSupportedVideoFile(const QString& path);

}  // namespace mervo::media_player_functions
