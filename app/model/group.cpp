/*
 * Holds a group chat: its JSON form, its member lists, who may write or see the members, its mute
 * time, its title and a trust status drawn from its participants. Questions about the user's own
 * rights compare the current account's guid with the owner and the lists, and mostly answer
 * restrictively without an account. The trust status is computed by a detached coroutine that
 * canWrite and title start, so their callers get an answer at once and the stored status follows
 * later.
 */
#include "model/group.h"

#include "functions/async.h"
#include "model/model_services.h"
#include "security/crypto_error.h"

#include <QSet>

namespace mervo {

namespace {

const Logger groupLogger(QStringLiteral("Group"));

// An empty fallback makes a missing catalogue entry an empty string.
QString textOr(const QString& key, const QString& fallback) {
  return services::catalogueText(key).value_or(fallback);
}

// Holds the shared pointer in its coroutine frame, which keeps the group alive while contacts are
// loaded.
QCoro::Task<> checkTrustStatusOf([[maybe_unused]] std::shared_ptr<const Group> keepAlive,
                                 const Group* group) {
  co_await group->checkTrustStatus();
}

}  // namespace

Group::Group(QString guid, GroupType groupType, std::optional<QString> name, QString ownerGuid,
             QStringList members, QStringList administrators, QStringList writers,
             std::optional<QByteArray> key, std::optional<QByteArray> iv)
    : Chat(std::move(guid), false, ChatType::group),
      groupType(groupType),
      name(std::move(name)),
      iv(std::move(iv)),
      ownerGuid(std::move(ownerGuid)),
      members(std::move(members)),
      administrators(std::move(administrators)),
      writers(std::move(writers)) {
  // The key belongs to the Chat base, so it cannot stand in the initialiser list; the parameter
  // hides the field, hence this->.
  this->key = std::move(key);
}

// Invitation and settings are written as an empty Json value when absent.
Json Group::toJson() const {
  JsonWriter w(Chat::toJson());
  w.enumValue("groupType", groupType)
      .text("name", name)
      .bytes("iv", iv)
      .dateTime("created", created)
      .dateTime("invited", invited)
      .text("ownerGuid", ownerGuid)
      .textList("members", members)
      .textList("administrators", administrators)
      .textList("writers", writers)
      .enumValue("writeRight", writeRight)
      .enumValue("memberVisibility", memberVisibility)
      .enumValue("adminVisibility", adminVisibility)
      .enumValue("ownerVisibility", ownerVisibility)
      .enumValue("writerVisibility", writerVisibility)
      .enumValue("calculatedTrustStatus", calculatedTrustStatus)
      .bytes("image", image)
      .json("invitation", invitation ? invitation->toJson() : Json())
      .text("description", description)
      .boolean("isLeft", isLeft)
      .dateTime("lastUpdateFromServer", lastUpdateFromServer)
      .dateTime("muteEndDate", muteEndDate)
      .text("inviterName", inviterName)
      .json("groupSettings", groupSettings ? groupSettings->toJson() : Json());
  return w.take();
}

// Guid, owner and the three guid lists are required; the other fields have a fallback or stay
// empty. No key is passed to the constructor, as Group::toJson writes only the iv itself.
std::shared_ptr<Group> Group::fromJson(const Json& json) {
  const JsonReader r(json, "Group");
  auto g = std::make_shared<Group>(
      r.requiredText("guid"), r.optEnum<GroupType>("groupType").value_or(GroupType::regular),
      r.optText("name"), r.requiredText("ownerGuid"), r.requiredTextList("members"),
      r.requiredTextList("administrators"), r.requiredTextList("writers"), std::nullopt,
      r.optBytes("iv"));
  g->type = r.optEnum<ChatType>("type").value_or(ChatType::group);
  g->readChatFields(r);
  g->created = r.optDateTime("created");
  g->invited = r.optDateTime("invited");
  const auto anyone = GroupMemberVisibility::anyoneInGroup;
  // Missing rights read as anyoneInGroup whatever the group type is; they are not derived from it
  // here. updateGroupRestrictions does that for the write right.
  g->writeRight = r.optEnum<GroupWriteRight>("writeRight").value_or(GroupWriteRight::anyoneInGroup);
  g->memberVisibility = r.optEnum<GroupMemberVisibility>("memberVisibility").value_or(anyone);
  g->adminVisibility = r.optEnum<GroupMemberVisibility>("adminVisibility").value_or(anyone);
  g->ownerVisibility = r.optEnum<GroupMemberVisibility>("ownerVisibility").value_or(anyone);
  g->writerVisibility = r.optEnum<GroupMemberVisibility>("writerVisibility").value_or(anyone);
  g->calculatedTrustStatus = r.optEnum<TrustStatus>("calculatedTrustStatus");
  g->image = r.optBytes("image");
  if (const Json* o = r.optObject("invitation")) g->invitation = GroupInvitation::fromJson(*o);
  g->description = r.optText("description");
  g->inviterName = r.optText("inviterName");
  g->isLeft = r.optBool("isLeft").value_or(false);
  g->lastUpdateFromServer = r.optDateTime("lastUpdateFromServer");
  g->muteEndDate = r.optDateTime("muteEndDate");
  if (const Json* o = r.optObject("groupSettings")) g->groupSettings = GroupSettings::fromJson(*o);
  return g;
}

// Builds the cipher on the first call and returns the same object afterwards. The pointer refers
// into this group, so it must not be used after the group is gone. Without a key the result is
// null.
const AesCrypto* Group::crypto() const {
  if (!key) return nullptr;
  if (!_crypto) _crypto.emplace(*key, iv.value_or(QByteArray(16, '\0')));
  return &*_crypto;
}

// Keeps the order and skips guids already present: a, b plus b, c, c gives a, b, c.
void Group::addMembers(const QStringList& guids) {
  for (const auto& guid : guids) {
    if (!members.contains(guid)) members << guid;
  }
}

// Removes the first match only, which is enough for lists filled through addMembers; lists from
// the constructor or JSON are not checked for duplicates. Unknown guids are ignored.
void Group::removeMembers(const std::optional<QStringList>& guids) {
  if (!guids) return;
  for (const auto& guid : *guids) members.removeOne(guid);
}

// Changes only the administrator list; a new administrator is not added to the members.
// checkTrustStatus therefore joins both lists.
void Group::addAdmins(const std::optional<QStringList>& guids) {
  if (!guids) return;
  for (const auto& guid : *guids) {
    if (!administrators.contains(guid)) administrators << guid;
  }
}

void Group::removeAdmins(const std::optional<QStringList>& guids) {
  if (!guids) return;
  for (const auto& guid : *guids) administrators.removeOne(guid);
}

void Group::startCheckTrustStatus() const {
  // A detached check must not outlive the group; groups are shared, so keep this one alive.
  runDetached(checkTrustStatusOf(weak_from_this().lock(), this),
              QStringLiteral("Group.checkTrustStatus"));
}

// The group is as trusted as its least trusted participant, leaving out the user. Example:
// verified, messageExchanged, verified gives messageExchanged; one untrusted contact ends the loop
// and gives untrusted. A participant without a stored contact counts as unspecified, and a group
// of the user alone is verified. Restricted and managed groups are verified without looking at
// contacts.
QCoro::Task<> Group::checkTrustStatus() const {
  if (groupType == GroupType::restricted || groupType == GroupType::managed) {
    calculatedTrustStatus = TrustStatus::verified;
    co_return;
  }
  // A copy, so that the loop stays valid if the member lists change during a wait.
  QStringList participants = members;
  for (const auto& admin : administrators) {
    if (!participants.contains(admin)) participants << admin;
  }
  if (!participants.contains(ownerGuid)) participants << ownerGuid;
  const auto account = currentAccount();
  // Leaves the earlier status as it was.
  if (!account) co_return;
  const QString own = account->guid();
  TrustStatus result = TrustStatus::verified;
  for (const auto& guid : participants) {
    if (guid == own) continue;
    const auto contact = co_await services::getContactFromDb(guid);
    const TrustStatus status = contact ? contact->trustStatus() : TrustStatus::unspecified;
    if (status == TrustStatus::unspecified || status == TrustStatus::untrusted) {
      result = status;
      break;
    }
    // Lowers the result but goes on, since a later participant may still be untrusted.
    if (status == TrustStatus::messageExchanged) result = TrustStatus::messageExchanged;
  }
  // Stored once at the end, so readers do not see an intermediate result.
  calculatedTrustStatus = result;
}

// Key and vector are made together; if either fails, the caller gets nothing instead of half a
// pair and has to handle that.
std::optional<Group::KeyMaterial> Group::newKeyMaterial() {
  try {
    return KeyMaterial{AesCrypto::generateNewAesKey(), AesCrypto::generateNewIV()};
  } catch (const CryptoError& error) {
    groupLogger.severe(QStringLiteral("newKeyMaterial: no group key: ") + error.message());
  }
  return std::nullopt;
}

GroupWriteRight Group::writeRightFromGroupType(GroupType type) {
  // Without a default branch a compiler can warn when a new group type is not handled.
  switch (type) {
    case GroupType::announcement:
      return GroupWriteRight::ownerAndAdmins;
    case GroupType::restricted:
      return GroupWriteRight::ownerAndWriters;
    case GroupType::channel:
    case GroupType::largeGroup:
      return GroupWriteRight::writersOnly;
    case GroupType::regular:
    case GroupType::managed:
      break;
  }
  return GroupWriteRight::anyoneInGroup;
}

// An announcement group limits writing but not the view of its members: writeRightFromGroupType
// gives ownerAndAdmins for it, this method anyoneInGroup.
GroupMemberVisibility Group::memberVisibilityFromGroupType(GroupType type) {
  switch (type) {
    case GroupType::restricted:
    case GroupType::channel:
    case GroupType::largeGroup:
      return GroupMemberVisibility::ownerOnly;
    case GroupType::regular:
    case GroupType::announcement:
    case GroupType::managed:
      break;
  }
  return GroupMemberVisibility::anyoneInGroup;
}

// Call after changing groupType. It overwrites a write right set by hand and leaves the visibility
// settings alone.
void Group::updateGroupRestrictions() {
  writeRight = writeRightFromGroupType(groupType);
}

bool Group::isReadOnlyGroup() const {
  if (writeRight == GroupWriteRight::anyoneInGroup) return false;
  const auto account = currentAccount();
  // Without an account a group with restricted writing counts as read-only.
  if (!account) return true;
  const QString own = account->guid();
  return !(own == ownerGuid || writers.contains(own));
}

// The trust check started here is not awaited and does not affect the answer. An archived or left
// group refuses everyone before the write right is looked at. Example: a largeGroup has
// writersOnly after updateGroupRestrictions, so its owner passes the read-only test but is still
// refused by the switch unless listed as a writer.
bool Group::canWrite(const QString& accountGuid) {
  startCheckTrustStatus();
  if (isReadOnlyGroup() || isArchived || isLeft) return false;
  const bool isOwner = accountGuid == ownerGuid;
  const bool isAdmin = administrators.contains(accountGuid);
  switch (writeRight) {
    case GroupWriteRight::anyoneInGroup:
      return true;
    case GroupWriteRight::ownerOnly:
      return isOwner;
    case GroupWriteRight::ownerAndAdmins:
      return isOwner || isAdmin;
    case GroupWriteRight::ownerAndMembers:
      return isOwner || !isAdmin;
    case GroupWriteRight::membersOnly:
      return !isOwner && !isAdmin;
    case GroupWriteRight::ownerAndWriters:
      return isOwner || writers.contains(accountGuid);
    case GroupWriteRight::writersOnly:
      return writers.contains(accountGuid);
  }
  // Reached only if writeRight holds a value outside the enumeration; then nobody may write.
  return false;
}

bool Group::shouldShowMemberList() const {
  const auto account = currentAccount();
  // Tested before the switch, so without a usable account the list is hidden even when anyone in
  // the group may see it.
  if (!account || account->guid().isEmpty()) return false;
  const QString own = account->guid();
  const bool isOwner = own == ownerGuid;
  switch (memberVisibility) {
    case GroupMemberVisibility::anyoneInGroup:
      return true;
    case GroupMemberVisibility::ownerOnly:
      return isOwner;
    case GroupMemberVisibility::ownerAndAdmins:
      return isOwner || administrators.contains(own);
    case GroupMemberVisibility::ownerAndWriters:
      return isOwner || writers.contains(own);
    case GroupMemberVisibility::ownerAdminsAndWriters:
      return isOwner || administrators.contains(own) || writers.contains(own);
  }
  return false;
}

// Not const, because an expired end date is cleared on the first query after it; the change is
// made in memory only. An end date equal to the present moment still mutes.
bool Group::isMuted() {
  if (!muteEndDate) return false;
  if (*muteEndDate < DateTime::nowUtc()) {
    muteEndDate.reset();
    return false;
  }
  return true;
}

bool Group::isMutedPermanently() {
  static const DateTime kMutePermanentDate = DateTime::local(2100, 1, 1);
  // isMuted must come first: it guarantees that the end date is set before it is read. An end on 1
  // January 2100 local time or later counts as permanent, one on 31 December 2099 does not.
  return isMuted() && !(*muteEndDate < kMutePermanentDate);
}

// The title does not depend on the trust check it starts; titleText gives the same text without
// that side effect.
QString Group::title() const {
  startCheckTrustStatus();
  return titleText();
}

QString Group::titleText() const {
  QString title = name ? *name : textOr(QStringLiteral("anonymousGroup"), QStringLiteral("⏳"));
  // A missing name got a placeholder above; a name that is present but empty ends here, without
  // any status suffix.
  if (title.isEmpty()) return QStringLiteral("--");
  // Suffixes add up in a fixed order: "Team", archived and left, becomes "Team" followed by the
  // catalogue texts for both, each in brackets. One without a catalogue text is left out.
  const auto append = [&](bool applies, const char* key) {
    if (!applies) return;
    if (const auto text = services::catalogueText(QLatin1String(key))) {
      title += QStringLiteral(" (") + *text + QLatin1Char(')');
    }
  };
  append(isArchived, "archived");
  append(isDeleted, "deleted");
  append(isLeft, "youLeft");
  // This is the stored flag, not the result of isReadOnlyGroup.
  append(isReadOnly, "readOnly");
  return title;
}

// Gives an empty string when the catalogue has no entry, so callers must be ready to show nothing.
QString groupTypeLocalized(GroupType type) {
  switch (type) {
    case GroupType::regular:
      return textOr(QStringLiteral("groupTypeRegular"), {});
    case GroupType::announcement:
      return textOr(QStringLiteral("groupTypeAnnouncement"), {});
    case GroupType::managed:
      return textOr(QStringLiteral("groupTypeManaged"), {});
    case GroupType::restricted:
      return textOr(QStringLiteral("groupTypeRestricted"), {});
    case GroupType::channel:
      return textOr(QStringLiteral("groupTypeChannel"), {});
    case GroupType::largeGroup:
      return textOr(QStringLiteral("groupTypeLargeGroup"), {});
  }
  return {};
}

QString groupTypeDescriptionLocalized(GroupType type) {
  switch (type) {
    case GroupType::regular:
      return textOr(QStringLiteral("groupTypeRegularDescription"), {});
    case GroupType::announcement:
      return textOr(QStringLiteral("groupTypeAnnouncementDescription"), {});
    case GroupType::managed:
      return textOr(QStringLiteral("groupTypeManagedDescription"), {});
    case GroupType::restricted:
      return textOr(QStringLiteral("groupTypeRestrictedDescription"), {});
    case GroupType::channel:
      return textOr(QStringLiteral("groupTypeChannelDescription"), {});
    case GroupType::largeGroup:
      return textOr(QStringLiteral("groupTypeLargeGroupDescription"), {});
  }
  return {};
}

// Only the announcement type has a title of its own; the others share the general one.
QString newGroupTypeTitle(GroupType type) {
  return type == GroupType::announcement ? textOr(QStringLiteral("newAnnouncementGroup"), {})
                                         : textOr(QStringLiteral("newGroup"), {});
}

}  // namespace mervo
