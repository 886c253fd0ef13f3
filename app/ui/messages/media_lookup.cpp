#include "ui/messages/media_lookup.h"

#include "functions/async.h"

namespace mervo {
namespace {

// Without an open account there is no file controller: nothing is found and nothing heard.
class ControllerLookups final : public MediaFileLookups {
 public:
  std::shared_ptr<FileData> getFileRecordSync(const QString& guid) override {
    try {
      return FileController::instance().getFileRecordSync(guid);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  std::optional<FilePreview> getFilePreviewSync(const QString& guid) override {
    try {
      return FileController::instance().getFilePreviewSync(guid);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override {
    return FileController::instance().getFileRecord(std::optional<QString>(std::move(guid)),
                                                    std::nullopt);
  }
  ChangeSubscription subscribe(std::function<void()> listener) override {
    try {
      return ChangeSubscription(&FileController::instance(), std::move(listener));
    } catch (const std::exception&) {
      return ChangeSubscription();
    }
  }
};

std::shared_ptr<MediaFileLookups>& installedLookups() {
  static std::shared_ptr<MediaFileLookups> lookups;
  return lookups;
}

// The lookup may be gone when the load ends: `alive` tells.
QCoro::Task<> awaitLoad(std::shared_ptr<MediaFileLookups> files, QString guid,
                        std::weak_ptr<bool> alive, std::function<void()> done) {
  try {
    co_await files->getFileRecord(guid);
  } catch (const std::exception&) {
    // A failed load counts as a miss; the next change may try again.
  }
  if (alive.expired()) co_return;
  done();
}

}  // namespace

std::shared_ptr<MediaFileLookups> MediaFileLookups::current() {
  if (!installedLookups()) installedLookups() = std::make_shared<ControllerLookups>();
  return installedLookups();
}

void MediaFileLookups::install(std::shared_ptr<MediaFileLookups> lookups) {
  installedLookups() = std::move(lookups);
}

MediaLookup::MediaLookup(std::shared_ptr<MediaFileLookups> files, const Logger& logger,
                         std::function<void()> onLoadDone)
    : _files(std::move(files)), _logger(logger), _onLoadDone(std::move(onLoadDone)) {}

MediaLookup::~MediaLookup() = default;

void MediaLookup::start(const std::optional<QString>& attachmentGuid) {
  _loading = true;
  _remainingLoads = kLoadsAfterStart;
  if (!attachmentGuid) return;  // no GUID: nothing to load, and loading stays set
  _guid = *attachmentGuid;
  if (lookUp()) {
    _loading = false;
    return;
  }
  startLoad();
}

void MediaLookup::stateChanged(const std::optional<QString>& attachmentGuid) {
  if (!attachmentGuid) return;
  _guid = *attachmentGuid;
  // A load in flight, or a start without GUID.
  if (_loading) return;
  if (_record && _preview) {
    if (_remainingLoads <= 0) return;
    --_remainingLoads;
    _loading = true;
    if (lookUp()) {
      _loading = false;
      return;
    }
    _logger.info(QStringLiteral("stateChanged: fileData = null - start loading!"));
    startLoad();
    return;
  }
  // Waiting: the record may have reached the caches since (it is stored after the message).
  if (lookUp()) return;
  // A completion only looks again; the next notification may load.
  if (_completing || _remainingLoads <= 0) return;
  --_remainingLoads;
  _loading = true;
  _logger.info(QStringLiteral("stateChanged: fileData = null - start loading!"));
  startLoad();
}

bool MediaLookup::lookUp() {
  std::shared_ptr<FileData> record = _files->getFileRecordSync(_guid);
  std::optional<FilePreview> preview = _files->getFilePreviewSync(_guid);
  if (!record || !preview) return false;
  _record = std::move(record);
  _preview = std::move(preview);
  _width = _preview->width;
  _height = _preview->height;
  return true;
}

void MediaLookup::startLoad() {
  ++_loadsStarted;
  std::function<void()> done = [this] {
    _loading = false;
    _completing = true;
    if (_onLoadDone) _onLoadDone();
    _completing = false;
  };
  runDetached(awaitLoad(_files, _guid, _alive, std::move(done)),
              QStringLiteral("MediaLookup: getFileRecord"));
}

}  // namespace mervo
