/*
 * Compares a message's text, edit text, reaction and declared attachment size with fixed limits,
 * in that order, and describes the first one that is exceeded.
 */
#include "controller/message_bounds.h"

#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/edit_or_delete_message.h"
#include "model/tap_back_message.h"

namespace mervo {

std::optional<QString> messageBeyondBounds(const ChatMessage& message) {
  const auto& data = message.chatMessageData;
  if (!data) return std::nullopt;
  // The limit itself is allowed: 1048576 bytes pass, 1048577 are reported.
  if (data->content && data->content->size() > kMaxTextBytes) {
    return QStringLiteral("a text of %1 bytes").arg(data->content->size());
  }
  // Measured in UTF-8 bytes but reported in characters: 600000 letters of two bytes each exceed
  // the limit and are logged as 600000.
  if (data->editOrDeleteMessage && data->editOrDeleteMessage->editText &&
      data->editOrDeleteMessage->editText->toUtf8().size() > kMaxTextBytes) {
    return QStringLiteral("an edit of %1 characters")
        .arg(data->editOrDeleteMessage->editText->size());
  }
  if (data->tapBackMessage && data->tapBackMessage->tapback.size() > kMaxReactionLength) {
    return QStringLiteral("a reaction of %1 characters").arg(data->tapBackMessage->tapback.size());
  }
  if (const auto attachment = data->attachment(); attachment && attachment->size) {
    // A missing size passes; a negative one does not.
    const qint64 size = *attachment->size;
    if (size < 0 || size > kMaxDeclaredAttachmentSize) {
      return QStringLiteral("an attachment declared as %1 bytes").arg(size);
    }
  }
  return std::nullopt;
}

}  // namespace mervo
