/*
 * Shows a video from three layered widgets that share one media player: the view paints the
 * frames, an overlay takes taps and holds two menus, and a progress bar seeks. The view's
 * constructor creates the player, builds the layers and opens the path in a detached coroutine,
 * which reports back once the audio setup is done too. After that, user input goes to the player
 * as calls, and the player's signals come back as repaints, new labels and new geometry. The
 * coroutines hold guarded pointers because the widget or the player can be destroyed while they
 * are suspended.
 */
#include "ui/media/video_player.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "functions/number_text.h"
#include "ui/media/media_player_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace mervo {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

const Logger videoPlayerLogger(QStringLiteral("FvpVideoPlayer"));

constexpr int kVerticalInset = 24;
constexpr int kMenuItemHeight = 48;
constexpr int kPlaySymbolSize = 100;
constexpr auto kCoverIn = 50ms;
constexpr auto kCoverOut = 200ms;
constexpr int kProgressHeight = 12;

// Tests the guarded view again after each co_await, since it may be deleted during the wait. A
// path that cannot be opened is only logged: the audio setup and `done` still run, so the view
// counts as initialised in that case too.
QCoro::Task<> initVideo(QPointer<FvpVideoPlayer> view, QPointer<MediaPlayer> controller,
                        QString path, std::function<void()> done) {
  if (!controller) co_return;
  const std::optional<milliseconds> length = co_await controller->open(path);
  if (!view) co_return;
  if (!length) videoPlayerLogger.warning(QStringLiteral("initialize: cannot open ") + path);
  co_await media_player_functions::setAudioConfiguration(
      true, media_player_functions::AudioConfigurationType::media);
  if (!view) co_return;
  done();
}

// Waits for the seek to finish before playing, so that a replay starts at the beginning, and tests
// the player again because it may go away during that wait.
QCoro::Task<> playVideo(QPointer<MediaPlayer> controller, bool fromStart) {
  if (!controller) co_return;
  if (fromStart) {
    co_await controller->seek(0ms);
    if (!controller) co_return;
  }
  co_await controller->play();
}

// The parent owns the menu, because QToolButton::setMenu does not take ownership of it.
QMenu* choiceMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  // Outlined in the divider colour: the theme's menu has the page's colour in the light theme and
  // would not stand out where it overhangs the video.
  menu->setStyleSheet(QStringLiteral("QMenu { border: 1px solid %2; } "
                                     "QMenu::item { min-height: %1px; padding: 0 16px; }")
                          .arg(kMenuItemHeight)
                          .arg(PlatformTheme::instance().themeOf(parent).dividerColor.name()));
  return menu;
}

}  // namespace

const std::vector<double>& videoPlaybackSpeeds() {
  static const std::vector<double> speeds{0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 10.0};
  return speeds;
}

const std::vector<milliseconds>& videoCaptionOffsets() {
  static const std::vector<milliseconds> offsets{-10000ms, -3000ms, -1500ms, -250ms, 0ms,
                                                 250ms,    1500ms,  3000ms,  10000ms};
  return offsets;
}

QString videoSpeedLabel(double speed) {
  return doubleToText(speed) + QLatin1Char('x');
}

QString videoCaptionOffsetLabel(milliseconds offset) {
  return QString::number(offset.count()) + QStringLiteral("ms");
}

// Tries the full width first and falls back to the full available height if the result is too
// tall. An area of 800 x 648 leaves 600 in height: at 16:9 the box is 800 x 450 at (0, 99), while
// at 1:1 a height of 800 does not fit, so it becomes 600 x 600 at (100, 24). An area no higher
// than the two insets, or a ratio of zero or less, gives an empty box.
QRect videoBox(QSize area, double aspectRatio) {
  const int availableHeight = std::max(0, area.height() - 2 * kVerticalInset);
  if (aspectRatio <= 0 || area.width() <= 0 || availableHeight <= 0) return {};
  double width = area.width();
  double height = width / aspectRatio;
  if (height > availableHeight) {
    height = availableHeight;
    width = height * aspectRatio;
  }
  const int w = int(std::lround(width));
  const int h = int(std::lround(height));
  return QRect((area.width() - w) / 2, kVerticalInset + (availableHeight - h) / 2, w, h);
}

VideoProgressBar::VideoProgressBar(MediaPlayer* player, QWidget* parent)
    : QWidget(parent), _player(player) {
  setObjectName(QStringLiteral("videoProgress"));
  setFixedHeight(kProgressHeight);
  setCursor(Qt::PointingHandCursor);
  // QWidget::update is overloaded, and qOverload<> picks the one without arguments. The signal's
  // position is dropped, since painting reads it from the player.
  connect(player, &MediaPlayer::positionChanged, this, qOverload<>(&QWidget::update));
  connect(player, &MediaPlayer::valuesChanged, this, qOverload<>(&QWidget::update));
}

