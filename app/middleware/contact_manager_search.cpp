// Finding users on the server, opened invitation links and the add menu of the contact list.
#include "middleware/contact_manager.h"

#include "api/account_identifier.h"
#include "config/application_configuration.h"
#include "database/account_generation.h"
#include "functions/functions.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "middleware/contact_manager_internal.h"
#include "middleware/qrcode_functions.h"

namespace mervo {
namespace {

// The reference is bound once, when the program starts, so messages from here go through the same
// logger object that contactManagerLogger() hands out.
const Logger& contactManagerSearchLogger = contactManagerLogger();

QString catalogueText(const char* key) {
  return TextCatalogue::current().text(QString::fromLatin1(key));
}

}  // namespace

// Exactly one identifier is used: the phone number wins over the email address, and that over the
// id; the others are ignored. With none given, the result is null and no request is sent. A
// contact already stored locally is preferred to the server's copy.
QCoro::Task<std::shared_ptr<Contact>> ContactManager::findUserOnServer(
    std::optional<QString> phoneNumber, std::optional<QString> email, std::optional<QString> id) {
  SearchType type = SearchType::mervoId;
  AccountIdentificationType kind = AccountIdentificationType::mervoId;
  QString value;
  if (phoneNumber) {
    type = SearchType::phone;
    kind = AccountIdentificationType::phone;
    value = *phoneNumber;
  } else if (email) {
    type = SearchType::email;
    kind = AccountIdentificationType::email;
    value = *email;
  } else if (id) {
    value = *id;
  } else {
    co_return std::shared_ptr<Contact>();
  }
  // Normalising has to come before hashing, because two spellings of one number or address would
  // give unrelated hashes.
  value = normalizedAccountIdentifier(kind, value);

  // One request per tenant ident, in the tenants' order; a later one of an ident replaces it.
  QStringList idents;
  QMap<QString, UserInfoRequest> byIdent;
  for (const Tenant& tenant : ApplicationConfiguration::instance().availableTenants()) {
    UserInfoRequest request;
    request.tenant = tenant;
    request.searchType = type;
    // An id is sent as it stands. A phone number or email address is hashed with the tenant's own
    // salt, so each tenant needs its own search value.
    if (type == SearchType::mervoId) {
      request.searchValues = QStringList{value};
    } else {
      auto hashing = accountIdentifierForLookup(kind, value, tenant.salt());
      const std::optional<QString> hash = co_await std::move(hashing);
      // Neither the salt nor the hash goes into the log.
      if (!hash) {
        contactManagerSearchLogger.warning(
            QStringLiteral("searchContactOnServer: no hash for tenant ") + tenant.ident());
        // Only this tenant is left out. If every hash fails, the search still runs, with an empty
        // request list.
        continue;
      }
      request.searchValues = QStringList{*hash};
    }
    // QMap sorts by key, so the order has to be kept in idents. Tenants a, b, a give idents [a,
    // b], and the request for a is the one built from the third tenant.
    if (!byIdent.contains(tenant.ident())) idents << tenant.ident();
    byIdent.insert(tenant.ident(), request);
  }
  QList<UserInfoRequest> requests;
  for (const QString& ident : idents) requests.append(byIdent.value(ident));

  // Captured before the server call, so that an account change during the wait shows up in the
  // check below.
  const AccountTicket ticket = AccountTicket::capture();
  const auto calls = _userCalls;
  const auto answer = co_await calls->searchUser(requests);
  if (!answer) {
    contactManagerSearchLogger.warning(
        QStringLiteral("searchContactOnServer: Unexpected response from server"));
    co_return std::shared_ptr<Contact>();
  }
  // Only the first entry counts; later ones are ignored, and a null first entry is treated like an
  // empty answer.
  if (answer->isEmpty() || !answer->first()) {
    contactManagerSearchLogger.info(QStringLiteral("searchContactOnServer: No contact found"));
    co_return std::shared_ptr<Contact>();
  }
  const std::shared_ptr<Contact> found = answer->first();
  // After an account change the database may be another account's, so it is not read and the
  // server's contact is returned as it came.
  if (!ticket.stillCurrent()) co_return found;
  const std::shared_ptr<Contact> stored = co_await getContactFromDb(found->guid());
  if (stored) co_return stored;
  co_return found;
}

// Takes catalogue keys, not finished texts. Without an alert service it returns silently, so
// callers need no check of their own.
QCoro::Task<> ContactManager::showAlert(QString titleKey, QString messageKey) {
  const auto alerts = _alerts;
  if (!alerts) co_return;
  const QString title = TextCatalogue::current().text(titleKey);
  const QString message = TextCatalogue::current().text(messageKey);
  const QString button = catalogueText("dismiss");
  co_await alerts->showAlert(title, message, button);
}

// Opens the edit screen for the invited contact only after the key signature in the invitation has
// matched the one of the contact found by its id.
QCoro::Task<> ContactManager::processInvitation(QString text) {
  const auto invitation = qrcode_functions::parseQrCodeStringV3(text);
  if (!invitation) {
    contactManagerSearchLogger.warning(QStringLiteral("processInvitation: Missing invitation!"));
    co_return;
  }
  const auto idAt = invitation->constFind(QStringLiteral("i"));
  // The test for cend() must stay first, since idAt may not be dereferenced there. Ids of any
  // length but 8 are refused before a request is made.
  if (idAt == invitation->cend() || idAt->size() != 8) {
    contactManagerSearchLogger.warning(QStringLiteral("processInvitation: Invalid accountId!"));
    co_return;
  }
  const std::optional<QString> accountId = *idAt;
  const std::optional<QString> none;
  const std::shared_ptr<Contact> user = co_await findUserOnServer(none, none, accountId);
  // Read after the search, because the screens or their root context may have gone while it was
  // pending.
  const auto screens = _screens;
  if (!screens || !screens->hasRootContext()) {
    contactManagerSearchLogger.warning(QStringLiteral("processInvitation: context = null"));
    co_return;
  }
  if (!user) {
    contactManagerSearchLogger.warning(QStringLiteral("processInvitation: Contact not found"));
    co_await showAlert(QStringLiteral("noEntriesFound"),
                       QStringLiteral("scannedContactNotFoundMessage"));
    co_return;
  }
  // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the alert
  // follows after it.
  bool failed = false;
  try {
    const std::optional<QByteArray> fingerprint = co_await user->getRsaPublicKeySignature();
    const auto signatureAt = invitation->constFind(QStringLiteral("s"));
    // A missing signature and an unavailable fingerprint are handled like a mismatch: alert, then
    // return without opening the contact.
    if (signatureAt == invitation->cend() || !fingerprint ||
        *signatureAt != ovByteListToBase64String(*fingerprint)) {
      contactManagerSearchLogger.warning(QStringLiteral("processInvitation: Invalid signature"));
      co_await showAlert(QStringLiteral("scanFingerprintDialogTitle"),
                         QStringLiteral("scanFingerPrintFailedMessage"));
      co_return;
    }
    co_await screens->showEditContact(user, true);
  } catch (const std::exception& error) {
    contactManagerSearchLogger.warning(QStringLiteral("processInvitation: Got ") +
                                       QString::fromUtf8(error.what()));
    failed = true;
  }
  if (failed) {
    co_await showAlert(QStringLiteral("scanFingerprintDialogTitle"),
                       QStringLiteral("invalidQrCode"));
  }
}

QCoro::Task<> ContactManager::contactMenuButtonPressed() {
  const auto screens = _screens;
  if (!screens) co_return;
  // Only addContact leads back to the menu; every other choice leaves the loop after at most one
  // action.
  for (;;) {
    const ContactMenuChoice choice = co_await screens->showContactMenu();
    if (choice == ContactMenuChoice::addContact) {
      // The menu stays open beneath the sheet and is seen again when it closes.
      co_await screens->showAddContact();
      continue;
    }
    if (choice == ContactMenuChoice::inviteContacts) {
      const std::optional<QString> path = co_await screens->showAccountShare();
      co_await _shareInvitationTapped(path);
    }
    co_return;
  }
}

// An empty path means there is nothing to share and is not treated as an error.
QCoro::Task<> ContactManager::_shareInvitationTapped(std::optional<QString> path) {
  if (!path) co_return;
  const auto sharing = _fileSharing;
  if (!sharing) co_return;
  co_await sharing->shareFile(*path);
}

}  // namespace mervo
