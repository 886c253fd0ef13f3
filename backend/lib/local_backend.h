// The local stand-in backend: speaks the client's gRPC services over TLS on 127.0.0.1, with a
// certificate from a CA it makes itself (or keeps in its snapshot file). Every call is written to
// a journal; a test can script the answer of any procedure. Every procedure answers for real:
// GetConfiguration, Authorize, the account procedures with the contact confirmation, the user
// look-ups, the private index, the coupling rendezvous, the groups, the devices, the companies
// (as a test sets them up), the chat-message service (a mailbox per device that relays each
// message as it was sent, under a GUID of the backend's own, with the receipts and events that the
// backend itself posts) and the attachment service. A procedure without a handler would answer
// UNIMPLEMENTED. It never decrypts. Clients reach it through a relay that can cut their
// connections.
//
// Thread-safe: calls are served on gRPC's threads, tests read the journal from theirs.
#pragma once

#include <grpcpp/support/status.h>
#include "test_certificates.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace net::mervo::pb {
class ChatMessage;
class Company;
class CompanyContact;
}  // namespace net::mervo::pb

namespace mervo::backend {

using Metadata = std::multimap<std::string, std::string>;
using MessagePtr = std::shared_ptr<const google::protobuf::Message>;

// One call as the backend received it.
struct JournalEntry {
  std::string method;  // "/net.mervo.pb.<Service>/<Procedure>"
  Metadata metadata;   // as the client sent it, gRPC's own entries included
  // The decoded request; for a client stream each element in order.
  std::vector<MessagePtr> requests;

  // The first value under the key, if any.
  std::optional<std::string> metadataValue(const std::string& key) const;
  // The request element at `index` as its generated type; null when absent or of another type.
  template <class T>
  const T* request(std::size_t index = 0) const {
    return index < requests.size() ? dynamic_cast<const T*>(requests[index].get()) : nullptr;
  }
};

class HeldAnswer;

// How a call is answered: after `delay`, the responses (a unary or client-streaming procedure
// sends the first, a server stream each in order), then `status`. A status other than OK fails
// the call (a unary call then sends no response).
//
// A held call (`held` set) waits instead for the answer that `held` is given, by another call;
// when none is given within `delay`, it is answered with this answer's own responses and status.
struct Answer {
  grpc::Status status;
  std::vector<MessagePtr> responses;
  std::chrono::milliseconds delay{0};
  // Cuts the call's connection instead of finishing it (a stream after its responses): the
  // client sees the connection end under the call.
  bool dropConnection = false;
  // Runs the procedure's handler for real first (only as a script), then answers so: the call
  // took effect, but the client sees this answer instead of the handler's.
  bool afterHandler = false;
  std::shared_ptr<HeldAnswer> held;

  static Answer reply(MessagePtr response, std::chrono::milliseconds delay = {});
  // Holds the call for at most `hold`, then answers it with `whenHoldEnds`.
  static Answer holdFor(std::shared_ptr<HeldAnswer> held, std::chrono::milliseconds hold,
                        Answer whenHoldEnds);
  static Answer failure(grpc::StatusCode code, std::string message,
                        std::chrono::milliseconds delay = {});
  // A response of the procedure's type that carries only `responseStatus` (field 1).
  static Answer responseStatus(const std::string& method, int status,
                               std::chrono::milliseconds delay = {});
  // The connection cut under the call after `delay`.
  static Answer dropped(std::chrono::milliseconds delay = {});
};

// The later answer of a held call. Thread-safe; a call that has ended (answered, its hold passed,
// or cancelled by the client) takes no answer any more.
class HeldAnswer {
 public:
  // Answers the held call; false when it cannot take an answer any more.
  bool give(Answer answer);
  bool isOpen() const;

  // For the call that waits: `deliver` receives the answer given (at once, when one was given
  // before), at most once. After `detach` nothing is delivered.
  void attach(std::function<void(Answer)> deliver);
  void detach();

 private:
  mutable std::mutex _mutex;
  bool _closed = false;
  std::optional<Answer> _early;
  std::function<void(Answer)> _deliver;
};

// Computes the answer of a call; runs on a gRPC thread.
using Handler = std::function<Answer(const JournalEntry& call)>;

struct BackendOptions {
  // 0 picks a free port.
  int port = 0;
  // Accepted application secrets, each with the server secret answered to it. Empty accepts any
  // secret and answers it back as the server secret.
  std::map<std::string, std::string> clients;
  // Lifetime of the access tokens that Authorize hands out.
  std::chrono::seconds tokenLifetime{3600};
  // How long an expired token is still accepted: a call that raced the expiry still passes.
  std::chrono::milliseconds tokenGrace{std::chrono::seconds(30)};
  // How long GetNewMessages holds a call while the mailbox is empty; mail that arrives meanwhile
  // answers it at once. 0 answers an empty mailbox at once.
  std::chrono::milliseconds pollHold{0};
  // CreateAccount refuses a phone number or e-mail address that a confirmed account holds, as
  // already used; one that a pending account holds is registered again, pending, as already used
  // pending confirmation. False registers both again. A confirmation takes the contact from the
  // other accounts that hold it.
  bool uniqueContacts = true;
  // The code that ConfirmAccount (and ConfirmContact) accepts for every new account (every
  // contact) with a phone number; empty gives each pending account a random code of its own
  // (`confirmationCode`) of 6 digits.
  std::string confirmationCode = "123456";
  // Likewise for an account (a contact) with an e-mail address only, whose entry takes 4
  // characters; empty gives a random code of 4 digits.
  std::string emailConfirmationCode = "1234";
  // Told of each pending account's code, as a text message or e-mail would carry it (the
  // program prints it). Runs on a gRPC thread under the backend's lock: it must not call back.
  std::function<void(const std::string& accountGuid, const std::string& code)> onConfirmationCode;
  // Where the state is kept across a restart: read by `start` when the file exists, written
  // shortly after every change and at `stop`. Empty keeps the state in memory only.
  std::string snapshotFile;
  // How many calls the journal keeps, the latest; 0 keeps all. A long-running backend bounds it:
  // every upload's bytes are in it.
  std::size_t journalLimit = 0;
  // How long WaitForCouplingRequest and RequestCoupling are held without an answer.
  std::chrono::milliseconds couplingHold{std::chrono::seconds(60)};
  // Tests of the client's own checks only: SendMessage relays a client's control message as it
  // came, as a backend that failed to check would, instead of refusing it.
  bool relayClientControl = false;
};

// The device behind an access token.
struct TokenOwner {
  std::string accountGuid;
  std::string deviceGuid;
};

class LocalBackend {
 public:
  explicit LocalBackend(BackendOptions options = {});
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;
  ~LocalBackend();

