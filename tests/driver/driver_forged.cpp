// The driver's commands for tests of the clients' checks: what a hostile account would send, and
// what the victim kept.
#include "driver_support.h"

#include "api/call_frame_impl.h"
#include "api/grpc/chat_message_service_client.h"
#include "api/pb/response_status.h"
#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "database/database_manager.h"
#include "functions/guid_functions.h"
#include "middleware/account_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/tap_back_message.h"
#include "net/mervo/pb/chat_message_service.pb.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>

namespace mervo::driver {

namespace {

using namespace std::chrono_literals;

// Tests of the clients' checks only: a control message made by hand, as a hostile account would
// send it, through SendMessage in this account's name; the answer's status. The backend refuses
// it unless it runs with --relay-client-control.
QCoro::Task<QJsonObject> forgeControl(QJsonObject command) {
  namespace pb = ::net::mervo::pb;
  // The forged message carries this account as its sender, so without a current account nothing is
  // built or sent.
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  const QString type = text(command, "control");
  const std::string group = text(command, "group").toStdString();
  // The message is assembled in two layers: the envelope with GUIDs, type and date here, then the
  // control data in the branch that matches "control". Target, group, chat and message GUIDs are
  // taken from the command as given, without a look-up in this client's tables, so a scenario can
  // name objects that this account has no part in.
  pb::ChatMessage wire;
  wire.set_guid(ovNewGuid(GuidType::internalMessage).toStdString());
  wire.set_sender_guid(account->guid().toStdString());
  wire.set_target_guid(text(command, "to").toStdString());
  wire.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE);
  const qint64 nowMs = DateTime::nowUtc().millisecondsSinceEpoch();
  // The integer division drops the milliseconds: 1999 ms is sent as second 1.
  wire.mutable_date_sent()->set_seconds(nowMs / 1000);
  // A reference into the envelope, not a copy: what the branches fill in is part of the message
  // already. It must not be used after the envelope has been moved into the request.
  pb::ControlMessageData& data = *wire.mutable_control_message_data();
  // An absent "members" gives an empty list. The group branches then still send their control
  // message, only with nobody named in it.
  std::vector<std::string> members;
  for (const QJsonValue& member : command.value(QStringLiteral("members")).toArray()) {
    members.push_back(member.toString().toStdString());
  }
  // Each branch sets the type and fills the data belonging to that type. A new kind needs both,
  // since the two are set independently of each other.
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
      // These come on top of the message named above: "count" 3 sends four GUIDs, and no "count"
      // sends just the named one.
      data.mutable_message_read()->add_message_guids(
          ovNewGuid(GuidType::privateMessage).toStdString());
    }
  } else if (type == QLatin1String("messageDownloaded")) {
    data.set_type(pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED);
    // Here no single message is named: all GUIDs come from "count", and without it the list goes
    // out empty.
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
    // An unknown name ends the command before any call is made, so a misspelt scenario cannot pass
    // for a refusal by the backend.
    co_return failed(QStringLiteral("unknown control ") + type);
  }
  pb::SendMessageRequest request;
  *request.mutable_message() = std::move(wire);
  // The call goes straight to the message server, past the outgoing queue: no message is stored
  // here, and the command waits for the answer itself.
  auto sending = runCall<ChatMessageServiceClient, pb::SendMessageRequest, pb::SendMessageResponse>(
      ordinaryCall(logger, Endpoint::messageServer), std::move(request),
      &ChatMessageServiceClient::sendMessage);
  const CallOutcome<pb::SendMessageResponse> outcome = co_await std::move(sending);
  // Only a missing answer fails the command. A refusal by the backend is a success of the command,
  // with the refusal's name in "status", so scenarios must look at that field.
  if (!outcome.answered()) co_return failed(QStringLiteral("no answer"));
  // Before "::" a name is looked up among namespaces and types only, so this is the namespace,
  // although the local message has the same name.
  co_return succeeded(
      QJsonObject{{QStringLiteral("status"), wire::responseStatusName(outcome.responseStatus())}});
}

