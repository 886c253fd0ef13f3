// What the avatars of persons and groups show, decided without drawing: diameters, the name a
// fill colour comes from, initials, markers, the status line, border or badge, whether a tap
// reacts; and the edit state of the large group avatar.
#pragma once

#include "model/trust_status.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Account;
class Contact;
class Group;

enum class ContactAvatarSize { small, medium, large };
enum class AccountAvatarSize { small, medium, large };

QString contactAvatarSizeText(ContactAvatarSize size);  // "ContactAvatarSize.large"
QString accountAvatarSizeText(AccountAvatarSize size);  // "AccountAvatarSize.large"

// The account ID of an account the server no longer knows.
inline const QString kDeletedAccountId = QStringLiteral("--------");

enum class TrustMark { none, border, badge };

class AvatarRules {
 public:
  static double baseDiameter(ContactAvatarSize size);
  static double baseDiameter(AccountAvatarSize size);
  // Three quarters of the base while the window is narrower than 750 pixels.
  static double effectiveDiameter(ContactAvatarSize size, double windowWidth);
  static double effectiveDiameter(AccountAvatarSize size, double windowWidth);
  // The medium headline for large, else the small headline.
  static bool usesMediumHeadline(ContactAvatarSize size) {
    return size == ContactAvatarSize::large;
  }

  static bool isDeletedAccount(const Contact& contact);
  // The round avatars' gradient source: the display name, "⏳" without a contact.
  static QString fillName(Contact* contact);
  // "--" for a deleted account, else the display initials, else "??" (also without a contact).
  static QString initials(Contact* contact);

  struct Markers {
    bool onlineDot = false;
    bool trustWidget = false;
    friend bool operator==(const Markers&, const Markers&) = default;
  };
  // The large contact avatar's markers while round.
  static Markers markers(const Contact& contact);
  // Upper-cased "deleted" for a deleted account, else the status message, else the default one;
  // none for a blocked or deleted contact.
  static std::optional<QString> statusLine(const Contact& contact);
  static TrustMark trustMark(bool hasContact, bool showTrustBorder, bool showTrustBadge);
  // The round avatar opens the contact only for a real contact that is not the system's.
  static bool opensOnTap(bool opensContact, const Contact* contact);
  // No picture yet, but an encrypted nickname or picture waits for decryption.
  static bool needsRefresh(const Contact& contact);

  // The own account avatar: an empty nickname gives an empty name, an absent one the display
  // name; an empty picture means none, an absent one the stored picture.
  static QString accountDisplayName(const std::optional<QString>& nickname, Account& account);
  static std::optional<QByteArray> accountPicture(const std::optional<QByteArray>& profileImage,
                                                  const Account& account);
};

// The group's trust colour source: its calculated status for regular and announcement groups
// (unspecified without one), verified for every other type, unspecified without a group.
TrustStatus groupTrustState(const Group* group);
// "[ " + the localised type + " ]" for every type but regular; none without a group.
std::optional<QString> groupTypeLine(const Group* group);

// The edits of the large group avatar. The group is read again by refresh() on every redraw;
// the change check compares the edits with those values.
class GroupAvatarState {
 public:
  GroupAvatarState(std::shared_ptr<Group> group, std::optional<QString> name,
                   std::function<void(std::optional<QByteArray>)> onImageChanged = {},
                   std::function<void(QString)> onNameChanged = {});

  void refresh();

  // The name parameter, else the group's name, else the empty text.
  QString fillName() const;
  // Of the group's name, else the edited name, else the empty text.
  QString initials() const;
  TrustStatus trustState() const { return groupTrustState(_group.get()); }
  std::optional<QString> typeLine() const { return groupTypeLine(_group.get()); }
  bool tapToggles() const { return _editedPicture && !_editedPicture->isEmpty(); }

  void nameEdited(const QString& name);
  void removePicture();
  void undo();
  void picturePicked(QByteArray picture);

  const std::optional<QByteArray>& editedPicture() const { return _editedPicture; }
  const std::optional<QString>& editedName() const { return _editedName; }
  bool changed() const { return _changed; }
  const std::shared_ptr<Group>& group() const { return _group; }

 private:
  void check();

  std::shared_ptr<Group> _group;
  std::optional<QString> _name;
  std::function<void(std::optional<QByteArray>)> _onImageChanged;
  std::function<void(QString)> _onNameChanged;
  std::optional<QByteArray> _editedPicture;
  std::optional<QString> _editedName;
  std::optional<QByteArray> _groupPicture;
  std::optional<QString> _groupName;
  bool _changed = false;
};

}  // namespace mervo
