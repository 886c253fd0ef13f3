/*
 * Sends requests about users and chats to the user server and reduces each outcome to a simple
 * result: a status with contacts, a map, a list or a flag. Every call takes its settings from
 * userCall and runs through runCall or runBuiltCall. An outcome is first checked for having been
 * answered at all, and only then is the server's own status looked at. GONE is handed over under
 * the operation's name, except in getUserInfo, which returns it as a status. foundContact then
 * reads a ContactSearchResult and picks a single contact from it.
 */
#include "api/user_service.h"

#include "api/call_frame_impl.h"
#include "api/contact_server_lookup.h"
#include "api/grpc/user_service_client.h"
#include "api/pb/wire_shared.h"
#include "model/contact.h"
#include "model/contact_conversions.h"
#include "model/pb_time.h"
#include "state/device_state.h"

namespace mervo {

namespace {

const Logger userServiceLogger("UserService");
const Logger foundContactLogger("ContactManager");
// getUserInfo compares each user's guid with this one to decide whether to flag the contact as a
// system account.
const QString kSystemAccountGuid = QStringLiteral("0:{00000000-0000-0000-0000-000000000000}");

// Fixes the logger and the endpoint for all calls here, so that callers supply only the text for a
// failure.
CallSpec userCall(QString failureLine) {
  return ordinaryCall(userServiceLogger, Endpoint::userServer, std::move(failureLine));
}

// Block, unblock, mute and unmute: a flag, GONE handed over under the operation's name.
template <class Request, class Response>
QCoro::Task<bool> changeUser(QString operation, Request request,
                             ClientProcedure<UserServiceClient, Request, Response> procedure) {
  // The operation name serves twice: "blockUser" gives the failure text "blockUser failed, error =
  // " and is also passed to answeredOk below.
  auto call = runCall<UserServiceClient, Request, Response>(
      userCall(operation + QStringLiteral(" failed, error = ")), std::move(request), procedure);
  CallOutcome<Response> outcome = co_await std::move(call);
  auto settled = answeredOk(&userServiceLogger, std::move(outcome), operation);
  const bool done = co_await std::move(settled);
  co_return done;
}

}  // namespace

// The switch has no default, so a value without a case of its own ends at the final return and
// goes out as UNSPECIFIED. A new SearchType therefore needs a case here.
pb::SearchType toWireSearchType(SearchType type) {
  switch (type) {
    case SearchType::phone:
      return pb::SEARCH_TYPE_PHONE;
    case SearchType::email:
      return pb::SEARCH_TYPE_EMAIL;
    case SearchType::mervoId:
      return pb::SEARCH_TYPE_MERVO_ID;
    case SearchType::guid:
      return pb::SEARCH_TYPE_GUID;
  }
  return pb::SEARCH_TYPE_UNSPECIFIED;
}

QCoro::Task<ContactSearchResult> UserService::getUserInfo(QStringList guids) {
  pb::UserInfoRequest request;
  for (const QString& guid : guids) request.add_guids(guid.toStdString());
  request.set_include_profile_images(true);
  const QString requestText = messageText(request);
  // The lambda owns copies of the request and its text, so it doesn't depend on the locals around
  // it. The log line is written when the request is built, and doesn't appear if build is never
  // run.
  auto build = [request, requestText]() {
    userServiceLogger.info(QStringLiteral("getUserInfo: request = ") + requestText);
    return detail::readyRequest<pb::UserInfoRequest>(request);
  };
  auto call = runBuiltCall<UserServiceClient, pb::UserInfoRequest, pb::UserInfoResponse>(
      userCall(QStringLiteral("getUserInfo: Could not getUserInfo, error = ")), build,
      &UserServiceClient::getUserInfo);
  const CallOutcome<pb::UserInfoResponse> outcome = co_await std::move(call);
  ContactSearchResult result;
  // Without an answer there is no server status, so one is chosen: noAccess and noRequest become
  // SERVICE_UNAVAILABLE, failed becomes UNKNOWN_ERROR. No contacts are set on these paths, so a
  // caller should look at the status first.
  switch (outcome.state) {
    case CallState::noAccess:
    case CallState::noRequest:
      result.responseStatus = pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE;
      co_return result;
    case CallState::failed:
      result.responseStatus = pb::RESPONSE_STATUS_UNKNOWN_ERROR;
      co_return result;
    case CallState::answered:
      break;
  }
  result.responseStatus = outcome.responseStatus();
  // Any other status than OK is passed to the caller as it came, again without contacts.
  if (!outcome.isOk()) {
    userServiceLogger.warning(QStringLiteral("getUserInfo: responseStatus = ") +
                              wire::responseStatusName(result.responseStatus));
    co_return result;
  }
  QList<std::shared_ptr<Contact>> contacts;
  for (const pb::User& user : outcome.response.users()) {
    auto contact = ContactConversions::fromGrpcUser(user);
    // Either sign is enough: the system guid, or an account id that is empty.
    if (contact->guid() == kSystemAccountGuid || contact->accountId().isEmpty()) {
      contact->setSystemAccount(true);
    }
    contacts.append(std::move(contact));
  }
  // Set even if the list is empty, so an OK answer without users differs from a result in which
  // contacts were never filled.
  result.contacts = std::move(contacts);
  co_return result;
}

QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> UserService::searchUser(
    QList<UserInfoRequest> requests) {
  using Found = QMap<QString, std::shared_ptr<Contact>>;
  // In this method nullopt means that there is no usable answer, and an empty map that nothing was
  // found. No requests at all also gives nullopt, without a call to the server.
  if (requests.isEmpty()) co_return std::nullopt;
  pb::SearchUserRequest request;
  for (const UserInfoRequest& search : requests) {
    pb::UserIdentification* identification = request.add_user_ids();
    identification->set_tenant_type(wire::tenantTypeForLabel(search.tenant.ident()));
    identification->set_search_type(toWireSearchType(search.searchType));
    identification->set_tenant_salt(search.tenant.salt().toStdString());
    // All values of one search go into the same identification. Two searches with three values
    // each give two identifications holding three values apiece.
    for (const QString& value : search.searchValues) {
      identification->add_search_data(value.toStdString());
    }
  }
  // A search leaves the profile images out, whereas getUserInfo asks for them.
  request.set_include_profile_images(false);
  const auto count = requests.size();
  auto build = [request, count]() {
    userServiceLogger.info(QStringLiteral("searchUser: infoRequest.length = ") +
                           QString::number(count));
    return detail::readyRequest<pb::SearchUserRequest>(request);
  };
  auto call = runBuiltCall<UserServiceClient, pb::SearchUserRequest, pb::SearchUserResponse>(
      userCall(QStringLiteral("searchUser: Could not search for User, error = ")), build,
      &UserServiceClient::searchUser);
  const CallOutcome<pb::SearchUserResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return std::nullopt;
  const int status = outcome.responseStatus();
  // GONE is handed over and then reported as an empty map, so the caller sees it as nothing found
  // rather than as a failed search.
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("searchUser"));
    co_return Found();
  }
  const auto& users = outcome.response.user_map();
  // NOT_FOUND doesn't rule out matches. If the map still holds users, the code goes on and returns
  // them as it would for OK; only an empty map ends the search here.
  if (status == pb::RESPONSE_STATUS_NOT_FOUND) {
    userServiceLogger.warning(
        QStringLiteral("searchUser: responseStatus = ") + wire::responseStatusName(status) +
        QStringLiteral(", response.userMap.length = ") + QString::number(users.size()));
    if (users.empty()) co_return Found();
  } else if (status != pb::RESPONSE_STATUS_OK) {
    userServiceLogger.warning(QStringLiteral("searchUser: responseStatus = ") +
                              wire::responseStatusName(status));
    co_return std::nullopt;
  }
  Found found;
  // Contacts are filed under the key the server used in its map, which the caller needs in order
  // to match them to its search. QMap sorts by that key, so the order of the answer is not kept.
  for (const auto& [key, user] : users) {
    found.insert(QString::fromStdString(key), ContactConversions::fromGrpcUser(user));
  }
  co_return found;
}

