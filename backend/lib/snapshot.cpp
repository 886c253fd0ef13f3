// The snapshot file: the backend's lasting state (certificates, accounts, devices with their
// descriptions, tokens, mailboxes, sent and scheduled messages, attachments, private index,
// groups, blocked and muted users, companies, codes sent to confirm a contact) in a plain
// length-prefixed binary form. The journal, scripts, couplings and online states are not kept.
#include "local_backend_impl.h"

#include "functions/logger.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// Stands at the front of the file without a length prefix. restore() refuses bytes that don't
// begin with exactly this text, so changing it makes existing snapshots unreadable.
constexpr char kMagic[] = "mervo-backend-snapshot 1\n";

// Appends values to bytes with no tags or types between them, so the order of the calls is the
// format, and Reader has to ask for the same kinds in the same order.
class Writer {
 public:
  // Eight bytes, lowest first, whatever the byte order of the machine: 258 becomes 02 01 and six
  // zero bytes.
  void number(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  // The length comes first, so the value may hold any bytes, zeros included. "ab" takes ten bytes,
  // eight for the length and two for the text.
  void text(const std::string& value) {
    number(value.size());
    bytes += value;
  }
  // Kept as milliseconds since the clock's epoch; finer parts are lost. A time before the epoch
  // wraps to a large number, which Reader::time() turns back through its signed cast.
  void time(std::chrono::system_clock::time_point value) {
    number(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(value.time_since_epoch()).count()));
  }
  std::string bytes;
};

// Reads what Writer wrote; every read after the first failure yields nothing and `ok` is false.
class Reader {
 public:
  // Keeps a reference, so the string must outlive the Reader; a temporary passed here would
  // dangle.
  explicit Reader(const std::string& bytes) : _bytes(bytes) {}
  std::uint64_t number() {
    // _at doesn't pass the end, because it only advances after a check like this one; so the
    // subtraction can't wrap round.
    if (!_ok || _bytes.size() - _at < 8) {
      _ok = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      // The cast to unsigned char matters where char is signed: a byte of 0xff would otherwise
      // widen to all ones and spoil the higher bytes.
      value |= std::uint64_t(static_cast<unsigned char>(_bytes[_at + i])) << (8 * i);
    }
    _at += 8;
    return value;
  }
  std::string text() {
    const std::uint64_t size = number();
    // Compares the length with the bytes left instead of adding it to _at, since a damaged length
    // close to the 64-bit limit would overflow the sum and pass.
    if (!_ok || _bytes.size() - _at < size) {
      _ok = false;
      return {};
    }
    std::string value = _bytes.substr(_at, size);
    _at += size;
    return value;
  }
  std::chrono::system_clock::time_point time() {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::milliseconds(static_cast<std::int64_t>(number()))));
  }
  // A count of entries; a count larger than the bytes left is damage, not a huge allocation.
  std::uint64_t count() {
    // An entry takes at least eight bytes, as it begins with a number or a length, so an honest
    // count can't exceed the bytes left. After a failure the result is 0, and loops that start
    // later don't run.
    const std::uint64_t value = number();
    if (value > _bytes.size() - _at) _ok = false;
    return _ok ? value : 0;
  }
  template <class Message>
  Message message() {
    Message parsed;
    // Once a read has failed, text() gives an empty string here; whatever that parses to, _ok
    // stays false and restore() discards the result.
    if (!parsed.ParseFromString(text())) _ok = false;
    return parsed;
  }
  bool atEnd() const { return _at == _bytes.size(); }
  bool ok() const { return _ok; }

 private:
  const std::string& _bytes;
  std::size_t _at = 0;
  bool _ok = true;
};

}  // namespace

