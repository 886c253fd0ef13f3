// A one-to-one chat; its GUID is the partner's account GUID. The system chat lives on as a
// private chat of type `system` once stored.
#pragma once

#include "model/chat.h"
#include "model/model_services.h"

namespace mervo {

class PrivateChat : public Chat {
 public:
  PrivateChat(QString guid, bool confirmed, ChatType type = ChatType::private_);

  // Also reads stored system chats; a missing "type" gives `private`.
  static std::shared_ptr<PrivateChat> fromJson(const Json& json);

  // The partner from the contact manager's memory maps.
  std::shared_ptr<Contact> contact() const;

  // The partner's nickname, else "⏳", with at most one suffix: archived, else read-only.
  QString title() const override;
};

}  // namespace mervo
