// Plays a vector animation (a received ".tgs" sticker or lottie file, or a bundled one) at its
// own frame rate, drawn at the widget's size.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace rlottie {
class Animation;
}

namespace mervo {

class VectorAnimationView : public QWidget {
  Q_OBJECT

 public:
  explicit VectorAnimationView(QWidget* parent = nullptr);
  ~VectorAnimationView() override;

  // False when the bytes are no animation this view can play; it then draws nothing.
  bool load(const QByteArray& fileBytes);
  bool loadFile(const QString& path);
  bool isLoaded() const { return static_cast<bool>(_animation); }

  void setRepeat(bool repeat) { _repeat = repeat; }
  void play();
  void stop();
  bool isPlaying() const { return _timer.isActive(); }
  int frameCount() const;
  // Frames per second of the loaded file; 0 without one.
  double frameRate() const;
  int currentFrame() const { return _frame; }
  // Draws the given frame now (tests, a still first frame).
  void showFrame(int frame);
  const QImage& frameImage() const { return _image; }

 Q_SIGNALS:
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void advance();
  void render();

  std::unique_ptr<rlottie::Animation> _animation;
  QTimer _timer;
  QImage _image;
  int _frame = 0;
  bool _repeat = true;
};

}  // namespace mervo
