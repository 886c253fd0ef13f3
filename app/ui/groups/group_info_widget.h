// The info and administration page of one group chat: image and name, the mute button, the
// chat's settings cards, the member card with its confirmed operations, export, clear and the
// leave or delete row.
#pragma once

#include "model/chat_message.h"
#include "ui/groups/group_rules.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace mervo {

class AccountAppBar;
class GroupAvatarWidget;
class GroupMemberListWidget;
class TextEditingController;

class GroupButtonRowWidget : public QWidget {
  Q_OBJECT

 public:
  GroupButtonRowWidget(std::shared_ptr<Group> group, std::function<void(InfoButton)> onButton,
                       QWidget* parent = nullptr);
};

class GroupInfoWidget : public QWidget {
  Q_OBJECT

 public:
  GroupInfoWidget(QString guid, std::function<void(QString)> onMessageSelected = {},
                  std::function<void()> onChanged = {},
                  std::function<void(InfoButton)> onInfoButton = {}, QWidget* parent = nullptr);
  // Writes the settings document with notification: the per-chat settings changed here.
  ~GroupInfoWidget() override;

  const QString& guid() const { return _guid; }
  const GroupInfoEdits& edits() const { return _edits; }
  const GroupPageRights& rights() const { return _rights; }
  AccountAppBar* appBar() const { return _appBar; }
  QPushButton* saveButton() const { return _save; }
  GroupAvatarWidget* avatar() const { return _avatar; }
  GroupMemberListWidget* memberList() const { return _members; }
  TextEditingController* invitation() const { return _invitation; }
  QWidget* addMembersSheet() const { return _addMembersSheet.data(); }
  int draws() const { return _draws; }

  // The page's handlers, as its rows call them.
  void buttonPressed(InfoButton button);
  QCoro::Task<> toggleAdmin(QString memberGuid);
  QCoro::Task<> removeMember(QString memberGuid);
  void addMembers();
  QCoro::Task<> reallyAddMembers();
  QCoro::Task<> save();
  QCoro::Task<> closePressed();
  void resetPrivacy();

  // Redraws after the current event (the row that asks may be among the widgets redrawn).
  void refresh();

 private:
  std::shared_ptr<Group> group() const;
  void markChanged();
  void draw();
  void nameEdited(QString name);
  void imageEdited(std::optional<QByteArray> image);
  QWidget* upperCards(const std::shared_ptr<Group>& group);
  QWidget* lowerCards(const std::shared_ptr<Group>& group);
  void drawMemberCard(const std::shared_ptr<Group>& group);
  QCoro::Task<> showAddMembersSheet(std::shared_ptr<Group> group);

  QString _guid;
  std::function<void(QString)> _onMessageSelected;
  std::function<void()> _onChanged;
  std::function<void(InfoButton)> _onInfoButton;
  GroupInfoEdits _edits;
  GroupPageRights _rights;
  TextEditingController* _invitation;
  QStringList _chosen;
  QVBoxLayout* _layout = nullptr;
  AccountAppBar* _appBar = nullptr;
  QPushButton* _save = nullptr;
  QScrollArea* _scroll = nullptr;
  QVBoxLayout* _column = nullptr;
  QLabel* _missingAccount = nullptr;
  GroupAvatarWidget* _avatar = nullptr;
  QWidget* _upper = nullptr;
  GroupMemberListWidget* _members = nullptr;
  QWidget* _lower = nullptr;
  QPointer<QWidget> _addMembersSheet;
  bool _avatarEditable = false;
  bool _refreshQueued = false;
  int _draws = 0;
};

// The group page for a chat GUID, for the conversation's info sheet.
QWidget* makeGroupInfoPage(QString chatGuid, std::function<void(QString)> onMessageSelected = {},
                           std::function<void()> onChanged = {});

// The page in a floating sheet; completes when it closes.
QCoro::Task<> showGroupInfoSheet(QWidget* context, QString chatGuid,
                                 std::function<void(QString)> onMessageSelected = {},
                                 std::function<void()> onChanged = {});

}  // namespace mervo
