// The member card of the group pages: the members against the type's limit, with the add row,
// the slide actions of the owner and administrators and the contact page behind a row.
#pragma once

#include "ui/groups/group_rules.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace mervo {

class GroupedWidget;
class SlidableRow;

struct GroupMemberListOptions {
  QStringList members;
  QStringList administrators;
  QString ownerGuid;
  GroupType groupType = GroupType::regular;
  // Absent: no add row.
  std::function<void()> onAddMembers;
  std::function<void(QString)> onRemoveMember;
  std::function<void(QString)> onToggleAdmin;
  std::optional<QMargins> padding;
  // Shown first inside the card; the card keeps it across redraws.
  QWidget* header = nullptr;
  bool hasLeft = false;
};

class GroupMemberListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit GroupMemberListWidget(GroupMemberListOptions options,
                                 MemberCardModel::Resolver resolver = {},
                                 QWidget* parent = nullptr);

  // The embedding page hands new sets and redraws.
  void setOptions(GroupMemberListOptions options, bool redrawNow = true);
  void redraw();
  // After the current event: for handlers of the card's own rows.
  void scheduleRedraw();

  const MemberCardModel& model() const { return _model; }
  GroupedWidget* card() const { return _card; }
  QWidget* addRow() const { return _addRow; }
  QWidget* showAllRow() const { return _showAllRow; }
  const std::vector<QWidget*>& memberRows() const { return _memberRows; }
  SlidableRow* slidableRowOf(const QString& guid) const;

  // A tap on a member row: the contact page in a sheet.
  void openContact(const QString& guid);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildMemberRow(const MemberRow& row);

  GroupMemberListOptions _options;
  MemberCardModel _model;
  QVBoxLayout* _layout;
  QPointer<QWidget> _header;
  GroupedWidget* _card = nullptr;
  QWidget* _addRow = nullptr;
  QWidget* _showAllRow = nullptr;
  std::vector<QWidget*> _memberRows;
};

}  // namespace mervo
