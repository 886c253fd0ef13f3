// The cameras through Qt Multimedia: QMediaDevices lists them, a QCamera with a QImageCapture
// runs one, and a QVideoSink hands its frames to a plain widget that paints them (a
// QVideoWidget's native child window would escape grabs, and so the blurred buttons over it).
#include "platform/camera_backend.h"

#include "functions/file_functions.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QUuid>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <cstdlib>

namespace mervo {

namespace {

constexpr std::chrono::seconds kStartTimeout(15);
constexpr std::chrono::seconds kCaptureTimeout(30);

// Compares pixel counts only, not shape. Against the target of 921600 pixels, 640 x 480 is 614400
// away and 1920 x 1080 is 1152000 away, so 640 x 480 wins. The strict comparison keeps the first
// of equally close formats, and a device that lists no formats yields a null format.
QCameraFormat mediumFormat(const QCameraDevice& device) {
  QCameraFormat best;
  qint64 bestDistance = -1;
  for (const QCameraFormat& format : device.videoFormats()) {
    const QSize size = format.resolution();
    const qint64 distance = std::abs(qint64(size.width()) * size.height() - 1280LL * 720LL);
    if (bestDistance < 0 || distance < bestDistance) {
      best = format;
      bestDistance = distance;
    }
  }
  return best;
}

// Paints the last frame it was given, stretched to the whole widget without keeping the aspect
// ratio; a null frame leaves it black.
class FrameView : public QWidget {
 public:
  explicit FrameView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cameraPreview"));
  }
  void setFrame(QImage frame) {
    _frame = std::move(frame);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!_frame.isNull()) painter.drawImage(QRectF(rect()), _frame);
  }

 private:
  QImage _frame;
};

// Owns the capture objects between initialize() and release(). The private signals settled and
// pictureSettled only wake the waiting coroutines; the outcome itself is read from the state the
// handlers leave behind.
class MultimediaCameraController : public CameraController {
  Q_OBJECT

 public:
  explicit MultimediaCameraController(const QCameraDevice& device) : _device(device) {}
  ~MultimediaCameraController() override { release(); }

