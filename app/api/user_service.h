// The user service: looking users up by GUID, searching them by phone, e-mail or account ID, the
// blocked users, blocking, muting and the deleted-chat notice. Every operation runs the call
// frame against the user server and never throws.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "model/tenant.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
enum SearchType : int;
}  // namespace net::mervo::pb

namespace mervo {

class Contact;

enum class SearchType { phone, email, mervoId, guid };

template <>
struct EnumInfo<SearchType> {
  static constexpr std::string_view typeName = "SearchType";
  static constexpr auto entries = std::to_array<std::pair<SearchType, std::string_view>>({
      {SearchType::phone, "phone"},
      {SearchType::email, "email"},
      {SearchType::mervoId, "mervoId"},
      {SearchType::guid, "guid"},
  });
};

// SEARCH_TYPE_PHONE, _EMAIL, _MERVO_ID and _GUID, by position.
net::mervo::pb::SearchType toWireSearchType(SearchType type);

// The users found by a look-up; `contacts` only with RESPONSE_STATUS_OK.
struct ContactSearchResult {
  // A wire ResponseStatus: the server's, UNKNOWN_ERROR after a failed call, SERVICE_UNAVAILABLE
  // without backend access.
  int responseStatus = 0;
  std::optional<QList<std::shared_ptr<Contact>>> contacts;
};

// One search of `searchUser`, with values the caller prepared (hashed where that applies).
struct UserInfoRequest {
  Tenant tenant = Tenant::defaultTenant();
  SearchType searchType = SearchType::mervoId;
  QStringList searchValues;
};

class UserService {
 public:
  static QCoro::Task<ContactSearchResult> getUserInfo(QStringList guids);
  // The server's key of each hit to its user; none on an unexpected answer.
  static QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> searchUser(
      QList<UserInfoRequest> requests);
  static QCoro::Task<std::optional<QStringList>> getBlockedUsers();
  static QCoro::Task<bool> blockUser(QString guid);
  static QCoro::Task<bool> unblockUser(QString guid);
  static QCoro::Task<bool> muteUser(QString guid, bool permanent, std::optional<DateTime> endTime);
  static QCoro::Task<bool> unmuteUser(QString guid);
  static QCoro::Task<bool> setChatDeleted(std::optional<QString> chatGuid);
};

}  // namespace mervo
