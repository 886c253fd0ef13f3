// The tables document of a backup: [[table names], [[rows of table 1], ...]], each row an object
// of its columns in order (INTEGER and REAL as numbers, TEXT as strings, NULL as null, BLOB as
// an array of byte values). Written and read as a stream: BLOB arrays are about four times
// the size of their data, so no whole-document tree is ever built.
#pragma once

#include "database/sqlite.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace mervo {

// The document of the given tables in order; a table that does not exist gives an empty list.
// Throws SqliteError when a table that exists cannot be read.
QByteArray writeTablesDocument(SqliteDatabase& db, const QStringList& tables);

// Checks the document without touching a database: its shape, that element 0 names only
// tables of the backup list and every row member is a column of its table (names compared
// ASCII-case-insensitively; a subset of the columns is fine). The reason is empty when it
// passes; it never quotes the document beyond a table or column name.
QString checkTablesDocument(QByteArrayView document);

// Inserts every row of a checked document with bound values (identifiers from our schema,
// quoted), in one transaction that is rolled back on any error; inside a transaction of the
// caller's, in that one. Throws SqliteError or DatabaseError.
void insertTablesDocument(SqliteDatabase& db, QByteArrayView document);

// The rows of one table of a checked document, as they would be inserted; empty when the
// document does not pass the check or has no such rows.
std::vector<SqlRow> tableRowsOfDocument(QByteArrayView document, const QString& table);

}  // namespace mervo
