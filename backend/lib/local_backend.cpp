/*
 * Runs a gRPC server that answers calls from scripts or handlers and keeps a journal of them.
 * Procedures are found through the linked protobuf descriptors and are keyed everywhere by their
 * full path, "/package.Service/Procedure". For a call, answerFor() writes the journal entry, looks
 * for a script and then for a handler. Clients connect to a relay whose port is the public one,
 * while the gRPC server behind it has a port of its own. The state shared between calls and the
 * control methods is guarded by one mutex in Impl, and with a snapshot file set it is restored in
 * start() and written again in stop().
 */
#include "local_backend.h"

#include "api/grpc/grpc_call.h"
#include "backend_call.h"
#include "functions/logger.h"
#include "local_backend_impl.h"

#include "net/mervo/pb/company.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// The constructor and procedures() both walk this list. A name without a linked descriptor is
// logged by the first and passed over by both.
constexpr const char* kServices[] = {
    "AccountService",  "AuthService",        "ConfigurationService", "ContactConfirmationService",
    "DeviceService",   "ChatMessageService", "AttachmentService",    "GroupService",
    "CouplingService", "UserService",        "UserStatusService",    "PrivateIndexService",
    "CompanyService",
};
constexpr const char* kPackage = "net.mervo.pb";
// 16,777,216 bytes, set for both directions; gRPC's default limit for received messages is only 4
// MB.
constexpr int kMaxMessageBytes = 16 * 1024 * 1024;

const google::protobuf::ServiceDescriptor* serviceDescriptor(const char* name) {
  return google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      std::string(kPackage) + "." + name);
}

// For "/net.mervo.pb.AuthService/Authorize" the second slash is at 25, so the service is substr(1,
// 24) and the procedure is the rest after the slash. A malformed path, an unknown service and an
// unknown procedure all give null.
const google::protobuf::MethodDescriptor* findMethod(const std::string& path) {
  // "/<package>.<Service>/<Procedure>"
  const auto slash = path.find('/', 1);
  if (path.empty() || path.front() != '/' || slash == std::string::npos) return nullptr;
  const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      path.substr(1, slash - 1));
  return service ? service->FindMethodByName(path.substr(slash + 1)) : nullptr;
}

}  // namespace

// A missing key gives nullopt, which keeps it apart from a key sent with an empty value.
std::optional<std::string> JournalEntry::metadataValue(const std::string& key) const {
  const auto it = metadata.find(key);
  if (it == metadata.end()) return std::nullopt;
  return it->second;
}

Answer Answer::reply(MessagePtr response, std::chrono::milliseconds delay) {
  Answer answer;
  answer.responses.push_back(std::move(response));
  answer.delay = delay;
  return answer;
}

// The hold time takes the place of any delay already set in `whenHoldEnds`; its status and
// responses stay as they are.
Answer Answer::holdFor(std::shared_ptr<HeldAnswer> held, std::chrono::milliseconds hold,
                       Answer whenHoldEnds) {
  whenHoldEnds.held = std::move(held);
  whenHoldEnds.delay = hold;
  return whenHoldEnds;
}

// The first answer wins and later ones return false. Before attach() the answer is kept in
// `_early`; after it, the answer goes straight to the delivery function, which closes this object.
bool HeldAnswer::give(Answer answer) {
  std::lock_guard lock(_mutex);
  if (_closed || _early) return false;
  // The given answer is final, so it must not point to a held answer that would make the call wait
  // again.
  answer.held.reset();
  if (!_deliver) {
    _early = std::move(answer);
    return true;
  }
  _closed = true;
  // Delivery runs under the lock, so a detach() on another thread waits for it, and nothing is
  // delivered once detach() has returned.
  _deliver(std::move(answer));
  _deliver = nullptr;
  return true;
}

// An early answer already counts as closing, even though no call has picked it up yet.
bool HeldAnswer::isOpen() const {
  std::lock_guard lock(_mutex);
  return !_closed && !_early;
}

// Hands over an answer that came early at once, inside this call. After detach() or a delivery,
// the function is dropped without being called.
void HeldAnswer::attach(std::function<void(Answer)> deliver) {
  std::lock_guard lock(_mutex);
  if (_closed) return;
  if (_early) {
    _closed = true;
    deliver(std::move(*_early));
    _early.reset();
    return;
  }
  _deliver = std::move(deliver);
}

