// What a chat's information page tells the screen that opened it; the conversation pages'
// port takes it, so it sits with that port rather than with the page.
#pragma once

#include <QString>

#include <functional>

namespace mervo {

struct ChatInfoCallbacks {
  std::function<void()> onChatChanged;
  std::function<void(QString messageGuid)> onMessageSelected;
  std::function<void()> onInfoButton;
};

}  // namespace mervo
