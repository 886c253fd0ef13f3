// The video view of the slideshow and the send-attachments dialog: the picture in its own aspect
// ratio with a draggable progress bar and an overlay of controls (play/pause by a tap, the
// caption offset and the playback speed).
#pragma once

#include "platform/media_player.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <vector>

class QGraphicsOpacityEffect;
class QToolButton;
class QVariantAnimation;

namespace mervo {

// The menus' values and labels.
const std::vector<double>& videoPlaybackSpeeds();
const std::vector<std::chrono::milliseconds>& videoCaptionOffsets();
QString videoSpeedLabel(double speed);                       // "2.0x"
QString videoCaptionOffsetLabel(std::chrono::milliseconds);  // "-250ms"
// The box of the picture: centred, 24 from the top and the bottom, in the aspect ratio.
QRect videoBox(QSize area, double aspectRatio);

class VideoProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit VideoProgressBar(MediaPlayer* player, QWidget* parent = nullptr);
  // The position a press or drag at x stands for.
  std::chrono::milliseconds positionAt(int x) const;

 protected:
  void paintEvent(class QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  void mouseMoveEvent(class QMouseEvent* event) override;

 private:
  void seekTo(int x);
  QPointer<MediaPlayer> _player;
};

class ControlsOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit ControlsOverlay(MediaPlayer* player, QWidget* parent = nullptr);
  QToolButton* speedButton() const { return _speed; }
  QToolButton* captionButton() const { return _caption; }
  bool coverShown() const { return _coverShown; }
  // Whether the picture counts as playing (at the end it does not).
  static bool isPlaying(const MediaPlayer& player);
  void toggle();
  void refresh();

 protected:
  void mouseReleaseEvent(class QMouseEvent* event) override;
  void paintEvent(class QPaintEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;

 private:
  QPointer<MediaPlayer> _player;
  QToolButton* _caption = nullptr;
  QToolButton* _speed = nullptr;
  bool _coverShown = true;
  double _opacity = 1;
  QVariantAnimation* _fade = nullptr;
};

class FvpVideoPlayer : public QWidget {
  Q_OBJECT

 public:
  explicit FvpVideoPlayer(const QString& path, QWidget* parent = nullptr);
  ~FvpVideoPlayer() override;

  MediaPlayer* controller() const { return _controller; }
  ControlsOverlay* overlay() const { return _overlay; }
  bool initialised() const { return _initialised; }
  QRect pictureBox() const;
  int framesShown() const { return _framesShown; }

 Q_SIGNALS:
  void initialisedChanged();

 protected:
  void paintEvent(class QPaintEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;

 private:
  void layoutLayers();
  QPointer<MediaPlayer> _controller;
  ControlsOverlay* _overlay = nullptr;
  VideoProgressBar* _progress = nullptr;
  bool _initialised = false;
  bool _closed = false;
  int _framesShown = 0;
};

}  // namespace mervo
