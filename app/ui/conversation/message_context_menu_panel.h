// The panel over the chat stream with the actions of one message: the pressed message as a
// small preview, centred over the blurred and darkened chat, and below it a card of entries.
// The first entry is highlighted at once; the arrow keys move the highlight, Return, Enter and
// Space run it. Every path closes the panel before it runs an entry.
#pragma once

#include "ui/chat_stream/message_context_menu.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>

class QFont;
class QScrollArea;

namespace mervo {

class ClockAnimation;

namespace message_context_menu_panel {
inline constexpr double kSideInset = 36;
inline constexpr double kBlurSigma = 8;
inline constexpr int kCardRadius = 8;
inline constexpr int kCardElevation = 8;
inline constexpr std::chrono::milliseconds kScaleIn{100};

// The content's left inset: 36, and on a wide window 36 plus the main column's share.
double leftInset(double windowWidth);
// H = T + 24 n - 16, T the height of n + 1 lines of the font.
double cardHeight(int entries, const QFont& font);
// The colour layer over the blurred chat.
QColor backdropColor(bool dark);
}  // namespace message_context_menu_panel

class BaseMessageContextMenuDetails : public QWidget {
  Q_OBJECT

 public:
  BaseMessageContextMenuDetails(const MessageContextMenuDetails& details,
                                std::function<void()> close, QWidget* parent = nullptr);
  ~BaseMessageContextMenuDetails() override;

  BaseMessageContextMenuDetailsState& state() { return _state; }
  int indexSelected() { return _state.selection().indexSelected(); }
  QWidget* card() const { return _card; }
  QWidget* preview() const { return _preview; }
  bool animating() const;
  // The fill of the row: the selected row's colour, else none.
  std::optional<QColor> _buildBoxDecoration(int index);
  void _getNextPosition(bool next);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place();
  void takeSnapshots();
  QPointF origin() const;

  BaseMessageContextMenuDetailsState _state;
  MessageContextMenuDetails _details;
  QWidget* _content;
  QWidget* _preview;
  QWidget* _card;
  QScrollArea* _list;
  QList<QWidget*> _rows;
  QImage _backdrop;
  QImage _contentSnapshot;
  ClockAnimation* _scale;
  bool _shownOnce = false;
};

}  // namespace mervo
