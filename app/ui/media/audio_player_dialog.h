// The audio dialog (a panel in a modal layer) and the composer's mini player, each with a player
// of its own for the lifetime of the view.
#pragma once

#include "ui/media/audio_player_presenter.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QVariantAnimation;

namespace mervo {

class ChatMessage;
class WaveformWidget;

// The round play/pause control, rebuilt on every player state.
class PlayControlButton : public QWidget {
  Q_OBJECT

 public:
  explicit PlayControlButton(AudioPlayerPresenter* presenter, QWidget* parent = nullptr);
  PlayControl control() const { return _control; }
  void rebuild();

 protected:
  void mouseReleaseEvent(class QMouseEvent* event) override;
  void paintEvent(class QPaintEvent* event) override;

 private:
  QPointer<AudioPlayerPresenter> _presenter;
  PlayControl _control;
  int _spin = 0;
};

// The 300-wide panel of the dialog.
class AudioPlayerWidget : public QWidget {
  Q_OBJECT

 public:
  AudioPlayerWidget(std::shared_ptr<ChatMessage> message, QString path, bool allowSharing,
                    QWidget* parent = nullptr);
  ~AudioPlayerWidget() override;

  AudioPlayerPresenter* presenter() const { return _presenter; }
  QString title() const;
  QAbstractButton* speedButton() const { return _speed; }
  WaveformWidget* waveform() const { return _waveform; }

 private:
  QPointer<AudioPlayerPresenter> _presenter;
  QLabel* _title = nullptr;
  QAbstractButton* _speed = nullptr;
  PlayControlButton* _play = nullptr;
  WaveformWidget* _waveform = nullptr;
};

// The layer over the page: the panel centred, fading and growing in with the route.
class AudioPlayerDialog : public QWidget {
  Q_OBJECT

 public:
  AudioPlayerDialog(std::shared_ptr<ChatMessage> message, QString path, bool allowSharing,
                    QWidget* parent = nullptr);
  AudioPlayerWidget* panel() const { return _panel; }
  double transition() const { return _transition; }
  void finishTransition();

 protected:
  void resizeEvent(class QResizeEvent* event) override;

 private:
  void place();

  AudioPlayerWidget* _panel = nullptr;
  QWidget* _box = nullptr;
  QVariantAnimation* _animation = nullptr;
  double _transition = 0;
};

inline const QString kAudioPlayerRoute = QStringLiteral("AudioPlayerDialog");

// Completes when the dialog is closed; nothing without a root navigator.
QCoro::Task<> showAudioPlayer(std::shared_ptr<ChatMessage> message, QString path,
                              bool allowSharing = true);

// The composer's row for a voice message just recorded: waveform and play control. `onReady`
// gets the recording's length each time the player turns ready.
class MiniAudioPlayerWidget : public QWidget {
  Q_OBJECT

 public:
  MiniAudioPlayerWidget(QString path, std::function<void(std::chrono::milliseconds)> onReady,
                        QWidget* parent = nullptr);
  ~MiniAudioPlayerWidget() override;

  AudioPlayerPresenter* presenter() const { return _presenter; }
  WaveformWidget* waveform() const { return _waveform; }

 private:
  QPointer<AudioPlayerPresenter> _presenter;
  PlayControlButton* _play = nullptr;
  WaveformWidget* _waveform = nullptr;
};

}  // namespace mervo
