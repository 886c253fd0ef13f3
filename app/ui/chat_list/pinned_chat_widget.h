// The pinned chats above the list's rows: square tiles with the chat's avatar, its marks, the
// unread badge and, while there are unread messages, a card with the last message, the title
// below; the tiles wrap over as many lines as needed.
#pragma once

#include "ui/chat_list/chat_list_item_widget.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace mervo {

class ChatListPreviewLine;

// The side a column of width W asks for: min(W / 3, 128) - 8.
double pinnedTileRequestedSize(double columnWidth);
// A tile is never smaller than 96.
int pinnedTileSide(double requestedSize);

// Where the tiles of a flow go: each line spreads its tiles evenly over the width between the
// 4 px insets, at least 6 px apart; lines are 3 px apart.
QList<QRect> pinnedTileGeometry(int width, int tileSide, int count);

class PinnedChatWidget final : public ChatListItemWidget {
  Q_OBJECT

 public:
  PinnedChatWidget(std::shared_ptr<Chat> chat, std::function<void()> onChatSelected,
                   bool isSelected, std::function<void()> onLongPress, double size,
                   ChatListSource* source = nullptr, QWidget* parent = nullptr);

  int side() const { return pinnedTileSide(_size); }
  void setRequestedSize(double size);
  bool highlighted() const { return _highlight; }
  QSize sizeHint() const override;
  // A tile keeps the representation it has; only the unread state is taken again.
  void _stateChanged() override;

 protected:
  void draw() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  double _size;
  bool _highlight = false;
  QPointer<QWidget> _avatar;
  QLabel* _title;
  QLabel* _badge;
  QWidget* _card;
  QLabel* _star;
  QLabel* _pin;
};

class PinnedChatsRow : public QWidget {
  Q_OBJECT

 public:
  explicit PinnedChatsRow(QWidget* parent = nullptr);
  void addTile(PinnedChatWidget* tile);
  const QList<PinnedChatWidget*>& tiles() const { return _tiles; }
  // Told the old and the new index when a dragged tile is dropped.
  void setOnReorder(std::function<void(int from, int to)> onReorder) {
    _onReorder = std::move(onReorder);
  }
  // The index a tile dropped with its centre at `point` goes to.
  int dropIndexAt(QPoint point) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutTiles();

  QList<PinnedChatWidget*> _tiles;
  std::function<void(int, int)> _onReorder;
  // A press on a tile becomes a drag once it moves beyond the drag distance, with no wait.
  QPointer<PinnedChatWidget> _pressed;
  QPoint _pressAt;
  QPoint _grabOffset;
  bool _dragging = false;
};

}  // namespace mervo
