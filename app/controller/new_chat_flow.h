// The dialog behind the "add" button of the chats tab: pick a contact to chat with, or start a
// new group, announcement group or broadcast list. The screens (the sheets, the contact
// picker and the group-creation screen) are the UI's; this is what they show and what a tap
// does.
#pragma once

#include "model/group_types.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace mervo {

struct NewChatRow {
  QString icon;  // "group", "announcement_group", "broadcast"
  QString text;
  bool active = true;
  std::function<void()> onTap;  // does nothing on an inactive row
};

// The single-selection picker over all contacts, without the add-contact row.
struct NewChatSheet {
  QString title;
  std::vector<NewChatRow> rows;
  // Answers true to close the sheet.
  std::function<QCoro::Task<bool>(QStringList)> onContactsSelected;
};

// The multi-selection picker of the group branch, with the add-contact row.
struct MemberSelectionSheet {
  QString title;
  QString actionText;  // "next"; the picker reads "skip" while nothing is selected
  std::function<void(QStringList)> onSelectionChanged;
  // With nothing selected: answers whether the picker closes.
  std::function<QCoro::Task<bool>()> onSkip;
  // With a selection: the picker has closed before.
  std::function<QCoro::Task<bool>()> onNext;
};

// showFloatingModalBottomSheet with SelectContactWidget and CreateNewGroupWidget, and the
// broadcast-list manager.
class NewChatScreens {
 public:
  virtual ~NewChatScreens() = default;
  // Completes when the sheet is closed.
  virtual QCoro::Task<> showContactSheet(QWidget* context, NewChatSheet sheet) = 0;
  virtual void closeContactSheet() = 0;
  virtual QCoro::Task<> showMemberSelection(QWidget* context, MemberSelectionSheet sheet) = 0;
  virtual void closeMemberSelection() = 0;
  // The group-creation screen's result; nothing counts as false.
  virtual QCoro::Task<std::optional<bool>> showCreateNewGroup(QWidget* context,
                                                              QStringList memberGuids,
                                                              GroupType type) = 0;
  virtual QCoro::Task<> createNewBroadcastList() = 0;

  static NewChatScreens* current();
  static void install(std::shared_ptr<NewChatScreens> screens);
};

class NewChatFlow {
 public:
  // The dialog; the online state is taken once, when it opens.
  static QCoro::Task<> newChat(QWidget* context);
  static QCoro::Task<bool> _contactSelected(QStringList guids);
  // Opens the member selection and completes at once.
  static QCoro::Task<> _createNewGroup(QWidget* context, GroupType type);
  static QCoro::Task<bool> _createNewGroupSetTypeAndName(QWidget* context, GroupType type,
                                                         QStringList memberGuids);
  // The rows above the contacts.
  static std::vector<NewChatRow> rows(QWidget* context, bool online, bool businessTenant);
};

}  // namespace mervo
