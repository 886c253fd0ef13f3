/*
 * Builds the records for chats with their messages, for the account and for contacts, and writes
 * them as JSON; contacts can also be read back. Each factory filters first and returns nothing
 * when its source does not qualify, so a record that exists has its mandatory parts.
 * CouplingChat::fromChat drives the message part: it lists a chat's messages from the store, drops
 * expired ones, loads the rest one by one and lets CouplingChatMessage pick the fields of each.
 * Account and group records carry private or symmetric keys, and the log line here names just a
 * guid and a count.
 */
#include "model/coupling_sync_data.h"

#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/identity_services.h"
#include "model/tenant.h"

namespace mervo {
namespace {

const Logger couplingSyncDataLogger("CouplingSyncData");

Json arrayOf(const std::vector<Json>& items) {
  // Starting from an explicit array makes an empty input come out as [] and not as null.
  Json array = Json::array();
  for (const Json& item : items) array.push_back(item);
  return array;
}

}  // namespace

// ---- CouplingChatMessage

std::optional<CouplingChatMessage> CouplingChatMessage::fromChatMessage(
    const CouplingMessageSource& message) {
  const auto sendDate = message.sendDate();
  // The send date is mandatory in the record, so a message without one is left out of the chat.
  if (!sendDate) return std::nullopt;
  CouplingChatMessage record{message.guid(), *sendDate, std::nullopt, std::nullopt, std::nullopt};
  const GuidType kind = guidType(record.guid);
  // Received messages and all private messages have a single download and read date. An own group
  // message has many readers, so it carries the recipients' data instead. An own message whose
  // guid is of neither kind gets none of these fields.
  if (!message.isFromMe() || kind == GuidType::privateMessage) {
    record.downloadDate = message.downloadDate();
    record.readDate = message.readDate();
  } else if (kind == GuidType::groupMessage) {
    record.recipients = message.recipientsJson();
  }
  return record;
}

Json CouplingChatMessage::toJson() const {
  JsonWriter w;
  w.text("guid", guid).dateTime("sendDate", sendDate);
  // An unset list leaves the key out, while a set but empty list is written as [].
  if (recipients) w.json("recipients", arrayOf(*recipients));
  w.dateTime("downloadDate", downloadDate, IfNull::omitKey)
      .dateTime("readDate", readDate, IfNull::omitKey);
  return w.take();
}

// ---- CouplingChat

QCoro::Task<std::optional<CouplingChat>> CouplingChat::fromChat(
    std::shared_ptr<const CouplingChatSource> chat, std::shared_ptr<CouplingMessageStore> store) {
  const auto kind = chat->kind();
  const bool group = kind == CouplingChatSource::Kind::group;
  // Groups pass regardless of their state. A private chat must be confirmed and not read-only, and
  // a chat of any other kind is dropped.
  if (!group && !(kind == CouplingChatSource::Kind::privateChat && chat->confirmed() &&
                  !chat->isReadOnly())) {
    co_return std::nullopt;
  }

  const int retentionDays = TenantConfiguration::instance().tenant().mrd();
  // Taken once before the loop, so all messages are measured against the same moment even though
  // the loop suspends for each load.
  const DateTime now = DateTime::nowUtc();
  std::vector<MessageEntry> messages;
  // The list holds just guids and send dates, which is enough to sort out expired messages before
  // a whole message is loaded.
  const auto infos = co_await store->loadMessageInfoForChat(chat->guid());
  for (const auto& [messageGuid, sendDate] : infos) {
    // A message is dropped once its send date plus the retention days lies before now. With 30
    // days and now at 31 March 12:00 UTC, one sent on 1 March at 11:59 is skipped, and one sent at
    // 12:00 is kept because the comparison is strict.
    if (sendDate.toUtc().addDays(retentionDays) < now) continue;
    const auto message = co_await store->loadMessage(messageGuid);
    // The store may return nothing for a listed guid; that message is passed over and the rest of
    // the chat is still built.
    if (!message) continue;
    if (auto record = CouplingChatMessage::fromChatMessage(*message)) {
      // The entry remembers whether it belongs to a group, because toJson chooses the key of the
      // message by it.
      messages.push_back(MessageEntry{group, std::move(*record)});
    }
  }
  // This test must follow the loop, since it counts the messages left after filtering. A private
  // chat with none left has nothing to carry, but an empty group is kept for its keys, members and
  // settings.
  if (!group && messages.empty()) co_return std::nullopt;

  CouplingChat record;
  record.guid = chat->guid();
  // Right for a private chat, which got here only by being confirmed. A group overwrites it below
  // with its own state.
  record.confirmed = true;
  record.isArchived = chat->isArchived();
  record.pinPosition = chat->pinPosition();
  record.messages = std::move(messages);
  if (group) {
    // The fields are fetched once into a local copy, so their texts and lists can be moved into
    // the record.
    CouplingGroupFields fields = chat->groupFields();
    record.name = std::move(fields.name);
    record.owner = std::move(fields.owner);
    record.type = std::move(fields.type);
    record.aesKey = ovByteListToBase64String(fields.aesKey);
    record.iv = ovByteListToBase64String(fields.iv);
    record.admins = std::move(fields.admins);
    record.members = std::move(fields.members);
    record.writers = std::move(fields.writers);
    record.dateInvited = fields.dateInvited;
    record.confirmed = fields.confirmed;
    record.groupSettings = std::move(fields.groupSettings);
    record.writeRight = std::move(fields.writeRight);
    record.memberVisibility = std::move(fields.memberVisibility);
    record.adminVisibility = std::move(fields.adminVisibility);
    record.ownerVisibility = std::move(fields.ownerVisibility);
    record.writerVisibility = std::move(fields.writerVisibility);
  }
  // The message list was set above even if empty, so reading its size is valid for a group without
  // messages.
  couplingSyncDataLogger.fine(QStringLiteral("fromChat: ") + record.guid +
                              QStringLiteral(" with %1 messages").arg(record.messages->size()));
  co_return record;
}

// Keys marked omitKey vanish when unset, which keeps the group fields out of private chats. The
// four visibility values do not have that mark, so their keys are written in either case.
Json CouplingChat::toJson() const {
  JsonWriter w;
  w.text("guid", guid)
      .text("name", name, IfNull::omitKey)
      .text("owner", owner, IfNull::omitKey)
      .text("type", type, IfNull::omitKey)
      .text("aesKey", aesKey, IfNull::omitKey)
      .text("iv", iv, IfNull::omitKey)
      .textList("admins", admins, IfNull::omitKey)
      .textList("members", members, IfNull::omitKey)
      .textList("writers", writers, IfNull::omitKey)
      .text("writeRight", writeRight, IfNull::omitKey)
      .text("memberVisibility", memberVisibility)
      .text("adminVisibility", adminVisibility)
      .text("ownerVisibility", ownerVisibility)
      .text("writerVisibility", writerVisibility)
      .dateTime("dateInvited", dateInvited, IfNull::omitKey)
      .boolean("confirmed", confirmed)
      .integer("pinPosition", pinPosition, IfNull::omitKey)
      .boolean("isArchived", isArchived);
  if (groupSettings) w.json("groupSettings", *groupSettings);
  if (messages) {
    Json entries = Json::array();
    for (const MessageEntry& entry : *messages) {
      Json one = Json::object();
      // Each message is wrapped in an object with one key that tells its kind: {"GM": {...}} in a
      // group and {"PM": {...}} in a private chat.
      one[entry.group ? "GM" : "PM"] = entry.message.toJson();
      entries.push_back(std::move(one));
    }
    w.json("messages", std::move(entries));
  }
  return w.take();
}

// ---- CouplingAccount

QCoro::Task<std::optional<CouplingAccount>> CouplingAccount::fromAccount(
    std::shared_ptr<Account> account) {
  const OVKeyPair* rsa = account->keyPairMap().find(OVKeyType::rsa);
  const auto publicKeyXml = account->rsaPublicKeyXml();
  // The profile key, the RSA public key text and the RSA key pair are all required; if one is
  // absent there is no account record.
  if (!account->profileKey() || !publicKeyXml || !rsa) co_return std::nullopt;

  CouplingAccount record;
  record.guid = account->guid();
  record.accountId = account->accountId();
  // A missing phone number becomes an empty text, whereas a missing email is left out of the JSON.
  record.phone = account->phone().value_or(QString());
  record.profileKey = ovByteListToBase64String(*account->profileKey());
  record.nickname = account->currentNickname();
  // The stored bytes, one character per byte.
  record.rsaPrivateKeyXml = decodeLatin1(rsa->privateKey().data());
  record.rsaPublicKeyXml = publicKeyXml;
  // The ECC pair is optional. Its two keys are set together or not at all, so the JSON never has
  // one without the other.
  if (const OVKeyPair* ecc = account->keyPairMap().find(OVKeyType::ecc)) {
    record.eccPrivateKey = ecc->privateKey().data();
    record.eccPublicKey = ecc->publicKey().data();
  }
  record.company = account->companyInfo();
  record.email = account->email();
  co_return record;
}

Json CouplingAccount::toJson() const {
  JsonWriter w;
  // The generator and the tenant id are constants written at this point, not fields taken from the
  // account.
  w.text("backupGenerator", kBackupGenerator)
      .text("guid", guid)
      .text("accountId", accountId)
      .text("phone", phone)
      .text("profileKey", profileKey)
      .text("nickname", nickname)
      .text("tenantId", kTenantId)
      .text("rsaPrivateKeyXml", rsaPrivateKeyXml)
      .text("rsaPublicKeyXml", rsaPublicKeyXml)
      .bytes("eccPrivateKey", eccPrivateKey, IfNull::omitKey)
      .bytes("eccPublicKey", eccPublicKey, IfNull::omitKey);
  if (company) w.json("company", company->toJson());
  w.text("email", email, IfNull::omitKey);
  return w.take();
}

}  // namespace mervo

