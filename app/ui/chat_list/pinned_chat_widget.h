// The pinned chats above the list's rows: square tiles with the chat's avatar, its marks, the
// unread badge and, while there are unread messages, a card with the last message, the title
// below; the tiles wrap over as many lines as needed.
#pragma once

#include "ui/chat_list/chat_list_item_widget.h"
#include "ui/widgets/reorderable_wrap.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class ChatListPreviewLine;
class Contact;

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
  // True when a new tile for `chat` with this selection would look as this one does.
  bool showsUnchanged(const std::shared_ptr<Chat>& chat, bool isSelected) const;

 protected:
  void draw() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What a tile shows of its chat besides the preview.
  struct Look {
    std::shared_ptr<Contact> contact;
    QString title;
    qint64 unread = 0;
    bool confirmed = false;
    bool starred = false;
    bool pinnedMessages = false;
    bool highlight = false;
    bool operator==(const Look&) const = default;
  };
  Look look() const;
  void place();

  Look _drawn;
  int _drawnSide = -1;
  bool _drawnUnread = false;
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
  // True when the row shows `pinned` as a new row would, so that a new list can take it.
  bool showsUnchanged(const std::vector<std::shared_ptr<Chat>>& pinned,
                      const std::optional<QString>& selected) const;

 protected:
  void prepareTiles(int width) override;
};

}  // namespace mervo