// Writes the sections in the order in which restore() reads them, so a change here needs the same
// change there. It takes no lock itself while it walks the shared maps, so the caller has to keep
// them from changing.
std::pair<std::uint64_t, std::string> LocalBackend::Impl::snapshot() {
  Writer out;
  // The array's closing zero byte isn't copied, so the first length follows the newline directly.
  out.bytes = kMagic;
  out.text(certificates.caCertificatePem);
  out.text(certificates.serverCertificatePem);
  out.text(certificates.serverKeyPem);
  out.number(accounts.size());
  for (const auto& [guid, record] : accounts) {
    out.text(guid);
    out.text(record.accountId);
    out.text(record.account);
    out.number(record.confirmed ? 1 : 0);
    out.text(record.confirmationCode);
    out.text(record.profile);
  }
  out.number(devices.size());
  for (const auto& [device, passToken] : devices) {
    out.text(device.first);
    out.text(device.second);
    out.text(passToken);
  }
  out.number(tokens.size());
  for (const auto& [token, issued] : tokens) {
    out.text(token);
    out.text(issued.owner.accountGuid);
    out.text(issued.owner.deviceGuid);
    out.time(issued.expiry);
  }
  // Messages are stored in their protobuf form inside a length-prefixed text, here as well as
  // among the sent and scheduled ones.
  out.number(mailboxes.size());
  for (const auto& [device, box] : mailboxes) {
    out.text(device.first);
    out.text(device.second);
    out.number(box.size());
    for (const auto& message : box) out.text(message.SerializeAsString());
  }
  out.number(sentMessages.size());
  for (const auto& [guid, message] : sentMessages) {
    out.text(guid);
    out.text(message.SerializeAsString());
  }
  out.number(serverGuids.size());
  for (const auto& [sent, serverGuid] : serverGuids) {
    out.text(sent.first);
    out.text(sent.second);
    out.text(serverGuid);
  }
  out.number(scheduled.size());
  for (const auto& held : scheduled) {
    out.time(held.due);
    out.text(held.message.SerializeAsString());
    // The recipients resolved at sending time are kept with the message, so a restart doesn't
    // change who gets it.
    out.number(held.recipients.size());
    for (const auto& device : held.recipients) {
      out.text(device.first);
      out.text(device.second);
    }
  }
  out.number(attachments.size());
  for (const auto& [transferId, content] : attachments) {
    out.text(transferId);
    out.text(content);
  }
  out.number(privateIndex.size());
  for (const auto& [account, entries] : privateIndex) {
    out.text(account);
    out.number(entries.size());
    for (const auto& [guid, entry] : entries) {
      out.text(guid);
      out.text(entry);
    }
  }
  out.number(groups.size());
  for (const auto& [guid, record] : groups) {
    out.text(guid);
    out.text(record.group);
    out.number(record.invitees.size());
    for (const auto& invitee : record.invitees) out.text(invitee);
    out.number(record.muteEnds.size());
    for (const auto& [account, end] : record.muteEnds) {
      out.text(account);
      out.text(end);
    }
  }
  out.number(deviceInfos.size());
  for (const auto& [device, info] : deviceInfos) {
    out.text(device.first);
    out.text(device.second);
    out.text(info);
  }
  out.number(blockedUsers.size());
  for (const auto& [account, blocked] : blockedUsers) {
    out.text(account);
    out.number(blocked.size());
    for (const auto& guid : blocked) out.text(guid);
  }
  out.number(userMutes.size());
  for (const auto& [account, mutes] : userMutes) {
    out.text(account);
    out.number(mutes.size());
    for (const auto& [user, end] : mutes) {
      out.text(user);
      out.text(end);
    }
  }
  // This section and the contact codes come last because restore() accepts files that end before
  // them. A new section belongs after them, with the same check for the end on reading.
  out.number(companies.size());
  for (const auto& [tenant, company] : companies) {
    out.text(tenant);
    out.text(company.company);
    out.number(company.directory.size());
    for (const auto& [entryGuid, entry] : company.directory) {
      out.text(entryGuid);
      out.text(entry.contact);
      out.time(entry.changed);
      out.number(entry.removed ? 1 : 0);
    }
    out.number(company.keyMessages.size());
    for (const auto& [account, message] : company.keyMessages) {
      out.text(account);
      out.text(message);
    }
  }
  out.number(contactCodes.size());
  for (const auto& [id, sent] : contactCodes) {
    out.text(id);
    out.text(sent.accountGuid);
    out.number(static_cast<std::uint64_t>(sent.contactType));
    out.text(sent.contactInfo);
    out.text(sent.code);
  }
  // The number rises with each snapshot taken and lets writeSnapshotFile() tell an older state
  // from a newer one when they arrive out of order.
  return {++snapshotNumber, std::move(out.bytes)};
}

