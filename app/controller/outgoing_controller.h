// The outgoing queue (table outgoing): everything the client has to tell the backend on the
// user's behalf is enqueued here as an OutgoingMessage and sent by the runner, one record after
// the other, with the read marks of a pass gathered into one call per kind.
#pragma once

#include "functions/change_notifier.h"
#include "functions/date_time.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class ChatMessage;
class Group;
class OutgoingMessage;

class OutgoingController : public ChangeNotifier {
 public:
  static OutgoingController& instance();
  static bool exists();
  // A fresh instance on next use; for tests.
  static void resetForTests();
  ~OutgoingController() override;

  // Enqueue operations: each stores one record (with notification, which starts a run) and
  // yields the flag of the save.
  QCoro::Task<bool> addOutgoingMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<bool> addOutgoingCreateGroupMessage(std::shared_ptr<Group> group,
                                                  std::optional<QString> invitationMessage);
  struct GroupChanges {
    std::optional<QStringList> addedMembers;
    std::optional<QStringList> removedMembers;
    std::optional<QStringList> addedAdmins;
    std::optional<QStringList> removedAdmins;
    std::optional<QString> invitationMessage;
  };
  QCoro::Task<bool> addOutgoingModifyGroupMessage(std::shared_ptr<Group> group,
                                                  GroupChanges changes);
  QCoro::Task<bool> addOutgoingUpdateGroupInfoMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingJoinGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingLeaveGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingDeleteGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingUpdateProfileMessage(bool profileImageChanged);
  QCoro::Task<bool> addOutgoingDeleteProfileImageMessage();
  QCoro::Task<bool> addOutgoingMessageReadMessage(QString messageGuid);
  QCoro::Task<bool> addOutgoingMessageReadWithoutReadReceiptMessage(QString messageGuid);
  QCoro::Task<bool> addOutgoingMessageDeletedMessage(QString messageGuid);
  QCoro::Task<bool> addOutgoingMuteUserMessage(QString contactGuid, std::optional<DateTime> muteEnd,
                                               bool permanent);
  QCoro::Task<bool> addOutgoingUnmuteUserMessage(QString contactGuid);
  QCoro::Task<bool> addOutgoingMuteGroupMessage(QString groupGuid, std::optional<DateTime> muteEnd,
                                                bool permanent);
  QCoro::Task<bool> addOutgoingUnmuteGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingBlockUserMessage(QString contactGuid);
  QCoro::Task<bool> addOutgoingUnblockUserMessage(QString contactGuid);
  QCoro::Task<bool> addOutgoingChatDeletedMessage(QString chatGuid);

  // Removes the queued record of the message, so that it is not sent any more.
  QCoro::Task<> deleteOutgoingMessage(std::shared_ptr<ChatMessage> message);

 private:
  OutgoingController();

  QCoro::Task<bool> enqueue(std::shared_ptr<OutgoingMessage> record);
  QCoro::Task<bool> _saveOutgoingMessage(std::shared_ptr<OutgoingMessage> record);
};

}  // namespace mervo