  // Makes the certificates and starts serving; false (logged) when that fails.
  bool start();
  // Ends all calls and stops; also done by the destructor.
  void stop();

  const std::string& host() const;
  int port() const;
  // The CA that signed the server certificate, for the clients' trusted roots.
  const std::string& caCertificatePem() const;
  // The CA, the server certificate and its key, once started.
  const TestCertificates& certificates() const;

  // The 59 procedure paths of the 13 services.
  static std::vector<std::string> procedures();

  std::vector<JournalEntry> journal() const;
  std::vector<JournalEntry> journal(const std::string& method) const;
  void clearJournal();

  // Answers every later call of `method` so, until cleared.
  void script(const std::string& method, Answer answer);
  // Answers the next call of `method` so (queued, ahead of the standing script).
  void scriptOnce(const std::string& method, Answer answer);
  // How many answers `scriptOnce` queued for `method` are not used yet.
  std::size_t scriptsOnceLeft(const std::string& method) const;
  void clearScripts();
  // The handler of `method` when no script applies.
  void setHandler(const std::string& method, Handler handler);

  // A device that Authorize knows, with the pass token it must show.
  void addDevice(const std::string& accountGuid, const std::string& deviceGuid,
                 const std::string& passToken);
  // The account's RSA public key XML, for the coupling checks of accounts made outside
  // CreateAccount.
  void setAccountPublicKey(const std::string& accountGuid, const std::string& rsaPublicKeyXml);
  // The device an unexpired access token was given to.
  std::optional<TokenOwner> tokenOwner(const std::string& accessToken) const;
  // The account ID that CreateAccount gave the account; none for an unknown account.
  std::optional<std::string> accountId(const std::string& accountGuid) const;
  // The code that confirms a pending account; none for an unknown or confirmed account.
  std::optional<std::string> confirmationCode(const std::string& accountGuid) const;
  // How many messages wait unconfirmed in the mailbox of one device.
  std::size_t mailboxSize(const std::string& accountGuid, const std::string& deviceGuid) const;
  // How many scheduled messages are held back until their shipping date.
  std::size_t scheduledCount() const;
  // The stored content of an attachment by transfer ID; none before its first bytes.
  std::optional<std::string> attachment(const std::string& transferId) const;
  // Refuses every download of the attachment with `status` (such as TOO_EARLY or GONE) until
  // cleared with RESPONSE_STATUS_OK.
  void refuseAttachment(const std::string& transferId, int status);

  // The company of a business tenant (by the accounts' tenant label), as GetCompanyInfo answers
  // it to the tenant's accounts.
  void setCompany(const std::string& tenant, const net::mervo::pb::Company& company);
  // Adds or replaces an entry of the tenant's directory by its entry GUID. GetCompanyContacts
  // answers it to every look-up since a time before this change.
  void setCompanyContact(const std::string& tenant, const net::mervo::pb::CompanyContact& contact);
  // Removes an entry; look-ups since a time before this change name it among the deleted. False
  // for an unknown entry.
  bool removeCompanyContact(const std::string& tenant, const std::string& entryGuid);
  // The message with the tenant's key material for one member, encrypted for that member by the
  // test: RequestCompanyEncryptionInfo posts it to the member's devices under a GUID of its own.
  void setCompanyKeyMessage(const std::string& tenant, const std::string& accountGuid,
                            const net::mervo::pb::ChatMessage& message);

  // Writes the snapshot file now; false (logged) without one or when writing fails.
  bool writeSnapshot();

  // Cuts every client connection at once; how many were cut.
  int dropConnections();
  // Ends every access token now, grace included; how many there were.
  int expireTokens();
  // How many devices have called GetNewMessages since the start.
  std::size_t pollingDevices() const;
  // How many polls of the account's devices are held now.
  std::size_t heldPolls(const std::string& accountGuid) const;
  // Removes the scripts of one procedure, queued and standing.
  void clearScripts(const std::string& method);

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

}  // namespace mervo::backend
