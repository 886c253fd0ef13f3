// What the name helpers read of the current account and of the contacts held in memory. The
// account and contact managers install the real directory; until then there is no account and
// no contact.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace mervo {

// The name fields of an account or contact, with its display name (`currentNickname`, which
// the contact model computes).
struct PersonNames {
  QString guid;
  std::optional<QString> nickname;
  std::optional<QString> firstname;
  std::optional<QString> lastname;
  std::optional<QString> currentNickname;
};

class NameDirectory {
 public:
  virtual ~NameDirectory() = default;
  // The open account, or nothing.
  virtual std::optional<PersonNames> currentAccount() const = 0;
  // The private contact with that GUID, else the company-directory contact, else nothing; from
  // memory only, never from the database.
  virtual std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const = 0;

  static const NameDirectory& instance();
  // nullptr restores the empty directory. Event-loop thread only.
  static void setInstance(std::shared_ptr<const NameDirectory> directory);
};

}  // namespace mervo
