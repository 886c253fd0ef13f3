// The composer's rules without its widgets: which controls each state shows, the send key, the
// send with its one-second lock, the voice recording's start, stop and deletion, and the
// attachments (picked files, dropped files, a place, a contact card). The hand-overs go through
// ComposerServices, the microphone through AudioRecorder.
#pragma once

#include "ui/chat_stream/composer_parts.h"
#include "ui/composer/composer_services.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace mervo {

class ComposerPresenter : public Presenter {
  Q_OBJECT

 public:
  enum class Mode { empty, text, recording, heldRecording, busy, edit };
  enum class Left { none, attachments, trash };
  enum class Middle { field, recordingBox, heldRecordingBox, progress };
  enum class Right { send, sendWithoutAction, microphone, microphoneDisabled };
  struct Controls {
    Left left = Left::attachments;
    Middle middle = Middle::field;
    Right right = Right::microphone;
    // The send button's state (also for the inert one of an empty edit).
    bool sendEnabled = true;
    QString sendIcon;
    bool recordingFill = false;
    // In the field's trailing row.
    bool emojiButton = false;
    bool fieldOptionsButton = false;
    // Beside the held recording's player.
    bool heldOptionsButton = false;
  };
  enum class FocusAction { leave, request, clear };

  enum class AttachmentEntry { files, location, contact };

  static constexpr std::chrono::milliseconds kSendLock{1000};
  // The dialog takes at most this many dropped files; the rest is dropped without a word.
  static constexpr int kMaxDroppedFiles = 10;

  // The attachment menu's entries in their order: a place only while online.
  static std::vector<AttachmentEntry> attachmentMenuEntries(bool online);
  // The options the send-attachments dialog starts with: the composer's own; else what the
  // settings prescribe (those of the only chat, the global ones for several chats); else none.
  static std::optional<MessageConfiguration> attachmentOptions(
      const std::optional<MessageConfiguration>& composerOptions,
      const std::vector<std::shared_ptr<Chat>>& chats,
      const std::function<ChatMessagingSettings(const Chat*)>& settingsOf);

  explicit ComposerPresenter(MessageInputOptions inputs, QObject* parent = nullptr);
  // A running recording is stopped and its file deleted; a held one is deleted unless it is
  // being handed over (the send deletes it once the processor is done).
  ~ComposerPresenter() override;

  const MessageInputOptions& inputs() const { return _inputs; }
  // The host's new inputs (same controller); the state stays.
  void setInputs(MessageInputOptions inputs);
  Mode mode() const;
  Controls controls() const;
  QStringList _chatGuids() const;

  // Whether the key event belongs to the send key (then it is consumed); the release of one
  // sends. `shift` is the event's own modifier state.
  bool sendKey(int key, bool shift, bool release, bool autoRepeat);
  // The focus rule of a build; `covered`: a sheet or dialog lies above the composer.
  FocusAction focusAtBuild(bool covered) const;

  // The field's change handler.
  void _valueEntered(const QString& text);
  // An emoji was put into the field (the field's own change handler reports the text).
  void emojiInserted();
  void sendMessage();
  bool sendLocked() const { return _sendLocked; }
  // The send-attachments dialog's hand-over shares the lock.
  bool lockSend();
  void setBusy(bool busy);
  bool isBusy() const { return _isBusy; }

  // The widget the send-attachments dialog is pushed from.
  void setContext(QWidget* context) { _context = context; }
  // "Files" of the menu: busy until the choice ends, then the dialog with what was picked.
  void filesChosen();
  // The place and the contact card go to the processor at once, without the send lock.
  QCoro::Task<> _locationPickedToSend(std::optional<PickedData> place);
  QCoro::Task<> _mervoContactPickedToSend(QString guid);
  // Presents the dialog for the files (nothing for none).
  QCoro::Task<> _showSendAttachmentDialog(QStringList files);
  // Hands the host's dropped files to the dialog, once.
  void _showSendDragAndDropItems();
  // The dialog has handed everything over.
  void _onSendAttachment();
  bool isHandlingDrop() const { return _isHandlingDrop; }

  // The microphone control's long press.
  void longPressStarted();
  void longPressEnded();
  // The disabled microphone's tap.
  void askMicrophoneAgain();
  void deleteRecording();
  void _onAudioRecordingLoad(std::chrono::milliseconds duration);

  bool hasText() const { return _hasText; }
  bool isRecording() const { return _isRecording; }
  bool hasRecording() const { return _hasRecording; }
  bool microphoneEnabled() const { return _microphoneEnabled; }
  const std::optional<QString>& recordingPath() const { return _recordingPath; }

  void stateChanged() { rebuild(); }

 Q_SIGNALS:
  // After a send: take or give up the field's focus.
  void focusAfterSend(bool take);

 private:
  static QCoro::Task<> _initMicrophone(QPointer<ComposerPresenter> self, bool silent);
  static QCoro::Task<> _sendMessage(QPointer<ComposerPresenter> self);
  static QCoro::Task<> _microphoneOn(QPointer<ComposerPresenter> self, quint64 press);
  static QCoro::Task<> _microphoneOff(QPointer<ComposerPresenter> self);
  static QCoro::Task<> _deleteAudioRecordingIfExists(QPointer<ComposerPresenter> self);
  static QCoro::Task<> _pickFilesToSend(QPointer<ComposerPresenter> self);
  static QCoro::Task<> _presentAttachments(QPointer<ComposerPresenter> self, QStringList files);
  // After the frame that brought dropped files.
  void scheduleDropHandOver();
  QString currentText() const;
  void afterSend(const QString& handedText);

  MessageInputOptions _inputs;
  QPointer<TextEditingController> _controller;
  bool _hasText = false;
  bool _isBusy = false;
  bool _isHandlingDrop = false;
  QPointer<QWidget> _context;
  bool _isRecording = false;
  bool _hasRecording = false;
  std::optional<QString> _recordingPath;
  std::optional<double> _recordingDuration;
  // When the recorder started (monotonic ms): the held recording's length until the player
  // has measured the file.
  std::optional<qint64> _recordingStartedMs;
  bool _microphoneEnabled = true;
  bool _sendLocked = false;
  bool _handingOver = false;
  // The held recording the running send hands over.
  std::optional<QString> _handedOverRecording;
  // Each long press gets its own number; a permission that comes after the release starts
  // nothing.
  quint64 _press = 0;
  bool _pressHeld = false;
  // This composer started the recorder and has not stopped it yet.
  bool _recorderRunning = false;
  std::optional<QString> _recordingTarget;
};

}  // namespace mervo
