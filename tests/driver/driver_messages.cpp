// The driver's commands for accounts, messages, groups and files, as the screens run them.
#include "driver_support.h"

#include "api/account_service.h"
#include "api/message_service.h"
#include "controller/chat_controller.h"
#include "controller/file_controller.h"
#include "controller/incoming_controller.h"
#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "controller/outgoing_message_processor.h"
#include "database/database_manager.h"
#include "database/providers/messages_db_provider.h"
#include "database/providers/outgoing_db_provider.h"
#include "database/sqlite.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "middleware/account_manager.h"
#include "middleware/attachment_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/device.h"
#include "model/files.h"
#include "model/group.h"
#include "model/outgoing_message.h"
#include "model/status_message_data.h"
#include "model/tap_back_message.h"
#include "platform/app_lifecycle.h"
#include "security/crypto_error.h"
#include "state/application_state.h"
#include "ui/groups/group_rules.h"

#include "net/mervo/pb/chat_message_service.pb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace mervo::driver {

namespace {

using namespace std::chrono_literals;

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

// The queued attachment messages announce `declared` bytes instead of their files' sizes.
QCoro::Task<bool> declareAttachmentSize(qint64 declared) {
  auto loading = OutgoingDbProvider::instance().loadOutgoingMessages();
  const std::vector<std::shared_ptr<OutgoingMessage>> records = co_await std::move(loading);
  bool changed = false;
  for (const auto& record : records) {
    const auto message = record->chatMessage;
    const auto attachment = message ? message->attachment() : nullptr;
    if (!attachment) continue;
    attachment->size = declared;
    message->chatMessageData->setAttachment(attachment);
    auto saving = OutgoingDbProvider::instance().saveOutgoingMessage(record, false);
    const bool saved = co_await std::move(saving);
    changed = changed || saved;
  }
  co_return changed;
}

// A file from disk as the send-attachments dialog hands a picked file over for one chat: one
// configuration and description per file, a progress callback, and (the chat being the last) no
// path of the picked file kept. Tests of the clients' checks only: with "declaredSize" the
// message announces that size instead of the file's, as a hostile client would send it (the
// runner waits meanwhile; only a document's message carries a size).
QCoro::Task<QJsonObject> sendAttachment(QJsonObject command) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  const QString path = text(command, "path");
  if (!QFile::exists(path)) co_return failed(QStringLiteral("no such file"));
  const bool lying = command.contains(QStringLiteral("declaredSize"));
  // The outgoing runner is suspended in this state.
  if (lying) ApplicationState::instance().setApplicationState(AppState::backupRestore);
  int progressReports = 0;
  auto sending = OutgoingMessageProcessor::addNewOutgoingAttachmentsMessage(
      text(command, "to"), std::nullopt, {std::nullopt}, true, {std::nullopt},
      [&progressReports](int) { ++progressReports; }, {std::optional<QString>(path)});
  const bool queued = co_await std::move(sending);
  if (lying) {
    auto declaring =
        declareAttachmentSize(command.value(QStringLiteral("declaredSize")).toInteger());
    const bool declared = co_await std::move(declaring);
    ApplicationState::instance().setApplicationState(AppState::ready);
    if (!declared) co_return failed(QStringLiteral("no size declared"));
    runDetached(OutgoingController::instance().processOutgoingMessages(QStringLiteral("driver")),
                QStringLiteral("driver attach"));
  }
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
  if (!builder.canCreate() || !builder.beginCreate())
    co_return failed(QStringLiteral("the name needs more than 2 characters"));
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
    // A status line's event and the members it names.
    QJsonValue status;
    if (const auto& line = message->statusMessageData) {
      status = QJsonObject{
          {QStringLiteral("action"), enumName(line->action)},
          {QStringLiteral("actor"), line->actorGuid.value_or(QString())},
          {QStringLiteral("users"),
           QJsonArray::fromStringList(line->userGuids.value_or(QStringList()))},
      };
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
        {QStringLiteral("status"), status},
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
    const ChangeSubscription listener(&IncomingController::instance(), [&look] {
      if (look.isActive()) look.start(0);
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

// A receiver that confirms every answer of the backend without decoding or storing it: what
// the backend and the fetch path allow, the limit that a full receiver can approach.
class BareStore final : public MessageServiceStore {
 public:
  QCoro::Task<bool> savePbMessage(QString, net::mervo::pb::ChatMessage) override {
    ++received;
    co_return true;
  }
  QCoro::Task<std::vector<bool>> savePbMessages(
      std::vector<net::mervo::pb::ChatMessage> messages) override {
    received += qint64(messages.size());
    co_return std::vector<bool>(messages.size(), true);
  }
  QCoro::Task<std::shared_ptr<ChatMessage>> loadMessage(QString) override {
    co_return std::shared_ptr<ChatMessage>();
  }

  qint64 received = 0;
};

std::shared_ptr<BareStore>& bareStore() {
  static std::shared_ptr<BareStore> store;
  return store;
}

// From now on this client only counts what it receives: no incoming runner, nothing sent.
QCoro::Task<QJsonObject> becomeBareReceiver(QJsonObject) {
  bareStore() = std::make_shared<BareStore>();
  MessageServiceHooks hooks;
  hooks.store = bareStore();
  setMessageServiceHooks(std::move(hooks));
  co_return succeeded(QJsonObject{});
}

QCoro::Task<QJsonObject> bareReceived(QJsonObject) {
  const auto& store = bareStore();
  if (!store) co_return failed(QStringLiteral("not a bare receiver"));
  co_return succeeded(QJsonObject{{QStringLiteral("received"), double(store->received)}});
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

}  // namespace

void addMessageCommands(HandlerTable& table) {
  table.emplace(QStringLiteral("status"), status);
  table.emplace(QStringLiteral("register"), registerAccount);
  table.emplace(QStringLiteral("find"), findUser);
  table.emplace(QStringLiteral("send"), sendText);
  table.emplace(QStringLiteral("read"), markRead);
  table.emplace(QStringLiteral("dump"), dump);
  table.emplace(QStringLiteral("switch"), switchAccount);
  table.emplace(QStringLiteral("resume"), resume);
  table.emplace(QStringLiteral("group"), createGroup);
  table.emplace(QStringLiteral("accept"), acceptInvitation);
  table.emplace(QStringLiteral("count"), countMessages);
  table.emplace(QStringLiteral("attach"), sendAttachment);
  table.emplace(QStringLiteral("costs"), receiveCosts);
  table.emplace(QStringLiteral("bare"), becomeBareReceiver);
  table.emplace(QStringLiteral("bareReceived"), bareReceived);
  table.emplace(QStringLiteral("attachBroadcast"), sendAttachmentsToChats);
  table.emplace(QStringLiteral("star"), starMessage);
  table.emplace(QStringLiteral("autoDownload"), setAutoDownload);
}

}  // namespace mervo::driver
