#include "ui/media/media_player_functions.h"

#include "functions/file_functions.h"

#include <QSet>

namespace mervo::media_player_functions {
namespace {

bool extensionIn(const QString& path, const QSet<QString>& extensions) {
  if (path.isEmpty()) return false;
  return extensions.contains(ovFileExtension(path));
}

}  // namespace

bool isSupportedImageFormat(const QString& path) {
  static const QSet<QString> extensions{
      ".eps", ".gif", ".hdr", ".heic", ".icns", ".ico", ".jp2",  ".jpeg",
      ".jpg", ".svg", ".svgz", ".tif", ".tiff", ".png", ".webp"};
  return extensionIn(path, extensions);
}

bool isSupportedAudioFormat(const QString& path) {
  static const QSet<QString> extensions{".aac", ".amr", ".flac", ".flv",  ".fmp4", ".m4a",
                                        ".mkv", ".mov", ".mp3",  ".mp4",  ".mpg",  ".mpeg",
                                        ".mpga", ".ogg", ".ts",  ".wav",  ".webm"};
  return extensionIn(path, extensions);
}

bool isSupportedPlayerVideoFormat(const QString& path) {
  static const QSet<QString> extensions{".3g2", ".3gp", ".avi", ".h264", ".h265", ".heic",
                                        ".m4v", ".mkv", ".mov", ".mp2",  ".mp4",  ".mpeg",
                                        ".mpg", ".ogg", ".ogv", ".webm", ".wmv"};
  return extensionIn(path, extensions);
}

bool isSupportedVideoFormat(const QString& /*path*/) { return false; }

bool isSupportedVideoFile(const QString& path) {
  return isSupportedPlayerVideoFormat(path) || isSupportedVideoFormat(path);
}

}  // namespace mervo::media_player_functions