// From here on give() returns false, so whoever holds the other end learns that the call is gone.
void HeldAnswer::detach() {
  std::lock_guard lock(_mutex);
  _closed = true;
  _deliver = nullptr;
}

Answer Answer::failure(grpc::StatusCode code, std::string message,
                       std::chrono::milliseconds delay) {
  Answer answer;
  answer.status = grpc::Status(code, std::move(message));
  answer.delay = delay;
  return answer;
}

// Builds an otherwise empty response of the procedure's own output type through reflection, so it
// works for every response whose field number 1 is an enum. An unknown procedure or another kind
// of first field throws, which shows a mistyped script where it is written and not when it is
// used.
Answer Answer::responseStatus(const std::string& method, int status,
                              std::chrono::milliseconds delay) {
  const auto* descriptor = findMethod(method);
  if (!descriptor) throw std::invalid_argument("unknown procedure " + method);
  std::shared_ptr<google::protobuf::Message> response(
      google::protobuf::MessageFactory::generated_factory()
          ->GetPrototype(descriptor->output_type())
          ->New());
  const auto* field = response->GetDescriptor()->FindFieldByNumber(1);
  if (!field || field->type() != google::protobuf::FieldDescriptor::TYPE_ENUM) {
    throw std::invalid_argument(method + " answers without a response status");
  }
  response->GetReflection()->SetEnumValue(response.get(), field, status);
  return reply(std::move(response), delay);
}

// The status alone would look like an ordinary failure; `dropConnection` is what tells the two
// apart.
Answer Answer::dropped(std::chrono::milliseconds delay) {
  Answer answer;
  answer.status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "Connection dropped");
  answer.delay = delay;
  answer.dropConnection = true;
  return answer;
}

LocalBackend::Impl::Impl(BackendOptions givenOptions) : options(std::move(givenOptions)) {
  for (const char* name : kServices) {
    const auto* service = serviceDescriptor(name);
    if (!service) {
      logger.severe(QStringLiteral("Impl: service %1 is not linked in").arg(QLatin1String(name)));
      continue;
    }
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      // The key has the same form as JournalEntry::method, so a call's path can be looked up
      // without being taken apart.
      methods.emplace("/" + service->full_name() + "/" + method->name(), method);
    }
  }
  // emplace() keeps a handler that is already there, whereas setHandler() overwrites, so a caller
  // can replace these after construction.
  handlers.emplace("/net.mervo.pb.ConfigurationService/GetConfiguration",
                   [this](const JournalEntry& call) { return getConfiguration(call); });
  handlers.emplace("/net.mervo.pb.AuthService/Authorize",
                   [this](const JournalEntry& call) { return authorize(call); });
  addMessageHandlers();
  installAccountHandlers();
  installCouplingHandlers();
  installUserHandlers();
  installGroupHandlers();
  installDeviceHandlers();
  installConfirmationHandlers();
  installCompanyHandlers();
}

LocalBackend::Impl::~Impl() = default;

const google::protobuf::MethodDescriptor* LocalBackend::Impl::method(
    const std::string& path) const {
  const auto it = methods.find(path);
  return it == methods.end() ? nullptr : it->second;
}

void LocalBackend::Impl::record(const JournalEntry& call) {
  std::lock_guard lock(mutex);
  keep(call);
}

// The caller must hold the mutex. answerFor() calls this inside its own locked section, while
// record() exists for callers that do not have the lock.
void LocalBackend::Impl::keep(const JournalEntry& call) {
  journal.push_back(call);
  // A limit of 0 keeps everything. Otherwise the oldest entries go first: with a limit of 3 and 4
  // entries, one is erased from the front.
  if (options.journalLimit > 0 && journal.size() > options.journalLimit) {
    journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(
                                                         journal.size() - options.journalLimit));
  }
}

