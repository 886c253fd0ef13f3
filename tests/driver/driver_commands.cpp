#include "driver_commands.h"

#include "api/account_service.h"
#include "api/call_frame_impl.h"
#include "api/grpc/chat_message_service_client.h"
#include "api/message_service.h"
#include "api/pb/response_status.h"
#include "application/orvano_main.h"
#include "config/application_configuration.h"
#include "controller/chat_controller.h"
#include "controller/file_controller.h"
#include "controller/incoming_controller.h"
#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "controller/outgoing_message_processor.h"
#include "database/database_instance.h"
#include "database/database_manager.h"
#include "database/providers/messages_db_provider.h"
#include "database/sqlite.h"
#include "database/store_paths.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/attachment_manager.h"
#include "middleware/backup_restore_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/coupling_manager.h"
#include "middleware/secure_storage.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/device.h"
#include "model/files.h"
#include "model/group.h"
#include "model/tap_back_message.h"
#include "net/mervo/pb/chat_message_service.pb.h"
#include "platform/app_lifecycle.h"
#include "security/crypto_error.h"
#include "state/application_state.h"
#include "state/state_services.h"
#include "ui/coupling/coupling_runner.h"
#include "ui/groups/group_rules.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace mervo::driver {

namespace {

using namespace std::chrono_literals;

const Logger logger("ClientDriver");

void answer(const QJsonObject& object) {
  const QByteArray line = "@@ " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
  std::fflush(stdout);
}

QJsonObject failed(const QString& error) {
  return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject succeeded(QJsonObject fields = {}) {
  fields.insert(QStringLiteral("ok"), true);
  return fields;
}

QJsonValue dateValue(const std::optional<DateTime>& date) {
  if (!date) return QJsonValue::Null;
  return double(date->millisecondsSinceEpoch());
}

QString text(const QJsonObject& command, const char* key) {
  return command.value(QLatin1String(key)).toString();
}

// Waits in real time, with the event loop running, until `done` holds or `bound` passes.
QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds bound) {
  const qint64 end = Clock::instance().monotonicMs() + bound.count();
  while (!done()) {
    if (Clock::instance().monotonicMs() > end) co_return false;
    co_await Clock::instance().sleep(20ms);
  }
  co_return true;
}

std::shared_ptr<SqliteDatabase> currentSql() {
  const auto account = AccountManager::instance().currentAccount();
  const auto instance = account ? account->database() : nullptr;
  return instance ? instance->database() : nullptr;
}

QStringList guidsOf(const QString& table) {
  QStringList guids;
  const auto sql = currentSql();
  if (!sql) return guids;
  for (const auto& row : sql->query(QStringLiteral("SELECT guid FROM ") + table)) {
    guids << row.text(u"guid").value_or(QString());
  }
  return guids;
}

QJsonObject accountFields() {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) return {};
  return QJsonObject{{QStringLiteral("guid"), account->guid()},
                     {QStringLiteral("accountId"), account->accountId()}};
}

// The account is current and its start-up steps have run, as after the home page's pass.
QCoro::Task<bool> accountReady(QString guid) {
  ApplicationState& state = ApplicationState::instance();
  auto waiting = waitUntil(
      [&state, guid] {
        const auto current = StateServices::instance().currentAccountGuid();
        return current && *current == guid && state.hasLoadedMainWindow() &&
               state.applicationState() == AppState::ready;
      },
      60s);
  const bool ready = co_await std::move(waiting);
  co_return ready;
}

// The application password set when none is yet; an error text when that fails.
QCoro::Task<std::optional<QString>> ensureApplicationPassword(QJsonObject command) {
  SecureStorage& storage = SecureStorage::instance();
  QString password = text(command, "password");
  if (password.isEmpty()) password = Commands::instance().password();
  if (!storage.isVerified()) {
    if (password.isEmpty()) co_return QStringLiteral("an application password is needed");
    const bool stored = co_await storage.setNewApplicationPassword(password);
    if (!stored) co_return QStringLiteral("application password not stored");
  }
  co_return std::nullopt;
}

QCoro::Task<QJsonObject> registerAccount(QJsonObject command) {
  auto ensuring = ensureApplicationPassword(command);
  const std::optional<QString> passwordError = co_await std::move(ensuring);
  if (passwordError) co_return failed(*passwordError);
  const QString email = text(command, "email");
  const QString phone = text(command, "phone");
  NewAccountService registration(phone.isEmpty() ? std::nullopt : std::optional<QString>(phone),
                                 email.isEmpty() ? std::nullopt : std::optional<QString>(email));
  const NewAccountStatus status = co_await registration.createNewAccount();
  if (status == NewAccountStatus::createdPendingEmailConfirmation ||
      status == NewAccountStatus::createdPendingPhoneConfirmation) {
    const QString code = text(command, "code");
    const bool confirmed = co_await registration.confirmNewAccount(code);
    if (!confirmed) co_return failed(QStringLiteral("confirmation refused"));
  } else if (status != NewAccountStatus::createdComplete) {
    co_return failed(QStringLiteral("creation status ") + enumLogText(status));
  }
  const std::optional<AccountInfo> info = co_await registration.saveAccountInfo();
  if (!info) co_return failed(QStringLiteral("account not saved"));
  const QString guid = info->guid();
  const bool switched = co_await ApplicationState::instance().switchToAccountWithGuid(guid);
  if (!switched) co_return failed(QStringLiteral("no switch to the new account"));
  ApplicationState::instance().notifyListeners(QStringLiteral("registered"));
  const bool ready = co_await accountReady(guid);
  if (!ready) co_return failed(QStringLiteral("the new account did not become ready"));
  co_return succeeded(accountFields());
}

