// The sheets of the new-chat flow over the root navigator: the contact picker, the member
// selection of a new group, the group creation page and the new broadcast list.
#pragma once

#include "controller/new_chat_flow.h"

#include <QPointer>

namespace mervo {

class NavigatorNewChatScreens final : public NewChatScreens {
 public:
  QCoro::Task<> showContactSheet(QWidget* context, NewChatSheet sheet) override;
  void closeContactSheet() override;
  QCoro::Task<> showMemberSelection(QWidget* context, MemberSelectionSheet sheet) override;
  void closeMemberSelection() override;
  QCoro::Task<std::optional<bool>> showCreateNewGroup(QWidget* context, QStringList memberGuids,
                                                      GroupType type) override;
  QCoro::Task<> createNewBroadcastList() override;

  QWidget* contactSheet() const { return _contactSheet.data(); }
  QWidget* memberSelection() const { return _memberSelection.data(); }

 private:
  QPointer<QWidget> _contactSheet;
  QPointer<QWidget> _memberSelection;
};

}  // namespace mervo
