/*
 * Turns stored flags, the contact manager's state and a search text into what the contact list
 * shows. One refresh runs in three steps: currentInputs gathers the state into a plain struct,
 * refresh decides from that struct and a source callback, and publish writes the outcome back to
 * the app bar. The two sort functions stand apart from this: they filter and order a list the
 * caller already holds, so the published number may count contacts that sorting later drops.
 */
#include "ui/contacts/contact_list_presenter.h"

#include "config/application_configuration.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/contact.h"
#include "model/tenant.h"
#include "ui/shared/app_bar_state.h"

#include <algorithm>

namespace mervo {
namespace {

// Each key is built once per contact, not once per comparison. The entries must not be null, since
// the key function gets a dereferenced pointer; both callers drop null entries first.
ContactList sortedByKey(ContactList list, const std::function<QString(Contact&)>& key) {
  std::vector<std::pair<QString, std::shared_ptr<Contact>>> keyed;
  keyed.reserve(list.size());
  // std::move is only a cast here: the pointer is taken inside emplace_back, after key(*contact)
  // has been evaluated, so the order of the two arguments does not matter.
  for (auto& contact : list) keyed.emplace_back(key(*contact), std::move(contact));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
  });
  ContactList sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, contact] : keyed) sorted.push_back(std::move(contact));
  return sorted;
}

// Empty means that the configured tenant decides. The value lives as long as the process.
std::optional<bool>& businessTenantOverride() {
  static std::optional<bool> business;
  return business;
}

}  // namespace

ContactList sortedContactList(const ContactList& contacts, const QString& ownGuid) {
  ContactList kept;
  for (const auto& contact : contacts) {
    // The null test must come first, because the other two read the GUID.
    if (!contact || contact->guid() == ownGuid || ContactManager::isSystemContact(contact->guid()))
      continue;
    kept.push_back(contact);
  }
  return sortedByKey(std::move(kept), [](Contact& contact) {
    const std::optional<QString>& last = contact.lastname();
    // The stored last name keeps its case while the fallback is upper-cased: "adams" sorts after
    // "Zimmer", but a contact without a last name and with the nickname "bob" sorts as "BOB".
    if (last && !last->isEmpty()) return *last;
    return contact.currentNickname().toUpper();
  });
}

ContactList sortedSelectableContacts(const ContactList& contacts, const QStringList& excluded) {
  ContactList kept;
  for (const auto& contact : contacts) {
    if (!contact || excluded.contains(contact->guid()) ||
        ContactManager::isSystemContact(contact->guid()))
      continue;
    kept.push_back(contact);
  }
  return sortedByKey(std::move(kept),
                     [](Contact& contact) { return contact.currentNickname().toUpper(); });
}

ContactListValues ContactListState::refresh(const ContactListInputs& inputs, const Source& source) {
  ContactListValues values;
  // The deleted view wins when both apply. A cleared hide flag counts only if such contacts exist:
  // with both hide flags false and only blocked contacts present, the result is blocked.
  if (!inputs.hideDeletedContacts && inputs.hasDeletedContacts) {
    values.filterType = FilterContactType::deleted;
  } else if (!inputs.hideBlockedContacts && inputs.hasBlockedContacts) {
    values.filterType = FilterContactType::blocked;
  }
  // Once the last deleted or blocked contact is gone, its hide flag goes back to true, so that a
  // later one does not reopen the view by itself.
  values.resetHideDeleted = !inputs.hasDeletedContacts;
  values.resetHideBlocked = !inputs.hasBlockedContacts;

  const bool searching = !inputs.searchText.isEmpty();
  // Two tabs need all three: a business tenant, the plain private view and no search.
  values.singleList =
      !inputs.businessTenant || values.filterType != FilterContactType::private_ || searching;
  if (values.singleList) {
    // A search looks through the private contacts only, whatever the view.
    const FilterContactType type = searching ? FilterContactType::private_ : values.filterType;
    // During a search filterType still names the deleted or blocked view, although the list holds
    // private contacts.
    values.single =
        source(type, searching ? std::optional<QString>(inputs.searchText) : std::nullopt);
    values.publishedNumber = int(values.single.size());
    return values;
  }
  values.companyTabTitle = inputs.companyName && !inputs.companyName->isEmpty()
                               ? *inputs.companyName
                               : l10n::S::current()->companyContacts();
  values.privateContacts = source(FilterContactType::private_, std::nullopt);
  values.companyContacts = source(FilterContactType::company, std::nullopt);
  // Only the open tab is counted: with 40 private and 12 company contacts, the company tab
  // publishes 12.
  values.publishedNumber =
      int(inputs.companyTabCurrent ? values.companyContacts.size() : values.privateContacts.size());
  return values;
}

ContactListInputs ContactListState::currentInputs(const QString& searchText,
                                                  bool companyTabCurrent) {
  ContactListInputs inputs;
  const AppBarState& bar = AppBarState::instance();
  inputs.hideDeletedContacts = bar.boolStateValue(StateKey::hideDeletedContacts);
  inputs.hideBlockedContacts = bar.boolStateValue(StateKey::hideBlockedContacts);
  const ContactManager& contacts = ContactManager::instance();
  inputs.hasDeletedContacts = contacts.hasDeletedContacts;
  inputs.hasBlockedContacts = contacts.hasBlockedContacts;
  inputs.searchText = searchText;
  // The argument of value_or is evaluated even when an override is set, so the configuration is
  // read either way.
  inputs.businessTenant = businessTenantOverride().value_or(
      ApplicationConfiguration::instance().tenant().type() == TenantType::business);
  inputs.companyTabCurrent = companyTabCurrent;
  // Without an account or company the name stays empty, and refresh falls back to the localized
  // tab title.
  if (const auto account = AccountManager::instance().currentAccount()) {
    if (const auto& company = account->companyInfo()) inputs.companyName = company->name();
  }
  return inputs;
}

void ContactListState::publish(const ContactListValues& values) {
  AppBarState& bar = AppBarState::instance();
  // The hide flags are only ever set to true here; a false result leaves the stored value alone.
  if (values.resetHideDeleted) bar.setStateValue(StateKey::hideDeletedContacts, true);
  if (values.resetHideBlocked) bar.setStateValue(StateKey::hideBlockedContacts, true);
  bar.setStateValue(StateKey::currentNumberOfContacts, values.publishedNumber);
}

void ContactListState::setBusinessTenantForTests(std::optional<bool> business) {
  // Passing nullopt hands the decision back to the configuration; a test that sets a value has to
  // do this, or later tests inherit it.
  businessTenantOverride() = business;
}

double trailingPaneExtent(bool withDeleteAction, bool withMuteAction) {
  // With neither action the result is 0.25 as well.
  return withDeleteAction && withMuteAction ? 0.5 : 0.25;
}

}  // namespace mervo