// Maps x linearly to the duration: with a width of 400 and a video of 60 s, x = 100 gives 15 s. An
// x outside the bar is clamped to the start or the end.
milliseconds VideoProgressBar::positionAt(int x) const {
  if (!_player || !_player->duration() || width() <= 0) return 0ms;
  const double share = std::clamp(double(x) / width(), 0.0, 1.0);
  return milliseconds(std::llround(share * double(_player->duration()->count())));
}

// Does nothing while the duration is unknown; positionAt answers 0 then, and seeking there would
// jump to the start.
void VideoProgressBar::seekTo(int x) {
  if (!_player || !_player->duration()) return;
  runDetached(_player->seek(positionAt(x)), QStringLiteral("seek"));
}

void VideoProgressBar::mousePressEvent(QMouseEvent* event) {
  seekTo(int(event->position().x()));
}

// Qt keeps sending moves to the widget that took the press, so a drag may run past either end,
// where positionAt clamps it. Each move starts a seek of its own.
void VideoProgressBar::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) seekTo(int(event->position().x()));
}

void VideoProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The track fills only the lowest 4 of the bar's 12 pixels; the rest is there to be hit by the
  // mouse.
  const QRectF track(0, height() - 4.0, width(), 4);
  painter.fillRect(track, QColor(255, 255, 255, 60));
  if (!_player || !_player->duration() || _player->duration()->count() <= 0) return;
  const double length = double(_player->duration()->count());
  const double buffered = std::clamp(double(_player->buffered().count()) / length, 0.0, 1.0);
  const double played = std::clamp(double(_player->position().count()) / length, 0.0, 1.0);
  // The played part is painted after the buffered one and covers it. At 60 s and a width of 400,
  // 30 s buffered and 15 s played give 200 light pixels, the first 100 of them red.
  painter.fillRect(QRectF(track.left(), track.top(), track.width() * buffered, track.height()),
                   QColor(255, 255, 255, 120));
  painter.fillRect(QRectF(track.left(), track.top(), track.width() * played, track.height()),
                   QColor::fromRgb(0xFF0000));
}

ControlsOverlay::ControlsOverlay(MediaPlayer* player, QWidget* parent)
    : QWidget(parent), _player(player) {
  setObjectName(QStringLiteral("controlsOverlay"));
  setCursor(Qt::PointingHandCursor);
  // The menu actions run long after the constructor, so they capture a guarded pointer and skip
  // the call once the player is gone.
  QPointer<MediaPlayer> controller = player;

  _caption = new QToolButton(this);
  _caption->setObjectName(QStringLiteral("captionOffset"));
  _caption->setToolTip(QStringLiteral("Caption Offset"));
  _caption->setPopupMode(QToolButton::InstantPopup);
  _caption->setAutoRaise(true);
  QMenu* captions = choiceMenu(_caption);
  for (const milliseconds offset : videoCaptionOffsets()) {
    captions->addAction(videoCaptionOffsetLabel(offset), this, [this, controller, offset] {
      if (controller) controller->setSubtitleDelay(offset);
      refresh();
    });
  }
  _caption->setMenu(captions);

  _speed = new QToolButton(this);
  _speed->setObjectName(QStringLiteral("playbackSpeed"));
  _speed->setToolTip(QStringLiteral("Playback speed"));
  _speed->setPopupMode(QToolButton::InstantPopup);
  _speed->setAutoRaise(true);
  QMenu* speeds = choiceMenu(_speed);
  for (const double speed : videoPlaybackSpeeds()) {
    speeds->addAction(videoSpeedLabel(speed), this, [this, controller, speed] {
      if (controller) runDetached(controller->setSpeed(speed), QStringLiteral("setSpeed"));
      refresh();
    });
  }
  _speed->setMenu(speeds);
  // White on a dark chip, so that the labels read on a light picture too.
  for (QToolButton* button : {_caption, _speed}) {
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: white; padding: 4px 8px; border: none; "
                       "border-radius: 6px; background: rgba(0,0,0,150); }"
                       "QToolButton::menu-indicator { image: none; }"));
  }

  // The animation only writes _opacity; refresh decides when it runs and between which values.
  _fade = new QVariantAnimation(this);
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _opacity = value.toDouble();
    update();
  });
  connect(player, &MediaPlayer::stateChanged, this, &ControlsOverlay::refresh);
  connect(player, &MediaPlayer::valuesChanged, this, &ControlsOverlay::refresh);
  // Fills in the labels. With a player that is not playing yet no fade starts, because the cover
  // already begins as shown and fully opaque.
  refresh();
}

// Looks at the processing state as well as at playing(), so that a completed video counts as
// stopped. refresh and toggle both rely on this, which keeps the cover in step with what a tap
// will do.
bool ControlsOverlay::isPlaying(const MediaPlayer& player) {
  return player.playing() && player.processingState() != ProcessingState::completed;
}

