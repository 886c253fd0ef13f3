// The account database's schema: 17 tables with their CREATE and index statements (run exactly
// as written, in this order), the 13 tables a backup carries, and the upgrade steps to 24.
#pragma once

#include "database/sqlite.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace mervo {

inline constexpr int kDatabaseVersion = 24;

struct TableSchema {
  QString name;
  QString createStatement;
  QStringList indexStatements;
  QStringList columns;  // in table order, from the CREATE statement
};

namespace db_tables {
inline constexpr char preferences[] = "preferences";
inline constexpr char files[] = "files";
inline constexpr char jobs[] = "jobs";
inline constexpr char journal[] = "journal";
inline constexpr char account[] = "account";
inline constexpr char devices[] = "devices";
inline constexpr char chats[] = "chats";
inline constexpr char messages[] = "messages";
inline constexpr char contacts[] = "contacts";
inline constexpr char incoming[] = "incoming";
inline constexpr char outgoing[] = "outgoing";
inline constexpr char blobs[] = "blobs";
inline constexpr char trellanIdeas[] = "trellan_ideas";
inline constexpr char broadcast[] = "broadcast";
inline constexpr char feeds[] = "feeds";
inline constexpr char feedMessages[] = "feedmessages";
inline constexpr char shoutMessages[] = "shoutmessages";
}  // namespace db_tables

// The 17 tables in creation order.
const std::vector<TableSchema>& databaseTables();
// The 13 tables of the tables document, in document order.
const QStringList& backupTableNames();
// Compared ASCII-case-insensitively, as SQLite compares names; nullptr when unknown.
const TableSchema* findTableSchema(QStringView name);
// The table's column as the CREATE statement spells it; empty when it has no such column.
QString canonicalColumnName(const TableSchema& table, QStringView column);

// The procedures of the version handling. Single failing CREATE and index statements are
// logged and skipped; what is not guarded escapes to the caller.
void createAllTables(SqliteDatabase& db);
void createTable(SqliteDatabase& db, const TableSchema& table);
void createIndices(SqliteDatabase& db, const TableSchema& table);
void createAllIndices(SqliteDatabase& db);
// Indexes of the messages table beyond its first statements, for a long chat: the unread count,
// and the first page and full sort by send date. Each is made IF NOT EXISTS on its own, so that
// a file written before gets them on its next open; a failure is logged and leaves the file as
// it was (the next open tries again). A file without a messages table is left alone.
// The messages a chat counts as unread (received and not read), as a WHERE condition on the
// messages table. The unread index is partial on exactly this text, so that SQLite uses it.
const QString& unreadMessagesCondition();
// The index of a chat's list rows: everything but the read date, whose changes (marking a chat
// read) would move its entries.
inline const QLatin1String kChatRowsIndex("chat_rows_index");
const QStringList& addedMessageIndexStatements();
void createAddedIndices(SqliteDatabase& db);
void upgradeDatabase(SqliteDatabase& db, int oldVersion, int newVersion);

}  // namespace mervo