  QCoro::Task<> initialize() override {
    // The controller may be destroyed while the coroutine waits, so this guard is checked before
    // any member is touched again.
    QPointer<MultimediaCameraController> self(this);
    _camera = new QCamera(_device, this);
    const QCameraFormat format = mediumFormat(_device);
    // With a null format the camera keeps its own default.
    if (!format.isNull()) _camera->setCameraFormat(format);
    _capture = new QImageCapture(this);
    _sink = new QVideoSink(this);
    _session = new QMediaCaptureSession(this);
    _session->setCamera(_camera);
    _session->setImageCapture(_capture);
    _session->setVideoOutput(_sink);
    connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
      _lastFrame = frame.toImage();
      // An unreadable frame blanks the views but keeps the last known size.
      if (!_lastFrame.isNull()) _size = _lastFrame.size();
      for (const QPointer<FrameView>& view : _views) {
        if (view) view->setFrame(_lastFrame);
      }
      Q_EMIT frameShown();
    });
    connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
      _error = text;
      Q_EMIT settled();
    });
    connect(_camera, &QCamera::activeChanged, this, [this](bool active) {
      if (active) Q_EMIT settled();
    });
    _camera->start();
    // The camera may start or fail inside start() itself. The signal would then already be over,
    // and waiting for it would only run into the timeout.
    if (!_camera->isActive() && !_error) {
      auto wait = qCoro(this, &MultimediaCameraController::settled, kStartTimeout);
      co_await std::move(wait);
    }
    if (!self) throw CameraError(QStringLiteral("camera closed"));
    if (_error) throw CameraError(*_error);
    // Reached when the wait timed out with neither a start nor an error.
    if (!_camera->isActive()) throw CameraError(QStringLiteral("camera did not start"));
    const QSize resolution = _camera->cameraFormat().resolution();
    if (resolution.isValid()) _size = resolution;
    _initialized = true;
  }

  bool isInitialized() const override { return _initialized; }
  std::optional<QSize> previewSize() const override {
    if (!_size.isValid() || _size.isEmpty()) return std::nullopt;
    return _size;
  }

  QWidget* createPreviewView(QWidget* parent) override {
    auto* view = new FrameView(parent);
    // Shows the latest frame at once instead of black until the next one arrives.
    view->setFrame(_lastFrame);
    _views.push_back(view);
    return view;
  }

  // Requests one capture and waits until the signal with its id reports a saved file or an error.
  // A failure wins over a saved file, and a timeout leaves both unset, which ends in "no picture
  // taken".
  QCoro::Task<QString> takePicture() override {
    QPointer<MultimediaCameraController> self(this);
    if (!_capture || !_initialized) throw CameraError(QStringLiteral("camera not ready"));
    const auto folder = ovTemporaryDirectory();
    if (!folder) throw CameraError(QStringLiteral("no temporary directory"));
    const QString path = QDir(*folder).filePath(QStringLiteral("trellan_camera_") +
                                                QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                QStringLiteral(".jpg"));
    std::optional<QString> saved;
    std::optional<QString> failure;
    const int id = _capture->captureToFile(path);
    // The handlers write to locals of this coroutine by reference, so both connections are cut
    // before it finishes.
    auto savedConnection = connect(_capture, &QImageCapture::imageSaved, this,
                                   [&saved, id, this](int done, const QString& file) {
                                     if (done != id) return;
                                     saved = file;
                                     Q_EMIT pictureSettled();
                                   });
    auto errorConnection =
        connect(_capture, &QImageCapture::errorOccurred, this,
                [&failure, id, this](int done, QImageCapture::Error, const QString& text) {
                  // An error with id -1 belongs to no particular request and is taken as a failure
                  // of this one too.
                  if (done != id && done != -1) return;
                  failure = text;
                  Q_EMIT pictureSettled();
                });
    // A refused capture returns -1 and may have reported its error before the handler above was
    // connected, so the text is fetched directly.
    if (id == -1 && !failure) failure = _capture->errorString();
    if (!saved && !failure) {
      auto wait = qCoro(this, &MultimediaCameraController::pictureSettled, kCaptureTimeout);
      co_await std::move(wait);
    }
    // Once the controller is gone its connections went with it, so nothing is left to disconnect.
    if (!self) throw CameraError(QStringLiteral("camera closed"));
    disconnect(savedConnection);
    disconnect(errorConnection);
    if (failure) throw CameraError(*failure);
    if (!saved) throw CameraError(QStringLiteral("no picture taken"));
    co_return *saved;
  }

  // The session goes before the camera, capture and sink it links. On a second call, or before
  // initialize(), the pointers are null and the deletes do nothing. The last frame and size are
  // kept, so previewSize() can still answer afterwards.
  void release() override {
    if (_camera) _camera->stop();
    delete _session;
    delete _capture;
    delete _sink;
    delete _camera;
    _session = nullptr;
    _capture = nullptr;
    _sink = nullptr;
    _camera = nullptr;
    _initialized = false;
  }

 Q_SIGNALS:
  void settled();
  void pictureSettled();

 private:
  QCameraDevice _device;
  QPointer<QCamera> _camera;
  QPointer<QImageCapture> _capture;
  QPointer<QVideoSink> _sink;
  QPointer<QMediaCaptureSession> _session;
  // Not owned: a view belongs to its parent, and its entry turns null when the view is deleted.
  std::vector<QPointer<FrameView>> _views;
  QImage _lastFrame;
  QSize _size;
  // Set by the camera's error handler; unset means no error so far.
  std::optional<QString> _error;
  bool _initialized = false;
};

class MultimediaCameraBackend : public CameraBackend {
 public:
  QCoro::Task<std::vector<CameraDescription>> availableCameras() override {
    std::vector<CameraDescription> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
      CameraDescription camera;
      camera.id = QString::fromUtf8(device.id());
      camera.name = device.description();
      camera.lensDirection =
          device.position() == QCameraDevice::BackFace    ? CameraLensDirection::back
          : device.position() == QCameraDevice::FrontFace ? CameraLensDirection::front
                                                          : CameraLensDirection::external;
      cameras.push_back(camera);
    }
    co_return cameras;
  }

  // Looks the device up again by id, so a camera unplugged since it was listed gives null. The id
  // must be converted exactly as in availableCameras() or nothing matches.
  std::unique_ptr<CameraController> createController(const CameraDescription& camera,
                                                     CameraResolutionPreset, bool) override {
    // Audio is never recorded: the session gets no audio input.
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
      if (QString::fromUtf8(device.id()) == camera.id) {
        return std::make_unique<MultimediaCameraController>(device);
      }
    }
    return nullptr;
  }
};

}  // namespace

// The only way to reach the backend class from outside its unnamed namespace.
std::unique_ptr<CameraBackend> makeMultimediaCameraBackend() {
  return std::make_unique<MultimediaCameraBackend>();
}

}  // namespace mervo

#include "camera_backend_multimedia.moc"