// The contact manager's search by account ID; the user found becomes a contact with a chat.
QCoro::Task<QJsonObject> findUser(QJsonObject command) {
  const std::optional<QString> none;
  const std::optional<QString> accountId = text(command, "accountId");
  auto searching = ContactManager::instance().findUserOnServer(none, none, accountId);
  const std::shared_ptr<Contact> contact = co_await std::move(searching);
  if (!contact || contact->guid().isEmpty()) co_return failed(QStringLiteral("not found"));
  auto storing = ContactManager::instance().updateLocalContactEntry(contact, true);
  const bool stored = co_await std::move(storing);
  if (!stored) co_return failed(QStringLiteral("contact not stored"));
  const QString guid = contact->guid();
  auto adding = ChatController::instance().addNewPrivateChat(guid, true);
  const auto chat = co_await std::move(adding);
  if (!chat) co_return failed(QStringLiteral("no chat"));
  // As a user who waits a moment: the chat is in the tables, not only in the write-back caches,
  // before the next command (which may be a SIGKILL). "waitForWriteBack": false is a user who
  // does not: only what the client writes at once is there.
  if (command.value(QStringLiteral("waitForWriteBack")).toBool(true)) {
    co_await DatabaseManager::instance().writeAllDirtyObjects();
  }
  co_return succeeded(QJsonObject{{QStringLiteral("guid"), guid}});
}

// A new message of the account to the chat `to` (a group or a user), as the composer makes it.
std::shared_ptr<ChatMessage> outgoingMessage(const Account& account, const QString& to,
                                             MessageContentType type) {
  const GuidType kind =
      guidType(to) == GuidType::group ? GuidType::groupMessage : GuidType::privateMessage;
  auto message =
      std::make_shared<ChatMessage>(to, ovNewGuid(kind), ChatMessageType::regularMessage);
  message->senderGuid = account.guid();
  message->targetGuid = to;
  message->chatMessageData = std::make_shared<ChatMessageData>(type);
  return message;
}

// A text as the composer sends it: the processor makes the message (the partner confirmed as a
// contact, the options applied, a group's recipients taken from its members), then queues it.
QCoro::Task<QJsonObject> sendText(QJsonObject command) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  std::optional<MessageConfiguration> configuration;
  const int inSeconds = command.value(QStringLiteral("inSeconds")).toInt(0);
  if (inSeconds > 0) {
    configuration = MessageConfiguration{
        .shippingDate = DateTime::nowUtc().addMilliseconds(qint64(inSeconds) * 1000)};
  }
  auto creating = OutgoingMessageProcessor::createTextChatMessageWithParams(
      text(command, "to"), MessageContentType::plainText, text(command, "text"), std::nullopt,
      std::move(configuration));
  const std::shared_ptr<ChatMessage> message = co_await std::move(creating);
  if (!message) co_return failed(QStringLiteral("no message for the chat"));
  const QString guid = message->guid();
  // A crash between SendMessage's OK and the rename, as a test asks for it.
  if (command.value(QStringLiteral("exitBeforeRename")).toBool()) {
    OutgoingController::setSentBeforeRenameHookForTests([guid](const QString& sent) {
      if (sent != guid) return;
      logger.info(QStringLiteral("exit before the rename of ") + guid);
      std::fflush(stderr);
      std::_Exit(9);
    });
  }
  const bool queued = co_await MessageManager::instance().addNewOutgoingMessage(message);
  if (!queued) co_return failed(QStringLiteral("not queued"));
  co_return succeeded(QJsonObject{{QStringLiteral("guid"), guid}});
}

// A file from disk as the send-attachments dialog hands a picked file over for one chat: one
// configuration and description per file, a progress callback, and (the chat being the last) no
// path of the picked file kept.
QCoro::Task<QJsonObject> sendAttachment(QJsonObject command) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  const QString path = text(command, "path");
  if (!QFile::exists(path)) co_return failed(QStringLiteral("no such file"));
  int progressReports = 0;
  auto sending = OutgoingMessageProcessor::addNewOutgoingAttachmentsMessage(
      text(command, "to"), std::nullopt, {std::nullopt}, true, {std::nullopt},
      [&progressReports](int) { ++progressReports; }, {std::optional<QString>(path)});
  const bool queued = co_await std::move(sending);
  if (!queued) co_return failed(QStringLiteral("not queued"));
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  co_return succeeded(QJsonObject{{QStringLiteral("progress"), progressReports}});
}

// {"cmd":"attachBroadcast","to":[chat GUIDs],"paths":[...],"descriptions":[...]}: the files to
// every chat, as the send-attachments dialog hands them over: one call per chat, the last one
// with the flag that keeps no path of the picked files.
QCoro::Task<QJsonObject> sendAttachmentsToChats(QJsonObject command) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  std::vector<std::optional<QString>> files;
  for (const QJsonValue& path : command.value(QStringLiteral("paths")).toArray()) {
    if (!QFile::exists(path.toString())) co_return failed(QStringLiteral("no such file"));
    files.emplace_back(path.toString());
  }
  std::vector<std::optional<QString>> descriptions;
  for (const QJsonValue& description : command.value(QStringLiteral("descriptions")).toArray()) {
    descriptions.emplace_back(description.toString());
  }
  const QJsonArray chats = command.value(QStringLiteral("to")).toArray();
  int progressReports = 0;
  for (qsizetype i = 0; i < chats.size(); ++i) {
    const bool last = i == chats.size() - 1;
    std::vector<std::optional<MessageConfiguration>> configurations(files.size());
    auto sending = OutgoingMessageProcessor::addNewOutgoingAttachmentsMessage(
        chats.at(i).toString(), std::nullopt, std::move(configurations), last, descriptions,
        [&progressReports](int) { ++progressReports; }, files);
    const bool queued = co_await std::move(sending);
    if (!queued) co_return failed(QStringLiteral("not queued for ") + chats.at(i).toString());
  }
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  co_return succeeded(QJsonObject{{QStringLiteral("progress"), progressReports}});
}

// The SHA-256 of a file, hex; empty when it cannot be read.
QString sha256OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return QString::fromLatin1(hash.result().toHex());
}

