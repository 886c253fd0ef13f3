// The message views of the rendering, by the kind the choice of chat_stream_functions names;
// a kind without a view of its own yet is built by the fallback.
#pragma once

#include "ui/messages/chat_stream_functions.h"

#include <functional>
#include <map>
#include <memory>

namespace mervo {

class RenderingMessageViewFactory final : public MessageViewFactory {
 public:
  using Builder = std::function<QWidget*(const MessageViewArguments&)>;

  explicit RenderingMessageViewFactory(std::shared_ptr<MessageViewFactory> fallback);

  QWidget* build(const MessageViewArguments& arguments) override;
  QWidget* buildStatusMessage(std::shared_ptr<Chat> chat,
                              std::shared_ptr<ChatMessage> message) override;
  void setBuilder(MessageViewKind kind, Builder builder);

 private:
  std::shared_ptr<MessageViewFactory> _fallback;
  std::map<MessageViewKind, Builder> _builders;
};

}  // namespace mervo
