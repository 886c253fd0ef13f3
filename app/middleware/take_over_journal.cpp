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

QString kindText(Kind kind) {
  return kind == Kind::restore ? QStringLiteral("restore") : QStringLiteral("coupling");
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
  if (accounts.accountInfoHandler().accountInfoWithGuid(accountGuid)) {
    const bool removed = co_await accounts.removeAccountWithGuid(accountGuid);
    if (!removed) {
      takeOverJournalLogger.severe(
          QStringLiteral("rollBackUnfinished: the registry could not be "
                         "saved; the journal stays for the next start"));
      co_return;
    }
  }
  co_await AccountInfo(accountGuid).deleteMyCrypto();
  DatabaseManager& databases = DatabaseManager::instance();
  if (const auto database = databases.cachedInstance(accountGuid)) {
    co_await databases.destroyDatabaseInstance(database);
  }
  if (const auto path = store_paths::databasePathForAccount(accountGuid)) {
    DatabaseFactory::instance().deleteDatabase(*path);
  }
  PreferencesManager& preferences = PreferencesManager::instance();
  const QString lastUsedKey = QString::fromLatin1(AccountManager::kLastUsedAccount);
  if (preferences.getString(lastUsedKey) == accountGuid) {
    if (lastUsedBefore && accounts.accountInfoHandler().accountInfoWithGuid(*lastUsedBefore)) {
      co_await preferences.setString(lastUsedKey, *lastUsedBefore);
    } else {
      co_await preferences.removeEntry(lastUsedKey);
    }
  }
  // The folder goes last, and the journal with it.
  const std::optional<QString> folder = store_paths::accountDirectory(accountGuid, QString());
  if (folder) {
    QDir account(*folder);
    for (const QString& entry : account.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      if (entry == QLatin1String(kJournalFile)) continue;
      QFileInfo info(account.filePath(entry));
      if (info.isDir() && !info.isSymLink()) {
        QDir(info.filePath()).removeRecursively();
      } else {
        QFile::remove(info.filePath());
      }
    }
    QFile::remove(account.filePath(QString::fromLatin1(kJournalFile)));
    account.rmdir(account.path());
  }
}

}  // namespace

bool begin(Kind kind, const QString& accountGuid, const std::optional<QString>& lastUsedBefore) {
  const std::optional<QString> path = journalPath(accountGuid);
  if (!path) return false;
  QJsonObject journal{{QStringLiteral("kind"), kindText(kind)},
                      {QStringLiteral("account"), accountGuid}};
  if (lastUsedBefore) journal.insert(QStringLiteral("lastUsedBefore"), *lastUsedBefore);
  QString error;
  if (!writePrivateFileAtomically(*path, QJsonDocument(journal).toJson(QJsonDocument::Compact),
                                  &error)) {
    takeOverJournalLogger.severe(QStringLiteral("begin: the journal could not be written: ") +
                                 error);
    return false;
  }
  state().begunHere.insert(accountGuid);
  takeOverJournalLogger.info(QStringLiteral("begin: ") + kindText(kind) + QStringLiteral(" of ") +
                             accountGuid);
  return true;
}

QCoro::Task<bool> finish(QString accountGuid) {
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
  if (std::exchange(state().rolledBack, true)) co_return 0;
  const std::optional<QString> package = store_paths::packageDirectory();
  if (!package) co_return 0;
  int rolledBack = 0;
  const QStringList folders = QDir(*package).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& folder : folders) {
    QFile file(QDir(*package).filePath(folder + QLatin1Char('/') + QLatin1String(kJournalFile)));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QString guid = journal.value(QStringLiteral("account")).toString();
    // Only a journal that names its own folder's account: nothing else is removed.
    if (guidType(guid) != GuidType::account || canonicalUuidFromGuid(guid) != folder ||
        state().begunHere.contains(guid)) {
      takeOverJournalLogger.warning(QStringLiteral("rollBackUnfinished: a journal in ") + folder +
                                    QStringLiteral(" names no account of its folder - ignored"));
      continue;
    }
    std::optional<QString> lastUsedBefore;
    if (journal.contains(QStringLiteral("lastUsedBefore"))) {
      lastUsedBefore = journal.value(QStringLiteral("lastUsedBefore")).toString();
    }
    co_await rollBack(guid, journal.value(QStringLiteral("kind")).toString(), lastUsedBefore);
    ++rolledBack;
  }
  co_return rolledBack;
}

void resetForTests() {
  state() = State{};
}

}  // namespace mervo::take_over_journal