// Reads everything into locals and moves it into the members only after the last check, so a false
// result leaves the running state as it was. Like snapshot(), it takes no lock of its own.
bool LocalBackend::Impl::restore(const std::string& bytes) {
  const std::string magic = kMagic;
  if (bytes.compare(0, magic.size(), magic) != 0) return false;
  // A named local, because the Reader refers to it until the end of the function.
  const std::string rest = bytes.substr(magic.size());
  Reader in(rest);
  TestCertificates restored;
  restored.caCertificatePem = in.text();
  restored.serverCertificatePem = in.text();
  restored.serverKeyPem = in.text();
  decltype(accounts) readAccounts;
  for (auto n = in.count(); n > 0; --n) {
    // Keys are read into locals before the value. In `map[in.text()] = in.text()` the right side
    // is evaluated first since C++17, which would swap key and value; the loops below keep to this
    // too.
    const std::string guid = in.text();
    AccountRecord& record = readAccounts[guid];
    record.accountId = in.text();
    record.account = in.text();
    record.confirmed = in.number() != 0;
    record.confirmationCode = in.text();
    record.profile = in.text();
  }
  decltype(devices) readDevices;
  for (auto n = in.count(); n > 0; --n) {
    std::string account = in.text();
    std::string device = in.text();
    readDevices[{account, device}] = in.text();
  }
  decltype(tokens) readTokens;
  for (auto n = in.count(); n > 0; --n) {
    const std::string token = in.text();
    IssuedToken& issued = readTokens[token];
    issued.owner.accountGuid = in.text();
    issued.owner.deviceGuid = in.text();
    issued.expiry = in.time();
  }
  decltype(mailboxes) readMailboxes;
  for (auto n = in.count(); n > 0; --n) {
    std::string account = in.text();
    std::string device = in.text();
    auto& box = readMailboxes[{account, device}];
    for (auto m = in.count(); m > 0; --m) box.push_back(in.message<pb::ChatMessage>());
  }
  decltype(sentMessages) readSent;
  for (auto n = in.count(); n > 0; --n) {
    const std::string guid = in.text();
    readSent[guid] = in.message<pb::ChatMessage>();
  }
  decltype(serverGuids) readServerGuids;
  for (auto n = in.count(); n > 0; --n) {
    std::string sender = in.text();
    std::string clientGuid = in.text();
    readServerGuids[{sender, clientGuid}] = in.text();
  }
  decltype(scheduled) readScheduled;
  for (auto n = in.count(); n > 0; --n) {
    // The due time comes before the message, as snapshot() writes it, and the nested count covers
    // the recipients of this one entry.
    Scheduled held;
    held.due = in.time();
    held.message = in.message<pb::ChatMessage>();
    for (auto m = in.count(); m > 0; --m) {
      std::string account = in.text();
      held.recipients.insert({account, in.text()});
    }
    readScheduled.push_back(std::move(held));
  }
  decltype(attachments) readAttachments;
  for (auto n = in.count(); n > 0; --n) {
    const std::string transferId = in.text();
    readAttachments[transferId] = in.text();
  }
  decltype(privateIndex) readIndex;
  for (auto n = in.count(); n > 0; --n) {
    // Reading the key inside the brackets is fine here, since nothing else is read in the same
    // statement. The entry is created even when the nested count is 0.
    auto& entries = readIndex[in.text()];
    for (auto m = in.count(); m > 0; --m) {
      const std::string guid = in.text();
      entries[guid] = in.text();
    }
  }
  decltype(groups) readGroups;
  for (auto n = in.count(); n > 0; --n) {
    GroupRecord& record = readGroups[in.text()];
    record.group = in.text();
    for (auto m = in.count(); m > 0; --m) record.invitees.insert(in.text());
    for (auto m = in.count(); m > 0; --m) {
      const std::string account = in.text();
      record.muteEnds[account] = in.text();
    }
  }
  decltype(deviceInfos) readInfos;
  for (auto n = in.count(); n > 0; --n) {
    std::string account = in.text();
    std::string device = in.text();
    readInfos[{account, device}] = in.text();
  }
  decltype(blockedUsers) readBlocked;
  for (auto n = in.count(); n > 0; --n) {
    auto& blocked = readBlocked[in.text()];
    for (auto m = in.count(); m > 0; --m) blocked.insert(in.text());
  }
  decltype(userMutes) readMutes;
  for (auto n = in.count(); n > 0; --n) {
    auto& mutes = readMutes[in.text()];
    for (auto m = in.count(); m > 0; --m) {
      const std::string user = in.text();
      mutes[user] = in.text();
    }
  }
  // Snapshots written before the companies (and the contact codes) were kept end here.
  decltype(companies) readCompanies;
  // At the end of the bytes the count is taken as 0, where reading it would fail and reject an
  // older file. A file that ends after the companies passes the same check at the contact codes.
  for (auto n = in.atEnd() ? 0 : in.count(); n > 0; --n) {
    CompanyRecord& company = readCompanies[in.text()];
    company.company = in.text();
    for (auto m = in.count(); m > 0; --m) {
      DirectoryEntry& entry = company.directory[in.text()];
      entry.contact = in.text();
      entry.changed = in.time();
      entry.removed = in.number() != 0;
    }
    for (auto m = in.count(); m > 0; --m) {
      const std::string account = in.text();
      company.keyMessages[account] = in.text();
    }
  }
  decltype(contactCodes) readCodes;
  for (auto n = in.atEnd() ? 0 : in.count(); n > 0; --n) {
    ContactCode& sent = readCodes[in.text()];
    sent.accountGuid = in.text();
    sent.contactType = static_cast<int>(in.number());
    sent.contactInfo = in.text();
    sent.code = in.text();
  }
  // Bytes left over count as damage just like a failed read, since they mean that reader and
  // writer disagree about the layout. A snapshot without a CA certificate is refused too.
  if (!in.ok() || !in.atEnd() || restored.caCertificatePem.empty()) return false;
  certificates = std::move(restored);
  accounts = std::move(readAccounts);
  devices = std::move(readDevices);
  tokens = std::move(readTokens);
  mailboxes = std::move(readMailboxes);
  sentMessages = std::move(readSent);
  serverGuids = std::move(readServerGuids);
  scheduled = std::move(readScheduled);
  attachments = std::move(readAttachments);
  privateIndex = std::move(readIndex);
  groups = std::move(readGroups);
  deviceInfos = std::move(readInfos);
  blockedUsers = std::move(readBlocked);
  userMutes = std::move(readMutes);
  companies = std::move(readCompanies);
  contactCodes = std::move(readCodes);
  return true;
}

