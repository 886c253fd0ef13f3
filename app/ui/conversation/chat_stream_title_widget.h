// The chat stream's title: the chat's avatar and name with the partner's online state; a tap
// opens the chat's info page in a floating sheet.
#pragma once

#include "ui/conversation/chat_stream_title_presenter.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QHBoxLayout;

namespace mervo {

// One line of text faded out at its end when it does not fit.
class FadingTitleLabel : public QWidget {
  Q_OBJECT

 public:
  explicit FadingTitleLabel(QString text, QWidget* parent = nullptr);
  const QString& text() const { return _text; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Whether the text is wider than the label and fades out.
  bool fades() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
};

class ChatStreamTitleWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ChatStreamTitleWidget(ChatTitleOptions options, QWidget* parent = nullptr);
  ~ChatStreamTitleWidget() override;

  ChatStreamTitlePresenter& presenter() { return *_presenter; }
  const ChatTitleDescription& shown() const { return _shown; }
  int draws() const { return _draws; }
  // What a tap does: the info sheet, or nothing without a tap handler.
  void tap();
  // Opens the chat's info sheet; completes when it closes.
  QCoro::Task<> _showInfo();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void draw();
  QWidget* titleColumn();
  QWidget* _chatAvatar();

  ChatStreamTitlePresenter* _presenter;
  QHBoxLayout* _layout;
  QWidget* _content = nullptr;
  ChatTitleDescription _shown;
  int _draws = 0;
  bool _built = false;
};

}  // namespace mervo
