// The contacts of the current account: the in-memory maps of private and company-directory
// contacts for synchronous lookups, the filtered lists of the contact screens, the single write
// path into the contacts table, the maps and the private contact index, the refresh from the
// server, the index mirror, finding users, invitations and the actions on one contact.
#pragma once

#include "api/user_service.h"
#include "functions/async.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/ordered_map.h"
#include "model/contact.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class ChatMessage;
class ContactIndexEntry;
struct AccountTicket;

enum class FilterContactType { all, private_, company, deleted, blocked };

template <>
struct EnumInfo<FilterContactType> {
  static constexpr std::string_view typeName = "FilterContactType";
  static constexpr auto entries = std::to_array<std::pair<FilterContactType, std::string_view>>(
      {{FilterContactType::all, "all"},
       {FilterContactType::private_, "private"},
       {FilterContactType::company, "company"},
       {FilterContactType::deleted, "deleted"},
       {FilterContactType::blocked, "blocked"}});
};

// One user's record of the user-status service.
struct UserOnlineRecord {
  OnlineStatus status = OnlineStatus::unspecified;
  std::optional<DateTime> lastOnline;
};

// The user and user-status services as the contact manager calls them; the default is the
// services themselves.
class ContactUserCalls {
 public:
  virtual ~ContactUserCalls() = default;
  virtual QCoro::Task<ContactSearchResult> getUserInfo(QStringList guids);
  virtual QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> searchUser(
      QList<UserInfoRequest> requests);
  virtual QCoro::Task<std::optional<QStringList>> getBlockedUsers();
  // Account GUID to its record; none on failure.
  virtual QCoro::Task<std::optional<QMap<QString, UserOnlineRecord>>> getUserOnlineStatus(
      QStringList guids);
};

// The private contact index service; the default is `PieService`.
class ContactIndexCalls {
 public:
  virtual ~ContactIndexCalls() = default;
  virtual QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
  getPrivateIndexEntries(QStringList guids);
  virtual QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
  getAllPrivateIndexEntries();
  virtual QCoro::Task<bool> updatePrivateIndexEntries(QList<std::shared_ptr<Contact>> contacts);
  virtual QCoro::Task<bool> deletePrivateIndexEntries(QStringList guids);
  virtual QCoro::Task<std::optional<QList<std::shared_ptr<ContactIndexEntry>>>>
  deduplicateAllPrivateIndexEntries();
};

// The company directory's refresh of the company contacts. Until the directory is installed
// there is none.
class ContactCompanyDirectory {
 public:
  virtual ~ContactCompanyDirectory() = default;
  virtual QCoro::Task<> refreshCompanyContacts(bool force) = 0;
};

// The outgoing queue's control messages about one user.
class ContactControlQueue {
 public:
  virtual ~ContactControlQueue() = default;
  virtual QCoro::Task<bool> addOutgoingMuteUserMessage(QString guid,
                                                       std::optional<DateTime> muteEnd,
                                                       bool permanent) = 0;
  virtual QCoro::Task<bool> addOutgoingUnmuteUserMessage(QString guid) = 0;
  virtual QCoro::Task<bool> addOutgoingBlockUserMessage(QString guid) = 0;
  virtual QCoro::Task<bool> addOutgoingUnblockUserMessage(QString guid) = 0;
};

// What the add menu of the contact list offers.
enum class ContactMenuChoice { none, addContact, inviteContacts };

// The contact screens the manager opens, each as a floating sheet over the root navigator.
class ContactScreens {
 public:
  virtual ~ContactScreens() = default;
  // Whether the root navigator has a context to show dialogs and sheets in.
  virtual bool hasRootContext() const = 0;
  // The contact editor; with markVerified its save marks the contact verified. Completes when
  // the sheet closes.
  virtual QCoro::Task<> showEditContact(std::shared_ptr<Contact> contact, bool markVerified) = 0;
  // The add menu; the entry tapped, `none` when closed beside it.
  virtual QCoro::Task<ContactMenuChoice> showContactMenu() = 0;
  // The add-contact sheet, over the open menu.
  virtual QCoro::Task<> showAddContact() = 0;
  // The own account view in share mode; the path of the captured invitation picture when its
  // share button was pressed.
  virtual QCoro::Task<std::optional<QString>> showAccountShare() = 0;
};

// The alert service: one alert with one button that only closes it.
class ContactAlerts {
 public:
  virtual ~ContactAlerts() = default;
  virtual QCoro::Task<> showAlert(QString title, QString message, QString buttonTitle) = 0;
};

// The file sharing: offers the file in a save dialog and copies it to the place chosen.
class ContactFileSharing {
 public:
  virtual ~ContactFileSharing() = default;
  virtual QCoro::Task<> shareFile(QString path) = 0;
};

using ContactMap = OrderedMap<QString, std::shared_ptr<Contact>>;
using ContactIndexEntryMap = OrderedMap<QString, std::shared_ptr<ContactIndexEntry>>;

