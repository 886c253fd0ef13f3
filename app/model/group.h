// A group chat: owner, members, administrators and writers, the group type with its write right
// and visibilities, the group key and IV, name, image, description, settings, the invitation it
// came from, its mute state and a trust status computed from its participants. The conversions
// to and from the server's records, requests and the legacy group info are in
// group_conversions.cpp.
#pragma once

#include "functions/date_time.h"
#include "model/chat.h"
#include "model/group_invitation.h"
#include "model/group_settings.h"
#include "model/group_types.h"
#include "model/model_services.h"
#include "security/aes_crypto.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace net::mervo::pb {
class CreateGroupRequest;
class Group;
class GroupInvitation;
enum GroupType : int;
}  // namespace net::mervo::pb

namespace mervo {

class Group : public Chat, public std::enable_shared_from_this<Group> {
 public:
  Group(QString guid, GroupType groupType, std::optional<QString> name, QString ownerGuid,
        QStringList members, QStringList administrators, QStringList writers,
        std::optional<QByteArray> key, std::optional<QByteArray> iv);

  GroupType groupType;
  std::optional<QString> name;
  std::optional<QByteArray> iv;
  std::optional<DateTime> created;
  std::optional<DateTime> invited;
  QString ownerGuid;
  QStringList members;
  QStringList administrators;
  QStringList writers;
  GroupWriteRight writeRight = GroupWriteRight::anyoneInGroup;
  GroupMemberVisibility memberVisibility = GroupMemberVisibility::anyoneInGroup;
  GroupMemberVisibility adminVisibility = GroupMemberVisibility::anyoneInGroup;
  GroupMemberVisibility ownerVisibility = GroupMemberVisibility::anyoneInGroup;
  GroupMemberVisibility writerVisibility = GroupMemberVisibility::anyoneInGroup;
  // Recomputed by checkTrustStatus, which title and canWrite start without waiting.
  mutable std::optional<TrustStatus> calculatedTrustStatus;
  std::optional<QByteArray> image;
  std::optional<GroupInvitation> invitation;
  std::optional<QString> description;
  bool isLeft = false;
  std::optional<DateTime> lastUpdateFromServer;
  std::optional<DateTime> muteEndDate;
  std::optional<QString> inviterName;
  std::optional<GroupSettings> groupSettings;

  Json toJson() const override;
  // A missing "type" gives `group`, a missing "groupType" `regular`.
  static std::shared_ptr<Group> fromJson(const Json& json);

  // The holder of the group key and IV (16 zero bytes without one), made on first use; null
  // without a key.
  const AesCrypto* crypto() const;

  void addMembers(const QStringList& guids);
  void removeMembers(const std::optional<QStringList>& guids);
  void addAdmins(const std::optional<QStringList>& guids);
  void removeAdmins(const std::optional<QStringList>& guids);

  // The first unknown, unspecified or untrusted participant decides.
  QCoro::Task<> checkTrustStatus() const;

  // A new group's key and IV from the random source; none (logged) when it fails.
  struct KeyMaterial {
    QByteArray key;
    QByteArray iv;
  };
  static std::optional<KeyMaterial> newKeyMaterial();

  static GroupWriteRight writeRightFromGroupType(GroupType type);
  static GroupMemberVisibility memberVisibilityFromGroupType(GroupType type);
  void updateGroupRestrictions();

  bool isReadOnlyGroup() const;
  bool canWrite(const QString& accountGuid);
  bool shouldShowMemberList() const;
  // Clears an expired end date; an end date equal to now is still muted.
  bool isMuted();
  bool isMutedPermanently();

  // The name with every suffix that applies: archived, deleted, you left, read-only.
  QString title() const override;
  // The same text without starting the trust check (the chat list's filter reads it per key).
  QString titleText() const;

  // --- server records, requests and the legacy group info ---

  // Applies a server record. Mute end date, owner, lists and write right change before the
  // legacy data is read and stay when it is missing (false). A wrong key or IV throws.
  QCoro::Task<bool> updateFromPb(net::mervo::pb::Group record);
  // Null without account, key or IV.
  QCoro::Task<std::unique_ptr<net::mervo::pb::CreateGroupRequest>> toPbCreteGroupRequest(
      std::optional<QString> invitationMessage);
  // One invitation per member with a contact record; nothing when none results.
  QCoro::Task<std::optional<std::vector<std::shared_ptr<net::mervo::pb::GroupInvitation>>>>
  createInvitations(QStringList memberGuids, std::optional<QString> invitationMessage,
                    std::optional<QByteArray> legacyData = std::nullopt);
  QCoro::Task<std::optional<QByteArray>> getEncryptedGroupName(QString newName);
  // The group info encrypted with the group key; null without account or key.
  QCoro::Task<std::optional<QByteArray>> legacyGroupInfo();

  static QString legacyGroupType(GroupType type);
  static GroupType groupTypeFromLegacy(const QString& legacyName);
  net::mervo::pb::GroupType pbGroupType() const;

  // The group record of the device-coupling sync data, in the forms older clients wrote.
  static std::shared_ptr<Group> fromDeviceCouplingJson(const Json& json);

 private:
  void startCheckTrustStatus() const;
  QCoro::Task<Json> invitationData(std::optional<QString> invitationMessage);
  Json groupInfoData() const;
  QCoro::Task<std::shared_ptr<net::mervo::pb::GroupInvitation>> invitationFor(
      std::shared_ptr<Contact> contact, AesCrypto holder, std::optional<QString> message,
      std::optional<QByteArray> legacyData, std::optional<QString> ownerNickname);

  mutable std::optional<AesCrypto> _crypto;
};

// Localised names of group types, for the screens.
QString groupTypeLocalized(GroupType type);
QString groupTypeDescriptionLocalized(GroupType type);
QString newGroupTypeTitle(GroupType type);

}  // namespace mervo
