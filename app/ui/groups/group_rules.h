// What the group pages and the sectioned message lists decide without drawing: the sets of a
// group being created and the group it becomes, who may do what on the group page, the rows of
// the member card, the order of the groups offered for selection and of the archived chats, and
// the sections of the unread and starred lists.
#pragma once

#include "functions/date_time.h"
#include "middleware/providers/sectioned_providers.h"
#include "model/group_types.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;
class Chat;
class Contact;
class Group;

// The creation page's sets, name, image and type, and the group they build.
class NewGroupBuilder {
 public:
  // The own GUID goes last unless handed over already; an empty one (no account) is not added.
  NewGroupBuilder(const QStringList& memberGuids, QString ownerGuid, GroupType type);

  const QStringList& members() const { return _members; }
  const QStringList& administrators() const { return _administrators; }
  const QString& ownerGuid() const { return _ownerGuid; }
  GroupType type() const { return _type; }
  const QString& name() const { return _name; }
  const std::optional<QByteArray>& image() const { return _image; }

  void setType(GroupType type) { _type = type; }
  void setName(QString name) { _name = std::move(name); }
  void setImage(std::optional<QByteArray> image) { _image = std::move(image); }
  void removeMember(const QString& guid);
  // Adds or takes out; removing a member keeps them here.
  void toggleAdministrator(const QString& guid);

  // Longer than 2 characters, and no creation running.
  bool canCreate() const;
  // False when a creation is running already: a second press must not make a second group.
  bool beginCreate();
  void endCreate() { _creating = false; }
  bool isCreating() const { return _creating; }

  // The model's new key and IV, then the GUID; null when the random source fails.
  std::shared_ptr<Group> build() const;
  std::shared_ptr<Group> build(QByteArray key, QByteArray iv, QString guid, DateTime now) const;

  static std::optional<QString> invitationText(const QString& fieldText);

 private:
  QStringList _members;
  QStringList _administrators;
  QString _ownerGuid;
  GroupType _type;
  QString _name;
  std::optional<QByteArray> _image;
  bool _creating = false;
};

enum class GroupEndRow { none, leave, deleteGroup };

// What the group page offers the own account.
struct GroupPageRights {
  bool owner = false;
  bool administrator = false;
  bool avatarEditable = false;
  bool memberCard = false;
  // The member card's add row and slide actions.
  bool memberActions = false;
  bool privacyCard = false;
  GroupEndRow endRow = GroupEndRow::leave;
};

class GroupRights {
 public:
  static bool isOwner(const Group& group, const QString& myGuid);
  static bool isAdministrator(const Group& group, const QString& myGuid);
  // The member card's own test: the owner must be among the members too.
  static bool offersMemberActions(const QStringList& members, const QStringList& administrators,
                                  const QString& ownerGuid, const QString& myGuid, bool hasLeft);
  // memberCard follows Group::shouldShowMemberList, which reads the current account.
  static GroupPageRights forGroup(const Group& group, const QString& myGuid);
};

// The group page's edits of name and image; changed while they differ from the group.
class GroupInfoEdits {
 public:
  explicit GroupInfoEdits(const Group* group);

  // Each returns whether the page is changed afterwards.
  bool setName(QString name, const Group& group);
  // Any picture picked counts as new, even the same one again.
  bool setImage(std::optional<QByteArray> image, const Group& group);
  bool changed() const { return _changed; }
  const QString& name() const { return _name; }
  const std::optional<QByteArray>& image() const { return _image; }
  // The edited name, else the placeholder.
  QString title() const;
  // Writes the edits into the group; no longer changed.
  void writeInto(Group& group);

 private:
  void check(const Group& group);

  QString _name;
  std::optional<QByteArray> _image;
  bool _changed = false;
};

struct MemberRow {
  QString guid;
  std::shared_ptr<Contact> contact;
  QString nickname;
  QString initials;
  std::optional<QByteArray> image;
  QString subtitle;
  bool isAdministrator = false;
  bool isOwner = false;
  bool isMe = false;
  // Opens the contact page; never on the own row.
  bool tappable = false;
  bool hasActions = false;
};

struct MemberCardInput {
  QStringList members;
  QStringList administrators;
  QString ownerGuid;
  GroupType groupType = GroupType::regular;
  bool hasAddMembers = false;
  bool hasLeft = false;
};

// The member card: resolves, counts, sorts and cuts the members.
class MemberCardModel {
 public:
  using Resolver = std::function<std::shared_ptr<Contact>(const QString& guid)>;

  // The private contact, else the company contact, from ContactManager.
  static Resolver contactManagerResolver();
  // Replaces what contactManagerResolver gives (nothing restores it).
  static void setResolverForTests(Resolver resolver);

  // Without an account the card does not start (logged, error "No account").
  MemberCardModel(std::shared_ptr<Account> me, Resolver resolver);

  bool started() const { return _me != nullptr; }
  const QString& error() const { return _error; }
  // Rebuilds the rows; the first call fixes whether actions are offered.
  void update(const MemberCardInput& input);
  void expand() { _expanded = true; }

  int count() const { return _count; }
  int limit() const { return _limit; }
  bool expanded() const { return _expanded; }
  bool actionsOffered() const { return _actions.value_or(false); }
  QString caption() const;
  QString footer() const;
  bool showsAddRow() const { return _showsAddRow; }
  bool addRowEnabled() const { return _count < _limit; }
  bool showsAllMembersRow() const { return !_expanded; }
  const std::vector<MemberRow>& rows() const { return _rows; }

 private:
  std::shared_ptr<Account> _me;
  Resolver _resolver;
  QString _error;
  std::optional<bool> _actions;
  bool _expanded = false;
  bool _showsAddRow = false;
  int _count = 0;
  int _limit = 0;
  std::vector<MemberRow> _rows;
};

class GroupListOrder {
 public:
  // Groups only, not archived, not excluded; newest first, dateless as 1970, deleted as 1900.
  static std::vector<std::shared_ptr<Group>> groups(const std::vector<std::shared_ptr<Chat>>& chats,
                                                    const QStringList& excluded);
  // By title, case-sensitive; a system chat that is no private chat by the tenant's username.
  static void sortArchived(std::vector<std::shared_ptr<Chat>>& chats,
                           const QString& tenantUsername);
};

// The selection of the groups tab: the host's own set when it handed one over.
class GroupSelection {
 public:
  explicit GroupSelection(std::shared_ptr<QSet<QString>> hostSet = nullptr);
  // At each redraw the host's chosen GUIDs join the selection.
  void merge(const QSet<QString>& selectedGroups);
  void toggle(const QString& guid);
  bool contains(const QString& guid) const { return _set->contains(guid); }
  const QSet<QString>& set() const { return *_set; }

 private:
  std::shared_ptr<QSet<QString>> _set;
};

struct MessageSection {
  QString chatGuid;
  bool isExpanded = true;
  std::vector<MessageEntry> items;
};

// The sections of the unread and starred lists, and the rows of the list drawn from them.
class MessageSections {
 public:
  struct Row {
    int section = 0;
    int item = -1;  // -1: the header
  };

  // Every rebuilt section starts expanded.
  void rebuild(const Sections<QString>& sections);
  void clear() { _sections.clear(); }
  void toggle(int section);
  bool empty() const { return _sections.empty(); }
  const std::vector<MessageSection>& sections() const { return _sections; }
  std::vector<Row> rows() const;

 private:
  std::vector<MessageSection> _sections;
};

}  // namespace mervo
