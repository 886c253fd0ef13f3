/*
 * Talks to the user-status server: it asks for online statuses, publishes the own one, and sends
 * typing signals that also carry presence. Each operation fills a request, takes a call
 * description from userStatusCall(), runs it through the call frame and then sorts the outcome
 * into failed, unanswered, gone or answered. A gone answer is passed to handOverGone() in each of
 * the three calls. The public setters wrap two private coroutines, setMyOnlineState() and
 * setUserWriting(), either awaiting them or starting them detached.
 */
#include "api/user_status_service.h"

#include "api/call_frame_impl.h"
#include "api/grpc/user_status_service_client.h"
#include "functions/async.h"
#include "model/account.h"
#include "model/identity_services.h"

namespace mervo {

namespace {

const Logger userStatusServiceLogger("UserStatusService");

QString flagText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString statusTypeName(pb::OnlineStatusType status) {
  return QString::fromStdString(pb::OnlineStatusType_Name(status));
}

// Returned by value, so each caller can set its own failure line, channel variant or logger
// without touching the other calls.
CallSpec userStatusCall() {
  return ordinaryCall(userStatusServiceLogger, Endpoint::userStatusServer);
}

}  // namespace

QCoro::Task<std::optional<OnlineStatusMap>> UserStatusService::getUserOnlineStatus(
    QStringList guids) {
  pb::GetUserOnlineStatusRequest request;
  for (const QString& guid : guids) request.add_user_guids(guid.toStdString());
  // Printing a message sets up the descriptors of its whole file the first time: only for a line
  // that is written.
  const bool traced = userStatusServiceLogger.isLoggable(LogLevel::Fine);
  // Has to be taken before the request is moved into the call below. The level is tested once, so
  // the request text and the later log line always go together.
  const QString requestText = traced ? messageText(request) : QString();
  CallSpec spec = userStatusCall();
  spec.failureLine = QStringLiteral("getUserOnlineStatus, error = ");
  auto call = runCall<UserStatusServiceClient, pb::GetUserOnlineStatusRequest,
                      pb::GetUserOnlineStatusResponse>(
      spec, std::move(request), &UserStatusServiceClient::getUserOnlineStatus);
  const CallOutcome<pb::GetUserOnlineStatusResponse> outcome = co_await std::move(call);
  // Nothing means "not known" to the caller, who cannot tell a failed call from a gone answer or
  // another bad status.
  if (!outcome.answered()) co_return std::nullopt;
  if (traced) {
    userStatusServiceLogger.fine(QStringLiteral("getUserOnlineStatus: ") + requestText +
                                 QStringLiteral(" => ") + messageText(outcome.response));
  }
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("getUserOnlineStatus"));
    co_return std::nullopt;
  }
  OnlineStatusMap statuses;
  // NOT_FOUND counts as an answer: each GUID asked for gets an UNSPECIFIED status. Asking for a,
  // b, a gives two entries, since the contains() test skips the second a.
  if (outcome.responseStatus() == pb::RESPONSE_STATUS_NOT_FOUND) {
    for (const QString& guid : guids) {
      pb::OnlineStatus unknown;
      unknown.set_status(pb::ONLINE_STATUS_TYPE_UNSPECIFIED);
      if (!statuses.contains(guid)) statuses.insert(guid, unknown);
    }
    co_return statuses;
  }
  if (!outcome.isOk()) co_return std::nullopt;
  // Only what the server sent is entered here, so a GUID it left out is missing from the map
  // rather than UNSPECIFIED.
  for (const auto& [guid, status] : outcome.response.online_status_map()) {
    statuses.insert(QString::fromStdString(guid), status);
  }
  co_return statuses;
}

// False covers no account, an empty GUID, a failed query, no entry and an UNSPECIFIED one, so it
// does not prove that the server keeps no status.
QCoro::Task<bool> UserStatusService::haveOwnOnlineStatus() {
  const std::shared_ptr<Account> account = currentAccount();
  if (!account || account->guid().isEmpty()) co_return false;
  const QString guid = account->guid();
  auto asking = getUserOnlineStatus({guid});
  const std::optional<OnlineStatusMap> statuses = co_await std::move(asking);
  if (!statuses) co_return false;
  // Points into `statuses`, which has to stay alive until the result is computed; null when the
  // answer holds no entry for the own GUID.
  const pb::OnlineStatus* own = statuses->find(guid);
  co_return own && own->status() != pb::ONLINE_STATUS_TYPE_UNSPECIFIED;
}