namespace mervo {

// ---- CouplingContact

std::optional<std::vector<CouplingContact>> CouplingContact::couplingContacts() {
  const auto& directory = identityServices().directory;
  // No directory gives the same empty result as a directory without suitable contacts, so a caller
  // that gets a list can rely on it having at least one entry.
  if (!directory) return std::nullopt;
  std::vector<CouplingContact> records;
  for (const auto& contact : directory->privateContacts()) {
    // Contacts without a profile key, blocked ones and deleted ones are left out.
    if (!contact->profileKey() || contact->blocked() || contact->deleted()) continue;
    // The cieGuid field is not filled from the directory; it is set only when a record is read
    // from JSON.
    CouplingContact record;
    record.guid = contact->guid();
    record.profileKey = contact->profileKey();
    record.nickname = contact->nickname();
    record.firstname = contact->firstname();
    record.lastname = contact->lastname();
    record.trustStatus = contact->trustStatus();
    record.muteEndDate = contact->muteEndDate();
    record.isFavorite = contact->isFavorite();
    record.osAbLink = contact->osAbLink();
    record.localInfo = contact->localInfo();
    records.push_back(std::move(record));
  }
  if (records.empty()) return std::nullopt;
  return records;
}

CouplingContact CouplingContact::fromJson(const Json& json) {
  const JsonReader r(json, "CouplingContact");
  CouplingContact record;
  // The guid, the trust status and the favourite flag are required, matching the three keys that
  // toJson writes without omitKey. The other keys may be absent and leave their fields unset.
  record.guid = r.requiredText("guid");
  record.profileKey = r.optBytes("profileKey");
  record.nickname = r.optText("nickname");
  record.firstname = r.optText("firstname");
  record.lastname = r.optText("lastname");
  record.trustStatus = r.requiredEnum<TrustStatus>("trustStatus");
  record.muteEndDate = r.optDateTime("muteEndDate");
  record.isFavorite = r.requiredBool("isFavorite");
  if (const Json* link = r.optObject("osAbLink")) record.osAbLink = OsAbLink::fromJson(*link);
  record.cieGuid = r.optText("cieGuid");
  if (const Json* local = r.optObject("localInfo")) {
    // A record read from JSON gets a newly created object of its own for the local information.
    record.localInfo = std::make_shared<LocalContactInfo>(LocalContactInfo::fromJson(*local));
  }
  return record;
}

Json CouplingContact::toJson() const {
  JsonWriter w;
  w.text("guid", guid)
      .bytes("profileKey", profileKey, IfNull::omitKey)
      .text("nickname", nickname, IfNull::omitKey)
      .text("firstname", firstname, IfNull::omitKey)
      .text("lastname", lastname, IfNull::omitKey)
      .enumValue("trustStatus", trustStatus)
      .dateTime("muteEndDate", muteEndDate, IfNull::omitKey)
      .boolean("isFavorite", isFavorite);
  // Nested objects are guarded by hand, since toJson can be called only on one that exists; an
  // unset one leaves no key, as omitKey does for the simple values.
  if (osAbLink) w.json("osAbLink", osAbLink->toJson());
  w.text("cieGuid", cieGuid, IfNull::omitKey);
  if (localInfo) w.json("localInfo", localInfo->toJson());
  return w.take();
}

}  // namespace mervo
