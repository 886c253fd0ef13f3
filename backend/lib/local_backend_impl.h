// The backend's state, shared by its calls. Internal to the backend library.
#pragma once

#include "connection_relay.h"
#include "local_backend.h"
#include "test_certificates.h"

#include "net/mervo/pb/chat_message.pb.h"

#include <grpcpp/server.h>

#include <deque>
#include <mutex>

namespace google::protobuf {
class MethodDescriptor;
}

namespace mervo::backend {

class GenericService;

struct LocalBackend::Impl {
  explicit Impl(BackendOptions options);
  ~Impl();

  // The procedure behind a path; null for a path that is none of the services'.
  const google::protobuf::MethodDescriptor* method(const std::string& path) const;
  // Journals the call and picks its answer: a queued script, the standing script, the handler,
  // else UNIMPLEMENTED. Runs the handler outside the lock.
  Answer answerFor(const JournalEntry& call);
  void record(const JournalEntry& call);

  // The server secret answered to an application secret; none when the secret is refused.
  std::optional<std::string> serverSecretFor(const std::string& applicationSecret) const;

  Answer getConfiguration(const JournalEntry& call) const;
  Answer authorize(const JournalEntry& call);
  // The chat-message and attachment services (message_handlers.cpp).
  void addMessageHandlers();
  // The account procedures (account_handlers.cpp) and the coupling rendezvous
  // (coupling_handlers.cpp).
  void installAccountHandlers();
  void installCouplingHandlers();
  // The device behind an unexpired token, and behind the call's "authorization" entry; none
  // without a valid one. Take the lock.
  std::optional<TokenOwner> ownerOf(const std::string& accessToken) const;
  std::optional<TokenOwner> callerOf(const JournalEntry& call) const;

  BackendOptions options;
  std::string host = "127.0.0.1";
  int port = 0;
  TestCertificates certificates;
  std::map<std::string, const google::protobuf::MethodDescriptor*>
      methods;  // fixed after construction
  std::unique_ptr<GenericService> service;
  std::unique_ptr<grpc::Server> server;

  mutable std::mutex mutex;  // guards what follows
  std::vector<JournalEntry> journal;
  std::map<std::string, std::deque<Answer>> queuedScripts;
  std::map<std::string, Answer> standingScripts;
  std::map<std::string, Handler> handlers;
  std::map<std::pair<std::string, std::string>, std::string>
      devices;  // (account, device) -> pass token
  struct IssuedToken {
    TokenOwner owner;
    std::chrono::system_clock::time_point expiry;
  };
  std::map<std::string, IssuedToken> tokens;
  // Messages not yet confirmed, per device, in the order received.
  std::map<std::pair<std::string, std::string>, std::vector<net::mervo::pb::ChatMessage>> mailboxes;
  // Every message sent, by GUID, for GetMessage.
  std::map<std::string, net::mervo::pb::ChatMessage> sentMessages;
  // Uploaded attachment content by transfer id.
  std::map<std::string, std::string> attachments;

  ConnectionRelay relay;
  struct AccountRecord {
    std::string accountId;
    // The serialised net.mervo.pb.Account of the registration.
    std::string account;
    bool confirmed = false;
  };
  std::map<std::string, AccountRecord> accounts;  // by account GUID
  // One coupling between an existing and a new device, from InitializeCoupling on.
  struct Coupling {
    bool requested = false;
    bool accepted = false;
    bool canceled = false;
    // The new device as RequestCoupling described it.
    std::string deviceGuid, deviceName, devicePublicKeyXml, deviceOs, appVersion;
    // What AcceptCoupling left for the new device.
    std::string kek, syncData, deviceKeySignature;
    std::shared_ptr<HeldAnswer> heldWait;
    std::shared_ptr<HeldAnswer> heldRequest;
  };
  std::map<std::string, Coupling> couplings;  // by transaction ID
  // Account keys given by the test set-up (setAccountPublicKey), by account GUID.
  std::map<std::string, std::string> accountKeys;
};

}  // namespace mervo::backend