// A reaction to `target` in the chat `to`, whose content names `claim` as its sender.
QCoro::Task<QJsonObject> sendReaction(QJsonObject command) {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) co_return failed(QStringLiteral("no account"));
  auto message = outgoingMessage(*account, text(command, "to"), MessageContentType::tapBack);
  // Sets the content to an empty value instead of leaving it absent; the reaction itself travels
  // in the tap-back field.
  message->chatMessageData->content = QByteArray();
  QString tapback = text(command, "tapback");
  // "repeat": the reaction text that many times, past the sender's own bound.
  const int repeat = command.value(QStringLiteral("repeat")).toInt(1);
  // With "tapback" of one character and "repeat" 500 the text becomes 500 characters long. An
  // absent "repeat" counts as 1 and leaves the text alone.
  if (repeat > 1) tapback = tapback.repeated(repeat);
  // The sender inside the reaction is the command's "claim", not this account's GUID, so it can
  // differ from the sender of the message that carries it.
  message->chatMessageData->tapBackMessage =
      TapBackMessage{text(command, "claim"), text(command, "target"), tapback};
  // A repeated text takes the longer way: the message is added as a generated one, the caches are
  // written, and it is then handed to the outgoing controller directly. The ordinary way below
  // leaves all this to the message manager's call for new outgoing messages.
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
  // Only these three kinds can be asked for; the name of another content type is answered as
  // unknown.
  for (const MessageContentType candidate : {MessageContentType::plainText, MessageContentType::rss,
                                             MessageContentType::companyRequestConfirmEmail}) {
    if (enumName(candidate) == kindName) kind = candidate;
  }
  if (!kind) co_return failed(QStringLiteral("unknown kind ") + kindName);
  auto message = outgoingMessage(*account, text(command, "to"), *kind);
  QByteArray content = text(command, "text").toUtf8();
  const int size = command.value(QStringLiteral("size")).toInt(0);
  // A positive "size" replaces the text instead of padding it: "text" hello with "size" 3 sends
  // xxx. Zero, a negative number or no "size" keeps the text.
  if (size > 0) content = QByteArray(size, 'x');
  message->chatMessageData->content = content;
  auto adding = MessageManager::instance().addGeneratedChatMessage(message);
  if (!co_await std::move(adding)) co_return failed(QStringLiteral("not added"));
  // Writes the added message out of the caches before it is queued, so the queue's record does not
  // get ahead of the message's.
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  auto queuing = OutgoingController::instance().addOutgoingMessage(message);
  if (!co_await std::move(queuing)) co_return failed(QStringLiteral("not queued"));
  co_return succeeded(QJsonObject{{QStringLiteral("guid"), message->guid()}});
}

// {"cmd":"contacts"}: the GUIDs of the stored contacts.
QCoro::Task<QJsonObject> storedContacts(QJsonObject) {
  if (!AccountManager::instance().currentAccount()) co_return failed(QStringLiteral("no account"));
  // Contacts may still wait in the write-back cache; they are written first so that the list
  // includes them.
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  co_return succeeded(QJsonObject{{QStringLiteral("contacts"), QJsonArray::fromStringList(guidsOf(
                                                                   QStringLiteral("contacts")))}});
}

// {"cmd":"privacy","chatPartners":...,"groupInviters":...}: who may open a chat and who may
// invite, by the names of AllowedChatPartners.
QCoro::Task<QJsonObject> setPrivacy(QJsonObject command) {
  // Compares with the enumerators' own names, so the spelling must match exactly. An unknown name
  // gives no value, which the callers turn into a failure.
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
  // The two settings are independent, and an absent one stays as it is. They are applied in turn:
  // a valid "chatPartners" is already set when an unknown "groupInviters" fails the command.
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
  // The clock starts before the timer, so the first tick has a starting point to measure from. The
  // timer is a precise one because its own inaccuracy would be counted as lag.
  LoopWatch() {
    _timer.setInterval(5);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    _last.start();
    _timer.start();
  }
  // Takes a last measurement before answering: a hold that has just ended may not have reached the
  // timer yet, since this command can run before the overdue tick. Reading also resets the
  // maximum, so two asks in a row do not report the same hold twice.
  qint64 take() {
    tick();
    const qint64 worst = _worst;
    _worst = 0;
    return worst;
  }

 private:
  void tick() {
    // Restarting returns the time since the previous tick: 42 ms between ticks means 37 ms late.
    // An ask 2 ms after a tick gives -3, which the maximum below discards, so the result never
    // falls under 0.
    const qint64 late = _last.restart() - 5;
    _worst = std::max(_worst, late);
  }
  QTimer _timer;
  QElapsedTimer _last;
  qint64 _worst = 0;
};

// The watch is created by the first ask, and measuring starts only then. A scenario therefore asks
// once before the load it wants to measure and ignores that answer, which is about 0.
LoopWatch& loopWatch() {
  static auto* watch = new LoopWatch();  // lives until the process ends
  return *watch;
}

QCoro::Task<QJsonObject> loopLag(QJsonObject) {
  co_return succeeded(QJsonObject{{QStringLiteral("ms"), double(loopWatch().take())}});
}

}  // namespace

// The keys are the "cmd" values, which differ from the functions' names in places: "forge" runs
// forgeControl, which then picks the message by "control".
void addForgedCommands(HandlerTable& table) {
  table.emplace(QStringLiteral("forge"), forgeControl);
  table.emplace(QStringLiteral("react"), sendReaction);
  table.emplace(QStringLiteral("sendKind"), sendKind);
  table.emplace(QStringLiteral("contacts"), storedContacts);
  table.emplace(QStringLiteral("privacy"), setPrivacy);
  table.emplace(QStringLiteral("loopLag"), loopLag);
}

}  // namespace mervo::driver
