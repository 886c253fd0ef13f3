// The composer bar below a chat stream: the attachments (or delete) button, the entry area and
// the send or record control. The rules live in ComposerPresenter; this only draws them.
#pragma once

#include "ui/composer/composer_presenter.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QTextEdit;
class QToolButton;

namespace mervo {

class CustomTextEntryWidget;
class GuardedTimer;

class MessageInputWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLongPress{500};

  explicit MessageInputWidget(MessageInputOptions options, QWidget* parent = nullptr);

  ComposerPresenter* presenter() const { return _presenter; }
  QTextEdit* textEdit() const;
  // New inputs from the host; false when they name another text controller.
  bool setInputs(MessageInputOptions options);
  // Puts the emoji at the field's cursor.
  void insertEmoji(const QString& emoji);
  // Opens the emoji picker over the composer.
  void presentEmojiPicker();
  // Keeps the view's bottom safe area free while no on-screen keyboard is up.
  void applyViewInsets();

  // The attachments button's menu; the place and contact sheets.
  void _attachmentsButtonClicked();
  void _pickLocationToSend();
  void _pickContactToSend();
  void _pickMervoContactToSend();
  // The picker sheets: top 30 and bottom 106 inside the window.
  QMargins pickerSheetInsets() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void applyFocusRule();
  bool covered() const;
  QWidget* makeRecordingBox();
  QWidget* makeHeldRecordingBox();
  void updateSendButton(const ComposerPresenter::Controls& controls);
  static QCoro::Task<> showAttachmentMenu(QPointer<MessageInputWidget> self);
  static QCoro::Task<> showLocationSheet(QPointer<MessageInputWidget> self);
  static QCoro::Task<> showContactSheet(QPointer<MessageInputWidget> self);

  ComposerPresenter* _presenter = nullptr;
  QToolButton* _attachments = nullptr;
  QToolButton* _trash = nullptr;
  CustomTextEntryWidget* _field = nullptr;
  QToolButton* _emoji = nullptr;
  QToolButton* _fieldOptions = nullptr;
  QWidget* _progress = nullptr;
  QPointer<QWidget> _recordingBox;
  QPointer<QWidget> _heldBox;
  QString _heldBoxPath;
  QToolButton* _send = nullptr;
  QToolButton* _microphone = nullptr;
  QPointer<GuardedTimer> _longPress;
  bool _longPressRunning = false;
  QWidget* _middle = nullptr;
};

}  // namespace mervo
