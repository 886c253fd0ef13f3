// Sending a message, and the smaller calls of the message service.
#include "api/message_service.h"
#include "api/message_service_internal.h"

#include "api/grpc/chat_message_service_client.h"
#include "api/grpc/grpc_call.h"
#include "api/grpc/grpc_status.h"
#include "api/grpc/network_module.h"
#include "api/message_status_rules.h"
#include "api/pb/response_status.h"
#include "api/pb_functions.h"
#include "config/application_configuration.h"
#include "database/database_manager.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "model/outgoing_message.h"
#include "state/application_state.h"
#include "state/device_state.h"

#include <QCoreApplication>

#include <grpc/grpc.h>

#include <random>

namespace mervo {

namespace msi = message_service_internal;

namespace {
namespace pb = ::net::mervo::pb;
using namespace std::chrono_literals;
}  // namespace

// Shared by sendChatMessage and guardedSend, each holding a shared_ptr to it, so the flag stays
// valid whichever of the two ends first.
struct MessageService::SendAttempt {
  // The caller stopped waiting (its time-out passed).
  bool abandoned = false;
};

// --- sending ---

QCoro::Task<std::optional<SendMessageInfo>> MessageService::sendChatMessage(
    std::shared_ptr<OutgoingMessage> record) {
  // Held in the coroutine frame, so the service outlives every suspension below.
  const auto self = shared_from_this();
  if (!record || !record->chatMessage) {
    msi::logger.warning(QStringLiteral("sendChatMessage: cm = null"));
    co_return SendMessageInfo{SendMessageStatus::badRequest, std::nullopt};
  }
  const auto message = record->chatMessage;
  const QString guid = message->guid();
  // Only completed sends are in _sentGuids, so a repeat is answered here without a call to the
  // server. The second value is the server's GUID for a late completion and empty for one that
  // finished in time, whose caller already got the GUID in its result.
  if (const auto sent = _sentGuids.find(guid); sent != _sentGuids.end()) {
    msi::logger.warning(QStringLiteral("sendChatMessage: ") + guid +
                        QStringLiteral(" already processed!"));
    co_return SendMessageInfo{SendMessageStatus::completed, sent->second};
  }
  // A send that passed its time-out runs on: a second one would upload and send again.
  if (_sendsInFlight.contains(guid)) {
    msi::logger.warning(QStringLiteral("sendChatMessage: ") + guid +
                        QStringLiteral(" is still being sent"));
    // No value means that there is no final status yet. The GUID stays in _sendsInFlight until
    // guardedSend ends, and after a late completion the next attempt is answered from _sentGuids.
    co_return std::nullopt;
  }
  // The limit spans the whole of guardedSend: the access check, the encoding, an attachment
  // upload, the call and its possible repeat after a token renewal.
  const auto timeout = message->hasAttachments() ? kSendWithAttachmentTimeout : kSendTimeout;
  msi::logger.info(QStringLiteral("sendChatMessage: Use timeout = ") +
                   QString::number(timeout.count()));
  auto attempt = std::make_shared<SendAttempt>();
  std::optional<SendMessageInfo> result;
  try {
    // A QCoro::Task starts at once, so guardedSend has put the GUID into _sendsInFlight before
    // this coroutine can suspend. A second call for the same GUID therefore can't slip in between
    // the check above and the insert.
    auto sending = guardedSend(message, attempt);
    result = co_await callWithTimeout(std::move(sending), timeout);
  } catch (const std::exception& error) {
    msi::logger.warning(QStringLiteral("sendChatMessage: ") + QString::fromUtf8(error.what()));
    // Set for any exception, not just the time-out. It matters only while guardedSend is still
    // running; if the send itself threw, guardedSend has already ended and nobody reads the flag.
    attempt->abandoned = true;
    _channelBroken = true;
    co_return std::nullopt;
  }
  // Other statuses and an empty result aren't recorded, so the same GUID can be sent again later.
  if (result && result->status == SendMessageStatus::completed) {
    _sentGuids.emplace(guid, std::nullopt);
    _channelBroken = false;
  }
  co_return result;
}

// Wraps _sendMessage with the in-flight bookkeeping. It may run on after sendChatMessage has
// returned, so it takes its own shared_ptr copies of the message and the attempt and holds the
// service through self.
QCoro::Task<std::optional<SendMessageInfo>> MessageService::guardedSend(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<SendAttempt> attempt) {
  const auto self = shared_from_this();
  const QString guid = message->guid();
  _sendsInFlight.insert(guid);
  std::optional<SendMessageInfo> result;
  try {
    auto sending = _sendMessage(message);
    result = co_await std::move(sending);
  } catch (...) {
    // Without this erase a send that threw would leave its GUID in the set, and each later attempt
    // would be turned away as still being sent.
    _sendsInFlight.erase(guid);
    throw;
  }
  _sendsInFlight.erase(guid);
  // Completed after its caller gave up: the next attempt learns the server's GUID, no resend.
  if (attempt->abandoned && result && result->status == SendMessageStatus::completed) {
    msi::logger.info(QStringLiteral("sendChatMessage: late completion of ") + guid);
    // There is no co_await between the erase above and this emplace, so the GUID goes from in
    // flight to sent without a suspension at which another attempt could start.
    _sentGuids.emplace(guid, result->guid);
  }
  co_return result;
}

// Does the actual send: connectivity, access, encoding, upload, call, then the reading of the
// answer. No value means try again later, a value is a status for the caller. It takes no self of
// its own and relies on guardedSend, which awaits it, to keep the service alive.
QCoro::Task<std::optional<SendMessageInfo>> MessageService::_sendMessage(
    std::shared_ptr<ChatMessage> message) {
  using S = SendMessageStatus;
  // Tested before the sending flag is raised, so this return has nothing to lower. _sendRecovery
  // marks that a retry is wanted; it stays set until the server answers a send.
  if (!DeviceState::instance().online()) {
    msi::logger.warning(QStringLiteral("_sendMessage: no connectivity"));
    _channelBroken = true;
    _sendRecovery = true;
    co_return std::nullopt;
  }
  // Each co_return from here on lowers the flag first; a new early return has to do the same.
  setSending(true);
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) {
    // A passing state (a failed host look-up, a slow token refresh): retried, not final.
    setSending(false);
    _sendRecovery = true;
    co_return std::nullopt;
  }
  _channelBroken = false;
  // Encoded before any upload, so a message that can't be encoded ends as badRequest without
  // uploading anything.
  auto encoding = messageToPb(message);
  const std::optional<pb::ChatMessage> wire = co_await std::move(encoding);
  if (!wire) {
    msi::logger.warning(QStringLiteral("_sendMessage: pbCm = null"));
    setSending(false);
    co_return SendMessageInfo{S::badRequest, std::nullopt};
  }
  // A reference into message, which the coroutine frame keeps alive. A message without data counts
  // as unspecified and so, if it is a regular message, takes the path through the store below.
  const auto& data = message->chatMessageData;
  const MessageContentType contentType = data ? data->contentType : MessageContentType::unspecified;
  if (message->type == ChatMessageType::regularMessage &&
      contentType != MessageContentType::legacyControlMessage) {
    std::shared_ptr<ChatMessage> target = message;
    // Deletions, edits and tapbacks are used as passed in. Other content is reloaded by GUID, and
    // a message that the store doesn't have ends the send with error before any call.
    if (contentType != MessageContentType::deleteMessage &&
        contentType != MessageContentType::editMessage &&
        contentType != MessageContentType::tapBack) {
      auto loading = msi::store().loadMessage(message->guid());
      auto stored = co_await std::move(loading);
      if (!stored) {
        setSending(false);
        co_return SendMessageInfo{S::error, std::nullopt};
      }
      // The request was encoded from message, so the loaded copy takes over its key and iv; the
      // uploader then works with the same pair.
      stored->key = message->key;
      stored->iv = message->iv;
      target = stored;
    }
    const auto attachment = target->attachment();
    if (attachment && attachment->requiresUpload) {
      // Stays false when no attachment hook is installed, so an attachment that needs an upload
      // then ends as attachmentError instead of being sent without its content.
      bool uploaded = false;
      if (const auto& uploader = msi::hooks().attachments) {
        auto uploading = uploader->uploadAttachment(attachment, target);
        uploaded = co_await std::move(uploading);
      }
      if (!uploaded) {
        msi::logger.severe(QStringLiteral("_sendMessage: ERROR: Could not upload attachment"));
        setSending(false);
        co_return SendMessageInfo{S::attachmentError, std::nullopt};
      }
    }
  } else {
    msi::logger.info(QStringLiteral("_sendMessage -> not a regularMessage"));
  }

