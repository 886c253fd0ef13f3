/*
 * Holds the tables and indexes of the account database as SQL text and runs that text to create or
 * upgrade a file. The list is built once, and each table's column names are parsed from its own
 * CREATE statement, so name lookups follow what is executed. createAllTables makes the tables,
 * then their indexes, then the added indexes on messages. upgradeDatabase applies the version
 * steps between two numbers and takes the files indexes from the same list. SQLite errors are
 * logged and do not reach the caller, except from the index drops in the step to 23.
 */
#include "database/database_schema.h"

#include "functions/logger.h"

namespace mervo {
namespace {

const Logger databaseSchemaLogger(QStringLiteral("DatabaseSchema"));

// Takes the text between the first opening and the last closing bracket, splits it at commas and
// keeps the first word of each part. For blobs, "guid TEXT, hash TEXT, data BLOB" gives guid,
// hash, data. This works only while no column declaration has a comma of its own: a DECIMAL(10,2)
// column would add a bogus column "2)", and a table constraint would be listed as a column.
QStringList columnsOf(const QString& createStatement) {
  const qsizetype open = createStatement.indexOf(QLatin1Char('('));
  const qsizetype close = createStatement.lastIndexOf(QLatin1Char(')'));
  QStringList columns;
  for (const QString& part :
       createStatement.mid(open + 1, close - open - 1).split(QLatin1Char(','))) {
    // Each part after the first starts with the space that followed its comma. Without trimming,
    // section() would return the empty text before that space.
    columns << part.trimmed().section(QLatin1Char(' '), 0, 0);
  }
  return columns;
}

// The name is not checked against the statement, so the two must be kept equal by hand: lookups go
// by the name, SQLite by the statement.
TableSchema table(const char* name, const char* create, QStringList indices = {}) {
  const QString statement = QString::fromLatin1(create);
  return TableSchema{QString::fromLatin1(name), statement, std::move(indices),
                     columnsOf(statement)};
}

// None of these statements says IF NOT EXISTS. Running one on a file that already has the table or
// index raises an error, which createTable and createIndices log, leaving the existing one as it
// is.
std::vector<TableSchema> buildTables() {
  using L = QStringList;
  std::vector<TableSchema> t;
  t.push_back(table("preferences", "CREATE TABLE preferences (guid TEXT, data BLOB)"));
  // The step to 23 in upgradeDatabase drops these three indexes by name and makes them again from
  // this list, so a change here also changes what that step creates.
  t.push_back(table(
      "files",
      "CREATE TABLE files (guid TEXT, ownerGuid TEXT, creationDate INTEGER, type TEXT, state "
      "TEXT, accessRights TEXT, name TEXT, mimeType TEXT, size INTEGER, reference TEXT, encPath "
      "TEXT, encExpPath TEXT, decPath TEXT, message TEXT, preview BLOB, data BLOB)",
      L{QStringLiteral("CREATE UNIQUE INDEX files_index ON files(guid)"),
        QStringLiteral("CREATE INDEX files_owner_index ON files(ownerGuid)"),
        QStringLiteral("CREATE INDEX files_reference_index ON files(reference)")}));
  t.push_back(table("jobs",
                    "CREATE TABLE jobs (guid TEXT, creationDate INTEGER, category TEXT, type "
                    "TEXT, retryCounter INTEGER, dueDate INTEGER, state TEXT, message TEXT, data "
                    "BLOB)"));
  t.push_back(table("journal",
                    "CREATE TABLE journal (guid TEXT, creationDate INTEGER, type TEXT, dueDate "
                    "INTEGER, journalDate INTEGER, state TEXT, message TEXT, data BLOB, "
                    "chainedHash TEXT)"));
  t.push_back(table("account", "CREATE TABLE account (guid TEXT, hash TEXT, data BLOB)"));
  t.push_back(
      table("devices", "CREATE TABLE devices (guid TEXT, hash TEXT, own INTEGER, data BLOB)"));
  t.push_back(table("chats",
                    "CREATE TABLE chats (guid TEXT, hash TEXT, type TEXT, lastMessageDate "
                    "INTEGER, lastModified INTEGER, archived INTEGER, data BLOB)"));
  t.push_back(table(
      "messages",
      "CREATE TABLE messages (guid TEXT, hash TEXT, chatGuid TEXT, sendDate INTEGER, readDate "
      "INTEGER, contentType INTEGER, starred INTEGER, flag INTEGER, pinned INTEGER, timed "
      "INTEGER, scheduled INTEGER, isFromMe INTEGER, data BLOB)",
      L{QStringLiteral("CREATE UNIQUE INDEX msg_guid_index ON messages(guid)"),
        QStringLiteral("CREATE INDEX chat_guid_index ON messages(chatGuid)"),
        QStringLiteral("CREATE INDEX send_date_index ON messages(sendDate)"),
        QStringLiteral("CREATE INDEX content_type_index ON messages(contentType)"),
        QStringLiteral("CREATE INDEX pinned_index ON messages(pinned)"),
        QStringLiteral("CREATE INDEX starred_index ON messages(starred)"),
        QStringLiteral("CREATE INDEX flag_index ON messages(flag)"),
        QStringLiteral("CREATE INDEX scheduled_index ON messages(scheduled)")}));
  t.push_back(
      table("contacts",
            "CREATE TABLE contacts (guid TEXT, hash TEXT, type TEXT, contactType INTEGER, "
            "companyIndexGuid TEXT, cieGuid TEXT, favorite INTEGER, data BLOB)",
            L{QStringLiteral("CREATE UNIQUE INDEX contact_index ON contacts(guid)"),
              QStringLiteral("CREATE INDEX contact_type_index ON contacts(contactType)"),
              QStringLiteral("CREATE INDEX company_index_guid_index ON contacts(companyIndexGuid)"),
              QStringLiteral("CREATE INDEX cieGuid_index ON contacts(cieGuid)")}));
  t.push_back(table("incoming",
                    "CREATE TABLE incoming (guid TEXT, creationDate INTEGER, messageType TEXT, "
                    "contentType TEXT, importance TEXT, processingRetries INTEGER, data BLOB)"));
  t.push_back(
      table("outgoing", "CREATE TABLE outgoing (guid TEXT, creationDate INTEGER, data BLOB)"));
  t.push_back(table("blobs", "CREATE TABLE blobs (guid TEXT, hash TEXT, data BLOB)",
                    L{QStringLiteral("CREATE UNIQUE INDEX blob_index ON blobs(guid)")}));
  t.push_back(
      table("trellan_ideas", "CREATE TABLE trellan_ideas (guid TEXT, hash TEXT, data BLOB)",
            L{QStringLiteral("CREATE UNIQUE INDEX trellan_ideas_index ON trellan_ideas(guid)")}));
  t.push_back(table("broadcast", "CREATE TABLE broadcast (guid TEXT, hash TEXT, data BLOB)",
                    L{QStringLiteral("CREATE UNIQUE INDEX broadcast_index ON broadcast(guid)")}));
  t.push_back(table(
      "feeds",
      "CREATE TABLE feeds (guid TEXT, hash TEXT, pGuid TEXT, subsd INTEGER, category INTEGER, "
      "pinPosition INTEGER, data BLOB)",
      L{QStringLiteral("CREATE UNIQUE INDEX feeds_index ON feeds(guid)"),
        QStringLiteral("CREATE INDEX feeds_pguid_index ON feeds(pGuid)"),
        QStringLiteral("CREATE INDEX feeds_subsd_index ON feeds(subsd)"),
        QStringLiteral("CREATE INDEX feeds_pinPosition_index ON feeds(pinPosition)"),
        QStringLiteral("CREATE INDEX feed_category_index ON feeds(category)")}));
  // The indexes write feedMessages although the table is created as feedmessages. SQLite ignores
  // ASCII case in table names, so both mean the same table; shoutmessages below relies on this
  // too.
  t.push_back(table(
      "feedmessages",
      "CREATE TABLE feedmessages (guid TEXT, hash TEXT, feed TEXT, rootFeedGuid TEXT, read "
      "INTEGER, dateSent INTEGER, data BLOB)",
      L{QStringLiteral("CREATE UNIQUE INDEX feed_messages_index ON feedMessages(guid)"),
        QStringLiteral("CREATE INDEX feed_messages_read_index ON feedMessages(read)"),
        QStringLiteral(
            "CREATE INDEX feed_messages_read2_index ON feedMessages(rootFeedGuid, read)"),
        QStringLiteral("CREATE INDEX feed_messages_datesent_index ON feedMessages(dateSent)"),
        QStringLiteral("CREATE INDEX feed_messages_rootfeed_index ON feedMessages(rootFeedGuid)"),
        QStringLiteral("CREATE INDEX feed_messages_feed_index ON feedMessages(feed)")}));
  t.push_back(table(
      "shoutmessages",
      "CREATE TABLE shoutmessages (guid TEXT, hash TEXT, date INTEGER, read INTEGER, data BLOB)",
      L{QStringLiteral("CREATE UNIQUE INDEX shout_index ON shoutMessages(guid)"),
        QStringLiteral("CREATE INDEX shout_date_index ON shoutMessages(date)"),
        QStringLiteral("CREATE INDEX shout_read_index ON shoutMessages(read)")}));
  return t;
}

// Runs a statement whose failure is only logged.
void guardedExecute(SqliteDatabase& db, const QString& sql) {
  // Only SqliteError is caught; another kind of exception still ends the upgrade.
  try {
    db.execute(sql);
  } catch (const SqliteError& error) {
    databaseSchemaLogger.severe(QStringLiteral("_dbExecute: Caught ") + error.message());
  }
}

}  // namespace

// The list is built at the first call and not changed afterwards, so the pointers that
// findTableSchema hands out into it stay valid while the program runs.
const std::vector<TableSchema>& databaseTables() {
  static const std::vector<TableSchema> tables = buildTables();
  return tables;
}

// Leaves out jobs, journal, incoming and outgoing. The order is not that of databaseTables():
// files is second there but comes after chats here, so neither list can be derived from the other
// by position.
const QStringList& backupTableNames() {
  static const QStringList names{
      QStringLiteral("preferences"),  QStringLiteral("account"), QStringLiteral("devices"),
      QStringLiteral("chats"),        QStringLiteral("files"),   QStringLiteral("messages"),
      QStringLiteral("contacts"),     QStringLiteral("blobs"),   QStringLiteral("trellan_ideas"),
      QStringLiteral("broadcast"),    QStringLiteral("feeds"),   QStringLiteral("feedmessages"),
      QStringLiteral("shoutmessages")};
  return names;
}

// Asking for "feedMessages" finds the schema named feedmessages. The result points into the shared
// list, so the caller must not delete it and has to check it for null.
const TableSchema* findTableSchema(QStringView name) {
  for (const TableSchema& table : databaseTables()) {
    // Our names are ASCII, so a case-insensitive compare of any other text never matches.
    if (name.compare(table.name, Qt::CaseInsensitive) == 0) return &table;
  }
  return nullptr;
}

// Returns the schema's spelling, not the caller's: for chats, "LASTMODIFIED" gives lastModified. A
// column that exists in the file but not in the schema counts as unknown.
QString canonicalColumnName(const TableSchema& table, QStringView column) {
  for (const QString& name : table.columns) {
    if (column.compare(name, Qt::CaseInsensitive) == 0) return name;
  }
  return {};
}

void createTable(SqliteDatabase& db, const TableSchema& table) {
  try {
    db.execute(table.createStatement);
  } catch (const SqliteError& error) {
    databaseSchemaLogger.severe(QStringLiteral("_createTable: Caught ") + error.message());
  }
}

void createAllTables(SqliteDatabase& db) {
  // Tables come first because an index can only be made on an existing table. createTable handles
  // its own SQLite errors, so one failing table does not keep the later ones from being created.
  for (const TableSchema& table : databaseTables()) createTable(db, table);
  createAllIndices(db);
}

void createIndices(SqliteDatabase& db, const TableSchema& table) {
  for (const QString& statement : table.indexStatements) {
    if (statement.isEmpty()) continue;
    try {
      db.execute(statement);
    } catch (const SqliteError& error) {
      databaseSchemaLogger.severe(QStringLiteral("_createIndices: Caught ") + error.message());
      // The first failure ends this table's list: if files_index cannot be made, the owner and
      // reference indexes are not tried. createAllIndices still goes on to the next table.
      return;
    }
  }
}

void createAllIndices(SqliteDatabase& db) {
  for (const TableSchema& table : databaseTables()) createIndices(db, table);
  createAddedIndices(db);
}

// A row with readDate 0 and isFromMe NULL is unread, since a missing sender flag counts as
// received. A row whose readDate is NULL is not, because NULL < 1 is not true in SQL.
const QString& unreadMessagesCondition() {
  static const QString condition =
      QStringLiteral("readDate < 1 AND (isFromMe = 0 OR isFromMe IS NULL)");
  return condition;
}

// IF NOT EXISTS compares only the index name. A changed definition under the same name would never
// reach files that already have that index, so it needs a new name and a drop of the old one. The
// chat rows index starts with chatGuid and sendDate, so one chat's entries lie in date order, and
// the other columns let a query on just these five be answered from the index alone.
const QStringList& addedMessageIndexStatements() {
  // The unread index holds only unread rows: marking a chat read removes its entries and adds
  // none, and the unread count reads a short index.
  static const QStringList statements{
      QStringLiteral("CREATE INDEX IF NOT EXISTS chat_unread_index ON messages(chatGuid) WHERE ") +
          unreadMessagesCondition(),
      QStringLiteral(
          "CREATE INDEX IF NOT EXISTS chat_send_date_index ON messages(chatGuid, sendDate)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS ") + kChatRowsIndex +
          QStringLiteral(" ON messages(chatGuid, sendDate, isFromMe, contentType, guid)")};
  return statements;
}

void createAddedIndices(SqliteDatabase& db) {
  // One try block covers the whole sequence: if a creation fails, the remaining ones and the final
  // drop are skipped, so the old index goes only once its replacements exist. Indexes already made
  // stay, and a repeated run passes over them.
  try {
    const auto tables = db.query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'messages'"));
    if (tables.empty()) return;
    // One statement each, so each is whole or absent: no row changes either way.
    for (const QString& statement : addedMessageIndexStatements()) db.execute(statement);
    // The earlier form of the unread index, which every read date change had to move.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS chat_read_date_index"));
  } catch (const SqliteError& error) {
    databaseSchemaLogger.severe(QStringLiteral("_createAddedIndices: Caught ") + error.message());
  }
}

// Steps add up: 22 -> 24 runs both, 23 -> 24 only the second, and 20 -> 23 only the first. The new
// version number is not stored here.
void upgradeDatabase(SqliteDatabase& db, int oldVersion, int newVersion) {
  const QString versions = QStringLiteral("%1 -> %2").arg(oldVersion).arg(newVersion);
  if (oldVersion < 23 && newVersion > 22) {
    databaseSchemaLogger.info(QStringLiteral("_upgradeDatabase: ") + versions +
                              QStringLiteral(" (apply v23)"));
    // SQLite's ADD COLUMN has no IF NOT EXISTS, so a column that is already there raises an error,
    // which is logged and passed over. Added columns go to the end of the table: lastModified
    // comes last in an upgraded chats table but before archived in a new one, so columns must be
    // read by name, not by position.
    guardedExecute(db, QStringLiteral("ALTER TABLE files ADD COLUMN data BLOB"));
    guardedExecute(db, QStringLiteral("ALTER TABLE chats ADD COLUMN lastModified INTEGER"));
    // The index statements for files would fail on an index that still exists, and createIndices
    // stops at its first failure, so all three are dropped beforehand. An error in a drop leaves
    // this function, and the step to 24 is then not run.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS files_index"));
    db.execute(QStringLiteral("DROP INDEX IF EXISTS files_owner_index"));
    db.execute(QStringLiteral("DROP INDEX IF EXISTS files_reference_index"));
    // The result is used without a null check, which holds as long as buildTables() has a table
    // named files.
    createIndices(db, *findTableSchema(u"files"));
  }
  if (oldVersion < 24 && newVersion > 23) {
    databaseSchemaLogger.info(QStringLiteral("_upgradeDatabase: ") + versions +
                              QStringLiteral(" (apply v24)"));
    // The SQL is written out with IF NOT EXISTS instead of being taken from buildTables(), so the
    // step can meet a file that already has the table. A change to trellan_ideas in the schema
    // does not carry over to this copy.
    guardedExecute(
        db, QStringLiteral("CREATE TABLE IF NOT EXISTS trellan_ideas (guid TEXT, hash TEXT, data "
                           "BLOB)"));
    guardedExecute(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS trellan_ideas_index ON "
                                      "trellan_ideas(guid)"));
  }
}

}  // namespace mervo
