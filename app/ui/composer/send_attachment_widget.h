// The full-window dialog through which every file sent from a chat passes: a page per file with
// its preview, the description field with the send key, per-file options, removal, and the
// progress of the hand-over. The rules live in SendAttachmentPresenter; this only draws them.
#pragma once

#include "ui/composer/send_attachment_presenter.h"
#include "ui/widgets/face_pile.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>

class QLabel;
class QScrollBar;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

namespace mervo {

class ClockAnimation;
class GrowingBox;
class CustomTextEntryWidget;
class PagedGallery;

inline const QString kSendAttachmentRoute = QStringLiteral("SendAttachmentWidget");

// The chats' faces and names above the number of files.
class SendAttachmentTitleWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideFaceSize = 44;
  static constexpr int kWideRowWidth = 48;
  static constexpr int kSmallFaceSize = 24;

  SendAttachmentTitleWidget(std::vector<std::shared_ptr<Chat>> chats, QString subtitle,
                            QWidget* parent = nullptr);
  void setSubtitle(const QString& subtitle);
  const QString& names() const { return _names; }
  FacePile* facePile() const { return _pile; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();

  std::vector<std::shared_ptr<Chat>> _chats;
  QString _subtitle;
  QString _names;
  std::vector<Face> _faces;
  bool _started = false;
  std::optional<bool> _builtWide;
  FacePile* _pile = nullptr;
  QVBoxLayout* _column = nullptr;
};

class SendAttachmentWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kGrowth{200};
  static constexpr std::chrono::milliseconds kFade{100};

  explicit SendAttachmentWidget(SendAttachmentInputs inputs, QWidget* parent = nullptr);
  ~SendAttachmentWidget() override;

  SendAttachmentPresenter* presenter() const { return _presenter; }
  QTextEdit* descriptionEdit() const;
  PagedGallery* gallery() const { return _gallery; }
  SendAttachmentTitleWidget* titleWidget() const { return _title; }
  // 0 (nothing) to 1 (full size).
  double pagesScale() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* makeAppBar();
  QWidget* makeBottomBar();
  QWidget* _pageAt(int index);
  QWidget* _previewForItem(const QString& path, bool invalid);
  QWidget* makeProgressView();
  void _onSettingsPressed();
  void closeDialog();

  SendAttachmentPresenter* _presenter = nullptr;
  SendAttachmentTitleWidget* _title = nullptr;
  QToolButton* _remove = nullptr;
  GrowingBox* _body = nullptr;
  QStackedWidget* _bodyStack = nullptr;
  PagedGallery* _gallery = nullptr;
  QScrollBar* _scroller = nullptr;
  QPointer<QWidget> _progress;
  QVBoxLayout* _summarySlot = nullptr;
  QPointer<QWidget> _summary;
  QStackedWidget* _barStack = nullptr;
  CustomTextEntryWidget* _field = nullptr;
  QLabel* _refusal = nullptr;
  QWidget* _inputRow = nullptr;
  QWidget* _spinner = nullptr;
  ClockAnimation* _growth = nullptr;
};

// Pushes the dialog and returns without waiting for it to close.
QCoro::Task<void> presentAttachments(QWidget* context, QList<std::shared_ptr<Chat>> chats,
                                     std::optional<CitationContent> citation, QString text,
                                     std::shared_ptr<MessageConfiguration> options,
                                     std::function<void()> onSend, QStringList files);

}  // namespace mervo
