// How a media message view obtains its attachment's file record and preview: two synchronous
// cache lookups, and only on a miss one asynchronous load, with a bounded number of loads.
#pragma once

#include "controller/file_controller.h"
#include "functions/change_notifier.h"
#include "functions/logger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

// What the media views ask of the file controller; tests fake it.
class MediaFileLookups {
 public:
  virtual ~MediaFileLookups() = default;
  virtual std::shared_ptr<FileData> getFileRecordSync(const QString& guid) = 0;
  virtual std::optional<FilePreview> getFilePreviewSync(const QString& guid) = 0;
  // Loads the record, checks its files and caches its preview.
  virtual QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) = 0;
  // Listens to the files' changes while the subscription lives; an empty one without files.
  virtual ChangeSubscription subscribe(std::function<void()> listener) = 0;

  // The installed one, else the file controller's.
  static std::shared_ptr<MediaFileLookups> current();
  static void install(std::shared_ptr<MediaFileLookups> lookups);
};

class MediaLookup {
 public:
  static constexpr int kLoadsAfterStart = 3;

  // `onLoadDone` runs after every completed load while this lookup lives (the view's state
  // change).
  MediaLookup(std::shared_ptr<MediaFileLookups> files, const Logger& logger,
              std::function<void()> onLoadDone);
  ~MediaLookup();
  MediaLookup(const MediaLookup&) = delete;
  MediaLookup& operator=(const MediaLookup&) = delete;

  void start(const std::optional<QString>& attachmentGuid);
  // A Waiting view looks the caches up again on every change (free); only a load spends one of
  // the remaining loads, and a load's own completion starts none. A Shown view spends one on
  // every lookup, so it stops picking up new preview objects after three.
  void stateChanged(const std::optional<QString>& attachmentGuid);

  bool shown() const { return !_loading && _record && _preview; }
  bool loading() const { return _loading; }
  int remainingLoads() const { return _remainingLoads; }
  const QString& attachmentGuid() const { return _guid; }
  const std::shared_ptr<FileData>& record() const { return _record; }
  std::optional<FilePreview>& preview() { return _preview; }
  double width() const { return _width; }
  double height() const { return _height; }
  // The box's size follows the adjusted preview.
  void setSize(double width, double height) {
    _width = width;
    _height = height;
  }

 private:
  bool lookUp();
  void startLoad();

  std::shared_ptr<MediaFileLookups> _files;
  const Logger& _logger;
  std::function<void()> _onLoadDone;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  QString _guid;
  bool _loading = true;
  bool _completing = false;
  int _remainingLoads = kLoadsAfterStart;
  int _loadsStarted = 0;
  std::shared_ptr<FileData> _record;
  std::optional<FilePreview> _preview;
  double _width = 160;
  double _height = 160;
};

}  // namespace mervo