// The attachment as stored: its record's state and, once the encrypted copy is there, the hash
// of its decrypted bytes.
QCoro::Task<QJsonValue> attachmentFields(std::shared_ptr<ChatMessage> message) {
  const auto attachment = message->attachment();
  if (!attachment) co_return QJsonValue::Null;
  QJsonObject fields{
      {QStringLiteral("guid"), attachment->guid()},
      {QStringLiteral("name"), attachment->name.value_or(QString())},
      {QStringLiteral("contentType"), attachment->contentType.value_or(QString())},
      {QStringLiteral("downloaded"), attachment->isDownloaded},
      {QStringLiteral("transferId"), attachment->transferId.value_or(QString())},
      {QStringLiteral("mimeType"), attachment->contentType.value_or(QString())},
  };
  auto loading = FileController::instance().getFileRecord(attachment->guid());
  const std::shared_ptr<FileData> record = co_await std::move(loading);
  if (!record) co_return fields;
  fields.insert(QStringLiteral("state"), enumName(record->state));
  const bool stored = record->encryptedPath && QFile::exists(*record->encryptedPath) &&
                      (record->state == FileState::idle);
  if (!stored) co_return fields;
  auto decrypting = AttachmentManager::instance().decryptAttachment(message, attachment);
  const std::optional<QString> plain = co_await std::move(decrypting);
  if (plain) {
    fields.insert(QStringLiteral("size"), double(QFileInfo(*plain).size()));
    fields.insert(QStringLiteral("sha256"), sha256OfFile(*plain));
  }
  co_return fields;
}

// A group as the creation page makes it: the builder puts the owner among the members, takes
// the type's writers and rights and a new key and IV, and the chat controller stores it and
// sends the creation to the members.
QCoro::Task<QJsonObject> createGroup(QJsonObject command) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  QStringList members;
  for (const QJsonValue& member : command.value(QStringLiteral("members")).toArray()) {
    members << member.toString();
  }
  // "restricted": the type an invitation claims, which only a company may vouch for.
  const GroupType type = text(command, "type") == QLatin1String("restricted")
                             ? GroupType::restricted
                             : GroupType::regular;
  NewGroupBuilder builder(members, account->guid(), type);
  builder.setName(text(command, "name"));
  if (!builder.canCreate() || !builder.beginCreate()) co_return failed(QStringLiteral("the name needs more than 2 characters"));
  std::shared_ptr<Group> group;
  try {
    group = builder.build();
  } catch (const CryptoError& error) {
    co_return failed(QStringLiteral("no group key: ") + error.message());
  }
  const QString guid = group->guid();
  // The page's invitation field left empty.
  const std::optional<QString> invitation = NewGroupBuilder::invitationText(QString());
  auto adding = ChatController::instance().addNewGroupChat(group, invitation);
  const bool added = co_await std::move(adding);
  if (!added) co_return failed(QStringLiteral("group not created"));
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  co_return succeeded(QJsonObject{{QStringLiteral("guid"), guid}});
}

// Accepts an invitation: confirms the chat, which joins the group.
QCoro::Task<QJsonObject> acceptInvitation(QJsonObject command) {
  const auto chat = ChatController::instance().chatWithGuid(text(command, "guid"));
  if (!chat) co_return failed(QStringLiteral("no such chat"));
  co_await ChatController::instance().confirmChat(chat);
  co_return succeeded();
}

QCoro::Task<QJsonObject> markRead(QJsonObject command) {
  auto loading = MessagesDbProvider::instance().loadMessage(text(command, "guid"));
  const std::shared_ptr<ChatMessage> message = co_await std::move(loading);
  if (!message) co_return failed(QStringLiteral("no such message"));
  co_await MessageManager::instance().markMessageAsRead(message);
  co_return succeeded();
}

// Stars the message in the cache only: the change waits there for the write-back.
QCoro::Task<QJsonObject> starMessage(QJsonObject command) {
  auto loading = MessagesDbProvider::instance().loadMessage(text(command, "guid"));
  const std::shared_ptr<ChatMessage> message = co_await std::move(loading);
  if (!message) co_return failed(QStringLiteral("no such message"));
  message->starred = true;
  MessagesDbProvider::instance().saveChatMessage(message);
  co_return succeeded();
}

