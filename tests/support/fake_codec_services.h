// Fakes of what the message codec reads beyond the model's ports: the chat controller's cache,
// the contact manager's server lookups and updates, and the key forms' current account.
#pragma once

#include "api/message_codec_services.h"
#include "model/account.h"
#include "model/chat.h"
#include "security/security_manager.h"
#include "support/contact_search_result.h"
#include "support/fake_identity_services.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervo::test {

class FakeCodecChats : public CodecChatSource {
 public:
  std::map<QString, std::shared_ptr<Chat>> chats;
  std::map<QString, QByteArray> groupKeys;

  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  std::optional<QByteArray> groupKeyForGroupGuid(const QString& guid) const override {
    const auto it = groupKeys.find(guid);
    return it == groupKeys.end() ? std::nullopt : std::optional(it->second);
  }
};

class FakeCodecContacts : public CodecContactManager {
 public:
  // Answers of findContactOnServer by GUID; a GUID not listed gives a contact with empty GUID.
  std::map<QString, std::shared_ptr<Contact>> server;
  std::map<QString, std::shared_ptr<Contact>> byAccountId;
  QStringList lookups;  // "guid X" / "id X"
  std::vector<std::shared_ptr<Contact>> updated;

  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    lookups << QStringLiteral("guid ") + guid;
    const auto it = server.find(guid);
    co_return test::searchResultFor(it == server.end() ? std::make_shared<Contact>(QString())
                                                       : it->second);
  }
  QCoro::Task<std::shared_ptr<Contact>> findContactByAccountId(QString accountId) override {
    lookups << QStringLiteral("id ") + accountId;
    const auto it = byAccountId.find(accountId);
    co_return it == byAccountId.end() ? nullptr : it->second;
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool, bool,
                                            bool) override {
    updated.push_back(contact);
    co_return true;
  }
};

// The key forms unwrap with the identity directory's current account.
class DirectoryKeyFormSource : public KeyFormAccountSource {
 public:
  explicit DirectoryKeyFormSource(std::shared_ptr<FakeIdentityDirectory> directory)
      : _directory(std::move(directory)) {}
  std::shared_ptr<RsaParty> currentAccount() override { return _directory->account; }

 private:
  std::shared_ptr<FakeIdentityDirectory> _directory;
};

// Installs the codec fakes and the key forms' source for the test's lifetime.
struct CodecServicesFixture {
  std::shared_ptr<FakeCodecChats> chats = std::make_shared<FakeCodecChats>();
  std::shared_ptr<FakeCodecContacts> contacts = std::make_shared<FakeCodecContacts>();

  explicit CodecServicesFixture(std::shared_ptr<FakeIdentityDirectory> directory) {
    setMessageCodecServices({chats, contacts});
    setCurrentAccountSource(std::make_shared<DirectoryKeyFormSource>(std::move(directory)));
  }
  ~CodecServicesFixture() {
    setMessageCodecServices({});
    setCurrentAccountSource(nullptr);
  }
  CodecServicesFixture(const CodecServicesFixture&) = delete;
  CodecServicesFixture& operator=(const CodecServicesFixture&) = delete;
};

}  // namespace mervo::test
