// The group service: one operation per procedure of the backend's group service, against the
// group server, and the legacy backend error code that some refusals carry in their error text.
// No operation throws.
#pragma once

#include "functions/date_time.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class Group;
struct ModifyGroupMessage;
}  // namespace net::mervo::pb

namespace mervo {

class Group;
struct ModifyGroupMessage;

// The participants of a group as the server lists them.
struct GroupMemberInfo {
  QStringList members;
  QStringList admins;
  QStringList writers;
};

class GroupService {
 public:
  static QCoro::Task<bool> createGroup(std::shared_ptr<Group> group,
                                       std::optional<QString> invitationMessage);
  // The server's record (empty when it sent none); null when there is none.
  static QCoro::Task<std::shared_ptr<net::mervo::pb::Group>> getGroupInfo(QString groupGuid);
  static QCoro::Task<std::optional<GroupMemberInfo>> getMemberInfo(QString groupGuid);
  static QCoro::Task<bool> setGroupInfo(std::shared_ptr<Group> group);
  // The group and the optional changes of a queued modification; only what is given is sent.
  static QCoro::Task<bool> modifyGroup(ModifyGroupMessage change);
  static QCoro::Task<bool> deleteGroup(QString groupGuid);
  static QCoro::Task<bool> leaveGroup(QString groupGuid);
  static QCoro::Task<bool> acceptInvitation(QString groupGuid);
  static QCoro::Task<bool> declineInvitation(QString groupGuid);
  static QCoro::Task<bool> muteGroup(QString groupGuid, bool permanent,
                                     std::optional<DateTime> endDate);
  static QCoro::Task<bool> unmuteGroup(QString groupGuid);

  // The four digits after the first "ERR-" of a failed call's error text; -1 without a code.
  static int getLegacyBackendError(const QString& errorText);
};

}  // namespace mervo