// A queued script comes before a standing one, and both come before the handler. A script marked
// `afterHandler` lets the handler run for its effects and then replaces its answer. If the handler
// is missing or throws, the call fails with UNIMPLEMENTED or INTERNAL and the script's answer is
// not used.
Answer LocalBackend::Impl::answerFor(const JournalEntry& call) {
  Handler handler;
  std::optional<Answer> instead;
  {
    std::lock_guard lock(mutex);
    keep(call);
    // A used-up queue stays in the map as an empty one, so emptiness is tested too; otherwise it
    // would hide the standing script.
    if (auto queued = queuedScripts.find(call.method);
        queued != queuedScripts.end() && !queued->second.empty()) {
      Answer answer = std::move(queued->second.front());
      queued->second.pop_front();
      if (!answer.afterHandler) return answer;
      instead = std::move(answer);
    } else if (auto standing = standingScripts.find(call.method);
               standing != standingScripts.end()) {
      if (!standing->second.afterHandler) return standing->second;
      instead = standing->second;
    }
    // The handler is copied here and called after the lock is released. It can therefore take the
    // mutex itself, and setHandler() can replace the stored one while a call is running.
    if (auto found = handlers.find(call.method); found != handlers.end()) handler = found->second;
  }
  if (!handler) return Answer::failure(grpc::StatusCode::UNIMPLEMENTED, "");
  try {
    Answer answer = handler(call);
    if (instead) answer = std::move(*instead);
    // Reads change nothing worth a snapshot; a held poll's later answer changes nothing either.
    static const std::set<std::string> kReads = {
        "/net.mervo.pb.ChatMessageService/GetNewMessages",
        "/net.mervo.pb.ChatMessageService/GetMessage",
        "/net.mervo.pb.ConfigurationService/GetConfiguration",
        "/net.mervo.pb.UserService/GetUserInfo",
        "/net.mervo.pb.UserService/SearchUser",
        "/net.mervo.pb.AccountService/GetAccountInfo",
        "/net.mervo.pb.GroupService/GetGroupInfo",
        "/net.mervo.pb.GroupService/GetMemberInfo",
        "/net.mervo.pb.AttachmentService/DownloadAttachment",
        "/net.mervo.pb.PrivateIndexService/GetPrivateIndexEntries",
        "/net.mervo.pb.PrivateIndexService/GetAllPrivateIndexEntries",
        "/net.mervo.pb.DeviceService/GetDevices",
        "/net.mervo.pb.CompanyService/GetCompanyInfo",
        "/net.mervo.pb.CompanyService/GetCompanyContacts",
        "/net.mervo.pb.UserService/GetBlockedUsers",
        "/net.mervo.pb.UserStatusService/GetUserOnlineStatus",
        "/net.mervo.pb.UserStatusService/SetUserOnlineStatus",
        "/net.mervo.pb.UserStatusService/SetUserWriting",
    };
    // Procedures missing from the list count as changes, so a new read-only one should be added
    // there. Calls answered by a script alone have returned earlier, since no handler ran for
    // them.
    if (!kReads.contains(call.method)) touch();
    return answer;
  } catch (const std::exception& error) {
    logger.warning(QStringLiteral("answerFor: handler of %1 threw %2")
                       .arg(QString::fromStdString(call.method), QString::fromUtf8(error.what())));
    return Answer::failure(grpc::StatusCode::INTERNAL, "Handler failed");
  }
}

// With no clients configured, any application secret is accepted and serves as the server secret
// too. Once there is at least one client, an unknown secret gives nullopt.
std::optional<std::string> LocalBackend::Impl::serverSecretFor(
    const std::string& applicationSecret) const {
  if (options.clients.empty()) return applicationSecret;
  const auto it = options.clients.find(applicationSecret);
  if (it == options.clients.end()) return std::nullopt;
  return it->second;
}

LocalBackend::LocalBackend(BackendOptions options)
    : _impl(std::make_shared<Impl>(std::move(options))) {}

LocalBackend::~LocalBackend() {
  stop();
}

