// The composer area's pieces of the chat stream and the broadcast-list stream; application/
// installs them as the stream's ComposerParts.
#pragma once

#include "ui/chat_stream/composer_parts.h"

namespace mervo {

class ComposerScreens final : public ComposerParts {
 public:
  QWidget* messageInput(MessageInputOptions options) override;
  bool updateMessageInput(QWidget* input, MessageInputOptions options) override;
  QWidget* messageSummary(MessageSummaryOptions options) override;
  QWidget* messageConfiguration(MessageConfiguration configuration,
                                std::function<void(MessageConfiguration)> onChanged) override;
};

}  // namespace mervo
