// The backend's state, shared by its calls. Internal to the backend library.
#pragma once

#include "connection_relay.h"
#include "local_backend.h"
#include "test_certificates.h"

#include "functions/logger.h"

#include "net/mervo/pb/chat_message.pb.h"

#include <grpcpp/server.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace google::protobuf {
class MethodDescriptor;
}

namespace net::mervo::pb {
class Account;
class Device;
}  // namespace net::mervo::pb

namespace mervo::backend {

class GenericService;

// Shared by the backend's sources (they also compile in one batch).
inline const Logger logger("LocalBackend");
// Messages handed out per fetch of a mailbox.
inline constexpr std::size_t kBatch = 100;
inline constexpr char kUserService[] = "/net.mervo.pb.UserService/";

// An answer that carries `status` in field 1, on `response` or on a new one.
template <class Response, class Status>
Answer withStatus(Status status, std::shared_ptr<Response> response = nullptr) {
  if (!response) response = std::make_shared<Response>();
  response->set_response_status(status);
  return Answer::reply(std::move(response));
}

// The end of a permanent mute: 9999-12-31T23:59:59Z.
constexpr std::int64_t kNeverSeconds = 253402300799;

// A new GUID of the kind `prefix` ("100", "103", ...).
std::string newGuid(const std::string& prefix);
void setTime(google::protobuf::Timestamp* timestamp, std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timeOf(const google::protobuf::Timestamp& timestamp);
// The device as the device list shows it (a serialised net.mervo.pb.DeviceInfo).
std::string deviceInfoOf(const net::mervo::pb::Device& device);
// The account's phone number (else e-mail address, lower-cased), trimmed.
std::string contactOf(const net::mervo::pb::Account& account, bool phone);
// Whether the account's phone number (else e-mail address) as `contactOf` gives it has the bcrypt
// text under `salt`.
bool matchesHashed(const net::mervo::pb::Account& account, bool phone, const std::string& salt,
                   const std::string& bcryptText);

struct LocalBackend::Impl {
  explicit Impl(BackendOptions options);
  ~Impl();

  // The procedure behind a path; null for a path that is none of the services'.
  const google::protobuf::MethodDescriptor* method(const std::string& path) const;
  // Journals the call and picks its answer: a queued script, the standing script, the handler,
  // else UNIMPLEMENTED. Runs the handler outside the lock.
  Answer answerFor(const JournalEntry& call);
  void record(const JournalEntry& call);
  // Appends to the journal within its limit; take the lock.
  void keep(const JournalEntry& call);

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
  // The users, the private index (user_handlers.cpp) and the groups (group_handlers.cpp).
  void installUserHandlers();
  void installGroupHandlers();
  // The device list, the blocked users and the online status (device_handlers.cpp).
  void installDeviceHandlers();
  // The contact confirmation (account_handlers.cpp) and the companies (company_handlers.cpp).
  void installConfirmationHandlers();
  void installCompanyHandlers();
  // Runs `body` under the lock for a caller with a valid token; others get `procedure`'s refusal.
  Answer forCaller(const JournalEntry& call, const std::string& procedure,
                   const std::function<Answer(const TokenOwner&)>& body);
  // The already-used status of CreateAccount when another account holds the account's phone
  // number or e-mail address; take the lock.
  // (an AccountCreationStatus)
  std::optional<int> usedContact(const net::mervo::pb::Account& account) const;
  // A confirmed phone number or e-mail address is the owner's alone: other accounts that hold it
  // lose it. Take the lock.
  void releaseContacts(const net::mervo::pb::Account& owner);
  // The tenant label of a known account; take the lock.
  std::string tenantOf(const std::string& accountGuid) const;
  // Tells the account's devices but `changer` that `device` was added or changed (a 230 or
  // 231), so that they reload their device list. Take the lock.
  void announceDevice(int type, const std::pair<std::string, std::string>& device,
                      const std::pair<std::string, std::string>& changer);
  // Forgets a device with its tokens and mail. Take the lock.
  void removeDevice(const std::pair<std::string, std::string>& device);
  // The device behind an unexpired token, and behind the call's "authorization" entry; none
  // without a valid one. Take the lock.
  std::optional<TokenOwner> ownerOf(const std::string& accessToken) const;
  std::optional<TokenOwner> callerOf(const JournalEntry& call) const;
  // A call with a token that is unknown or expired beyond the grace fails as UNAUTHENTICATED, as
  // a real server's token check does; one without a token gets `withoutToken`.
  Answer refusal(const JournalEntry& call, Answer withoutToken) const;

  using DeviceKey = std::pair<std::string, std::string>;  // (account GUID, device GUID)
  // A poll held on an empty mailbox, with the mail that answers it.
  using Wake = std::pair<std::shared_ptr<HeldAnswer>, Answer>;
  // The following need the lock.
  std::set<DeviceKey> devicesOf(const std::string& accountGuid) const;
  // Puts a copy of `message` into each mailbox and notes the devices for `wakes`.
  void post(const net::mervo::pb::ChatMessage& message, const std::set<DeviceKey>& to);
  // The held polls of the devices posted to since the last call, each with its answer.
  std::vector<Wake> takeWakes();
  // A control message of `type` from `senderGuid`, with a GUID of its own.
  net::mervo::pb::ChatMessage control(int type, const std::string& senderGuid) const;
  // Moves the scheduled messages that are due into the mailboxes.
  void releaseDue(std::chrono::system_clock::time_point now);
  // Without the lock: answers the held polls.
  static void wake(std::vector<Wake> wakes);

  // The state as one byte string, and back (snapshot.cpp); take the lock. Each snapshot is
  // numbered, so that an older one never replaces a newer one in the file.
  std::pair<std::uint64_t, std::string> snapshot();
  bool restore(const std::string& bytes);
  bool writeSnapshotFile(std::uint64_t number, const std::string& bytes);
  // Marks the state changed for the writer.
  void touch();
  // Delivers scheduled messages when due and writes the snapshot after changes.
  void runWorker();
  void startWorker();
  void stopWorker();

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
  std::map<DeviceKey, std::vector<net::mervo::pb::ChatMessage>> mailboxes;
  // Polls held on an empty mailbox, and the devices posted to since `takeWakes`.
  std::map<DeviceKey, std::vector<std::shared_ptr<HeldAnswer>>> waiters;
  std::set<DeviceKey> posted;
  // The devices that have polled since the start.
  std::set<DeviceKey> pollers;
  // Every message sent, by its server GUID, for GetMessage and the receipts.
  std::map<std::string, net::mervo::pb::ChatMessage> sentMessages;
  // The server GUID given to each (sender account, client GUID): a repeated send answers it again.
  std::map<std::pair<std::string, std::string>, std::string> serverGuids;
  // Messages held back until their shipping date, with the devices that get them then.
  struct Scheduled {
    std::chrono::system_clock::time_point due;
    net::mervo::pb::ChatMessage message;
    std::set<DeviceKey> recipients;
  };
  std::vector<Scheduled> scheduled;
  // Uploaded attachment content by transfer id, and the downloads refused by a test.
  std::map<std::string, std::string> attachments;
  std::map<std::string, int> attachmentRefusals;
  // The private index entries of each account, by entry GUID, as sent.
  std::map<std::string, std::map<std::string, std::string>> privateIndex;
  // The groups by GUID: the record (serialised net.mervo.pb.Group, mute dates left out), the
  // invited accounts that have not joined yet, and each account's mute end (serialised Timestamp).
  struct GroupRecord {
    std::string group;
    std::set<std::string> invitees;
    std::map<std::string, std::string> muteEnds;
  };
  std::map<std::string, GroupRecord> groups;
  // Each device's description (serialised net.mervo.pb.DeviceInfo), the users each account has
  // blocked, and each account's last online status (serialised net.mervo.pb.OnlineStatus; not
  // kept in the snapshot: it is news, not state).
  std::map<DeviceKey, std::string> deviceInfos;
  std::map<std::string, std::set<std::string>> blockedUsers;
  // The users each account has muted, with the mute's end (serialised Timestamp).
  std::map<std::string, std::map<std::string, std::string>> userMutes;
  std::map<std::string, std::string> onlineStatus;

  // The worker: scheduled deliveries and snapshot writes.
  std::condition_variable workerWake;
  bool workerStopping = false;
  bool dirty = false;
  std::uint64_t snapshotNumber = 0;
  std::thread worker;
  std::mutex fileMutex;  // guards the file and the number below
  std::uint64_t writtenNumber = 0;

  ConnectionRelay relay;
  struct AccountRecord {
    std::string accountId;
    // The serialised net.mervo.pb.Account of the registration.
    std::string account;
    bool confirmed = false;
    std::string confirmationCode;
    // The last published profile: a serialised net.mervo.pb.UpdateAccountRequest.
    std::string profile;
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
  // The company of each business tenant (by tenant label): its record (a serialised
  // net.mervo.pb.Company; empty: none), its directory with each entry's last change (a removed
  // entry stays as a tombstone, so that later look-ups name it), and the message with the key
  // material for each member (a serialised net.mervo.pb.ChatMessage, by account GUID).
  struct DirectoryEntry {
    std::string contact;  // serialised net.mervo.pb.CompanyContact
    std::chrono::system_clock::time_point changed;
    bool removed = false;
  };
  struct CompanyRecord {
    std::string company;
    std::map<std::string, DirectoryEntry> directory;  // by entry GUID
    std::map<std::string, std::string> keyMessages;
  };
  std::map<std::string, CompanyRecord> companies;
  // Codes sent to confirm a phone number or e-mail address, by code ID.
  struct ContactCode {
    std::string accountGuid;
    int contactType = 0;
    std::string contactInfo;
    std::string code;
  };
  std::map<std::string, ContactCode> contactCodes;
};

}  // namespace mervo::backend