// Returns true at once when already running. The saved state is restored before the server
// listens, so no call can see the backend without it.
bool LocalBackend::start() {
  if (_impl->server) return true;
  detail::holdCallbackQueue();
  const std::string& snapshotFile = _impl->options.snapshotFile;
  std::error_code missing;
  if (!snapshotFile.empty() && std::filesystem::exists(snapshotFile, missing)) {
    std::ifstream in(snapshotFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard lock(_impl->mutex);
    // A state that cannot be read is not replaced by an empty one: clients would lose accounts.
    if (!in.good() && !in.eof()) {
      logger.severe(QStringLiteral("start: cannot read the snapshot file"));
      return false;
    }
    if (!_impl->restore(bytes)) {
      logger.severe(QStringLiteral("start: the snapshot file is damaged"));
      return false;
    }
  }
  // Certificates are made only if none are held at this point, so stopping and starting the same
  // object does not by itself replace the CA that clients already trust.
  if (_impl->certificates.caCertificatePem.empty()) {
    try {
      _impl->certificates = generateTestCertificates();
    } catch (const std::exception& error) {
      logger.severe(QStringLiteral("start: %1").arg(QString::fromUtf8(error.what())));
      return false;
    }
  }
  grpc::SslServerCredentialsOptions ssl;
  // gRPC expects the private key first and the certificate second. Both are plain strings, so the
  // compiler would not notice a swap.
  ssl.pem_key_cert_pairs.push_back(
      {_impl->certificates.serverKeyPem, _impl->certificates.serverCertificatePem});
  // The builder keeps only a pointer to the service, so it has to outlive the server; stop()
  // releases the two in that order.
  _impl->service = std::make_unique<GenericService>(_impl.get());

  grpc::ServerBuilder builder;
  int selectedPort = 0;
  // The server listens on a port of its own; clients come in through the relay.
  builder.AddListeningPort(_impl->host + ":0", grpc::SslServerCredentials(ssl), &selectedPort);
  builder.RegisterCallbackGenericService(_impl->service.get());
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  _impl->server = builder.BuildAndStart();
  // `selectedPort` is filled in by BuildAndStart() and stays 0 if the port could not be bound, so
  // it is checked along with the server.
  if (!_impl->server || selectedPort == 0) {
    logger.severe(QStringLiteral("start: cannot listen on port %1").arg(_impl->options.port));
    _impl->server.reset();
    return false;
  }
  if (!_impl->relay.start(_impl->host, _impl->options.port, selectedPort)) {
    logger.severe(QStringLiteral("start: cannot listen on port %1").arg(_impl->options.port));
    stop();
    return false;
  }
  // The relay's port is published, not `selectedPort`, because clients have to come in through the
  // relay.
  _impl->port = _impl->relay.port();
  _impl->startWorker();
  // Writing once right away makes an unusable snapshot path fail the start instead of showing up
  // only when state is to be saved.
  if (!snapshotFile.empty() && !writeSnapshot()) {
    stop();
    return false;
  }
  logger.info(QStringLiteral("start: serving %1 procedures on port %2")
                  .arg(_impl->methods.size())
                  .arg(_impl->port));
  return true;
}

// Does nothing without a running server, so a second call, or the destructor after stop(), writes
// no further snapshot.
void LocalBackend::stop() {
  if (!_impl->server) return;
  _impl->stopWorker();
  // Calls still running are cancelled; each of them then finishes at once.
  _impl->server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
  _impl->server->Wait();
  _impl->server.reset();
  _impl->service.reset();
  _impl->relay.stop();
  // Written last, when the worker has been stopped and the server has finished its calls, so that
  // their changes are included.
  if (!_impl->options.snapshotFile.empty()) writeSnapshot();
}

const std::string& LocalBackend::host() const {
  return _impl->host;
}
int LocalBackend::port() const {
  return _impl->port;
}
const std::string& LocalBackend::caCertificatePem() const {
  return _impl->certificates.caCertificatePem;
}

const TestCertificates& LocalBackend::certificates() const {
  return _impl->certificates;
}

// Lists every procedure of the linked services, including those without a handler, which answer
// UNIMPLEMENTED unless scripted. It reads only descriptors and needs no running server.
std::vector<std::string> LocalBackend::procedures() {
  std::vector<std::string> paths;
  for (const char* name : kServices) {
    const auto* service = serviceDescriptor(name);
    if (!service) continue;
    for (int i = 0; i < service->method_count(); ++i) {
      paths.push_back("/" + service->full_name() + "/" + service->method(i)->name());
    }
  }
  return paths;
}

// Returns a copy made under the lock, so calls that arrive later do not change what the caller is
// looking at.
std::vector<JournalEntry> LocalBackend::journal() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->journal;
}

