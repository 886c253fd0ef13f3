// A Contact (or the own Account) as the chat model reads contacts, so that cards, chats and
// groups can hold the real contact.
#pragma once

#include "model/contact.h"
#include "model/model_services.h"

#include <memory>

namespace mervo {

class ContactViewOfContact : public ContactView {
 public:
  explicit ContactViewOfContact(std::shared_ptr<Contact> contact) : _contact(std::move(contact)) {}

  const std::shared_ptr<Contact>& contact() const { return _contact; }

  QString guid() const override { return _contact->guid(); }
  QString accountId() const override { return _contact->accountId(); }
  // The display name; it may repair the contact's local nickname, as Contact's getter does.
  std::optional<QString> currentNickname() const override { return _contact->currentNickname(); }
  TrustStatus trustStatus() const override { return _contact->trustStatus(); }
  std::optional<QByteArray> encryptAsym(const QByteArray& plain) const override {
    return _contact->encryptAsym(plain);
  }
  // The Account's JSON for the own account.
  Json toJson() const override { return _contact->toJson(); }
  bool isOwnAccount() const override;

 private:
  std::shared_ptr<Contact> _contact;
};

}  // namespace mervo
