// The rules of the contact list without a window: the two orders of contacts, and what one
// refresh of the list decides (filter, one list or two tabs, the lists, the published number).
#pragma once

#include "middleware/contact_manager.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Contact;

using ContactList = std::vector<std::shared_ptr<Contact>>;

// Without the own account and the system contacts; by the last name as stored, else the
// upper-cased display name, compared by UTF-16 code units. Equal keys keep their order.
ContactList sortedContactList(const ContactList& contacts, const QString& ownGuid);
// The picker's order: without the excluded GUIDs and the system contacts, by the upper-cased
// display name only.
ContactList sortedSelectableContacts(const ContactList& contacts, const QStringList& excluded);

struct ContactListInputs {
  // The app-bar values as stored (absent counts as "not true").
  bool hideDeletedContacts = true;
  bool hideBlockedContacts = true;
  // The contact manager's flags.
  bool hasDeletedContacts = false;
  bool hasBlockedContacts = false;
  QString searchText;
  bool businessTenant = false;
  bool companyTabCurrent = false;
  std::optional<QString> companyName;
};

struct ContactListValues {
  FilterContactType filterType = FilterContactType::private_;
  bool singleList = true;
  // The app-bar values to be set to true.
  bool resetHideDeleted = false;
  bool resetHideBlocked = false;
  QString companyTabTitle;
  ContactList single;
  ContactList privateContacts;
  ContactList companyContacts;
  int publishedNumber = 0;
};

class ContactListState {
 public:
  using Source =
      std::function<ContactList(FilterContactType, const std::optional<QString>& searchFilter)>;

  // The lists are as the source returned them (unsorted); the number counts them so.
  static ContactListValues refresh(const ContactListInputs& inputs, const Source& source);
  // The inputs from the app bar, the contact manager, the configuration and the current
  // account.
  static ContactListInputs currentInputs(const QString& searchText, bool companyTabCurrent);
  // Writes the resets and the number into the app bar.
  static void publish(const ContactListValues& values);
  // The configuration's tenant is always the default one here; tests show the business split.
  static void setBusinessTenantForTests(std::optional<bool> business);
};

// The trailing pane of a row: half the row with both delete and mute, else a quarter.
double trailingPaneExtent(bool withDeleteAction, bool withMuteAction);

}  // namespace mervo