  pb::SendMessageRequest request;
  *request.mutable_message() = *wire;
  // Read before the call, so that the log lines after it name the channel number at the start even
  // if _channelNumber changes meanwhile.
  const int number = _channelNumber;
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  // Passed without std::move because the repeat below needs the request again; only that last use
  // moves it.
  auto call = client->sendMessage(request, backstopHook());
  GrpcResult<pb::SendMessageResponse> result = co_await std::move(call);
  // Asked after every first call, with its gRPC code. Only a true answer leads to a repeat, and
  // there is at most one.
  auto renewing =
      detail::renewedTokenAfter(result.status.error_code(), QStringLiteral("_sendMessage"));
  const bool renewed = co_await std::move(renewing);
  if (renewed) {
    // The same GUID again: the server answers a repeat with the GUID of the first.
    const auto again =
        makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
    auto retry = again->sendMessage(std::move(request), backstopHook());
    // Replaces the first result, so everything below judges the repeat alone.
    result = co_await std::move(retry);
  }
  // The local variable named wire doesn't get in the way of wire:: here, since a name before :: is
  // looked up only among namespaces and types.
  msi::logger.info(QStringLiteral("_sendMessage: (sendChatMessage) client ") +
                   QString::number(number) + QLatin1Char(' ') +
                   (result.ok() ? wire::responseStatusName(result.response.response_status())
                                : grpcStatusText(result.status)));
  // The call itself failed, so there is no response status to read and grpcErrorRule decides. For
  // example UNAVAILABLE gives noAnswer: _sendRecovery is set, mapped stays empty and the caller
  // gets no value, whereas DEADLINE_EXCEEDED gives the status sentPartially.
  if (!result.ok()) {
    msi::logger.warning(QStringLiteral("_sendMessage: ") + QString::number(number) +
                        QStringLiteral(" returned: ") + grpcStatusText(result.status));
    const GrpcErrorRule rule = grpcErrorRule(result.status);
    std::optional<SendMessageInfo> mapped;
    switch (rule.sendAction) {
      case SendErrorAction::status:
        mapped = SendMessageInfo{rule.sendStatus, std::nullopt};
        break;
      case SendErrorAction::noAnswer:
        _sendRecovery = true;
        break;
      case SendErrorAction::accountDeleted: {
        auto handling =
            ApplicationState::instance().deviceOrAccountWasDeleted(QStringLiteral("_sendMessage"));
        co_await std::move(handling);
        mapped = SendMessageInfo{S::gone, std::nullopt};
        break;
      }
      case SendErrorAction::tooLarge: {
        msi::logger.severe(QStringLiteral("_sendMessage: Sending ") + message->guid() +
                           QStringLiteral(" returned critical resourceExhausted"));
        // The outgoing record is removed before the status is returned, since the same content
        // would be too large again on a retry. Without the hook only the status is reported.
        if (const auto& outgoing = msi::hooks().outgoing) {
          auto removing = outgoing->deleteOutgoingMessage(message);
          co_await std::move(removing);
        }
        mapped = SendMessageInfo{S::tooLarge, std::nullopt};
        break;
      }
    }
    // Lowered before the listeners are told, so that they see the finished state.
    _sending = false;
    notifyListeners(QStringLiteral("_sendMessage failed."));
    co_return mapped;
  }
  _sending = false;
  const int status = result.response.response_status();
  // Any answer, even an error status, shows that the server was reached, so the recovery state and
  // its delay are reset before the status is looked at.
  _sendRecovery = false;
  _recoveryDelay = std::chrono::milliseconds(0);
  if (status == pb::RESPONSE_STATUS_OK) {
    notifyListeners(QStringLiteral("_sendMessage done."));
    // The GUID is the one the server assigned or, for a repeat, the one it gave the first time.
    co_return SendMessageInfo{S::completed, QString::fromStdString(result.response.guid())};
  }
  // The deletion handling is awaited and the caller gets no status, unlike the accountDeleted case
  // above, which returns gone.
  if (status == pb::RESPONSE_STATUS_GONE) {
    auto handling =
        ApplicationState::instance().deviceOrAccountWasDeleted(QStringLiteral("_sendMessage"));
    co_await std::move(handling);
    co_return std::nullopt;
  }
  notifyListeners(QStringLiteral("_sendMessage failed."));
  // For example RESPONSE_STATUS_TIMEOUT reaches the caller as sentPartially and
  // RESPONSE_STATUS_FORBIDDEN as forbidden.
  co_return SendMessageInfo{statusFromPb(status), std::nullopt};
}