QCoro::Task<std::optional<QStringList>> UserService::getBlockedUsers() {
  auto call = runCall<UserServiceClient, pb::Empty, pb::BlockedUsersResponse>(
      userCall(QStringLiteral("getBlockedUsers failed, error = ")), pb::Empty(),
      &UserServiceClient::getBlockedUsers);
  const CallOutcome<pb::BlockedUsersResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return std::nullopt;
  // Logged before the status is examined, so the console shows the response for GONE and other
  // refusals too.
  userServiceLogger.info(QStringLiteral("getBlockedUsers: response = ") +
                         messageText(outcome.response));
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("getBlockedUsers"));
    co_return std::nullopt;
  }
  // From here on an empty list means that the server answered OK and named nobody, while every
  // failure gives nullopt.
  if (!outcome.isOk()) co_return std::nullopt;
  QStringList guids;
  for (const std::string& guid : outcome.response.guids()) guids << QString::fromStdString(guid);
  co_return guids;
}

QCoro::Task<bool> UserService::blockUser(QString guid) {
  // Offline, the result is false and no request is built. Unblocking checks the same; muting and
  // unmuting go straight to the call.
  if (!DeviceState::instance().online()) co_return false;
  pb::BlockUserRequest request;
  request.set_guid(guid.toStdString());
  auto change = changeUser<pb::BlockUserRequest, pb::BlockUserResponse>(
      QStringLiteral("blockUser"), std::move(request), &UserServiceClient::blockUser);
  const bool done = co_await std::move(change);
  co_return done;
}

