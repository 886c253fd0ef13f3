// What the message codec (pb_functions) reads from the messaging engine and the contact manager
// beyond the model's own ports: the cached chats with their group keys, and the server lookups
// and local updates of contacts. The engine and the managers implement these and install them at
// start-up; tests install fakes. A missing one behaves as "nothing there": no chat, no group
// key, no user on the server, no contact stored.
#pragma once

#include "api/contact_server_lookup.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class Contact;

// ChatController's chat cache.
class CodecChatSource {
 public:
  virtual ~CodecChatSource() = default;
  // The cached chat, or null.
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const = 0;
  // The key of the cached chat when it is a group; nothing when unknown or no group.
  virtual std::optional<QByteArray> groupKeyForGroupGuid(const QString& guid) const = 0;
};

// ContactManager's server lookups and local updates.
class CodecContactManager : public ContactServerLookup {
 public:
  // The user of an account ID (the form older clients put into a card); null when not found.
  virtual QCoro::Task<std::shared_ptr<Contact>> findContactByAccountId(QString accountId) = 0;
  // Merges the contact into the local store; whether it was saved.
  virtual QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                                    bool storeInPrivateIndex, bool shouldNotify,
                                                    bool shouldUpdateMap) = 0;
};

struct MessageCodecServices {
  std::shared_ptr<CodecChatSource> chats;
  std::shared_ptr<CodecContactManager> contacts;
};

// Replaces both at once; event-loop thread only.
void setMessageCodecServices(MessageCodecServices services);
const MessageCodecServices& messageCodecServices();

}  // namespace mervo
