// Bounds of what a message may carry, received or sent: no user meets them, a flood does.
#pragma once

#include <QString>

#include <optional>

namespace mervo {

class ChatMessage;

// A text (or an edit's new text): 1 MiB of UTF-8.
inline constexpr qsizetype kMaxTextBytes = qsizetype(1) << 20;
// A reaction's text: an emoji or a short word.
inline constexpr qsizetype kMaxReactionLength = 256;
// An attachment's declared size: 4 GiB.
inline constexpr qint64 kMaxDeclaredAttachmentSize = qint64(4) << 30;

// What of the message passes a bound, as a short text for the log (its size, never its
// content); nothing when it keeps them.
std::optional<QString> messageBeyondBounds(const ChatMessage& message);

}  // namespace mervo