QCoro::Task<> UserStatusService::setShowOnline(bool show) {
  userStatusServiceLogger.fine(QStringLiteral("setShowOnline: ") + flagText(show));
  // Detached, so the caller never learns how the call ended; failures show up only in the log.
  runDetached(
      setMyOnlineState(show ? pb::ONLINE_STATUS_TYPE_ONLINE : pb::ONLINE_STATUS_TYPE_OFFLINE),
      QStringLiteral("_setMyOnlineState"));
  co_return;
}

QCoro::Task<> UserStatusService::setMyOnlineState(pb::OnlineStatusType status) {
  const QString statusText = statusTypeName(status);
  userStatusServiceLogger.fine(QStringLiteral("_setMyOnlineState: ") + statusText);
  pb::SetUserOnlineStatusRequest request;
  request.mutable_online_status()->set_status(status);
  // The builder captures its own copy of the request and can hand out an equal one each time it is
  // invoked. The log line is written when the request is built, not when this method starts.
  RequestBuilder<pb::SetUserOnlineStatusRequest> build = [request]() {
    userStatusServiceLogger.fine(QStringLiteral("_setMyOnlineState, request = ") +
                                 messageText(request));
    return detail::readyRequest<pb::SetUserOnlineStatusRequest>(request);
  };
  CallSpec spec = userStatusCall();
  spec.failureLine =
      QStringLiteral("_setMyOnlineState, state = ") + statusText + QStringLiteral(", error = ");
  auto call = runBuiltCall<UserStatusServiceClient, pb::SetUserOnlineStatusRequest,
                           pb::SetUserOnlineStatusResponse>(
      spec, build, &UserStatusServiceClient::setUserOnlineStatus);
  const CallOutcome<pb::SetUserOnlineStatusResponse> outcome = co_await std::move(call);
  if (outcome.isGone()) co_await handOverGone(QStringLiteral("_setMyOnlineState"));
}

// Serves both typing and presence: a chat GUID as target makes it a typing signal, an empty target
// a presence signal.
QCoro::Task<> UserStatusService::setUserWriting(bool writing, QString targetGuid) {
  userStatusServiceLogger.fine(QStringLiteral("_setUserWriting: ") + flagText(writing) +
                               QStringLiteral(" => ") + targetGuid);
  pb::SetUserWritingRequest request;
  request.set_target_guid(targetGuid.toStdString());
  request.set_writing_status(writing);
  CallSpec spec = userStatusCall();
  spec.variant = ChannelVariant::writingStatus;
  // The failure line names the channel, which only the outcome knows.
  spec.logger = nullptr;
  auto call =
      runCall<UserStatusServiceClient, pb::SetUserWritingRequest, pb::SetUserWritingResponse>(
          spec, std::move(request), &UserStatusServiceClient::setUserWriting);
  const CallOutcome<pb::SetUserWritingResponse> outcome = co_await std::move(call);
  const QString client = QStringLiteral("_setUserWriting: client ") +
                         QString::number(static_cast<qulonglong>(outcome.channelId));
  // A failure is logged here because the frame has no logger for this call. An outcome that
  // neither failed nor was answered ends silently, and a gone one is handed over and its response
  // still logged.
  if (outcome.failed()) {
    userStatusServiceLogger.warning(client + QStringLiteral(" flag = ") + flagText(writing) +
                                    QStringLiteral(", error = ") + outcome.errorText());
    co_return;
  }
  if (!outcome.answered()) co_return;
  if (outcome.isGone()) co_await handOverGone(QStringLiteral("_setUserWriting"));
  userStatusServiceLogger.fine(client + QLatin1Char(' ') + messageText(outcome.response));
}

QCoro::Task<> UserStatusService::setIsWriting(QString chatGuid) {
  auto signalling = setUserWriting(true, std::move(chatGuid));
  co_await std::move(signalling);
}

QCoro::Task<> UserStatusService::resetIsWriting(QString chatGuid) {
  auto signalling = setUserWriting(false, std::move(chatGuid));
  co_await std::move(signalling);
}

QCoro::Task<> UserStatusService::setIsOnline() {
  // The empty QString is what marks this as presence. Unlike setIsWriting(), which awaits the same
  // coroutine, this returns once the signal is started.
  runDetached(setUserWriting(true, QString()), QStringLiteral("_setUserWriting"));
  co_return;
}

QCoro::Task<> UserStatusService::setIsOffline() {
  runDetached(setUserWriting(false, QString()), QStringLiteral("_setUserWriting"));
  co_return;
}

}  // namespace mervo