// Compares the full path and keeps the order of arrival. Entries already pushed out by the journal
// limit are missing here too.
std::vector<JournalEntry> LocalBackend::journal(const std::string& method) const {
  std::lock_guard lock(_impl->mutex);
  std::vector<JournalEntry> entries;
  for (const auto& entry : _impl->journal) {
    if (entry.method == method) entries.push_back(entry);
  }
  return entries;
}

void LocalBackend::clearJournal() {
  std::lock_guard lock(_impl->mutex);
  _impl->journal.clear();
}

// Stays in force until replaced or cleared, but queued answers go first. With A and B queued and S
// standing, four calls get A, B, S and S.
void LocalBackend::script(const std::string& method, Answer answer) {
  std::lock_guard lock(_impl->mutex);
  _impl->standingScripts.insert_or_assign(method, std::move(answer));
}

void LocalBackend::scriptOnce(const std::string& method, Answer answer) {
  std::lock_guard lock(_impl->mutex);
  _impl->queuedScripts[method].push_back(std::move(answer));
}

std::size_t LocalBackend::scriptsOnceLeft(const std::string& method) const {
  std::lock_guard lock(_impl->mutex);
  const auto queued = _impl->queuedScripts.find(method);
  return queued == _impl->queuedScripts.end() ? 0 : queued->second.size();
}

// Only scripts are removed; handlers set through setHandler() stay.
void LocalBackend::clearScripts() {
  std::lock_guard lock(_impl->mutex);
  _impl->queuedScripts.clear();
  _impl->standingScripts.clear();
}

void LocalBackend::setHandler(const std::string& method, Handler handler) {
  std::lock_guard lock(_impl->mutex);
  _impl->handlers.insert_or_assign(method, std::move(handler));
}

// The key is the account and device together, so adding the same pair again replaces its pass
// token.
void LocalBackend::addDevice(const std::string& accountGuid, const std::string& deviceGuid,
                             const std::string& passToken) {
  std::lock_guard lock(_impl->mutex);
  _impl->devices.insert_or_assign({accountGuid, deviceGuid}, passToken);
}

void LocalBackend::setAccountPublicKey(const std::string& accountGuid,
                                       const std::string& rsaPublicKeyXml) {
  std::lock_guard lock(_impl->mutex);
  _impl->accountKeys.insert_or_assign(accountGuid, rsaPublicKeyXml);
}

// Acts on the relay because that is where client connections arrive; the gRPC server behind it is
// not shut down.
int LocalBackend::dropConnections() {
  return _impl->relay.drop();
}

int LocalBackend::expireTokens() {
  int count = 0;
  {
    std::lock_guard lock(_impl->mutex);
    // Goes back by the grace period and one second more, so that the grace cannot keep a token
    // alive. With a grace of 60 seconds at 12:00:00 the expiry becomes 11:58:59.
    const auto past =
        std::chrono::system_clock::now() -
        std::chrono::duration_cast<std::chrono::system_clock::duration>(_impl->options.tokenGrace) -
        std::chrono::seconds(1);
    // min() leaves a token alone if it expired even earlier. The count returned covers all stored
    // tokens, including those.
    for (auto& [token, issued] : _impl->tokens) issued.expiry = std::min(issued.expiry, past);
    count = static_cast<int>(_impl->tokens.size());
  }
  _impl->touch();
  return count;
}

std::size_t LocalBackend::pollingDevices() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->pollers.size();
}

std::size_t LocalBackend::heldPolls(const std::string& accountGuid) const {
  std::lock_guard lock(_impl->mutex);
  std::size_t count = 0;
  for (const auto& [device, held] : _impl->waiters) {
    if (device.first != accountGuid) continue;
    // Waiters already answered may still be listed, so only open ones count. isOpen() takes the
    // held answer's lock while the backend's mutex is held, so code running under that lock must
    // not wait for this mutex.
    for (const auto& waiter : held) count += waiter->isOpen() ? 1 : 0;
  }
  return count;
}

void LocalBackend::clearScripts(const std::string& method) {
  std::lock_guard lock(_impl->mutex);
  _impl->queuedScripts.erase(method);
  _impl->standingScripts.erase(method);
}