// Tests of the clients' checks only: a control message made by hand, as a hostile account would
// send it, through SendMessage in this account's name; the answer's status. The backend refuses
// it unless it runs with --relay-client-control.
QCoro::Task<QJsonObject> forgeControl(QJsonObject command) {
  namespace pb = ::net::mervo::pb;
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  const QString type = text(command, "control");
  const std::string group = text(command, "group").toStdString();
  pb::ChatMessage wire;
  wire.set_guid(ovNewGuid(GuidType::internalMessage).toStdString());
  wire.set_sender_guid(account->guid().toStdString());
  wire.set_target_guid(text(command, "to").toStdString());
  wire.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE);
  const qint64 nowMs = DateTime::nowUtc().millisecondsSinceEpoch();
  wire.mutable_date_sent()->set_seconds(nowMs / 1000);
  pb::ControlMessageData& data = *wire.mutable_control_message_data();
  std::vector<std::string> members;
  for (const QJsonValue& member : command.value(QStringLiteral("members")).toArray()) {
    members.push_back(member.toString().toStdString());
  }
  if (type == QLatin1String("chatDeleted")) {
    data.set_type(pb::CONTROL_MESSAGE_CHAT_DELETED);
    data.mutable_chat_deleted()->set_chat_guid(text(command, "chat").toStdString());
  } else if (type == QLatin1String("groupMembersRemoved")) {
    data.set_type(pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED);
    data.mutable_group_members_removed()->set_group_guid(group);
    for (const auto& member : members)
      data.mutable_group_members_removed()->add_removed_members(member);
  } else if (type == QLatin1String("groupDeleted")) {
    data.set_type(pb::CONTROL_MESSAGE_GROUP_DELETED);
    data.mutable_group_deleted()->set_group_guid(group);
  } else if (type == QLatin1String("deviceDeleted")) {
    data.set_type(pb::CONTROL_MESSAGE_DEVICE_DELETED);
    data.mutable_device_deleted()->set_device_guid(text(command, "device").toStdString());
  } else if (type == QLatin1String("messageRead")) {
    data.set_type(pb::CONTROL_MESSAGE_MESSAGE_READ);
    data.mutable_message_read()->add_message_guids(text(command, "message").toStdString());
    // "count": that many more GUIDs of messages nobody sent, a flood.
    for (int i = 0; i < command.value(QStringLiteral("count")).toInt(); ++i) {
      data.mutable_message_read()->add_message_guids(
          ovNewGuid(GuidType::privateMessage).toStdString());
    }
  } else if (type == QLatin1String("messageDownloaded")) {
    data.set_type(pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED);
    for (int i = 0; i < command.value(QStringLiteral("count")).toInt(); ++i) {
      data.mutable_message_downloaded()->add_message_guids(
          ovNewGuid(GuidType::privateMessage).toStdString());
    }
  } else if (type == QLatin1String("groupMembersInvited")) {
    data.set_type(pb::CONTROL_MESSAGE_GROUP_MEMBERS_INVITED);
    data.mutable_group_members_invited()->set_group_guid(group);
    for (const auto& member : members)
      data.mutable_group_members_invited()->add_invited_members(member);
  } else if (type == QLatin1String("groupMembersJoined")) {
    data.set_type(pb::CONTROL_MESSAGE_GROUP_MEMBERS_JOINED);
    data.mutable_group_members_joined()->set_group_guid(group);
    for (const auto& member : members)
      *data.mutable_group_members_joined()->add_joined_members() = member;
  } else if (type == QLatin1String("groupAdminsRemoved")) {
    data.set_type(pb::CONTROL_MESSAGE_GROUP_ADMINS_REMOVED);
    data.mutable_group_admins_removed()->set_group_guid(group);
    for (const auto& member : members)
      data.mutable_group_admins_removed()->add_removed_admins(member);
  } else if (type == QLatin1String("profileUpdated")) {
    data.set_type(pb::CONTROL_MESSAGE_PROFILE_UPDATED);
    data.mutable_profile_updated()->set_account_guid(text(command, "account").toStdString());
  } else if (type == QLatin1String("messageSent")) {
    data.set_type(pb::CONTROL_MESSAGE_MESSAGE_SENT);
    data.mutable_message_sent()->set_message_guid(text(command, "message").toStdString());
  } else {
    co_return failed(QStringLiteral("unknown control ") + type);
  }
  pb::SendMessageRequest request;
  *request.mutable_message() = std::move(wire);
  auto sending = runCall<ChatMessageServiceClient, pb::SendMessageRequest, pb::SendMessageResponse>(
      ordinaryCall(logger, Endpoint::messageServer), std::move(request),
      &ChatMessageServiceClient::sendMessage);
  const CallOutcome<pb::SendMessageResponse> outcome = co_await std::move(sending);
  if (!outcome.answered()) co_return failed(QStringLiteral("no answer"));
  co_return succeeded(
      QJsonObject{{QStringLiteral("status"), wire::responseStatusName(outcome.responseStatus())}});
}

// A reaction to `target` in the chat `to`, whose content names `claim` as its sender.
QCoro::Task<QJsonObject> sendReaction(QJsonObject command) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  auto message = outgoingMessage(*account, text(command, "to"), MessageContentType::tapBack);
  message->chatMessageData->content = QByteArray();
  QString tapback = text(command, "tapback");
  // "repeat": the reaction text that many times, past the sender's own bound.
  const int repeat = command.value(QStringLiteral("repeat")).toInt(1);
  if (repeat > 1) tapback = tapback.repeated(repeat);
  message->chatMessageData->tapBackMessage =
      TapBackMessage{text(command, "claim"), text(command, "target"), tapback};
  if (repeat > 1) {
    auto adding = MessageManager::instance().addGeneratedChatMessage(message);
    co_await std::move(adding);
    co_await DatabaseManager::instance().writeAllDirtyObjects();
    auto queuing = OutgoingController::instance().addOutgoingMessage(message);
    if (!co_await std::move(queuing)) co_return failed(QStringLiteral("not queued"));
    co_return succeeded(QJsonObject{{QStringLiteral("guid"), message->guid()}});
  }
  const bool queued = co_await MessageManager::instance().addNewOutgoingMessage(message);
  if (!queued) co_return failed(QStringLiteral("not queued"));
  co_return succeeded(QJsonObject{{QStringLiteral("guid"), message->guid()}});
}

// Tests of the clients' checks only:
// {"cmd":"sendKind","to":...,"kind":"rss"|"companyRequestConfirmEmail"
// |"plainText","text":...,"size":N}: a text message of that kind, of "size" bytes when given,
// queued past the sender's own bounds, as a hostile client would send it.
QCoro::Task<QJsonObject> sendKind(QJsonObject command) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  const QString kindName = text(command, "kind");
  std::optional<MessageContentType> kind;
  for (const MessageContentType candidate : {MessageContentType::plainText, MessageContentType::rss,
                                             MessageContentType::companyRequestConfirmEmail}) {
    if (enumName(candidate) == kindName) kind = candidate;
  }
  if (!kind) co_return failed(QStringLiteral("unknown kind ") + kindName);
  auto message = outgoingMessage(*account, text(command, "to"), *kind);
  QByteArray content = text(command, "text").toUtf8();
  const int size = command.value(QStringLiteral("size")).toInt(0);
  if (size > 0) content = QByteArray(size, 'x');
  message->chatMessageData->content = content;
  auto adding = MessageManager::instance().addGeneratedChatMessage(message);
  if (!co_await std::move(adding)) co_return failed(QStringLiteral("not added"));
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  auto queuing = OutgoingController::instance().addOutgoingMessage(message);
  if (!co_await std::move(queuing)) co_return failed(QStringLiteral("not queued"));
  co_return succeeded(QJsonObject{{QStringLiteral("guid"), message->guid()}});
}

// {"cmd":"contacts"}: the GUIDs of the stored contacts.
QCoro::Task<QJsonObject> storedContacts(QJsonObject) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  co_return succeeded(QJsonObject{{QStringLiteral("contacts"), QJsonArray::fromStringList(guidsOf(
                                                                   QStringLiteral("contacts")))}});
}

