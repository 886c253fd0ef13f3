/*
 * Runs a camera sheet from opening the device to handing back a picture path. The state object
 * opens a camera in a detached task and reports through `rebuilt` and `controllerReady`; the sheet
 * answers the first by redrawing from the state's getters and the second by creating the preview.
 * A shutter tap goes through `_capture` to `runCapture`, whose path reaches the callback that pops
 * the route with it. Both tasks outlive the objects they serve, so they hold a QPointer and test
 * it after each wait before touching the state.
 */
#include "ui/trellan/trellan_camera_capture_sheet.h"

#include "functions/async.h"
#include "ui/shared/circular_progress.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/modal_sheet.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace mervo::trellan {

// ---- state

_TrellanCameraCaptureSheetState::_TrellanCameraCaptureSheetState(QObject* parent)
    : Presenter(parent) {}

// A camera that is still opening is not in `_controller` yet; `_init` releases that one itself
// when it finds the state gone.
_TrellanCameraCaptureSheetState::~_TrellanCameraCaptureSheetState() {
  if (_controller) _controller->release();
}

void _TrellanCameraCaptureSheetState::start() {
  runDetached(_init(QPointer<_TrellanCameraCaptureSheetState>(this)),
              QStringLiteral("TrellanCameraCaptureSheet._init"));
}

// Static with a QPointer instead of `this`, because the sheet can be deleted while the coroutine
// is suspended. It ends in one of three ways: controller handed over, `_error` set, or state gone
// and camera released.
QCoro::Task<> _TrellanCameraCaptureSheetState::_init(
    QPointer<_TrellanCameraCaptureSheetState> self) {
  std::unique_ptr<CameraController> controller;
  try {
    auto list = CameraBackend::instance().availableCameras();
    const std::vector<CameraDescription> cameras = co_await std::move(list);
    if (!self) co_return;
    // No exception is thrown for an empty list, so the message is set here. `contentText` puts its
    // own line before it: "Kamera konnte nicht gestartet werden." and then "Keine Kamera
    // verfügbar." below.
    if (cameras.empty()) {
      self->_error = QStringLiteral("Keine Kamera verfügbar.");
      self->_initialising = false;
      self->rebuild();
      co_return;
    }
    // `front()` needs the empty case to be handled above. Starting from it means that a list
    // without a back camera still yields one.
    const CameraDescription* chosen = &cameras.front();
    for (const CameraDescription& camera : cameras) {
      if (camera.lensDirection == CameraLensDirection::back) {
        chosen = &camera;
        break;
      }
    }
    controller =
        CameraBackend::instance().createController(*chosen, CameraResolutionPreset::medium, false);
    // Thrown into the handler below, so a missing controller ends in the same error text as a
    // failed start.
    if (!controller) throw CameraError(QStringLiteral("camera could not be opened"));
    auto initialise = controller->initialize();
    co_await std::move(initialise);
    // Closed meanwhile: the camera is freed at once.
    if (!self) {
      controller->release();
      co_return;
    }
    // The state owns the camera from here on and the local pointer is null. `_initialising` is
    // cleared before the signals, since both receivers read the state.
    self->_controller = std::move(controller);
    self->_initialising = false;
    self->rebuild();
    Q_EMIT self->controllerReady();
  } catch (...) {
    const QString text = failureText(std::current_exception());
    // Still set only if the failure came before the hand-over; afterwards the state's destructor
    // does the release.
    if (controller) controller->release();
    if (!self) co_return;
    self->_error = text;
    self->_initialising = false;
    self->rebuild();
  }
}

bool _TrellanCameraCaptureSheetState::shutterEnabled() const {
  return _controller && _controller->isInitialized() && !_capturing;
}

// None has two meanings, still starting or preview ready, and `draw` tells them apart through
// `initialising()`. An error takes precedence over the "nicht bereit" text.
std::optional<QString> _TrellanCameraCaptureSheetState::contentText() const {
  if (_initialising) return std::nullopt;
  if (_error) return QStringLiteral("Kamera konnte nicht gestartet werden.\n") + *_error;
  if (!_controller || !_controller->isInitialized()) return QStringLiteral("Kamera nicht bereit.");
  return std::nullopt;
}

