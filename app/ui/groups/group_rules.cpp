/*
 * Works out, without drawing, what the group pages show and allow. GUID lists and group fields go
 * in; rights, member rows, sort orders and flat list rows come out. NewGroupBuilder and
 * GroupInfoEdits hold entered values apart from any group until one is built or written into.
 * MemberCardModel remembers between updates whether actions are offered and whether the card is
 * expanded, so its results depend on earlier calls, while GroupRights and GroupListOrder keep no
 * state of their own.
 */
#include "ui/groups/group_rules.h"

#include "config/application_configuration.h"
#include "functions/enum_names.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/shared/form_checks.h"

#include <algorithm>

namespace mervo {

namespace {

Logger& memberListLogger() {
  static Logger logger(QStringLiteral("GroupMemberListWidget"));
  return logger;
}

void appendGuidOnce(QStringList& list, const QString& guid) {
  if (!list.contains(guid)) list.append(guid);
}

}  // namespace

// Duplicates keep their first place: a, b, a with owner c gives a, b, c, and with owner a it gives
// a, b.
NewGroupBuilder::NewGroupBuilder(const QStringList& memberGuids, QString ownerGuid, GroupType type)
    : _ownerGuid(std::move(ownerGuid)), _type(type) {
  for (const QString& guid : memberGuids) appendGuidOnce(_members, guid);
  if (!_ownerGuid.isEmpty()) appendGuidOnce(_members, _ownerGuid);
}

void NewGroupBuilder::removeMember(const QString& guid) {
  _members.removeAll(guid);
}

void NewGroupBuilder::toggleAdministrator(const QString& guid) {
  if (_administrators.contains(guid)) {
    _administrators.removeAll(guid);
  } else {
    _administrators.append(guid);
  }
}

// The size counts UTF-16 units with spaces included, so two units are refused and three are
// enough.
bool NewGroupBuilder::canCreate() const {
  return !_creating && _name.size() > 2;
}

// A true result claims the creation for the caller; until endCreate is called, canCreate and
// further calls here give false.
bool NewGroupBuilder::beginCreate() {
  if (_creating) return false;
  _creating = true;
  return true;
}

std::shared_ptr<Group> NewGroupBuilder::build() const {
  std::optional<Group::KeyMaterial> material = Group::newKeyMaterial();
  if (!material) return nullptr;
  QString guid = ovNewGuid(GuidType::group);
  return build(std::move(material->key), std::move(material->iv), std::move(guid),
               DateTime::nowUtc());
}

std::shared_ptr<Group> NewGroupBuilder::build(QByteArray key, QByteArray iv, QString guid,
                                              DateTime now) const {
  // In a regular group every member may write, in the other types just the administrators. With
  // members a, b, c and administrator a, the writers are a, b, c in the first case and a in the
  // second.
  const QStringList writers = _type == GroupType::regular ? _members : _administrators;
  auto group = std::make_shared<Group>(std::move(guid), _type, _name, _ownerGuid, _members,
                                       _administrators, writers, std::move(key), std::move(iv));
  group->image = _image;
  group->writeRight = Group::writeRightFromGroupType(_type);
  group->confirmed = true;
  group->lastUpdateFromServer = now;
  return group;
}

// An empty field becomes no text at all rather than an empty one; text of spaces alone is passed
// on as it is.
std::optional<QString> NewGroupBuilder::invitationText(const QString& fieldText) {
  if (fieldText.isEmpty()) return std::nullopt;
  return fieldText;
}

// The test for an empty GUID keeps a missing account from matching a group whose owner is empty
// too. Leaving the group ends the ownership here.
bool GroupRights::isOwner(const Group& group, const QString& myGuid) {
  return !myGuid.isEmpty() && group.ownerGuid == myGuid && !group.isLeft;
}

// Both lists are needed, since the administrators can still name someone who is no longer a
// member.
bool GroupRights::isAdministrator(const Group& group, const QString& myGuid) {
  return !myGuid.isEmpty() && group.administrators.contains(myGuid) &&
         group.members.contains(myGuid) && !group.isLeft;
}

bool GroupRights::offersMemberActions(const QStringList& members, const QStringList& administrators,
                                      const QString& ownerGuid, const QString& myGuid,
                                      bool hasLeft) {
  // With owner o and members a, b this refuses o, although isOwner would accept o for the same
  // group.
  if (myGuid.isEmpty() || hasLeft || !members.contains(myGuid)) return false;
  return administrators.contains(myGuid) || ownerGuid == myGuid;
}

GroupPageRights GroupRights::forGroup(const Group& group, const QString& myGuid) {
  GroupPageRights rights;
  rights.owner = isOwner(group, myGuid);
  rights.administrator = isAdministrator(group, myGuid);
  rights.avatarEditable = rights.owner || rights.administrator;
  rights.memberCard = group.shouldShowMemberList();
  rights.memberActions =
      rights.memberCard && offersMemberActions(group.members, group.administrators, group.ownerGuid,
                                               myGuid, group.isLeft);
  rights.privacyCard = group.groupType != GroupType::restricted;
  // The type is tested first, so a managed or restricted group has no end row even when it is
  // deleted or left. Otherwise a group that was left offers deletion, although isOwner is false by
  // then.
  if (group.groupType == GroupType::managed || group.groupType == GroupType::restricted) {
    rights.endRow = GroupEndRow::none;
  } else if (rights.owner || group.isDeleted || group.isLeft) {
    rights.endRow = GroupEndRow::deleteGroup;
  } else {
    rights.endRow = GroupEndRow::leave;
  }
  return rights;
}

GroupInfoEdits::GroupInfoEdits(const Group* group) {
  if (!group) return;
  _name = group->name.value_or(QString());
  _image = group->image;
}

bool GroupInfoEdits::setName(QString name, const Group& group) {
  _name = std::move(name);
  check(group);
  return _changed;
}

bool GroupInfoEdits::setImage(std::optional<QByteArray> image, const Group& group) {
  _image = std::move(image);
  check(group);
  return _changed;
}

// The flag is worked out afresh instead of being set once: renaming A to B and back to A clears
// it, provided the picture is unchanged. A group without a name counts as having an empty one.
void GroupInfoEdits::check(const Group& group) {
  _changed = _name != group.name.value_or(QString()) || !isSamePicture(_image, group.image);
}

QString GroupInfoEdits::title() const {
  return _name.isEmpty() ? l10n::S::current()->anonymousGroup() : _name;
}

// An empty edited name is stored as an empty string, not as an absent name; check treats the two
// alike.
void GroupInfoEdits::writeInto(Group& group) {
  group.image = _image;
  group.name = _name;
  _changed = false;
}

static MemberCardModel::Resolver& memberCardTestResolver() {
  static MemberCardModel::Resolver resolver;
  return resolver;
}

void MemberCardModel::setResolverForTests(Resolver resolver) {
  memberCardTestResolver() = std::move(resolver);
}

// The replacement is looked up when this is called, so models built earlier keep the resolver they
// were given.
MemberCardModel::Resolver MemberCardModel::contactManagerResolver() {
  if (memberCardTestResolver()) return memberCardTestResolver();
  return [](const QString& guid) -> std::shared_ptr<Contact> {
    const auto& manager = ContactManager::instance();
    if (auto contact = manager.privateContactWithGuid(guid)) return contact;
    return manager.companyContactWithGuid(guid);
  };
}

MemberCardModel::MemberCardModel(std::shared_ptr<Account> me, Resolver resolver)
    : _me(std::move(me)), _resolver(std::move(resolver)) {
  if (!_me) {
    _error = QStringLiteral("No account");
    memberListLogger().severe(_error);
  }
}

// Counts of 0 and 1 both take the singular word.
QString MemberCardModel::caption() const {
  const auto s = l10n::S::current();
  return QString::number(_count) + QLatin1Char(' ') + (_count <= 1 ? s->member() : s->members());
}

QString MemberCardModel::footer() const {
  const auto s = l10n::S::current();
  // The limit itself counts as reached: with a limit of 5, four members give the normal message
  // and five the other one.
  const QString& format =
      _count < _limit ? s->groupMemberCountMessage() : s->groupMemberCountReachedMessage();
  return formatTextOrUnfilled(format, {_count, _limit}, QStringLiteral("MemberCardModel"));
}

void MemberCardModel::update(const MemberCardInput& input) {
  _rows.clear();
  _count = 0;
  _limit = ApplicationConfiguration::maxAllowedMembersForGroupType(enumName(input.groupType));
  if (!_me) return;
  const QString myGuid = _me->guid();
  // Decided by the first update that has an account and kept from then on. Later changes to the
  // administrators do not alter it; only hasLeft, tested below on each update, can switch the
  // actions off.
  if (!_actions) {
    _actions = GroupRights::offersMemberActions(input.members, input.administrators,
                                                input.ownerGuid, myGuid, input.hasLeft);
  }
  const bool actions = *_actions && !input.hasLeft;

  struct Resolved {
    QString guid;
    std::shared_ptr<Contact> contact;
    QString sortKey;
  };
  std::vector<Resolved> resolved;
  for (const QString& guid : input.members) {
    // The own entry uses the account object itself, so it needs no contact that the resolver can
    // find.
    std::shared_ptr<Contact> contact =
        guid == myGuid ? std::static_pointer_cast<Contact>(_me) : _resolver(guid);
    // Members who cannot be resolved get no row and do not count towards the limit: 12 listed with
    // 3 unknown give a count of 9.
    if (!contact) continue;
    QString nickname = contact->currentNickname();
    resolved.push_back({guid, contact, nickname.toUpper()});
  }
  _count = int(resolved.size());
  // Expansion is never taken back, so a card that once had 10 members or fewer stays open when the
  // group grows to 11.
  if (_count <= 10) _expanded = true;
  _showsAddRow = actions && input.hasAddMembers;

  // The keys are upper-cased beforehand, so case does not affect the order; equal names stay in
  // the order of the input.
  std::stable_sort(resolved.begin(), resolved.end(), [](const Resolved& a, const Resolved& b) {
    return QString::compare(a.sortKey, b.sortKey, Qt::CaseSensitive) < 0;
  });
  // The cut comes after sorting and counting: 12 members leave the first five by name, while the
  // caption still says 12.
  if (!_expanded && resolved.size() > 5) resolved.resize(5);

  const bool ownerHidden =
      input.groupType == GroupType::restricted || input.groupType == GroupType::managed;
  const auto s = l10n::S::current();
  for (const Resolved& member : resolved) {
    MemberRow row;
    row.guid = member.guid;
    row.contact = member.contact;
    row.isOwner = member.guid == input.ownerGuid;
    // A hidden owner is still part of the count and can take up one of the five places, leaving
    // four rows.
    if (row.isOwner && ownerHidden) continue;
    row.isAdministrator = input.administrators.contains(member.guid);
    row.isMe = member.guid == myGuid;
    row.nickname = member.contact->currentNickname();
    row.initials = member.contact->displayInitials();
    row.image = member.contact->currentProfileImage();
    // Owner goes before administrator when somebody is both. On the own row the role is followed
    // by the word for "you" in brackets, or replaced by it when there is no role.
    QString role = row.isOwner ? s->owner() : row.isAdministrator ? s->admin() : QString();
    if (row.isMe) {
      row.subtitle = role.isEmpty() ? s->you() : role + QStringLiteral(" (") + s->you() + ')';
    } else {
      row.subtitle = role;
    }
    row.tappable = !row.isMe;
    row.hasActions = actions && !row.isMe && !row.isOwner;
    _rows.push_back(std::move(row));
  }
}

std::vector<std::shared_ptr<Group>> GroupListOrder::groups(
    const std::vector<std::shared_ptr<Chat>>& chats, const QStringList& excluded) {
  std::vector<std::shared_ptr<Group>> groups;
  for (const auto& chat : chats) {
    auto group = std::dynamic_pointer_cast<Group>(chat);
    // Chats that are not groups fail the cast and are dropped here, as are null entries.
    if (!group || group->isArchived || excluded.contains(group->guid())) continue;
    groups.push_back(std::move(group));
  }
  const DateTime epoch = DateTime::utc(1970);
  const DateTime deleted = DateTime::utc(1900);
  auto dateOf = [&](const Group& group) {
    // Tested before the message date, so a deleted group goes to the end even if its last message
    // is recent.
    if (group.isDeleted) return deleted;
    return group.lastMessageDate.value_or(epoch);
  };
  // The operands are swapped to put the newest first; groups with equal dates keep the order of
  // the chats.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const auto& a, const auto& b) { return dateOf(*b) < dateOf(*a); });
  return groups;
}

void GroupListOrder::sortArchived(std::vector<std::shared_ptr<Chat>>& chats,
                                  const QString& tenantUsername) {
  auto titleOf = [&](const Chat& chat) {
    // Private chats keep their own title even with a system contact. The others judged to be
    // system chats share one key and so stay in their earlier relative order.
    const bool systemChat = !dynamic_cast<const PrivateChat*>(&chat) &&
                            (chat.type == ChatType::system || isSystemContactGuid(chat.guid()));
    return systemChat ? tenantUsername : chat.title();
  };
  std::stable_sort(chats.begin(), chats.end(), [&](const auto& a, const auto& b) {
    return QString::compare(titleOf(*a), titleOf(*b), Qt::CaseSensitive) < 0;
  });
}

// A set from the host is shared, not copied, so toggles here are visible to the host. Otherwise an
// own set is made, so _set is never null.
GroupSelection::GroupSelection(std::shared_ptr<QSet<QString>> hostSet)
    : _set(hostSet ? std::move(hostSet) : std::make_shared<QSet<QString>>()) {}

void GroupSelection::merge(const QSet<QString>& selectedGroups) {
  for (const QString& guid : selectedGroups) _set->insert(guid);
}

void GroupSelection::toggle(const QString& guid) {
  // The removal reports whether the GUID was present, so it is inserted only if it was not.
  if (!_set->remove(guid)) _set->insert(guid);
}

void MessageSections::rebuild(const Sections<QString>& sections) {
  _sections.clear();
  for (const auto& [chatGuid, items] : sections.list) {
    _sections.push_back({chatGuid, true, items});
  }
}

void MessageSections::toggle(int section) {
  // Indexes outside the list are ignored; the negative case has to be caught before the conversion
  // to size_t.
  if (section < 0 || section >= int(_sections.size())) return;
  _sections[size_t(section)].isExpanded = !_sections[size_t(section)].isExpanded;
}

// Flattens the sections into list rows. With 2 and 3 items and the first section collapsed, the
// result is (0,-1), (1,-1), (1,0), (1,1), (1,2): a collapsed section keeps its header.
std::vector<MessageSections::Row> MessageSections::rows() const {
  std::vector<Row> rows;
  for (int s = 0; s < int(_sections.size()); ++s) {
    rows.push_back({s, -1});
    const auto& section = _sections[size_t(s)];
    if (!section.isExpanded) continue;
    for (int i = 0; i < int(section.items.size()); ++i) rows.push_back({s, i});
  }
  return rows;
}

}  // namespace mervo