struct UpdateFromServerOptions {
  bool keepImageData = false;
  std::shared_ptr<Contact> remotePrefill;
  bool saveLocally = true;
  bool shouldNotify = true;
  bool shouldStoreInPrivateIndex = false;
};

class ContactManager : public ChangeNotifier {
 public:
  static constexpr char kSystemContactGuid[] = "0:{00000000-0000-0000-0000-000000000000}";
  static constexpr char kLastCompanySyncDate[] = "kLastCompanySyncDate";
  static constexpr char kInitialDeduplicationPerformed[] = "InitialDeduplicationPerformed";
  static constexpr char kLastDeduplicationDate[] = "LastDeduplicationDate";

  static ContactManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // The instance made so far, or null (a hook that must not make one asks this).
  static ContactManager* existing();
  // Lets the store's write-back also upload the pending index entries, or stops it.
  static void syncPendingIndexUploads(bool registered);

  // ---- Cache and store
  QCoro::Task<> refreshContactsMemoryMap(bool shouldNotify);
  // Contacts a screen shows before the maps' first rebuild (the chat list's first rows at a
  // start): the stored ones of `guids` join their map now, as the rebuild would add them, in one
  // read of those not cached. Contacts already in a map stay as they are.
  void addStoredContactsToMemoryMaps(const QStringList& guids);
  std::shared_ptr<Contact> getContactFromMemoryMap(const QString& guid) const;
  std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const;
  std::shared_ptr<Contact> companyContactWithGuid(const QString& guid) const;
  std::vector<std::shared_ptr<Contact>> privateContacts() const;
  std::vector<std::shared_ptr<Contact>> companyContacts() const;
  QStringList privateContactGuids() const;
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid);
  // The maps first, then the stored contacts (the table has no query by account ID).
  QCoro::Task<std::shared_ptr<Contact>> contactWithAccountId(QString accountId);
  std::shared_ptr<ContactIndexEntry> getCieForContactGuid(const QString& guid) const;
  QCoro::Task<std::shared_ptr<Contact>> getContactFromMemoryCies(QString guid);
  static bool isSystemContact(const QString& guid);
  static bool isNotSystemContact(const QString& guid) { return !isSystemContact(guid); }
  std::vector<std::shared_ptr<Contact>> filteredContacts(
      FilterContactType type, const std::optional<QString>& searchFilter = std::nullopt) const;
  // False when the contacts table refuses the contact.
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                            bool shouldStoreInPrivateIndex,
                                            bool shouldNotify = true, bool shouldUpdateMap = true);
  QCoro::Task<bool> updateCie(QList<std::shared_ptr<Contact>> contacts);
  QCoro::Task<bool> deleteInCie(QStringList entryGuids);
  QCoro::Task<> syncContacts();

  // ---- Refresh from the server
  // A wire ResponseStatus and, with OK, the users found (foundContact picks the contact).
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid);
  QCoro::Task<std::shared_ptr<Contact>> updateContactFromServer(
      QString guid, UpdateFromServerOptions options = {});
  // `adoptKey` false leaves the shared secret alone.
  QCoro::Task<> collectContactForUpdate(std::shared_ptr<Contact> contact,
                                        std::shared_ptr<ChatMessage> message, bool changed,
                                        bool adoptKey = true);
  QCoro::Task<> updateCollectedContacts();
  // The same store, with the private-index upload held for the upload window: a contact
  // collected again meanwhile goes up once, in its last state. What waits is kept in the account
  // database until it is uploaded, so a crash or a failed upload loses nothing: the next call
  // after a start takes it up again.
  QCoro::Task<> updateCollectedContactsSoon();
  // Uploads what waits now (the window's end, and the end of the process); true when nothing is
  // left waiting.
  QCoro::Task<bool> uploadPendingIndexEntries();
  // Puts the contact's entry among the uploads that wait for the window, kept in the account
  // database like them.
  QCoro::Task<> holdIndexUpload(std::shared_ptr<Contact> contact);
  const ContactMap& pendingIndexUploads() const { return _pendingUploads; }
  static std::chrono::milliseconds indexUploadWindow();
  // None restores the standard window.
  static void setIndexUploadWindow(std::optional<std::chrono::milliseconds> window);
  QCoro::Task<> loadMissingContactsFromServer(std::optional<QStringList> guids);
  QCoro::Task<OnlineStatus> refreshOnlineStateFromServer(QString guid);
  QCoro::Task<> refreshBlockedUserList();

  // ---- Private contact index
  QCoro::Task<> refreshCieMemoryList();
  QCoro::Task<> contactUpdatedInPrivateIndex(QString entryGuid);
  QCoro::Task<> deduplicateCies();

  // ---- Finding users and invitations
  QCoro::Task<std::shared_ptr<Contact>> findUserOnServer(std::optional<QString> phoneNumber,
                                                         std::optional<QString> email,
                                                         std::optional<QString> id);
  QCoro::Task<> processInvitation(QString text);
  QCoro::Task<> contactMenuButtonPressed();
  QCoro::Task<> _shareInvitationTapped(std::optional<QString> path);

  // ---- Actions
  QCoro::Task<> muteUser(QString guid, bool permanent, std::optional<DateTime> muteEnd = {});
  QCoro::Task<> unmuteUser(QString guid);
  QCoro::Task<> blockUser(QString guid);
  QCoro::Task<> unblockUser(QString guid);
  QCoro::Task<> deleteContact(QString guid, bool shouldNotify = true);
  QCoro::Task<> restoreContact(QString guid);
  QCoro::Task<> deleteContactWithCompanyIndexGuid(QString companyIndexGuid);
  QCoro::Task<> confirmContactWithGuid(QString guid);

  // The current account was cleared (switch or wipe): everything of the previous account goes,
  // and a rebuild may start for the next one.
  void currentAccountCleared();

  // ---- State
  const ContactMap& collectedContacts() const { return _collectedContacts; }
  const ContactIndexEntryMap& cIes() const { return _cIes; }
  bool hasDeletedContacts = false;
  bool hasBlockedContacts = false;
  bool isRefreshingCies = false;
  bool isRefreshingContactsMap = false;
  bool isDeduplicating = false;
  bool initialDeduplicationPerformed = false;
  bool contactProcessingActive() const { return isRefreshingCies || isDeduplicating; }

  // ---- Neighbours; null restores the default (the services; none for the others).
  void setUserCalls(std::shared_ptr<ContactUserCalls> calls);
  void setIndexCalls(std::shared_ptr<ContactIndexCalls> calls);
  void setCompanyDirectory(std::shared_ptr<ContactCompanyDirectory> directory) {
    _companyDirectory = std::move(directory);
  }
  void setControlQueue(std::shared_ptr<ContactControlQueue> queue) { _queue = std::move(queue); }
  void setScreens(std::shared_ptr<ContactScreens> screens) { _screens = std::move(screens); }
  void setAlerts(std::shared_ptr<ContactAlerts> alerts) { _alerts = std::move(alerts); }
  void setFileSharing(std::shared_ptr<ContactFileSharing> sharing) {
    _fileSharing = std::move(sharing);
  }

 private:
  ContactManager();

  // False when the account changed meanwhile: nothing was touched.
  QCoro::Task<bool> refreshPrivateContactsMemoryMap(AccountTicket ticket);
  QCoro::Task<bool> refreshCompanyContactsMemoryMap(AccountTicket ticket);
  void addFromContactList(ContactMap& map, const std::vector<std::shared_ptr<Contact>>& list);
  // The stored contacts of a type for a rebuild, with the guids whose map entries changed while
  // they were read (its rows may predate those changes); nothing when the read failed.
  struct RebuildRead {
    std::vector<std::shared_ptr<Contact>> contacts;
    QSet<QString> editedMeanwhile;
  };
  QCoro::Task<std::optional<RebuildRead>> readForRebuild(ContactType type);
  // `map` rebuilt from the read; a contact changed meanwhile keeps its place as the maps had it.
  void rebuildMap(ContactMap& map, const RebuildRead& read);
  void noteMapEdit(const QString& guid);
  QCoro::Task<> showAlert(QString titleKey, QString messageKey);
  // Stores the collected contacts of type private or unspecified; all of them, or none when the
  // account changed meanwhile.
  QCoro::Task<std::optional<QList<std::shared_ptr<Contact>>>> storeCollected(ContactMap batch);
  // The waiting uploads stored with the account, read once per account.
  QCoro::Task<> loadPendingUploads();
  QCoro::Task<> storePendingUploads();
  void armUploadWindow();

  ContactMap _collectedContacts;
  // Contacts whose index entry waits for the window's end; null until resolved after a start.
  ContactMap _pendingUploads;
  bool _pendingUploadsLoaded = false;
  std::unique_ptr<ClockTimer> _uploadTimer;
  std::unique_ptr<AsyncMutex> _uploadLock = std::make_unique<AsyncMutex>();
  ContactIndexEntryMap _cIes;
  ContactMap _privateContacts;
  ContactMap _companyContacts;
  // Tells a rebuild whether the guard it set is still its own.
  quint64 _rebuildRun = 0;
  // The rebuild reads under way, and the guids of the map edits made meanwhile, in order.
  int _rebuildReads = 0;
  QStringList _mapEdits;
  // Gone with the manager: a rebuild waiting for the store when the tests replace the manager
  // touches nothing of it when it resumes.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  std::shared_ptr<ContactUserCalls> _userCalls;
  std::shared_ptr<ContactIndexCalls> _indexCalls;
  std::shared_ptr<ContactCompanyDirectory> _companyDirectory;
  std::shared_ptr<ContactControlQueue> _queue;
  std::shared_ptr<ContactScreens> _screens;
  std::shared_ptr<ContactAlerts> _alerts;
  std::shared_ptr<ContactFileSharing> _fileSharing;
};

}  // namespace mervo