// Works on bytes already built and takes fileMutex, not mutex, so slow disk work can be done
// without blocking the handlers. The return value is false only when the state could not be put in
// place.
bool LocalBackend::Impl::writeSnapshotFile(std::uint64_t number, const std::string& bytes) {
  std::lock_guard lock(fileMutex);
  // If snapshots 7 and 8 are taken and 8 is written first, 7 ends here with true and doesn't
  // overwrite the newer state.
  if (number <= writtenNumber) return true;  // a newer one is written already
  // Written beside the file and renamed over it: a crash leaves the old or the new state.
  const std::string temporary = options.snapshotFile + ".tmp";
  {
    // The inner block closes the stream before the rename. Truncating clears what a failed earlier
    // attempt may have left in the temporary file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes out buffered bytes so that a write error shows in the stream's state now and is
    // caught by the check below, which also covers a file that couldn't be opened.
    out.flush();
    // It holds the server's private key and the pass tokens.
    std::error_code ignored;
    std::filesystem::permissions(
        temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        ignored);
    if (!out) {
      logger.severe(QStringLiteral("writeSnapshotFile: cannot write the snapshot file"));
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, options.snapshotFile, error);
  if (error) {
    logger.severe(QStringLiteral("writeSnapshotFile: cannot replace the snapshot file"));
    return false;
  }
  // Set only after the rename has succeeded, so a failed snapshot can be tried again under the
  // same number.
  writtenNumber = number;
  return true;
}

}  // namespace mervo::backend
