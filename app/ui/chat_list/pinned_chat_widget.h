// The pinned chats above the list's rows: square tiles with the chat's avatar, its marks, the
// unread badge and, while there are unread messages, a card with the last message, the title
// below; the tiles wrap over as many lines as needed.
#pragma once

#include "ui/chat_list/chat_list_item_widget.h"
#include "ui/widgets/reorderable_wrap.h"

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

// The pinned row: the tiles in a wrapping flow that a drag reorders.
class PinnedChatsRow : public ReorderableWrap {
  Q_OBJECT

 public:
  explicit PinnedChatsRow(QWidget* parent = nullptr);
  void addTile(QWidget* tile) { ReorderableWrap::addTile(tile); }
  // The chat tiles, without the system chat's row.
  QList<PinnedChatWidget*> tiles() const;

 protected:
  void prepareTiles(int width) override;
};

}  // namespace mervo
