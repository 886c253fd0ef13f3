// The message menu's entries, the route content that opens it over a message, and the keyboard
// selection that its view starts with and moves.
#pragma once

#include "model/chat_message.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;

struct MessageContextMenuItem {
  QString title;
  // Only the delete entry has one (red).
  std::optional<QColor> titleColor;
  QString icon;  // an icon-set name, drawn at size 16
  std::function<void()> action;
  // Set to false by every creator; no entry uses it.
  bool further = false;
};

// Where the keyboard selection of an open menu stands.
class MessageContextMenuSelection {
 public:
  explicit MessageContextMenuSelection(int entryCount);

  int firstItem() const { return _firstItem; }
  int lastItem() const { return _lastItem; }
  int indexSelected() const { return _indexSelected; }
  // The down and right arrows.
  void next();
  // The up and left arrows.
  void previous();

 private:
  int _firstItem;
  int _lastItem;
  int _indexSelected;
};

// The state of BaseMessageContextMenuDetails: its entries and selection. Activating closes the
// menu and then runs the selected entry's action, if any.
class BaseMessageContextMenuDetailsState {
 public:
  BaseMessageContextMenuDetailsState(std::vector<MessageContextMenuItem> items,
                                     ChatMessageDirection direction, std::function<void()> close);
  const std::vector<MessageContextMenuItem>& items() const { return _items; }
  ChatMessageDirection direction() const { return _direction; }
  // The entries' card stands on the right for own messages.
  Qt::Alignment cardAlignment() const {
    return _direction == ChatMessageDirection::fromMe ? Qt::AlignRight : Qt::AlignLeft;
  }
  MessageContextMenuSelection& selection() { return _selection; }
  void activate();
  // A tap on an entry: close, then its action.
  void tap(int index);

 private:
  std::vector<MessageContextMenuItem> _items;
  ChatMessageDirection _direction;
  std::function<void()> _close;
  MessageContextMenuSelection _selection;
};

// The route's content: what it was opened with.
struct MessageContextMenuDetails {
  static constexpr int kMenuWidth = 200;
  static constexpr double kBackdropOpacity = 0.5;

  std::vector<MessageContextMenuItem> items;
  QPointF position;  // global top-left corner of the message
  QSizeF size;
  std::shared_ptr<Chat> chat;
  std::shared_ptr<ChatMessage> message;

  // The direction by the message's sender.
  ChatMessageDirection direction() const;
  BaseMessageContextMenuDetailsState makeState(std::function<void()> close) const;
};

}  // namespace mervo
