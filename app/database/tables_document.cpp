/*
 * Streams tables into JSON text and back. Writing appends each row from the statement straight to
 * one byte array. Reading drives DocumentReader with nlohmann's SAX events; a stack of contexts
 * checks the shape as they arrive, and checking, inserting and collecting share this path,
 * differing only in the pointers passed in. Table names precede the row lists, so each list finds
 * its schema by position. The first refusal stops the parse and becomes the reason.
 */
#include "database/tables_document.h"

#include "database/database_schema.h"
#include "database/store_hooks.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace mervo {
namespace {

using SaxJson = nlohmann::json;

// The replace handler turns invalid UTF-8 into U+FFFD; with the default one, dump would throw and
// a single damaged text would end the whole document. Valid non-ASCII text stays as UTF-8 and is
// not escaped.
void appendJsonString(QByteArray& out, const std::string& text) {
  const std::string dumped = SaxJson(text).dump(-1, ' ', false, SaxJson::error_handler_t::replace);
  out.append(dumped.data(), qsizetype(dumped.size()));
}

bool tableExists(SqliteDatabase& db, const QString& table) {
  return !db.query(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? "
                               "COLLATE NOCASE"),
                {sqlText(table)})
              .empty();
}

// Appends one table's row list. A missing table still gives "[]", which keeps the lists aligned
// with the names by position.
void appendRows(QByteArray& out, SqliteDatabase& db, const QString& table) {
  out.append('[');
  if (!tableExists(db, table)) {
    out.append(']');
    return;
  }
  SqliteStatement statement = db.prepare(QStringLiteral("SELECT * FROM ") + quoteIdentifier(table));
  const int columns = statement.columnCount();
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) names.push_back(statement.columnName(i).toStdString());
  bool firstRow = true;
  while (statement.step()) {
    if (!firstRow) out.append(',');
    firstRow = false;
    out.append('{');
    for (int i = 0; i < columns; ++i) {
      if (i > 0) out.append(',');
      appendJsonString(out, names[std::size_t(i)]);
      out.append(':');
      // By storage class, not by declared type: an INTEGER column may hold text.
      switch (statement.columnType(i)) {
        case 1:  // SQLITE_INTEGER
          out.append(QByteArray::number(statement.columnInt(i)));
          break;
        case 2: {  // SQLITE_FLOAT
          // nlohmann keeps the fraction, so 2.0 is written as 2.0 and is read back as a
          // floating-point value, not an integer. An infinity has no JSON form and becomes null.
          const std::string number = SaxJson(statement.columnDouble(i)).dump();
          out.append(number.data(), qsizetype(number.size()));
          break;
        }
        case 3:  // SQLITE_TEXT
          appendJsonString(out, statement.columnTextBytes(i).toStdString());
          break;
        case 4: {  // SQLITE_BLOB
          const QByteArray blob = statement.columnBlob(i);
          out.append('[');
          for (qsizetype b = 0; b < blob.size(); ++b) {
            if (b > 0) out.append(',');
            // Without the unsigned cast, byte 0xFF could come out as -1 where char is signed, and
            // blobByte would refuse it on reading.
            out.append(QByteArray::number(static_cast<unsigned char>(blob[b])));
          }
          out.append(']');
          break;
        }
        default:
          out.append("null");
          break;
      }
    }
    out.append('}');
  }
  out.append(']');
}