std::optional<std::string> LocalBackend::accountId(const std::string& accountGuid) const {
  std::lock_guard lock(_impl->mutex);
  const auto it = _impl->accounts.find(accountGuid);
  if (it == _impl->accounts.end()) return std::nullopt;
  return it->second.accountId;
}

// Gives nullopt both for an unknown account and for one that is already confirmed, since the code
// has no further use then.
std::optional<std::string> LocalBackend::confirmationCode(const std::string& accountGuid) const {
  std::lock_guard lock(_impl->mutex);
  const auto it = _impl->accounts.find(accountGuid);
  if (it == _impl->accounts.end() || it->second.confirmed) return std::nullopt;
  return it->second.confirmationCode;
}

// An unknown account or device gives 0, the same as an empty mailbox.
std::size_t LocalBackend::mailboxSize(const std::string& accountGuid,
                                      const std::string& deviceGuid) const {
  std::lock_guard lock(_impl->mutex);
  const auto it = _impl->mailboxes.find({accountGuid, deviceGuid});
  return it == _impl->mailboxes.end() ? 0 : it->second.size();
}

std::size_t LocalBackend::scheduledCount() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->scheduled.size();
}

std::optional<std::string> LocalBackend::attachment(const std::string& transferId) const {
  std::lock_guard lock(_impl->mutex);
  const auto it = _impl->attachments.find(transferId);
  if (it == _impl->attachments.end()) return std::nullopt;
  return it->second;
}

void LocalBackend::refuseAttachment(const std::string& transferId, int status) {
  std::lock_guard lock(_impl->mutex);
  // Status 1 lifts an earlier refusal; any other value is stored and replaces the previous one for
  // that transfer.
  if (status == 1) {
    _impl->attachmentRefusals.erase(transferId);
  } else {
    _impl->attachmentRefusals.insert_or_assign(transferId, status);
  }
}

void LocalBackend::setCompany(const std::string& tenant, const pb::Company& company) {
  {
    std::lock_guard lock(_impl->mutex);
    // Creates the tenant's entry if needed and replaces only the company data, so a directory or
    // key messages set earlier are kept.
    _impl->companies[tenant].company = company.SerializeAsString();
  }
  _impl->touch();
}

// Adds or replaces the contact under its entry GUID. The entry gets a new change time and is
// marked as present, so a contact removed earlier comes back.
void LocalBackend::setCompanyContact(const std::string& tenant, const pb::CompanyContact& contact) {
  {
    std::lock_guard lock(_impl->mutex);
    _impl->companies[tenant].directory.insert_or_assign(
        contact.entry_guid(),
        Impl::DirectoryEntry{contact.SerializeAsString(), std::chrono::system_clock::now(), false});
  }
  _impl->touch();
}

bool LocalBackend::removeCompanyContact(const std::string& tenant, const std::string& entryGuid) {
  {
    std::lock_guard lock(_impl->mutex);
    auto& directory = _impl->companies[tenant].directory;
    const auto entry = directory.find(entryGuid);
    if (entry == directory.end() || entry->second.removed) return false;
    // The entry is kept and only marked, with a new change time, so the removal itself stays on
    // record. A second removal returns false and leaves that time as it was.
    entry->second.removed = true;
    entry->second.changed = std::chrono::system_clock::now();
  }
  _impl->touch();
  return true;
}

void LocalBackend::setCompanyKeyMessage(const std::string& tenant, const std::string& accountGuid,
                                        const pb::ChatMessage& message) {
  {
    std::lock_guard lock(_impl->mutex);
    // Each account has one key message per tenant, and a later one replaces it.
    _impl->companies[tenant].keyMessages.insert_or_assign(accountGuid, message.SerializeAsString());
  }
  _impl->touch();
}

bool LocalBackend::writeSnapshot() {
  if (_impl->options.snapshotFile.empty()) return false;
  std::pair<std::uint64_t, std::string> bytes;
  {
    std::lock_guard lock(_impl->mutex);
    // Only the copy of the state is made under the lock. The file is written afterwards, so calls
    // do not wait for the disk.
    bytes = _impl->snapshot();
  }
  return _impl->writeSnapshotFile(bytes.first, bytes.second);
}

std::optional<TokenOwner> LocalBackend::tokenOwner(const std::string& accessToken) const {
  return _impl->ownerOf(accessToken);
}

}  // namespace mervo::backend
