/*
 * Works out the avatars' contents without drawing. The AvatarRules functions keep no state and
 * answer from their arguments and the localised texts. GroupAvatarState holds two pairs of values,
 * the group's own picture and name and the edited ones; each edit ends in check(), which reads the
 * group again, reports the edits to the callbacks and then updates the changed flag.
 */
#include "ui/account/avatar_rules.h"

#include "functions/name_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "model/contact.h"
#include "model/group.h"
#include "state/device_state.h"
#include "ui/shared/form_checks.h"

namespace mervo {
namespace {

// The index is the enum's numeric value, shared by the contact and the account sizes, so both
// enums must keep the order small, medium, large.
double diameterOfIndex(int index) {
  switch (index) {
    case 0:
      return 96;
    case 1:
      return 128;
    default:
      return 256;
  }
}

QString sizeName(int index) {
  switch (index) {
    case 0:
      return QStringLiteral("small");
    case 1:
      return QStringLiteral("medium");
    default:
      return QStringLiteral("large");
  }
}

// In a narrow window a large avatar shrinks from 256 to 192 and a small one from 96 to 72.
double narrowed(double diameter, double windowWidth) {
  return DeviceState::isNotTabletOrDesktop(LayoutContext{windowWidth}) ? diameter * 0.75 : diameter;
}

// A single byte counts as no content, just like an empty or absent array.
bool longerThanOneByte(const std::optional<QByteArray>& bytes) {
  return bytes && bytes->size() > 1;
}

}  // namespace

QString contactAvatarSizeText(ContactAvatarSize size) {
  return QStringLiteral("ContactAvatarSize.") + sizeName(static_cast<int>(size));
}

QString accountAvatarSizeText(AccountAvatarSize size) {
  return QStringLiteral("AccountAvatarSize.") + sizeName(static_cast<int>(size));
}

double AvatarRules::baseDiameter(ContactAvatarSize size) {
  return diameterOfIndex(static_cast<int>(size));
}
double AvatarRules::baseDiameter(AccountAvatarSize size) {
  return diameterOfIndex(static_cast<int>(size));
}

double AvatarRules::effectiveDiameter(ContactAvatarSize size, double windowWidth) {
  return narrowed(baseDiameter(size), windowWidth);
}

double AvatarRules::effectiveDiameter(AccountAvatarSize size, double windowWidth) {
  return narrowed(baseDiameter(size), windowWidth);
}

bool AvatarRules::isDeletedAccount(const Contact& contact) {
  return contact.accountId() == kDeletedAccountId;
}

QString AvatarRules::fillName(Contact* contact) {
  return contact ? contact->currentNickname() : l10n::S::current()->anonymousGroup();
}

QString AvatarRules::initials(Contact* contact) {
  if (!contact) return QStringLiteral("??");
  if (isDeletedAccount(*contact)) return QStringLiteral("--");
  const QString initials = contact->displayInitials().trimmed();
  return initials.isEmpty() ? QStringLiteral("??") : initials;
}

// An invisible contact loses only the online dot and keeps the trust widget; a blocked or deleted
// one loses both.
AvatarRules::Markers AvatarRules::markers(const Contact& contact) {
  if (contact.blocked() || contact.deleted()) return {};
  return {contact.onlineStatus() != OnlineStatus::invisible, true};
}

std::optional<QString> AvatarRules::statusLine(const Contact& contact) {
  // Tested first, so a blocked contact gets no line even if its ID is that of a deleted account.
  if (contact.blocked() || contact.deleted()) return std::nullopt;
  if (isDeletedAccount(contact)) return l10n::S::current()->deleted().toUpper();
  if (contact.statusMessage() && !contact.statusMessage()->isEmpty())
    return *contact.statusMessage();
  return l10n::S::current()->defaultStatusMessage();
}

// The border wins when both are asked for, and it needs no contact; the badge does.
TrustMark AvatarRules::trustMark(bool hasContact, bool showTrustBorder, bool showTrustBadge) {
  if (showTrustBorder) return TrustMark::border;
  if (hasContact && showTrustBadge) return TrustMark::badge;
  return TrustMark::none;
}

bool AvatarRules::opensOnTap(bool opensContact, const Contact* contact) {
  return opensContact && contact && ContactManager::isNotSystemContact(contact->guid());
}

bool AvatarRules::needsRefresh(const Contact& contact) {
  // An existing picture settles the answer, even if an encrypted nickname is present.
  if (contact.hasProfileImage()) return false;
  return longerThanOneByte(contact.nicknameEncrypted()) ||
         longerThanOneByte(contact.profileImageEncrypted());
}

QString AvatarRules::accountDisplayName(const std::optional<QString>& nickname, Account& account) {
  if (nickname) return *nickname;
  return account.currentNickname();
}

std::optional<QByteArray> AvatarRules::accountPicture(const std::optional<QByteArray>& profileImage,
                                                      const Account& account) {
  if (profileImage) {
    if (profileImage->isEmpty()) return std::nullopt;
    return profileImage;
  }
  return account.profileImage();
}

TrustStatus groupTrustState(const Group* group) {
  if (!group) return TrustStatus::unspecified;
  if (group->groupType == GroupType::regular || group->groupType == GroupType::announcement) {
    return group->calculatedTrustStatus.value_or(TrustStatus::unspecified);
  }
  return TrustStatus::verified;
}

std::optional<QString> groupTypeLine(const Group* group) {
  if (!group || group->groupType == GroupType::regular) return std::nullopt;
  return QStringLiteral("[ ") + groupTypeLocalized(group->groupType) + QStringLiteral(" ]");
}

GroupAvatarState::GroupAvatarState(std::shared_ptr<Group> group, std::optional<QString> name,
                                   std::function<void(std::optional<QByteArray>)> onImageChanged,
                                   std::function<void(QString)> onNameChanged)
    : _group(std::move(group)),
      _name(std::move(name)),
      _onImageChanged(std::move(onImageChanged)),
      _onNameChanged(std::move(onNameChanged)) {
  // The group's values must be read first, since the edits start from them. A given name takes
  // precedence over the group's; if the two differ, the flag still stays false until the first
  // check().
  refresh();
  _editedPicture = _groupPicture;
  _editedName = _name ? _name : _groupName;
}

void GroupAvatarState::refresh() {
  _groupPicture = _group ? _group->image : std::nullopt;
  _groupName = _group ? _group->name : std::nullopt;
}

QString GroupAvatarState::fillName() const {
  if (_name) return *_name;
  return _groupName.value_or(QString());
}

// The group's stored name comes first, so the initials follow the typing only while the group has
// no name.
QString GroupAvatarState::initials() const {
  if (_groupName) return initialsFromName(*_groupName);
  return initialsFromName(_editedName.value_or(QString()));
}

void GroupAvatarState::nameEdited(const QString& name) {
  _editedName = name;
  check();
}

void GroupAvatarState::removePicture() {
  _editedPicture.reset();
  check();
}

// Both callbacks are told the restored values through check(). That call can set the flag again,
// for instance when the name parameter is "A" and the group's name "B", so the flag is cleared
// last.
void GroupAvatarState::undo() {
  refresh();
  _editedPicture = _groupPicture;
  _editedName = _name ? _name : _groupName;
  check();
  _changed = false;
}

void GroupAvatarState::picturePicked(QByteArray picture) {
  _editedPicture = std::move(picture);
  check();
}

// Compares with the group as it is now, not as it was when editing began. The callbacks run before
// the flag is updated, so changed() read inside one still gives the previous result. An absent
// name equals an empty one here.
void GroupAvatarState::check() {
  refresh();
  if (_onNameChanged) _onNameChanged(_editedName.value_or(QString()));
  if (_onImageChanged) _onImageChanged(_editedPicture);
  _changed = _editedName.value_or(QString()) != _groupName.value_or(QString()) ||
             !isSamePicture(_editedPicture, _groupPicture);
}

}  // namespace mervo
