// The user-status service: other users' online status and the own one, publishing or hiding the
// own status, and the typing signal of a private chat. Presence on resume and pause goes out as
// a typing signal with an empty target. No operation throws.
#pragma once

#include "functions/ordered_map.h"
#include "net/mervo/pb/user_status.pb.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// Account GUID to online status, in the order the entries came.
using OnlineStatusMap = OrderedMap<QString, net::mervo::pb::OnlineStatus>;

class UserStatusService {
 public:
  static QCoro::Task<std::optional<OnlineStatusMap>> getUserOnlineStatus(QStringList guids);
  // Whether the server keeps a status of the current account (offline counts).
  static QCoro::Task<bool> haveOwnOnlineStatus();
  // Publishes the own status as online, or as offline; does not wait for the call.
  static QCoro::Task<> setShowOnline(bool show);
  static QCoro::Task<> setIsWriting(QString chatGuid);
  static QCoro::Task<> resetIsWriting(QString chatGuid);
  // Presence on resume and pause; neither waits for its call.
  static QCoro::Task<> setIsOnline();
  static QCoro::Task<> setIsOffline();

 private:
  static QCoro::Task<> setMyOnlineState(net::mervo::pb::OnlineStatusType status);
  static QCoro::Task<> setUserWriting(bool writing, QString targetGuid);
};

}  // namespace mervo