// Cuts a name to 64 UTF-16 units for use in a reason, so a very long name in the document cannot
// swell the message.
QString shortName(const std::string& name) {
  QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
  if (text.size() > 64) text = text.left(64) + QStringLiteral("...");
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// Walks the document as a stream of events; with a database it inserts each row as it ends.
class DocumentReader : public nlohmann::json_sax<SaxJson> {
 public:
  // With all pointers null the reader only checks. `collect` is compared by address with the
  // schema in use, so it must come from findTableSchema, as the document's tables do.
  explicit DocumentReader(SqliteDatabase* db, const TableSchema* collect = nullptr,
                          std::vector<SqlRow>* collected = nullptr)
      : _db(db), _collect(collect), _collected(collected) {}

  const QString& reason() const { return _reason; }
  bool complete() const { return _finished && _reason.isEmpty(); }

  bool null() override { return value(SqlValue{}); }
  bool boolean(bool) override { return fail(QStringLiteral("a boolean value")); }
  // nlohmann reports negative integers here and the others through number_unsigned, so within a
  // BLOB this call leads to a refusal.
  bool number_integer(number_integer_t v) override {
    if (top() == Ctx::Blob) return blobByte(v);
    return value(SqlValue{qint64(v)});
  }
  bool number_unsigned(number_unsigned_t v) override {
    // Anything above 255 becomes 256 before the signed conversion, and blobByte then refuses it.
    if (top() == Ctx::Blob) return blobByte(v > 255 ? 256 : qint64(v));
    // 9223372036854775807 still fits a SQLite integer; one more is refused, where a plain cast
    // would turn it negative.
    if (v > std::uint64_t(std::numeric_limits<qint64>::max())) {
      return fail(QStringLiteral("an integer beyond 64 bits"));
    }
    return value(SqlValue{qint64(v)});
  }
  bool number_float(number_float_t v, const string_t&) override {
    if (top() == Ctx::Blob) return fail(QStringLiteral("a BLOB byte that is not an integer"));
    return value(SqlValue{double(v)});
  }
  bool string(string_t& v) override {
    if (top() == Ctx::Names) return tableName(v);
    return value(SqlValue{QString::fromUtf8(v.data(), qsizetype(v.size()))});
  }
  bool binary(binary_t&) override { return fail(QStringLiteral("binary data")); }

  // Objects are accepted as rows and nowhere else. The per-row state is cleared here, so nothing
  // carries over from the row before.
  bool start_object(std::size_t) override {
    if (top() != Ctx::Rows) return fail(QStringLiteral("an object outside a row list"));
    _stack.push_back(Ctx::Row);
    _row = SqlRow();
    _seen.clear();
    _pendingColumn.clear();
    return true;
  }
  bool key(string_t& name) override {
    if (top() != Ctx::Row) return fail(QStringLiteral("a member outside a row"));
    const QString column =
        canonicalColumnName(*_table, QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (column.isEmpty()) {
      return fail(QStringLiteral("unknown column ") + shortName(name) +
                  QStringLiteral(" of table ") + _table->name);
    }
    // Duplicates are tested on the schema's spelling, so two spellings of one column in a row are
    // caught too.
    if (!_seen.insert(column).second) {
      return fail(QStringLiteral("column ") + column + QStringLiteral(" twice in a row of ") +
                  _table->name);
    }
    _pendingColumn = column;
    return true;
  }
  // Runs when a row is complete. A database error in insertRow leaves as an exception through the
  // parser rather than as a reason.
  bool end_object() override {
    _stack.pop_back();
    ++_rowCount;
    if (_db) insertRow();
    if (_collected && _table == _collect) _collected->push_back(_row);
    return true;
  }

  // The context decides what an array means. In [["A"],[[{"x":[1,2]}]]] the brackets open, in
  // turn, the document, the names, the tables, the rows of A and the BLOB of x.
  bool start_array(std::size_t) override {
    switch (top()) {
      case Ctx::None:
        if (_finished) return fail(QStringLiteral("more than one document"));
        _stack.push_back(Ctx::Doc);
        return true;
      case Ctx::Doc:
        if (_docIndex == 0) {
          _stack.push_back(Ctx::Names);
        } else if (_docIndex == 1) {
          _stack.push_back(Ctx::Tables);
        } else {
          return fail(QStringLiteral("more than two elements"));
        }
        return true;
      case Ctx::Tables:
        // Must precede the lookup below: it keeps the index inside _names when the document has
        // surplus row lists.
        if (_tableIndex >= _names.size()) {
          return fail(QStringLiteral("more row lists than table names"));
        }
        _table = _names[_tableIndex];
        _stack.push_back(Ctx::Rows);
        return true;
      case Ctx::Row:
        if (_pendingColumn.isEmpty()) return fail(QStringLiteral("a value without a member"));
        _stack.push_back(Ctx::Blob);
        _blob.clear();
        return true;
      default:
        return fail(QStringLiteral("an array in the wrong place"));
    }
  }
  bool end_array() override {
    const Ctx ctx = top();
    // Popped before the switch because a finished BLOB is handed to value(), which expects the row
    // on top of the stack.
    _stack.pop_back();
    switch (ctx) {
      case Ctx::Doc:
        if (_docIndex != 2) return fail(QStringLiteral("fewer than two elements"));
        _finished = true;
        return true;
      case Ctx::Names:
      case Ctx::Tables:
        // Two names with one row list end with _tableIndex 1 against a size of 2 and are refused,
        // so no named table is silently left out.
        if (ctx == Ctx::Tables && _tableIndex != _names.size()) {
          return fail(QStringLiteral("fewer row lists than table names"));
        }
        ++_docIndex;
        return true;
      case Ctx::Rows:
        ++_tableIndex;
        return true;
      case Ctx::Blob: {
        const QByteArray blob = _blob;
        return value(SqlValue{blob}, true);
      }
      default:
        return fail(QStringLiteral("an unexpected end of array"));
    }
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // The token and nlohmann's message quote the document; name only the error and the place.
    return fail(QStringLiteral("not JSON (error %1 at byte %2)").arg(ex.id).arg(position));
  }

 private:
  enum class Ctx { None, Doc, Names, Tables, Rows, Row, Blob };

  Ctx top() const { return _stack.empty() ? Ctx::None : _stack.back(); }

  // Keeps the first reason, the one nearest the cause. The false result makes the parser stop.
  bool fail(const QString& reason) {
    if (_reason.isEmpty()) _reason = reason;
    return false;
  }

  // Accepts a name if it has a schema and is on the backup list. The stored pointer later supplies
  // the table name for the SQL, so the document's own spelling never reaches a statement.
  bool tableName(const std::string& name) {
    const TableSchema* table =
        findTableSchema(QString::fromUtf8(name.data(), qsizetype(name.size())));
    if (!table || !backupTableNames().contains(table->name)) {
      return fail(QStringLiteral("table ") + shortName(name) +
                  QStringLiteral(" is not one of the backup tables"));
    }
    _names.push_back(table);
    return true;
  }

  bool blobByte(qint64 v) {
    if (v < 0 || v > 255) return fail(QStringLiteral("a BLOB byte outside 0 to 255"));
    _blob.append(char(v));
    return true;
  }

  // Stores a finished value under the column that key() left pending, then clears it. Outside a
  // row it refuses, which also catches nulls, strings and nested values inside a BLOB array.
  bool value(SqlValue v, bool fromBlob = false) {
    if (top() != Ctx::Row || (!fromBlob && _pendingColumn.isEmpty())) {
      return fail(QStringLiteral("a value in the wrong place"));
    }
    _row.set(_pendingColumn, std::move(v));
    _pendingColumn.clear();
    return true;
  }

  // Statements are prepared once per table and set of columns, and then reused. Rows of T with a
  // and b share the key "T|a|b"; a row with a alone gets its own statement, leaving b to its
  // default.
  void insertRow() {
    QString signature = _table->name;
    for (const auto& [name, v] : _row) signature += QLatin1Char('|') + name;
    auto found = _statements.find(signature);
    if (found == _statements.end()) {
      // SQL has no INSERT with an empty column list, so a row "{}" needs the DEFAULT VALUES form.
      const QString sql = _row.empty()
                              ? QStringLiteral("INSERT INTO ") + quoteIdentifier(_table->name) +
                                    QStringLiteral(" DEFAULT VALUES")
                              : insertStatement(_table->name, _row);
      found = _statements.emplace(signature, _db->prepare(sql)).first;
    }
    SqliteStatement& statement = found->second;
    // SQLite rejects new bindings on a statement that has been stepped and not reset, so a reused
    // one is reset first.
    statement.reset();
    statement.bindAll(valuesOf(_row));
    while (statement.step()) {
    }
  }

  SqliteDatabase* _db;
  const TableSchema* _collect;
  std::vector<SqlRow>* _collected;
  std::vector<Ctx> _stack;
  std::vector<const TableSchema*> _names;
  // Elements of the outer array finished so far: 0 while the names are read, 1 during the row
  // lists, 2 when both are done.
  std::size_t _docIndex = 0;
  std::size_t _tableIndex = 0;
  const TableSchema* _table = nullptr;
  SqlRow _row;
  std::set<QString> _seen;
  QString _pendingColumn;
  QByteArray _blob;
  // Destroyed with the reader when readDocument returns, so these are gone before
  // insertTablesDocument commits.
  std::map<QString, SqliteStatement> _statements;
  std::size_t _rowCount = 0;
  bool _finished = false;
  QString _reason;
};

QString readDocument(QByteArrayView document, SqliteDatabase* db,
                     const TableSchema* collect = nullptr,
                     std::vector<SqlRow>* collected = nullptr) {
  DocumentReader reader(db, collect, collected);
  const char* begin = document.data();
  const char* end = begin + document.size();
  const bool parsed = SaxJson::sax_parse(begin, end, &reader);
  // The reader's reason is more exact, so it goes first; the general text covers a parse that
  // stopped without one.
  if (!reader.reason().isEmpty()) return reader.reason();
  if (!parsed || !reader.complete()) return QStringLiteral("not a tables document");
  return {};
}

}  // namespace

// For A with one row, id 1, and an empty B the result is [["A","B"],[[{"id":1}],[]]]. Names are
// written as the caller gave them.
QByteArray writeTablesDocument(SqliteDatabase& db, const QStringList& tables) {
  QByteArray out;
  out.append("[[");
  for (qsizetype i = 0; i < tables.size(); ++i) {
    if (i > 0) out.append(',');
    appendJsonString(out, tables[i].toStdString());
  }
  out.append("],[");
  for (qsizetype i = 0; i < tables.size(); ++i) {
    if (i > 0) out.append(',');
    appendRows(out, db, tables[i]);
  }
  out.append("]]");
  return out;
}

QString checkTablesDocument(QByteArrayView document) {
  return readDocument(document, nullptr);
}

void insertTablesDocument(SqliteDatabase& db, QByteArrayView document) {
  // Inside the caller's transaction the rows are part of it, and the caller rolls back.
  std::optional<SqliteTransaction> transaction;
  if (!db.inTransaction()) transaction.emplace(db);
  const QString reason = readDocument(document, &db);
  // Rows go in while the document is still being read, so a fault near its end appears after
  // earlier inserts. Throwing before the commit is what discards them.
  if (!reason.isEmpty()) throw DatabaseError(reason);
  if (transaction) transaction->commit();
}

std::vector<SqlRow> tableRowsOfDocument(QByteArrayView document, const QString& table) {
  std::vector<SqlRow> rows;
  const TableSchema* schema = findTableSchema(table);
  // Rows gathered before a late fault are dropped: the caller gets the table's full list or
  // nothing.
  if (!schema || !readDocument(document, nullptr, schema, &rows).isEmpty()) return {};
  return rows;
}

}  // namespace mervo
