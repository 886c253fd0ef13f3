// The account and contact-confirmation services: registering a new account on this installation
// (`NewAccountService`), the own account's profile and deletion, finding an account by a hashed
// phone number or e-mail address or by its account ID, and confirming a changed phone number or
// e-mail address (`ConfirmationService`). No operation throws.
#pragma once

#include "api/user_service.h"
#include "functions/enum_names.h"
#include "model/account_info.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Account;
class Device;

enum class NewAccountStatus {
  unspecified,
  createdComplete,
  createdPendingPhoneConfirmation,
  createdPendingEmailConfirmation,
  invalidPhone,
  invalidEmail,
  phoneAlreadyUsed,
  emailAlreadyUsed,
  phoneAlreadyUsedPending,
  emailAlreadyUsedPending,
  failed,
};

template <>
struct EnumInfo<NewAccountStatus> {
  static constexpr std::string_view typeName = "NewAccountStatus";
  static constexpr auto entries = std::to_array<std::pair<NewAccountStatus, std::string_view>>({
      {NewAccountStatus::unspecified, "unspecified"},
      {NewAccountStatus::createdComplete, "createdComplete"},
      {NewAccountStatus::createdPendingPhoneConfirmation, "createdPendingPhoneConfirmation"},
      {NewAccountStatus::createdPendingEmailConfirmation, "createdPendingEmailConfirmation"},
      {NewAccountStatus::invalidPhone, "invalidPhone"},
      {NewAccountStatus::invalidEmail, "invalidEmail"},
      {NewAccountStatus::phoneAlreadyUsed, "phoneAlreadyUsed"},
      {NewAccountStatus::emailAlreadyUsed, "emailAlreadyUsed"},
      {NewAccountStatus::phoneAlreadyUsedPending, "phoneAlreadyUsedPending"},
      {NewAccountStatus::emailAlreadyUsedPending, "emailAlreadyUsedPending"},
      {NewAccountStatus::failed, "failed"},
  });
};

// The wire creation status (a net.mervo.pb.AccountCreationStatus number) as the client's;
// `unspecified` for a number outside the table.
NewAccountStatus newAccountStatusFromWire(int status);

enum class AccountIdentificationType { phone, email, mervoId };

template <>
struct EnumInfo<AccountIdentificationType> {
  static constexpr std::string_view typeName = "AccountIdentificationType";
  static constexpr auto entries =
      std::to_array<std::pair<AccountIdentificationType, std::string_view>>({
          {AccountIdentificationType::phone, "phone"},
          {AccountIdentificationType::email, "email"},
          {AccountIdentificationType::mervoId, "mervoId"},
      });
};

// An account as the server knows it.
struct ServerAccountInfo {
  QString accountGuid;
  QString tenantId;
  QString rsaPublicKeyXml;
};

// What a registration needs of the account manager: the local registry entry with the new
// account's database, and its place in the registry. The account manager installs it.
class NewAccountRegistry {
 public:
  virtual ~NewAccountRegistry() = default;
  // The registry entry (GUID, account ID, a new local key); creates the account's database and
  // stores the account, its preferences and the device; none when a step fails.
  virtual QCoro::Task<std::optional<AccountInfo>> createAccountInfoFromAccount(
      std::shared_ptr<Account> account, std::shared_ptr<Device> device) = 0;
  // Adds the entry to the registry and saves it; true when saved.
  virtual QCoro::Task<bool> addNewAccount(AccountInfo info) = 0;

  // Null until one is installed.
  static NewAccountRegistry* instance();
  static void setInstance(std::shared_ptr<NewAccountRegistry> registry);
};

// One registration attempt, made by the registration screen with what the user entered.
class NewAccountService {
 public:
  NewAccountService(std::optional<QString> phone, std::optional<QString> email);

  // A new account with its key pairs and this installation's first device.
  QCoro::Task<bool> initializeNewAccount();
  // Creates the account on the server; a retry (or an overwrite) sends the same GUIDs and keys.
  QCoro::Task<NewAccountStatus> createNewAccount(bool overwrite = false);
  // Obtains a token for the new account and confirms the code that the server sent.
  QCoro::Task<bool> confirmNewAccount(QString code);
  // Registers the new account locally.
  QCoro::Task<std::optional<AccountInfo>> saveAccountInfo();

  const std::shared_ptr<Account>& account() const { return _account; }
  const std::shared_ptr<Device>& device() const { return _device; }
  NewAccountStatus status() const { return _status; }
  void setStatus(NewAccountStatus status) { _status = status; }
  const std::optional<QString>& phone() const { return _phone; }
  const std::optional<QString>& email() const { return _email; }

 private:
  std::shared_ptr<Account> _account;
  std::shared_ptr<Device> _device;
  NewAccountStatus _status = NewAccountStatus::unspecified;
  std::optional<QString> _phone;
  std::optional<QString> _email;
};

class AccountService {
 public:
  // Whether an account holds the e-mail address (trimmed, lower-cased) or else the phone number,
  // looked up by its bcrypt text under the current tenant's salt.
  static QCoro::Task<bool> accountExistsOnServer(std::optional<QString> email,
                                                 std::optional<QString> phone);
  static QCoro::Task<std::optional<ServerAccountInfo>> getAccountInfo(
      QString identificationData, AccountIdentificationType type);
  // Publishes the account's encrypted profile; the image only when asked to.
  static QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account, bool withProfileImage,
                                         std::optional<QStringList> userGuidsToNotify);
  static QCoro::Task<bool> deleteProfileImage(QStringList userGuidsToNotify);
  // Deletes the account of the current token.
  static QCoro::Task<bool> deleteAccount();
};

// Confirms a changed phone number or e-mail address of the own account; one per editing screen.
class ConfirmationService {
 public:
  QCoro::Task<bool> requestConfirmationCode(QString contactInfo, SearchType type);
  QCoro::Task<bool> confirmConfirmationCode(QString code, std::optional<QString> codeId,
                                            SearchType type);

  const std::optional<QString>& confirmationCodeId() const { return _confirmationCodeId; }

 private:
  std::optional<QString> _confirmationCodeId;
};

}  // namespace mervo