void _TrellanCameraCaptureSheetState::_capture() {
  if (!shutterEnabled()) return;
  // Set before the task starts: `shutterEnabled` is false from now on, so a second tap cannot
  // begin another capture while this one runs.
  _capturing = true;
  rebuild();
  runDetached(runCapture(QPointer<_TrellanCameraCaptureSheetState>(this), _controller),
              QStringLiteral("TrellanCameraCaptureSheet._capture"));
}

QCoro::Task<> _TrellanCameraCaptureSheetState::runCapture(
    QPointer<_TrellanCameraCaptureSheetState> self, std::shared_ptr<CameraController> controller) {
  std::optional<QString> path;
  std::optional<QString> failure;
  try {
    auto take = controller->takePicture();
    path = co_await std::move(take);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self) co_return;
  if (path) {
    // A copy, because the callback may close the sheet and destroy the state, and with it the
    // `_onPicture` member, while it is still running.
    const std::function<void(QString)> onPicture = self->_onPicture;
    if (onPicture) onPicture(*path);
    // The callback may have deleted the state, so the pointer is tested again before the busy flag
    // is reset.
    if (!self) co_return;
  } else {
    self->_error = failure;
  }
  self->_capturing = false;
  self->rebuild();
}

// ---- shutter

_ShutterButton::_ShutterButton(std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent), _onPressed(std::move(onPressed)) {
  setObjectName(QStringLiteral("shutter"));
  setFixedSize(76, 76);
  auto* spinner = new CircularProgress(22, 2, this);
  spinner->setColor(Qt::black);
  // Centres the 22 wide spinner in the 76 wide button: (76 - 22) / 2 = 27.
  spinner->move(27, 27);
  spinner->hide();
  _spinner = spinner;
}

// `press` and `paintEvent` work from the values stored here, so the look and the reaction to taps
// change together. During a capture the button is disabled and busy at once.
void _ShutterButton::setState(bool enabled, bool busy) {
  _enabled = enabled;
  _busy = busy;
  _spinner->setVisible(busy);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void _ShutterButton::press() {
  if (_enabled && _onPressed) _onPressed();
}

// Acts on release and only inside the button, so sliding off before letting go cancels the tap.
void _ShutterButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press();
}

void _ShutterButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ring(Qt::white);
  ring.setAlphaF(_enabled ? 1.0 : 0.38);
  QPen pen(ring);
  pen.setWidthF(4);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The 4 wide pen is centred on the outline, so an inset of 2 makes the ring fill pixels 0 to 4
  // at the edge. The disc starts at 8, which leaves a gap of 4 between them.
  painter.drawEllipse(QRectF(2, 2, 72, 72));
  QColor disc(Qt::white);
  disc.setAlphaF(_enabled ? 1.0 : 0.24);
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(QRectF(8, 8, 60, 60));
}

// ---- sheet

QRectF TrellanCameraCaptureSheet::previewBox(const std::optional<QSize>& previewSize,
                                             const QSizeF& area) {
  const double w = previewSize && previewSize->width() > 0 ? previewSize->width() : 1;
  const double h = previewSize && previewSize->height() > 0 ? previewSize->height() : 1;
  // The larger factor covers the area. A 720 by 1280 preview in 400 by 800 gives max(0.556, 0.625)
  // = 0.625, a box of 450 by 800 and x = -25, so 25 is cut off on each side.
  const double scale = std::max(area.width() / w, area.height() / h);
  const QSizeF box(w * scale, h * scale);
  return QRectF((area.width() - box.width()) / 2, (area.height() - box.height()) / 2, box.width(),
                box.height());
}