QCoro::Task<bool> UserService::unblockUser(QString guid) {
  if (!DeviceState::instance().online()) co_return false;
  pb::UnblockUserRequest request;
  request.set_guid(guid.toStdString());
  auto change = changeUser<pb::UnblockUserRequest, pb::UnblockUserResponse>(
      QStringLiteral("unblockUser"), std::move(request), &UserServiceClient::unblockUser);
  const bool done = co_await std::move(change);
  co_return done;
}

QCoro::Task<bool> UserService::muteUser(QString guid, bool permanent,
                                        std::optional<DateTime> endTime) {
  pb::MuteUserRequest request;
  request.set_guid(guid.toStdString());
  request.set_permanent(permanent);
  // Without an end time the field is left unset instead of being sent as some default date. It is
  // passed on independently of permanent, and the two aren't compared here.
  if (endTime) dateTimeToPb(*endTime, request.mutable_end_date());
  auto change = changeUser<pb::MuteUserRequest, pb::MuteUserResponse>(
      QStringLiteral("muteUser"), std::move(request), &UserServiceClient::muteUser);
  const bool done = co_await std::move(change);
  co_return done;
}

QCoro::Task<bool> UserService::unmuteUser(QString guid) {
  pb::UnmuteUserRequest request;
  request.set_guid(guid.toStdString());
  auto change = changeUser<pb::UnmuteUserRequest, pb::UnmuteUserResponse>(
      QStringLiteral("unmuteUser"), std::move(request), &UserServiceClient::unmuteUser);
  const bool done = co_await std::move(change);
  co_return done;
}

QCoro::Task<bool> UserService::setChatDeleted(std::optional<QString> chatGuid) {
  // Without a chat guid there is nothing to report to the server, so this counts as done and no
  // call is made.
  if (!chatGuid) co_return true;
  pb::ChatDeletedRequest request;
  request.set_chat_guid(chatGuid->toStdString());
  auto call = runCall<UserServiceClient, pb::ChatDeletedRequest, pb::ChatDeletedResponse>(
      userCall(QStringLiteral("setChatDeleted: Could not search for User, error = ")),
      std::move(request), &UserServiceClient::setChatDeleted);
  const CallOutcome<pb::ChatDeletedResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return false;
  // GONE is handed over before the result is formed, and the flag is false for it as for any
  // status other than OK.
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("setChatDeleted"));
    co_return false;
  }
  co_return outcome.isOk();
}

// There are three results to tell apart: nullptr when the status isn't OK, a Contact made from an
// empty string when the server answered OK without contacts, and otherwise the first contact. A
// non-null result therefore doesn't prove that someone was found.
std::shared_ptr<Contact> foundContact(const ContactSearchResult& result, const QString& guid) {
  if (result.responseStatus != net::mervo::pb::RESPONSE_STATUS_OK) {
    foundContactLogger.warning(
        QStringLiteral("findContactOnServer: responseStatus = ") +
        QString::fromStdString(net::mervo::pb::ResponseStatus_Name(result.responseStatus)));
    return nullptr;
  }
  if (!result.contacts || result.contacts->isEmpty()) {
    foundContactLogger.info(QStringLiteral("findContactOnServer: No contact for ") + guid);
    return std::make_shared<Contact>(QString());
  }
  // Any further contacts are ignored, so this fits results of a lookup for a single guid.
  return result.contacts->first();
}

}  // namespace mervo