// {"cmd":"privacy","chatPartners":...,"groupInviters":...}: who may open a chat and who may
// invite, by the names of AllowedChatPartners.
QCoro::Task<QJsonObject> setPrivacy(QJsonObject command) {
  const auto byName = [](const QString& name) -> std::optional<AllowedChatPartners> {
    for (const AllowedChatPartners value :
         {AllowedChatPartners::everybody, AllowedChatPartners::onlyContacts,
          AllowedChatPartners::onlyContactsWithMessagesExchanged,
          AllowedChatPartners::onlyVerifiedContacts}) {
      if (enumName(value) == name) return value;
    }
    return std::nullopt;
  };
  SettingsManager& settings = SettingsManager::instance();
  if (command.contains(QStringLiteral("chatPartners"))) {
    const auto value = byName(text(command, "chatPartners"));
    if (!value) co_return failed(QStringLiteral("unknown chatPartners"));
    settings.setAllowedChatPartners(*value);
  }
  if (command.contains(QStringLiteral("groupInviters"))) {
    const auto value = byName(text(command, "groupInviters"));
    if (!value) co_return failed(QStringLiteral("unknown groupInviters"));
    settings.setAllowedGroupInvitationSenders(*value);
  }
  co_return succeeded();
}

// {"cmd":"loopLag"}: the longest time the event loop was held since the last ask, in ms, as a
// 5-ms timer sees it.
class LoopWatch : public QObject {
 public:
  LoopWatch() {
    _timer.setInterval(5);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    _last.start();
    _timer.start();
  }
  qint64 take() {
    tick();
    const qint64 worst = _worst;
    _worst = 0;
    return worst;
  }

 private:
  void tick() {
    const qint64 late = _last.restart() - 5;
    _worst = std::max(_worst, late);
  }
  QTimer _timer;
  QElapsedTimer _last;
  qint64 _worst = 0;
};

LoopWatch& loopWatch() {
  static auto* watch = new LoopWatch();  // lives until the process ends
  return *watch;
}

QCoro::Task<QJsonObject> loopLag(QJsonObject) {
  co_return succeeded(QJsonObject{{QStringLiteral("ms"), double(loopWatch().take())}});
}

// The store after its write-back: nothing waits in the cache.
QCoro::Task<QJsonObject> dump(QJsonObject) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  const bool written = co_await DatabaseManager::instance().writeAllDirtyObjects();
  QJsonArray messages;
  for (const QString& guid : guidsOf(QStringLiteral("messages"))) {
    auto loading = MessagesDbProvider::instance().loadMessage(guid);
    const std::shared_ptr<ChatMessage> message = co_await std::move(loading);
    if (!message) continue;
    const auto& data = message->chatMessageData;
    auto describing = attachmentFields(message);
    const QJsonValue attachment = co_await std::move(describing);
    QJsonArray tapBacks;
    if (data && data->tapBacks) {
      for (const TapBackMessage& tap : *data->tapBacks) {
        tapBacks.append(QJsonObject{{QStringLiteral("sender"), tap.senderGuid},
                                    {QStringLiteral("tapback"), tap.tapback}});
      }
    }
    messages.append(QJsonObject{
        {QStringLiteral("guid"), message->guid()},
        {QStringLiteral("chat"), message->chatGuid},
        {QStringLiteral("sender"), message->senderGuid.value_or(QString())},
        {QStringLiteral("text"),
         data && data->content ? QString::fromUtf8(*data->content) : QString()},
        {QStringLiteral("sendDate"), dateValue(message->sendDate)},
        {QStringLiteral("shippingDate"), dateValue(message->shippingDate)},
        {QStringLiteral("downloadDate"), dateValue(message->downloadDate)},
        {QStringLiteral("readDate"), dateValue(message->readDate)},
        {QStringLiteral("starred"), message->starred},
        {QStringLiteral("attachment"), attachment},
        {QStringLiteral("tapBacks"), tapBacks},
    });
  }
  QJsonArray chats;
  for (const QString& guid : guidsOf(QStringLiteral("chats"))) {
    const auto chat = ChatController::instance().chatWithGuid(guid);
    QJsonObject fields{{QStringLiteral("guid"), guid},
                       {QStringLiteral("confirmed"), chat && chat->confirmed}};
    if (const auto group = std::dynamic_pointer_cast<Group>(chat)) {
      fields.insert(QStringLiteral("left"), group->isLeft);
      fields.insert(QStringLiteral("deleted"), group->isDeleted);
      fields.insert(QStringLiteral("members"), QJsonArray::fromStringList(group->members));
    }
    chats.append(fields);
  }
  QJsonObject fields = accountFields();
  fields.insert(QStringLiteral("written"), written);
  fields.insert(QStringLiteral("chats"), chats);
  fields.insert(QStringLiteral("messages"), messages);
  fields.insert(QStringLiteral("outgoing"),
                QJsonArray::fromStringList(guidsOf(QStringLiteral("outgoing"))));
  fields.insert(QStringLiteral("incoming"),
                QJsonArray::fromStringList(guidsOf(QStringLiteral("incoming"))));
  co_return succeeded(fields);
}

// The numbers of messages and of queued records on disk: a cheap "has it arrived" for timing,
// which neither scans the rows nor makes the client write what it holds. With "atLeast" the
// answer waits (up to "withinMs", 60 s unless given) until the messages are that many: counted
// here after each pass of the incoming queue that stored something, so a timing needs neither
// a poll's step nor a round trip per look.
QCoro::Task<QJsonObject> countMessages(QJsonObject command) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  const auto sql = currentSql();
  if (!sql) co_return failed(QStringLiteral("no database"));
  const auto rowsIn = [&sql](const char* table) {
    const auto rows =
        sql->query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + QString::fromLatin1(table));
    return int(rows.empty() ? 0 : rows.front().integer(u"n").value_or(0));
  };
  if (command.contains(QStringLiteral("atLeast"))) {
    const int wanted = command.value(QStringLiteral("atLeast")).toInt();
    const qint64 end = Clock::instance().monotonicMs() +
                       command.value(QStringLiteral("withinMs")).toInteger(60'000);
    // A pass that stored something cuts the wait short; other paths that store messages are
    // seen at the next look.
    QTimer look;
    look.setSingleShot(true);
    const auto listener = IncomingController::instance().addListener([&look] {
      if (look.isActive()) look.start(0);
    });
    const auto removeListener = qScopeGuard([listener] {
      if (IncomingController::exists()) IncomingController::instance().removeListener(listener);
    });
    while (rowsIn("messages") < wanted && Clock::instance().monotonicMs() < end) {
      look.start(20);
      co_await look;
    }
  }
  co_return succeeded(QJsonObject{{QStringLiteral("messages"), rowsIn("messages")},
                                  {QStringLiteral("outgoing"), rowsIn("outgoing")}});
}

