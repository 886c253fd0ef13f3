// The tables document of a backup, on the restore path: checked, read row by row, and inserted
// into a fresh database of the schema.
#include "fuzz_target.h"

#include "database/database_schema.h"
#include "database/sqlite.h"
#include "database/tables_document.h"

MERVO_FUZZ_TARGET(tables_document) {
  const QByteArray document = mervo::fuzz::bytesOf(data, size);
  if (!mervo::checkTablesDocument(document).isEmpty()) return;
  const auto database = mervo::SqliteDatabase::open(QStringLiteral(":memory:"));
  for (const mervo::TableSchema& table : mervo::databaseTables()) {
    (void)mervo::tableRowsOfDocument(document, table.name);
    database->execute(table.createStatement);
  }
  try {
    mervo::insertTablesDocument(*database, document);
  } catch (const std::exception&) {
    // A row the schema refuses (a constraint): the transaction is rolled back.
  }
}
