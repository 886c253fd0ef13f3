// The page on which a new group gets its name, image, administrators, invitation text and (for
// business tenants) its type, and is created.
#pragma once

#include "ui/groups/group_member_list_widget.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <functional>

class QPushButton;
class QMouseEvent;
class QVBoxLayout;

namespace mervo {

class CustomTextEntryWidget;
class GroupAvatarWidget;
class AccountAppBar;

// A multi-line entry at its fewest lines that grows with its text; the group pages' invitation.
void fitInvitationToText(CustomTextEntryWidget* field);

class CreateNewGroupWidget : public QWidget {
  Q_OBJECT

 public:
  CreateNewGroupWidget(QStringList memberGuids, std::function<void(QString)> onGroupCreated,
                       GroupType groupType, QWidget* parent = nullptr);
  ~CreateNewGroupWidget() override;

  const NewGroupBuilder& builder() const { return _builder; }
  QPushButton* createButton() const { return _create; }
  AccountAppBar* appBar() const { return _appBar; }
  GroupAvatarWidget* avatar() const { return _avatar; }
  GroupMemberListWidget* memberList() const { return _members; }
  CustomTextEntryWidget* invitationField() const { return _invitation; }
  QWidget* typeCard() const { return _typeCard; }
  QWidget* typeHelpCard() const { return _typeHelpCard; }

  void selectType(GroupType type);
  // The Create button's run; a press while one runs does nothing.
  QCoro::Task<> _performCreate();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void refresh(bool redrawMembers = true);
  GroupMemberListOptions memberOptions();
  void rebuildTypeCards();

  NewGroupBuilder _builder;
  std::function<void(QString)> _onGroupCreated;
  QVBoxLayout* _body;
  AccountAppBar* _appBar = nullptr;
  QPushButton* _create = nullptr;
  GroupAvatarWidget* _avatar = nullptr;
  CustomTextEntryWidget* _invitation = nullptr;
  GroupMemberListWidget* _members = nullptr;
  QWidget* _typeCard = nullptr;
  QWidget* _typeHelpCard = nullptr;
};

}  // namespace mervo