// Where the time of the received messages went so far.
QCoro::Task<QJsonObject> receiveCosts(QJsonObject) {
  const IncomingController::Costs& costs = IncomingController::costs();
  co_return succeeded(QJsonObject{{QStringLiteral("messages"), double(costs.messages)},
                                  {QStringLiteral("decodeNs"), double(costs.decodeNs)},
                                  {QStringLiteral("storeNs"), double(costs.storeNs)},
                                  {QStringLiteral("indexUploadNs"), double(costs.indexUploadNs)}});
}

QCoro::Task<QJsonObject> switchAccount(QJsonObject command) {
  const QString guid = text(command, "guid");
  const bool switched = co_await ApplicationState::instance().switchToAccountWithGuid(guid);
  if (!switched) co_return failed(QStringLiteral("no switch"));
  ApplicationState::instance().notifyListeners(QStringLiteral("switched"));
  const bool ready = co_await accountReady(guid);
  if (!ready) co_return failed(QStringLiteral("the account did not become ready"));
  co_return succeeded(accountFields());
}

// The automatic download of received documents: "documents" is always, wifiOrWiredNetwork,
// wiredNetwork or never.
QCoro::Task<QJsonObject> setAutoDownload(QJsonObject command) {
  const QString value = text(command, "documents");
  for (const AutoDownloadAttachment policy :
       {AutoDownloadAttachment::always, AutoDownloadAttachment::wifiOrWiredNetwork,
        AutoDownloadAttachment::wiredNetwork, AutoDownloadAttachment::never}) {
    if (enumName(policy) != value) continue;
    SettingsManager::instance().setAutoDownloadDocumentsForChat(policy);
    co_return succeeded();
  }
  co_return failed(QStringLiteral("unknown setting ") + value);
}

QCoro::Task<QJsonObject> resume(QJsonObject) {
  co_await ApplicationState::instance().didChangeAppLifecycleState(AppLifecycleState::resumed);
  co_return succeeded();
}

QCoro::Task<QJsonObject> status(QJsonObject) {
  const ApplicationState& state = ApplicationState::instance();
  QJsonObject fields = accountFields();
  fields.insert(QStringLiteral("state"), appStateText(state.applicationState()));
  fields.insert(QStringLiteral("ready"), state.hasLoadedMainWindow());
  fields.insert(QStringLiteral("polling"),
                MessageService::exists() && MessageService::instance().polling());
  const auto account = AccountManager::instance().currentAccount();
  if (account && account->ownDevice()) {
    fields.insert(QStringLiteral("device"), account->ownDevice()->guid());
  }
  co_return succeeded(fields);
}

// ---- coupling: as the existing device (offer, poll, confirm or cancel) and as a new one

// Counts the channels the offer hands over: the first is the initialisation's, the next ones the
// wait's, which opens only once the backend has accepted the TAN.
class OfferingCouplingDriver : public CouplingDriver {
 public:
  using CouplingDriver::CouplingDriver;
  bool offered() const { return _channels >= 2; }

 protected:
  QCoro::Task<CouplingRequest> receive(CouplingChannelCallback onChannel, QString tan,
                                       DateTime tanTime) override {
    QPointer<OfferingCouplingDriver> self(this);
    CouplingChannelCallback counted = [self, onChannel](std::weak_ptr<ServiceChannel> channel) {
      if (self) ++self->_channels;
      return onChannel(std::move(channel));
    };
    auto receiving = CouplingDriver::receive(std::move(counted), std::move(tan), tanTime);
    CouplingRequest request = co_await std::move(receiving);
    co_return request;
  }

 private:
  int _channels = 0;
};

struct CouplingState {
  QPointer<CouplingDriver> driver;
  QStringList events;  // the kinds seen, in order
  QStringList fingerprintRows;
  QString status = QStringLiteral("none");
  // The new device's side.
  QString requestFingerprint;
  QString requestResponse;
  std::optional<SyncData> syncData;
};

CouplingState& coupling() {
  static auto* state = new CouplingState();  // lives until the process ends
  return *state;
}

QString couplingEventName(CouplingScreenEvent::Kind kind) {
  switch (kind) {
    case CouplingScreenEvent::Kind::fingerprint:
      return QStringLiteral("fingerprint");
    case CouplingScreenEvent::Kind::status:
      return QStringLiteral("status");
    case CouplingScreenEvent::Kind::canceled:
      return QStringLiteral("canceled");
    case CouplingScreenEvent::Kind::expired:
      return QStringLiteral("expired");
    case CouplingScreenEvent::Kind::error:
      return QStringLiteral("error");
  }
  return {};
}

// {"cmd":"offerCoupling"}: a TAN for the current account; the wait runs on.
QCoro::Task<QJsonObject> offerCoupling(QJsonObject) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  CouplingState& state = coupling();
  if (state.driver) state.driver->deleteLater();
  state = CouplingState();
  auto* offering = new OfferingCouplingDriver(
      [](const CouplingScreenEvent& event) {
        CouplingState& s = coupling();
        s.events << couplingEventName(event.kind);
        if (event.kind == CouplingScreenEvent::Kind::fingerprint) {
          s.fingerprintRows = event.fingerprintRows;
        }
        if (event.kind == CouplingScreenEvent::Kind::status) s.status = enumName(event.status);
      },
      qApp);
  state.driver = offering;
  runDetached(offering->start(), QStringLiteral("offerCoupling"));
  // A new device may ask only once the backend holds the TAN.
  QPointer<OfferingCouplingDriver> watched(offering);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (watched && !watched->offered() && std::chrono::steady_clock::now() < deadline) {
    co_await Clock::instance().sleep(20ms);
  }
  if (!watched || !watched->offered()) co_return failed(QStringLiteral("the offer was not accepted"));
  co_return succeeded(QJsonObject{{QStringLiteral("tan"), watched->tan()},
                                  {QStringLiteral("accountId"), account->accountId()}});
}