// --- the smaller calls ---

QCoro::Task<bool> MessageService::markMessagesAsRead(QStringList guids) {
  // Not a coroutine itself: it hands on the task of markRead, which owns the list from here.
  return markRead(std::move(guids), true);
}

QCoro::Task<bool> MessageService::markMessagesAsReadWithoutReadReceipt(QStringList guids) {
  return markRead(std::move(guids), false);
}

// Takes the list by value, since a reference could dangle once the coroutine suspends. False
// stands for no access, a failed call or a status other than OK alike; only the failed call is
// logged here.
QCoro::Task<bool> MessageService::markRead(QStringList guids, bool withReceipt) {
  const auto self = shared_from_this();
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return false;
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  GrpcResult<pb::MarkMessagesReadResponse> result;
  // The two procedures have their own request types but share the response type, so one check
  // after the branches serves both.
  if (withReceipt) {
    pb::MarkMessagesReadRequest request;
    msi::addGuids(request.mutable_message_guids(), guids);
    auto call = client->markMessagesRead(std::move(request), backstopHook());
    result = co_await std::move(call);
  } else {
    pb::MarkMessagesReadWithoutRRRequest request;
    msi::addGuids(request.mutable_message_guids(), guids);
    auto call = client->markMessagesReadWithoutReadReceipt(std::move(request), backstopHook());
    result = co_await std::move(call);
  }
  if (!result.ok()) {
    msi::logger.severe((withReceipt
                            ? QStringLiteral("markMessagesAsRead: Sending failed err=")
                            : QStringLiteral("markMessagesAsReadWithoutReadReceipt: Sending "
                                             "failed err=")) +
                       grpcStatusText(result.status));
    co_return false;
  }
  co_return result.response.response_status() == pb::RESPONSE_STATUS_OK;
}

