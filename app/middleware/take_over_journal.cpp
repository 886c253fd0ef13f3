/*
 * Writes a small JSON record when an account is taken over and, at the next start, undoes a
 * take-over whose record is still there. Both begin functions end in writeJournal; an object under
 * "replaces" is what later sends rollBackUnfinished to putBack instead of rollBack. Both undo
 * paths remove the record after their other work and keep it when the registry cannot be saved, so
 * that the next start tries again. A process-wide state limits the rollback to one run and keeps
 * it off journals written by the same process.
 */
#include "middleware/take_over_journal.h"

#include "database/database_factory.h"
#include "database/database_manager.h"
#include "database/store_paths.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "functions/safe_paths.h"
#include "middleware/account_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/account_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <utility>

namespace mervo::take_over_journal {
namespace {

const Logger takeOverJournalLogger(QStringLiteral("TakeOverJournal"));
constexpr char kJournalFile[] = "take_over.journal";

// Lives as long as the process and is not stored: begunHere holds the accounts whose journal this
// process wrote, which are take-overs still running and not leftovers.
struct State {
  bool rolledBack = false;
  QSet<QString> begunHere;
};
State& state() {
  static State journals;
  return journals;
}

std::optional<QString> journalPath(const QString& accountGuid) {
  const std::optional<QString> folder = store_paths::accountDirectory(accountGuid, QString());
  if (!folder) return std::nullopt;
  return QDir(*folder).filePath(QString::fromLatin1(kJournalFile));
}

// The rollback only logs this text; which way it goes depends on the "replaces" entry, not on the
// kind.
QString kindText(Kind kind) {
  return kind == Kind::restore ? QStringLiteral("restore") : QStringLiteral("coupling");
}

// Changes the mark only while it names the account being undone. If A was last used and the
// take-over of B set the mark to B, it goes back to A, or is removed when A is no longer
// registered; a mark that names C stays. The texts are taken by value because a coroutine's
// reference parameters could dangle after it suspends.
QCoro::Task<> restoreLastUsed(QString accountGuid, std::optional<QString> lastUsedBefore) {
  AccountManager& accounts = AccountManager::instance();
  PreferencesManager& preferences = PreferencesManager::instance();
  const QString lastUsedKey = QString::fromLatin1(AccountManager::kLastUsedAccount);
  if (preferences.getString(lastUsedKey) == accountGuid) {
    if (lastUsedBefore && accounts.accountInfoHandler().accountInfoWithGuid(*lastUsedBefore)) {
      co_await preferences.setString(lastUsedKey, *lastUsedBefore);
    } else {
      co_await preferences.removeEntry(lastUsedKey);
    }
  }
}

// The account the journal names goes: its registry entry, its key, its folder with the
// database and files, and the last-used mark, which goes back to the account used before.
QCoro::Task<> rollBack(QString accountGuid, QString kind, std::optional<QString> lastUsedBefore) {
  takeOverJournalLogger.warning(QStringLiteral("rollBackUnfinished: the ") + kind +
                                QStringLiteral(" of ") + accountGuid +
                                QStringLiteral(" did not finish - it is rolled back"));
  AccountManager& accounts = AccountManager::instance();
  if (accounts.currentAccount() && accounts.currentAccount()->guid() == accountGuid) {
    accounts.clearCurrentAccount();
  }
  // An earlier rollback may have got past this step before it was cut short; the entry is then
  // gone and the rest still has to be done.
  if (accounts.accountInfoHandler().accountInfoWithGuid(accountGuid)) {
    const bool removed = co_await accounts.removeAccountWithGuid(accountGuid);
    if (!removed) {
      takeOverJournalLogger.severe(
          QStringLiteral("rollBackUnfinished: the registry could not be "
                         "saved; the journal stays for the next start"));
      // Nothing on disk has been deleted yet, so the entry that is still registered keeps its key
      // and its database.
      co_return;
    }
  }
  co_await AccountInfo(accountGuid).deleteMyCrypto();
  DatabaseManager& databases = DatabaseManager::instance();
  // A cached instance goes before its file, so that none is left standing for a deleted database.
  if (const auto database = databases.cachedInstance(accountGuid)) {
    co_await databases.destroyDatabaseInstance(database);
  }
  if (const auto path = store_paths::databasePathForAccount(accountGuid)) {
    DatabaseFactory::instance().deleteDatabase(*path);
  }
  co_await restoreLastUsed(accountGuid, lastUsedBefore);
  // The folder goes last, and the journal with it.
  const std::optional<QString> folder = store_paths::accountDirectory(accountGuid, QString());
  if (folder) {
    QDir account(*folder);
    for (const QString& entry : account.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      // Skipped here and removed after the loop: if the process dies halfway, the journal still
      // leads the next start to what is left of the folder.
      if (entry == QLatin1String(kJournalFile)) continue;
      QFileInfo info(account.filePath(entry));
      // isDir follows a link, so a link to a directory needs the second test: removeRecursively
      // would empty the link's target, while QFile::remove takes away just the link.
      if (info.isDir() && !info.isSymLink()) {
        QDir(info.filePath()).removeRecursively();
      } else {
        QFile::remove(info.filePath());
      }
    }
    QFile::remove(account.filePath(QString::fromLatin1(kJournalFile)));
    // rmdir removes only an empty folder; if an entry could not be deleted, the folder stays.
    account.rmdir(account.path());
  }
}

// The account the take-over replaced comes back: its database file from where it was set
// aside (a file not yet moved is still in place), its key from its copy, and its entry.
QCoro::Task<> putBack(QString accountGuid, QString kind, std::optional<QString> accountId,
                      std::optional<QString> lastUsedBefore) {
  takeOverJournalLogger.warning(QStringLiteral("rollBackUnfinished: the ") + kind +
                                QStringLiteral(" over ") + accountGuid +
                                QStringLiteral(" did not finish - it is rolled back"));
  AccountManager& accounts = AccountManager::instance();
  if (accounts.currentAccount() && accounts.currentAccount()->guid() == accountGuid) {
    accounts.clearCurrentAccount();
  }
  AccountInfo previous(accountGuid);
  previous.setAccountId(std::move(accountId));
  // The key is loaded before any file is touched, so when it is missing both databases stay where
  // they are.
  const bool keyKept = co_await previous.loadMyCryptoAside();
  if (!keyKept) {
    takeOverJournalLogger.severe(
        QStringLiteral("rollBackUnfinished: the replaced account's key is missing; the journal "
                       "stays for the next start"));
    co_return;
  }
  DatabaseManager& databases = DatabaseManager::instance();
  if (const auto database = databases.cachedInstance(accountGuid)) {
    co_await databases.destroyDatabaseInstance(database);
  }
  const std::optional<QString> path = store_paths::databasePathForAccount(accountGuid);
  const std::optional<QString> aside = replacedDatabasePath(accountGuid);
  if (!path || !aside) co_return;
  DatabaseFactory& files = DatabaseFactory::instance();
  files.deleteDatabase(*path + QStringLiteral(".restoring"));
  // No file aside means that the take-over ended before moving it, or that an earlier putBack
  // already moved it back. In both cases the database is in its place and only the remaining steps
  // are due.
  if (QFile::exists(*aside) && !files.moveDatabase(*aside, *path)) {
    takeOverJournalLogger.severe(
        QStringLiteral("rollBackUnfinished: the replaced database could not be put back; the "
                       "journal stays for the next start"));
    co_return;
  }
  // The registry stores every entry's key with it.
  const bool entryBack = co_await accounts.addNewAccount(previous);
  // The database is already back at this point. With the journal and the key copy kept, the next
  // start finds nothing aside, skips the move and tries the registry again.
  if (!entryBack) {
    takeOverJournalLogger.severe(
        QStringLiteral("rollBackUnfinished: the registry could not be "
                       "saved; the journal stays for the next start"));
    co_return;
  }
  // Must not come before addNewAccount has succeeded, since another try would load the key from
  // this copy.
  co_await previous.deleteMyCryptoAside();
  // Needs the registry entry to be back: the account used before may be this very one, and
  // restoreLastUsed looks it up there.
  co_await restoreLastUsed(accountGuid, lastUsedBefore);
  // Unlike rollBack, this leaves the rest of the folder alone, as it belongs to the account that
  // has come back.
  if (const auto journal = journalPath(accountGuid)) QFile::remove(*journal);
}

bool writeJournal(Kind kind, const QString& accountGuid,
                  const std::optional<QString>& lastUsedBefore, const QJsonObject& replaced) {
  const std::optional<QString> path = journalPath(accountGuid);
  if (!path) return false;
  QJsonObject journal{{QStringLiteral("kind"), kindText(kind)},
                      {QStringLiteral("account"), accountGuid}};
  if (lastUsedBefore) journal.insert(QStringLiteral("lastUsedBefore"), *lastUsedBefore);
  // Left out for an added account; its absence is what makes the rollback delete the account.
  if (!replaced.isEmpty()) journal.insert(QStringLiteral("replaces"), replaced);
  QString error;
  if (!writePrivateFileAtomically(*path, QJsonDocument(journal).toJson(QJsonDocument::Compact),
                                  &error)) {
    takeOverJournalLogger.severe(QStringLiteral("begin: the journal could not be written: ") +
                                 error);
    return false;
  }
  // Set only once the file is written, so a failed begin leaves no mark behind.
  state().begunHere.insert(accountGuid);
  takeOverJournalLogger.info(
      QStringLiteral("begin: ") + kindText(kind) +
      (replaced.isEmpty() ? QStringLiteral(" of ") : QStringLiteral(" over ")) + accountGuid);
  return true;
}

}  // namespace

bool begin(Kind kind, const QString& accountGuid, const std::optional<QString>& lastUsedBefore) {
  return writeJournal(kind, accountGuid, lastUsedBefore, QJsonObject());
}

QCoro::Task<bool> beginReplacing(Kind kind, AccountInfo replaced,
                                 std::optional<QString> lastUsedBefore) {
  // The key copy comes before the journal: a journal without it would make putBack stop at the
  // missing key.
  const bool kept = co_await replaced.saveMyCryptoAside();
  if (!kept) {
    takeOverJournalLogger.severe(
        QStringLiteral("begin: the replaced account's key could not be "
                       "kept"));
    co_return false;
  }
  // Keeps the object from being empty when the account has no id. writeJournal drops an empty one,
  // and the rollback would then delete the replaced account instead of putting it back.
  QJsonObject entry{{QStringLiteral("set"), true}};
  if (replaced.accountId()) entry.insert(QStringLiteral("accountId"), *replaced.accountId());
  const bool written = writeJournal(kind, replaced.guid(), lastUsedBefore, entry);
  // Without a journal no rollback would ask for the copy, so it goes at once.
  if (!written) co_await replaced.deleteMyCryptoAside();
  co_return written;
}

// The name is the database path with a suffix, so "x.db" is set aside as "x.db.replaced" next to
// it. putBack looks for the file under the same name, so whoever moves the database must use this
// path.
std::optional<QString> replacedDatabasePath(const QString& accountGuid) {
  const std::optional<QString> path = store_paths::databasePathForAccount(accountGuid);
  if (!path) return std::nullopt;
  return *path + QStringLiteral(".replaced");
}

QCoro::Task<> forgetReplaced(QString accountGuid) {
  co_await AccountInfo(accountGuid).deleteMyCryptoAside();
}

QCoro::Task<bool> finish(QString accountGuid) {
  // Comes before drop: with the journal gone first, a crash during the writing would leave an
  // incomplete account that nothing marks as unfinished.
  const bool written = co_await DatabaseManager::instance().writeAllDirtyObjects();
  if (!written) {
    takeOverJournalLogger.severe(QStringLiteral("finish: not all of ") + accountGuid +
                                 QStringLiteral(" is on disk yet - the journal stays"));
    co_return false;
  }
  drop(accountGuid);
  co_return true;
}

void drop(const QString& accountGuid) {
  const std::optional<QString> path = journalPath(accountGuid);
  // A journal that is already gone counts as dropped. When the removal fails, the begunHere mark
  // stays as well, so a rollback in this process still passes the file over.
  if (path && QFile::exists(*path) && !QFile::remove(*path)) {
    takeOverJournalLogger.severe(QStringLiteral("drop: the journal could not be removed"));
    return;
  }
  state().begunHere.remove(accountGuid);
}

bool exists(const QString& accountGuid) {
  const std::optional<QString> path = journalPath(accountGuid);
  return path && QFile::exists(*path);
}

QCoro::Task<int> rollBackUnfinished() {
  // exchange sets the flag and returns its old value: the first call gets false and goes on, a
  // later one gets true and returns 0. As this happens before the first co_await, a second call
  // during a suspended rollback is turned away too.
  if (std::exchange(state().rolledBack, true)) co_return 0;
  const std::optional<QString> package = store_paths::packageDirectory();
  if (!package) co_return 0;
  int rolledBack = 0;
  // The names are collected before the loop, because rollBack removes folders while it runs.
  const QStringList folders = QDir(*package).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& folder : folders) {
    QFile file(QDir(*package).filePath(folder + QLatin1Char('/') + QLatin1String(kJournalFile)));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) continue;
    // Content that is not a JSON object gives an empty object here and so an empty GUID, which the
    // check below has to judge.
    const QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
    // Closed before the rollback removes the file, since some platforms refuse to delete an open
    // one.
    file.close();
    const QString guid = journal.value(QStringLiteral("account")).toString();
    // Only a journal that names its own folder's account: nothing else is removed.
    if (guidType(guid) != GuidType::account || canonicalUuidFromGuid(guid) != folder ||
        state().begunHere.contains(guid)) {
      takeOverJournalLogger.warning(QStringLiteral("rollBackUnfinished: a journal in ") + folder +
                                    QStringLiteral(" names no account of its folder - ignored"));
      continue;
    }
    // Stays unset when the journal has no such key, which makes restoreLastUsed remove the mark
    // instead of looking for an account with an empty GUID.
    std::optional<QString> lastUsedBefore;
    if (journal.contains(QStringLiteral("lastUsedBefore"))) {
      lastUsedBefore = journal.value(QStringLiteral("lastUsedBefore")).toString();
    }
    const QString kind = journal.value(QStringLiteral("kind")).toString();
    const QJsonValue replaced = journal.value(QStringLiteral("replaces"));
    // A missing key gives an undefined value, which is not an object, so a journal written by
    // begin takes the rollBack branch.
    if (replaced.isObject()) {
      std::optional<QString> accountId;
      if (replaced.toObject().contains(QStringLiteral("accountId"))) {
        accountId = replaced.toObject().value(QStringLiteral("accountId")).toString();
      }
      co_await putBack(guid, kind, accountId, lastUsedBefore);
    } else {
      co_await rollBack(guid, kind, lastUsedBefore);
    }
    ++rolledBack;
  }
  co_return rolledBack;
}

void resetForTests() {
  // Clears begunHere too, so journals written earlier in the same process count as leftovers, as
  // they would after a restart.
  state() = State{};
}

}  // namespace mervo::take_over_journal