// {"cmd":"couplingState"}: what both sides have seen so far.
QCoro::Task<QJsonObject> couplingState(QJsonObject) {
  const CouplingState& state = coupling();
  co_return succeeded(
      QJsonObject{{QStringLiteral("events"), QJsonArray::fromStringList(state.events)},
                  {QStringLiteral("fingerprint"), state.fingerprintRows.join(QLatin1Char(' '))},
                  {QStringLiteral("status"), state.status},
                  {QStringLiteral("requestFingerprint"), state.requestFingerprint},
                  {QStringLiteral("requestResponse"), state.requestResponse}});
}

// {"cmd":"confirmCoupling"} and {"cmd":"cancelCoupling"}: the user's answer to the request.
QCoro::Task<QJsonObject> confirmCoupling(QJsonObject) {
  QPointer<CouplingDriver> driver = coupling().driver;
  if (!driver) co_return failed(QStringLiteral("no coupling offered"));
  auto confirming = driver->confirm();
  const bool delivered = co_await std::move(confirming);
  co_return succeeded(QJsonObject{{QStringLiteral("delivered"), delivered}});
}

QCoro::Task<QJsonObject> cancelCoupling(QJsonObject) {
  QPointer<CouplingDriver> driver = coupling().driver;
  if (!driver) co_return failed(QStringLiteral("no coupling offered"));
  auto canceling = driver->cancel();
  co_await std::move(canceling);
  co_return succeeded();
}

QCoro::Task<> awaitCouplingAnswer(std::shared_ptr<Device> device, ServerAccountInfo info,
                                  QString tan) {
  auto requesting = requestCoupling(std::move(device), std::move(info), tan);
  const SyncData data = co_await std::move(requesting);
  coupling().requestResponse = enumName(data.response);
  if (data.response == CouplingResponseType::accepted) coupling().syncData = data;
}

// {"cmd":"requestCoupling","accountId":...,"tan":...}: as a new device; answers with the new
// device's fingerprint, and "couplingState" later with the existing device's answer.
QCoro::Task<QJsonObject> requestCouplingAsNewDevice(QJsonObject command) {
  auto ensuring = ensureApplicationPassword(command);
  const std::optional<QString> passwordError = co_await std::move(ensuring);
  if (passwordError) co_return failed(*passwordError);
  auto looking = AccountService::getAccountInfo(text(command, "accountId"),
                                                AccountIdentificationType::mervoId);
  const std::optional<ServerAccountInfo> info = co_await std::move(looking);
  if (!info) co_return failed(QStringLiteral("account not found"));
  auto making = Device::newDevice(info->accountGuid);
  const std::shared_ptr<Device> device = co_await std::move(making);
  if (!device) co_return failed(QStringLiteral("no device"));
  device->setName(QStringLiteral("Driver device"));
  CouplingState& state = coupling();
  state.requestFingerprint = device->rsaPublicKeyFingerprint();
  state.requestResponse.clear();
  runDetached(awaitCouplingAnswer(device, *info, text(command, "tan")),
              QStringLiteral("requestCoupling"));
  co_return succeeded(QJsonObject{{QStringLiteral("fingerprint"), state.requestFingerprint}});
}

// {"cmd":"takeOver"}: after an accepted request, the new device takes the account over as the
// setup wizard's coupling page does; answers with the run's end. "exitAfterJob" (0 device ...
// 5 group chats) ends the process with a kill's code as soon as that job has finished.
QCoro::Task<QJsonObject> takeOver(QJsonObject command) {
  CouplingState& state = coupling();
  if (!state.syncData) co_return failed(QStringLiteral("no accepted coupling"));
  auto runner = std::make_shared<CouplingRunner>(*state.syncData);
  const int exitAfter = command.value(QStringLiteral("exitAfterJob")).toInt(-1);
  QTimer watch;
  if (exitAfter >= 0) {
    QObject::connect(&watch, &QTimer::timeout, [runner, exitAfter] {
      if (runner->model().status(exitAfter) != JobRunStatus::done) return;
      logger.info(QStringLiteral("exit after take-over job %1").arg(exitAfter));
      std::fflush(stderr);
      std::_Exit(9);
    });
    watch.start(1);
  }
  auto working = runner->_startWork();
  co_await std::move(working);
  const JobRunStatus status = runner->workStatus();
  if (status != JobRunStatus::done) co_return failed(QStringLiteral("take-over did not finish"));
  co_return succeeded(accountFields());
}

// {"cmd":"backup","backupPassword":...}: a full backup without attachments; its archive's path.
QCoro::Task<QJsonObject> writeBackup(QJsonObject command) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  BackupRestoreManager& manager = BackupRestoreManager::instance();
  if (!manager.initBackup()) co_return failed(QStringLiteral("no backup"));
  auto backing = manager.doFullBackup(text(command, "backupPassword"), false);
  const bool written = co_await std::move(backing);
  const std::optional<QString> folder = store_paths::backupDirectoryForAccount(account->guid());
  if (!written || !folder) co_return failed(QStringLiteral("backup failed"));
  co_return succeeded(
      QJsonObject{{QStringLiteral("path"), *folder + QStringLiteral("/mervo-backup.zip")}});
}