// No value means that the retrieval failed: no account, no access, a failed call or a status other
// than OK. An empty vector means that the server answered OK with no messages, so callers must
// tell the two apart.
QCoro::Task<std::optional<std::vector<pb::ChatMessage>>> MessageService::retrieveMessagesWithGuids(
    QStringList guids) {
  const auto self = shared_from_this();
  using Messages = std::vector<pb::ChatMessage>;
  if (!currentAccount()) co_return std::optional<Messages>();
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return std::optional<Messages>();
  pb::GetMessageRequest request;
  msi::addGuids(request.mutable_guids(), guids);
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->getMessage(std::move(request), backstopHook());
  GrpcResult<pb::GetMessageResponse> result = co_await std::move(call);
  if (!result.ok()) {
    msi::logger.warning(QStringLiteral("retrieveMessagesWithGuids: could not retrieve messages=") +
                        grpcStatusText(result.status));
    co_return std::optional<Messages>();
  }
  const int status = result.response.response_status();
  if (status != pb::RESPONSE_STATUS_OK) {
    msi::logger.warning(QStringLiteral("retrieveMessagesWithGuids: ") +
                        wire::responseStatusName(status));
    co_return std::optional<Messages>();
  }
  // Copies the messages out of the response, which ends with this coroutine.
  co_return std::optional<Messages>(
      Messages(result.response.chat_messages().begin(), result.response.chat_messages().end()));
}

QCoro::Task<bool> MessageService::deleteScheduledMessages(QStringList guids) {
  const auto self = shared_from_this();
  // An empty list is refused before the access check, so no request without GUIDs goes out. The
  // caller can't tell this false from a failed deletion.
  if (guids.isEmpty()) co_return false;
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return false;
  msi::logger.info(QStringLiteral("deleteScheduledMessages: Will delete scheduled messages: ") +
                   msi::listText(guids));
  pb::RemoveScheduledMessagesRequest request;
  msi::addGuids(request.mutable_guids(), guids);
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->removeScheduledMessages(std::move(request), backstopHook());
  GrpcResult<pb::RemoveScheduledMessagesResponse> result = co_await std::move(call);
  if (!result.ok()) {
    msi::logger.severe(QStringLiteral("deleteScheduledMessages: error = ") +
                       grpcStatusText(result.status));
    co_return false;
  }
  msi::logger.info(QStringLiteral("deleteScheduledMessages: response: ") +
                   messageText(result.response));
  co_return result.response.response_status() == pb::RESPONSE_STATUS_OK;
}

}  // namespace mervo