void ControlsOverlay::refresh() {
  if (!_player) return;
  _caption->setText(videoCaptionOffsetLabel(_player->subtitleDelay()));
  _speed->setText(videoSpeedLabel(_player->speed()));
  const bool cover = !isPlaying(*_player);
  // refresh runs on each state or value signal, so the fade starts only when the cover has to
  // change; otherwise each signal would restart it.
  if (cover != _coverShown) {
    _coverShown = cover;
    _fade->stop();
    // Starts from the current opacity so that a reversal midway does not jump: a fade-out stopped
    // at 0.4 goes from 0.4 back to 1 in 50 ms.
    _fade->setStartValue(_opacity);
    _fade->setEndValue(cover ? 1.0 : 0.0);
    _fade->setDuration(int((cover ? kCoverIn : kCoverOut).count()));
    _fade->start();
  }
  update();
}

void ControlsOverlay::toggle() {
  if (!_player) return;
  if (isPlaying(*_player)) {
    _player->pause();
  } else {
    // At the end the video is rewound first, so that a tap replays it; after a pause it goes on
    // from where it stood.
    const bool atEnd = _player->processingState() == ProcessingState::completed;
    runDetached(playVideo(_player, atEnd), QStringLiteral("play"));
  }
}

void ControlsOverlay::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the picture before the release does not count as a tap.
  if (rect().contains(event->position().toPoint())) toggle();
}

void ControlsOverlay::resizeEvent(QResizeEvent*) {
  // The sizes must be settled before the moves, because the speed button is aligned to the right
  // edge by its own width.
  _caption->adjustSize();
  _speed->adjustSize();
  _caption->move(0, 0);
  _speed->move(width() - _speed->width(), 0);
}

void ControlsOverlay::paintEvent(QPaintEvent*) {
  // The buttons are child widgets that paint themselves, so they stay visible when the cover has
  // faded out.
  if (_opacity <= 0) return;
  QPainter painter(this);
  painter.setOpacity(_opacity);
  painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * 0.26))));
  const QPixmap play = PlatformIcons::pixmap(QStringLiteral("play"), Qt::white, kPlaySymbolSize,
                                             devicePixelRatioF());
  // A pixmap's size is in device pixels. At a ratio of 2, one 200 pixels wide is 100 logical ones
  // and starts at x = 150 in an overlay 400 wide.
  const QSizeF logical = QSizeF(play.size()) / play.devicePixelRatio();
  painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                     play);
}

FvpVideoPlayer::FvpVideoPlayer(const QString& path, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fvpVideoPlayer"));
  setAccessibleName(QStringLiteral("Play"));
  _controller = createMediaPlayer(MediaPlayerOptions{true}, this);
  // Both layers must exist before the signals are connected and the opening starts, because
  // layoutLayers uses them unchecked.
  _overlay = new ControlsOverlay(_controller, this);
  _progress = new VideoProgressBar(_controller, this);
  connect(_controller, &MediaPlayer::frameReady, this, [this] {
    ++_framesShown;
    update();
  });
  // The video's size may become known or change with the player's values, and the box depends on
  // it.
  connect(_controller, &MediaPlayer::valuesChanged, this, &FvpVideoPlayer::layoutLayers);
  QPointer<FvpVideoPlayer> self(this);
  runDetached(initVideo(self, _controller, platformMediaPath(path),
                        [self] {
                          if (!self) return;
                          self->_initialised = true;
                          self->layoutLayers();
                          self->update();
                          // Emitted last, so that listeners already find the flag set and the
                          // layers in place.
                          Q_EMIT self->initialisedChanged();
                        }),
              QStringLiteral("initialize"));
  layoutLayers();
}

FvpVideoPlayer::~FvpVideoPlayer() {
  _closed = true;
  // A destructor cannot await, so this runs detached and takes nothing from the widget.
  runDetached(media_player_functions::setAudioConfiguration(false),
              QStringLiteral("setAudioConfiguration"));
  if (_controller) _controller->release();
}

// Used for both layout and painting, so the overlay covers exactly the picture. Without a video
// size the box is square. The cast matters: as integers, 1920 / 1080 would give 1.
QRect FvpVideoPlayer::pictureBox() const {
  const QSize video = _controller ? _controller->videoSize() : QSize();
  const double aspect = video.isEmpty() ? 1.0 : double(video.width()) / video.height();
  return videoBox(size(), aspect);
}

void FvpVideoPlayer::layoutLayers() {
  const QRect box = pictureBox();
  _overlay->setGeometry(box);
  // QRect::bottom() is top + height - 1, hence the + 1. A box at y = 99 with a height of 450 has
  // its bottom at 548, so the bar covers rows 537 to 548.
  _progress->setGeometry(box.left(), box.bottom() + 1 - kProgressHeight, box.width(),
                         kProgressHeight);
  // The bar overlaps the overlay's lower edge and must lie above it, or presses there would toggle
  // playback instead of seeking.
  _progress->raise();
}

void FvpVideoPlayer::resizeEvent(QResizeEvent*) {
  layoutLayers();
}

void FvpVideoPlayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = pictureBox();
  // The black box stands in until the first frame arrives.
  painter.fillRect(box, Qt::black);
  if (_controller && !_controller->currentFrame().isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, _controller->currentFrame());
  }
}

}  // namespace mervo