// {"cmd":"restore","path":...,"backupPassword":...}: the restore branch's steps in order, as the
// wizard runs them. "exitAfter" (restoreAccount, prepareNewDevice, restoreAttachments) ends
// the process with a kill's code right after that step.
QCoro::Task<QJsonObject> restoreBackup(QJsonObject command) {
  auto ensuring = ensureApplicationPassword(command);
  const std::optional<QString> passwordError = co_await std::move(ensuring);
  if (passwordError) co_return failed(*passwordError);
  BackupRestoreManager& manager = BackupRestoreManager::instance();
  const QString exitAfter = text(command, "exitAfter");
  const auto step = [&exitAfter](const char* name) {
    if (exitAfter != QLatin1String(name)) return;
    logger.info(QStringLiteral("exit after ") + exitAfter);
    std::fflush(stderr);
    std::_Exit(9);
  };
  auto unpacking = manager.unpackArchive(text(command, "path"), text(command, "backupPassword"));
  const bool unpacked = co_await std::move(unpacking);
  if (!unpacked) co_return failed(QStringLiteral("unpackArchive failed"));
  auto restoring = manager.restoreAccount();
  const bool restored = co_await std::move(restoring);
  if (!restored) co_return failed(QStringLiteral("restoreAccount failed"));
  step("restoreAccount");
  auto preparing = manager.prepareNewDevice(QStringLiteral("Restored device"));
  const bool prepared = co_await std::move(preparing);
  if (!prepared) co_return failed(QStringLiteral("prepareNewDevice failed"));
  step("prepareNewDevice");
  auto attachments = manager.restoreAttachments();
  co_await std::move(attachments);
  step("restoreAttachments");
  auto finalizing = manager.finalize();
  co_await std::move(finalizing);
  co_return succeeded(accountFields());
}

// {"cmd":"setting","key":...,"value":true|false}: puts the setting as an open settings page
// does, without writing it; without "value", the setting's stored value (absent: null).
QCoro::Task<QJsonObject> changeSetting(QJsonObject command) {
  SettingsManager& settings = SettingsManager::instance();
  const QString key = text(command, "key");
  if (command.contains(QStringLiteral("value"))) {
    settings.putSetting(key, Json(command.value(QStringLiteral("value")).toBool()));
    co_return succeeded();
  }
  const Json* value = settings.settings().find(key);
  const QJsonValue stored =
      value && value->is_boolean() ? QJsonValue(value->get<bool>()) : QJsonValue(QJsonValue::Null);
  co_return succeeded(QJsonObject{{QStringLiteral("value"), stored}});
}

QCoro::Task<> quit() {
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  shutdownOrvano(10s);
  Commands::instance().markShutDown();
  answer(succeeded(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("quit")}}));
  QCoreApplication::exit(0);
}

}  // namespace

Commands& Commands::instance() {
  static auto* commands = new Commands();  // lives until the process ends
  return *commands;
}

void Commands::enqueue(QString line) {
  if (line.trimmed().isEmpty()) return;
  _lines.push_back(std::move(line));
  if (_draining) return;
  _draining = true;
  runDetached(drain(), QStringLiteral("driver commands"));
}

QCoro::Task<> Commands::drain() {
  Commands& self = instance();
  while (!self._lines.empty()) {
    const QString line = self._lines.front();
    self._lines.pop_front();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (!document.isObject()) {
      answer(failed(QStringLiteral("not a JSON object: ") + error.errorString()));
      continue;
    }
    const QJsonObject command = document.object();
    const QString name = text(command, "cmd");
    if (name == QLatin1String("quit")) {
      logger.info(QStringLiteral("command quit") + (command.value(QStringLiteral("eof")).toBool()
                                                        ? QStringLiteral(" (end of input)")
                                                        : QString()));
      self._lines.clear();
      co_await quit();
      break;
    }
    // Tests poll with "dump" and "count": only the other commands are worth a line at INFO.
    const bool polled = name == QLatin1String("dump") || name == QLatin1String("count");
    logger.log(polled ? LogLevel::Fine : LogLevel::Info, QStringLiteral("command ") + name);
    // Commands arrive from the first moment; all but "status" wait for the start to have
    // loaded the configuration (the server's address among it).
    if (name != QLatin1String("status")) {
      co_await waitUntil(
          [] {
            return ApplicationConfiguration::instance().configurationComplete() ||
                   ApplicationState::instance().applicationState() ==
                       AppState::configurationRequired;
          },
          60s);
    }
    QJsonObject result = co_await run(command);
    result.insert(QStringLiteral("cmd"), name);
    answer(result);
  }
  self._draining = false;
}

QCoro::Task<QJsonObject> Commands::run(QJsonObject command) {
  using Handler = QCoro::Task<QJsonObject> (*)(QJsonObject);
  static const std::map<QString, Handler> handlers{
      {QStringLiteral("status"), status},
      {QStringLiteral("register"), registerAccount},
      {QStringLiteral("find"), findUser},
      {QStringLiteral("send"), sendText},
      {QStringLiteral("read"), markRead},
      {QStringLiteral("dump"), dump},
      {QStringLiteral("switch"), switchAccount},
      {QStringLiteral("resume"), resume},
      {QStringLiteral("group"), createGroup},
      {QStringLiteral("accept"), acceptInvitation},
      {QStringLiteral("count"), countMessages},
      {QStringLiteral("attach"), sendAttachment},
      {QStringLiteral("costs"), receiveCosts},
      {QStringLiteral("attachBroadcast"), sendAttachmentsToChats},
      {QStringLiteral("star"), starMessage},
      {QStringLiteral("autoDownload"), setAutoDownload},
      {QStringLiteral("forge"), forgeControl},
      {QStringLiteral("react"), sendReaction},
      {QStringLiteral("sendKind"), sendKind},
      {QStringLiteral("contacts"), storedContacts},
      {QStringLiteral("privacy"), setPrivacy},
      {QStringLiteral("loopLag"), loopLag},
      {QStringLiteral("offerCoupling"), offerCoupling},
      {QStringLiteral("couplingState"), couplingState},
      {QStringLiteral("confirmCoupling"), confirmCoupling},
      {QStringLiteral("cancelCoupling"), cancelCoupling},
      {QStringLiteral("requestCoupling"), requestCouplingAsNewDevice},
      {QStringLiteral("takeOver"), takeOver},
      {QStringLiteral("backup"), writeBackup},
      {QStringLiteral("restore"), restoreBackup},
      {QStringLiteral("setting"), changeSetting},
  };
  const auto handler = handlers.find(text(command, "cmd"));
  if (handler == handlers.end()) co_return failed(QStringLiteral("unknown command"));
  try {
    auto running = handler->second(std::move(command));
    QJsonObject result = co_await std::move(running);
    co_return result;
  } catch (const std::exception& error) {
    co_return failed(QStringLiteral("exception: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace mervo::driver
