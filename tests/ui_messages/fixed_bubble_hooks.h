// Bubble hooks for the message-view tests: nobody known, no author names, fixed colours.
#pragma once

#include "model/contact.h"
#include "ui/messages/wrapper_functions.h"

#include <QColor>

namespace mervo::test {

// Sets every hook to a callable, even where the answer is null, and installs them together. A test
// that needs more calls this first and then replaces single hooks.
inline void installFixedBubbleHooks() {
  BubbleHooks hooks;
  hooks.ownContact = [] { return std::shared_ptr<Contact>(); };
  hooks.contactFromMemoryMap = [](const QString&) { return std::shared_ptr<Contact>(); };
  hooks.isSystemContact = [](const QString&) { return false; };
  hooks.showAuthorNameInChat = [](const Chat*) { return false; };
  hooks.bubbleBackground = [](QWidget*, ChatMessageDirection direction, const Chat*) {
    // fromRgba reads alpha first, so both colours are opaque; the citation test blends against the
    // received one.
    return QColor::fromRgba(direction == ChatMessageDirection::fromMe ? 0xFF009BAF : 0xFFE6E8EB);
  };
  hooks.openContact = [](std::shared_ptr<Contact>) {};
  setBubbleHooks(hooks);
}

}  // namespace mervo::test
