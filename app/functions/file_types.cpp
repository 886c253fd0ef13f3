/*
 * Finds the MIME type and the description that belong to a file extension, using two tables parsed
 * from JSON assets. Both tables sit in one process-wide object behind a single mutex: the lookups,
 * the entry lists and the localised loader take the lock and then call ensureLoaded, which parses
 * whatever is absent. Each table is held twice, as a list that keeps the entry order and as a map
 * for lookup, so both forms have to change together under the lock.
 */
#include "functions/file_types.h"

#include "functions/assets.h"
#include "functions/file_functions.h"
#include "functions/json.h"
#include "functions/logger.h"

#include <QMimeDatabase>

#include <map>
#include <mutex>

namespace mervo {
namespace {

const Logger fileTypesLogger(QStringLiteral("Globals"));

using Table = QList<QPair<QString, QString>>;

struct Tables {
  std::mutex mutex;
  std::optional<Table> mime;
  std::optional<Table> desc;
  std::map<QString, QString> mimeIndex;
  std::map<QString, QString> descIndex;
};

Tables& tables() {
  static Tables t;
  return t;
}

// A JSON object whose values are used as text.
Table tableFromJson(const Json& json) {
  // Thrown out of builtIn for a bad asset, but caught and logged by loadFileTypeDescriptions for a
  // bad resource.
  if (!json.is_object()) throw JsonReadError(QStringLiteral("not a JSON object"));
  Table table;
  for (auto it = json.begin(); it != json.end(); ++it) {
    // A value that is not a string becomes its JSON text, so the number 12 is stored as "12".
    const QString value = it.value().is_string() ? jsonToText(it.value().get<std::string>())
                                                 : jsonToText(it.value().dump());
    table.append({jsonToText(it.key()), value});
  }
  return table;
}

Table builtIn(const char* asset) {
  const auto bytes = loadAssetBytes(QString::fromLatin1(asset));
  // The tables are part of the program; without them the build is broken.
  if (!bytes) qFatal("file-type table %s is missing", asset);
  return tableFromJson(parseJson(*bytes));
}

std::map<QString, QString> indexOf(const Table& table) {
  std::map<QString, QString> index;
  // emplace keeps the first value when a key occurs twice.
  for (const auto& [key, value] : table) index.emplace(key, value);
  return index;
}

// The caller must hold the mutex. Each table is tested by itself, so a description table that has
// already been replaced is not overwritten.
void ensureLoaded(Tables& t) {
  if (!t.mime) {
    t.mime = builtIn("filetypes/file_type_mime.json");
    t.mimeIndex = indexOf(*t.mime);
  }
  if (!t.desc) {
    t.desc = builtIn("filetypes/file_type_desc.json");
    t.descIndex = indexOf(*t.desc);
  }
}

std::optional<QString> find(const std::map<QString, QString>& index, const QString& key) {
  const auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<QString> fileType2Mime(const QString& key) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  ensureLoaded(t);
  return find(t.mimeIndex, key);
}

std::optional<QString> fileType2Desc(const QString& key) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  ensureLoaded(t);
  return find(t.descIndex, key);
}

QList<QPair<QString, QString>> fileType2MimeEntries() {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  ensureLoaded(t);
  // The copy is made before the lock is released, so a later replacement cannot touch the caller's
  // list.
  return *t.mime;
}

QList<QPair<QString, QString>> fileType2DescEntries() {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  ensureLoaded(t);
  return *t.desc;
}

QCoro::Task<> loadFileTypeDescriptions() {
  const auto text = co_await loadResourceFile(QStringLiteral("filetypes.json"));
  if (!text) co_return;
  try {
    // Parsing comes before the lock and before any change, so a bad resource leaves the current
    // table whole.
    Table table = tableFromJson(parseJson(*text));
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    ensureLoaded(t);
    // The index must be built first: after the move below, `table` no longer holds the entries.
    t.descIndex = indexOf(table);
    t.desc = std::move(table);
  } catch (const std::exception& e) {
    fileTypesLogger.warning(
        QStringLiteral("\tERROR: Could not process resource file: filetypes.json, ") +
        QString::fromUtf8(e.what()));
  }
}

QString attachmentMimeType(const std::optional<QString>& givenMimeType, const QString& fileName) {
  if (givenMimeType && !givenMimeType->isEmpty() &&
      *givenMimeType != QStringLiteral("application/octet-stream") &&
      *givenMimeType != QStringLiteral("application/octetstream")) {
    return *givenMimeType;
  }
  if (const auto fromTable = fileType2Mime(ovFileExtension(fileName))) return *fromTable;
  // MatchExtension looks at the name alone and never opens the file; a name that Qt does not know
  // gives its default type, "application/octet-stream".
  return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
}

std::optional<QString> fileTypeDescription(const std::optional<QString>& fileName) {
  return fileType2Desc(ovFileExtension(fileName.value_or(QStringLiteral("a.generic_file"))));
}

void resetFileTypesForTests() {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  t.mime.reset();
  t.desc.reset();
  t.mimeIndex.clear();
  t.descIndex.clear();
}

}  // namespace mervo
