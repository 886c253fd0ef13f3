/*
 * Keeps track of the highlighted entry of an open message menu and runs the entry the user picks.
 * MessageContextMenuDetails makes the state from its entries, its message's direction and a close
 * callback. The state holds a selection over those entries, and keyboard activation passes the
 * selected index to tap().
 */
#include "ui/chat_stream/message_context_menu.h"

namespace mervo {

// With no entries the three indexes are -1, which makes next() and previous() return early and
// tap() find no action. Three entries give 0, 2 and 0.
MessageContextMenuSelection::MessageContextMenuSelection(int entryCount)
    : _firstItem(entryCount > 0 ? 0 : -1),
      _lastItem(entryCount > 0 ? entryCount - 1 : -1),
      _indexSelected(_firstItem) {}

void MessageContextMenuSelection::next() {
  if (_lastItem < 0) return;
  _indexSelected = _indexSelected >= _lastItem ? _firstItem : _indexSelected + 1;
}

void MessageContextMenuSelection::previous() {
  if (_lastItem < 0) return;
  _indexSelected = _indexSelected <= _firstItem ? _lastItem : _indexSelected - 1;
}

// The count comes from _items, not from the moved-from parameter, so _items must stay declared
// before _selection.
BaseMessageContextMenuDetailsState::BaseMessageContextMenuDetailsState(
    std::vector<MessageContextMenuItem> items, ChatMessageDirection direction,
    std::function<void()> close)
    : _items(std::move(items)),
      _direction(direction),
      _close(std::move(close)),
      _selection(int(_items.size())) {}

void BaseMessageContextMenuDetailsState::activate() {
  tap(_selection.indexSelected());
}

void BaseMessageContextMenuDetailsState::tap(int index) {
  // The entry's action may replace the menu's owner: take it before closing.
  std::function<void()> action;
  if (index >= 0 && index < int(_items.size())) action = _items[size_t(index)].action;
  if (_close) _close();
  if (action) action();
}

ChatMessageDirection MessageContextMenuDetails::direction() const {
  return message && message->isFromMe() ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe;
}

BaseMessageContextMenuDetailsState MessageContextMenuDetails::makeState(
    std::function<void()> close) const {
  return BaseMessageContextMenuDetailsState(items, direction(), std::move(close));
}

}  // namespace mervo