// The order matters: `draw` and `place` use the progress, text and both buttons without null
// checks, so these exist first. The signals are connected before `start()`, so that no result of
// the opening is missed.
TrellanCameraCaptureSheet::TrellanCameraCaptureSheet(QWidget* parent)
    : QWidget(parent), _state(new _TrellanCameraCaptureSheetState(this)) {
  setObjectName(QStringLiteral("trellanCameraCaptureSheet"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  _progress = new CircularProgress(36, 4, this);
  _text = textLabel(QString(), 16, QFont::Normal, Qt::white, this);
  _text->setObjectName(QStringLiteral("cameraText"));
  _text->setAlignment(Qt::AlignCenter);
  _text->setWordWrap(true);
  QPointer<TrellanCameraCaptureSheet> self(this);
  _close = OvBlurIconButton::onImage(
      QStringLiteral("close"),
      [self] {
        Navigator* navigator = Navigator::root();
        // Pops only while this sheet belongs to the top route; otherwise a late tap would close
        // whatever lies above it.
        if (self && navigator && navigator->currentWidget() &&
            navigator->currentWidget()->isAncestorOf(self)) {
          navigator->pop();
        }
      },
      QStringLiteral("Schließen"), this);
  _shutter = new _ShutterButton(
      [self] {
        if (self) self->_state->_capture();
      },
      this);
  connect(_state, &Presenter::rebuilt, this, [this] { draw(); });
  connect(_state, &_TrellanCameraCaptureSheetState::controllerReady, this, [this] {
    if (!_state->controller()) return;
    _preview = _state->controller()->createPreviewView(this);
    // A child created after its siblings lies on top of them and stays hidden if the parent is
    // already visible, hence both calls.
    _preview->lower();
    _preview->show();
    // The close button sits over the live picture: its blur follows every frame.
    connect(_state->controller(), &CameraController::frameShown, _close,
            [this] { _close->refreshBackdrop(); });
    place();
  });
  draw();
  _state->start();
}

void TrellanCameraCaptureSheet::draw() {
  _progress->setVisible(_state->initialising());
  const std::optional<QString> text = _state->contentText();
  _text->setVisible(text.has_value());
  _text->setText(text.value_or(QString()));
  // `_preview` is null until `controllerReady`, so draws before that skip it.
  if (_preview) _preview->setVisible(!text && !_state->initialising());
  _shutter->setState(_state->shutterEnabled(), _state->capturing());
  place();
}

void TrellanCameraCaptureSheet::place() {
  const QSize area = size();
  _progress->move((area.width() - _progress->width()) / 2,
                  (area.height() - _progress->height()) / 2);
  _text->setGeometry(24, 0, std::max(0, area.width() - 48), area.height());
  if (_preview && _state->controller()) {
    // `toAlignedRect` rounds outwards, so fractional sizes leave no uncovered strip at the edges.
    _preview->setGeometry(
        previewBox(_state->controller()->previewSize(), QSizeF(area)).toAlignedRect());
  }
  _close->move(area.width() - _close->width() - 12, 12);
  // The text label spans the full height; raising the buttons keeps them above it and the preview.
  _close->raise();
  _shutter->move((area.width() - _shutter->width()) / 2, area.height() - _shutter->height() - 24);
  _shutter->raise();
}

void TrellanCameraCaptureSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

QCoro::Task<std::optional<QString>> showCameraCaptureSheet() {
  ModalSheetOptions options;
  options.heightFactor = 1;
  options.topRadius = 0;
  options.background = QColor(Qt::black);
  auto task = showModalSheet(
      kCameraSheetRoute,
      [](Navigator* navigator) -> QWidget* {
        auto* sheet = new TrellanCameraCaptureSheet();
        QPointer<Navigator> nav(navigator);
        QPointer<TrellanCameraCaptureSheet> guard(sheet);
        // Set after the constructor has begun opening the camera, which is early enough because a
        // picture needs a shutter press. Both pointers are guarded, as the capture may finish
        // after the sheet has closed.
        sheet->state()->setOnPicture([nav, guard](QString path) {
          if (nav && guard && nav->currentWidget() && nav->currentWidget()->isAncestorOf(guard)) {
            nav->pop(path);
          }
        });
        return sheet;
      },
      options);
  const QVariant result = co_await std::move(task);
  // Closing without a picture gives no usable path; an invalid and an empty result both become
  // none, so callers test one case.
  if (!result.isValid() || result.toString().isEmpty()) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace mervo::trellan
