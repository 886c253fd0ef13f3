// ChatController::exportChat: the chat's messages as a tab-indented JSON file beside the
// decrypted copies of its attachments, packed into a zip archive in the cache directory.
#include "controller/chat_controller.h"

#include "database/providers/files_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/clock.h"
#include "functions/date_time.h"
#include "functions/errors.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/json.h"
#include "functions/logger.h"
#include "functions/safe_paths.h"
#include "functions/zip_functions.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/files.h"
#include "model/model_services.h"
#include "platform/wake_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

namespace mervo {
namespace {

const Logger chatExportLogger(QStringLiteral("ChatController"));

// The JSON library's dump adds the surrounding quotes and escapes quotes, backslashes and control
// characters, so a"b comes out as "a\"b". Keys and values both pass through here; text joined in
// without it could break the file.
QString jsonString(const QString& text) {
  return QString::fromStdString(Json(text.toStdString()).dump());
}

// The send time with a blank between date and time.
QString exportDate(const DateTime& date) {
  QString text = date.toIso8601String();
  // indexOf gives -1 when the text has no T, and the text then stays as it is.
  const qsizetype t = text.indexOf(QLatin1Char('T'));
  if (t >= 0) text[t] = QLatin1Char(' ');
  return text;
}

// Gathers the members of one message and writes them in the order they were added. A key is not
// checked for duplicates, so adding one twice would write it twice. Values are written as JSON
// strings, so isFromMe reads "true" in quotes.
class MessageObject {
 public:
  void add(const QString& key, const std::optional<QString>& value) {
    // An absent value becomes the word null and is quoted like other texts, so the file holds the
    // string "null" and not a JSON null.
    _members.emplace_back(key, value ? *value : QStringLiteral("null"));
  }
  // Gives a member of the chat's object, keyed by the message GUID, and not a document of its own.
  // It ends without comma or line break, because exportChat puts the separator in front of the
  // next object.
  QString text(const QString& guid) const {
    QString out = QLatin1Char('\t') + jsonString(guid) + QStringLiteral(":{\n");
    for (std::size_t i = 0; i < _members.size(); ++i) {
      out += QStringLiteral("\t\t") + jsonString(_members[i].first) + QLatin1Char(':') +
             jsonString(_members[i].second);
      // JSON allows no comma after the last member: with three members, i = 0 and i = 1 get one
      // and i = 2 gets the line break alone.
      out += i + 1 < _members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    return out + QStringLiteral("\t}");
  }

 private:
  std::vector<std::pair<QString, QString>> _members;
};

// Copies the decrypted attachment into the folder; raises on a failure that the message object
// reports as "no data".
QCoro::Task<> exportAttachment(std::shared_ptr<ChatMessage> message,
                               std::shared_ptr<Attachment> attachment,
                               const std::vector<std::shared_ptr<FileData>>* records,
                               QString folder, MessageObject* object) {
  // The records are those of the whole chat; the first one owned by this message is taken.
  std::shared_ptr<FileData> record;
  for (const auto& candidate : *records) {
    if (candidate->ownerGuid == message->guid()) {
      record = candidate;
      break;
    }
  }
  if (!record) throw MervoError(QStringLiteral("no file record"));
  // Name and type are added before the copy is tried, so they stay in the message object even when
  // a later step throws.
  object->add(QStringLiteral("name"), record->name);
  object->add(QStringLiteral("mimeType"), record->mimeType);
  QString target;
  if (record->name && !record->name->isEmpty()) {
    target = *record->name;
  } else {
    target = attachment->guid();
    if (target.contains(QLatin1String(":{"))) {
      // Keeps what stands between the braces: for x:{abc} the first section gives abc} and the
      // second gives abc.
      target = target.section(QLatin1Char('{'), 1).section(QLatin1Char('}'), 0, 0);
    }
  }
  target = sanitizeFilename(target);
  const auto crypto = services::currentAccountCrypto();
  if (!crypto) {
    chatExportLogger.severe(QStringLiteral("exportChat: account crypto = null!"));
    // Returns without throwing, so the message keeps its name and type and gets no
    // attachment-error. The missing decrypted file below is handled the same way.
    co_return;
  }
  co_await record->decrypt(*crypto);
  if (!record->decryptedPath || !QFileInfo::exists(*record->decryptedPath)) {
    chatExportLogger.warning(QStringLiteral("exportChat: Could not copy dec!"));
    co_return;
  }
  // A name without extension is replaced as a whole by the name of the decrypted file, not
  // extended: with target abc and a decrypted file photo.jpg the copy is called photo.jpg. The new
  // name needs its own pass through sanitizeFilename.
  if (ovFileExtension(target).isEmpty()) {
    target = sanitizeFilename(QFileInfo(*record->decryptedPath).fileName());
  }
  // The name comes from the sender: it must stay a plain name inside the folder.
  const auto path = pathInsideDirectory(folder, target);
  if (!path) throw MervoError(QStringLiteral("refused file name"));
  // Clears the path for the copy. When no such file exists, remove just returns false, which does
  // not matter here.
  QFile::remove(*path);
  const bool copied = co_await ovCopyFile(*record->decryptedPath, *path);
  if (!copied) throw MervoError(QStringLiteral("copy failed"));
  // Reached only after a successful copy; the earlier exits leave the record unsaved.
  co_await record->toDb();
}

// Turns one loaded message into its JSON member and copies its attachment on the way. The records
// are passed as a pointer into the frame of exportChat, which stays alive because it awaits this
// call. A message without send date gets loadTime, the same for the whole export.
QCoro::Task<std::optional<QString>> buildMessageObject(
    std::shared_ptr<ChatMessage> message, const std::vector<std::shared_ptr<FileData>>* records,
    QString folder, DateTime loadTime) {
  MessageObject object;
  object.add(QStringLiteral("sendDate"),
             exportDate(message->sendDate ? *message->sendDate : loadTime));
  object.add(QStringLiteral("senderNickname"), message->senderNickname);
  if (const auto& data = message->chatMessageData) {
    object.add(QStringLiteral("contentType"), enumLogText(data->contentType));
    // A legacy call invite is written as the marker AVC instead of its content. Other content is
    // read as UTF-8, and missing content becomes an empty string, not "null".
    const QString content = data->contentType == MessageContentType::legacyAvCallInvite
                                ? QStringLiteral("AVC")
                                : QString::fromUtf8(data->content.value_or(QByteArray()));
    object.add(QStringLiteral("content"), content);
    if (const auto attachment = data->attachment()) {
      object.add(QStringLiteral("attachment"), attachment->guid());
      if (records->empty()) {
        object.add(QStringLiteral("attachment-error"), QStringLiteral("no file info"));
      } else {
        // The exception ends here, so a message whose attachment fails is still exported with its
        // text and an attachment-error. Let through, it would make exportChat skip the whole
        // message.
        bool failed = false;
        try {
          co_await exportAttachment(message, attachment, records, folder, &object);
        } catch (const std::exception& error) {
          chatExportLogger.warning(QStringLiteral("exportChat: Attachment processing caught ") +
                                   QString::fromUtf8(error.what()));
          failed = true;
        }
        if (failed) object.add(QStringLiteral("attachment-error"), QStringLiteral("no data"));
      }
    }
  }
  object.add(QStringLiteral("isFromMe"),
             message->isFromMe() ? QStringLiteral("true") : QStringLiteral("false"));
  co_return object.text(message->guid());
}

// Compares bytes with bytes: ü is one character in the QString but two bytes in UTF-8, so
// text.size() would be the wrong measure. A short write counts as failure.
bool writeText(QFile& file, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return file.write(bytes) == bytes.size();
}

}  // namespace

// Builds a fresh folder, writes the JSON and the attachment copies into it message by message,
// zips it and removes it. A message that throws is logged and skipped, so one bad message does not
// end the export. The chat is held by value, which keeps it alive while the coroutine is
// suspended.
QCoro::Task<std::optional<QString>> ChatController::exportChat(std::shared_ptr<Chat> chat) {
  const auto cache = ovGetCacheDirectory();
  if (!cache) {
    chatExportLogger.severe(QStringLiteral("exportChat: We have no directory for exports!"));
    co_return std::nullopt;
  }
  // The folder is named after the UUID inside the chat GUID; a GUID that yields none ends the
  // export before anything on disk is touched.
  const auto uuid = canonicalUuidFromGuid(chat->guid());
  const auto folderPath = uuid ? pathInsideDirectory(*cache, *uuid) : std::nullopt;
  if (!folderPath) {
    chatExportLogger.severe(QStringLiteral("exportChat: Creating ") + chat->guid() +
                            QStringLiteral(" resulted in refused name"));
    co_return std::nullopt;
  }
  const QString folder = *folderPath;
  QDir existing(folder);
  // The whole folder goes into the archive, so leftovers of an earlier export must go first. The
  // short circuit runs mkpath only when nothing was there or the removal succeeded.
  if ((existing.exists() && !existing.removeRecursively()) || !QDir().mkpath(folder)) {
    chatExportLogger.severe(QStringLiteral("exportChat: Creating ") + folder +
                            QStringLiteral(" resulted in cannot create folder"));
    co_return std::nullopt;
  }
  const DateTime start = DateTime::now();
  const QString fileName = sanitizeFilename(*uuid + QLatin1Char('_') + start.toIso8601String() +
                                            QStringLiteral(".json"));
  QFile file(QDir(folder).filePath(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    chatExportLogger.severe(QStringLiteral("exportChat: Creating ") + file.fileName() +
                            QStringLiteral(" resulted in ") + file.errorString());
    co_return std::nullopt;
  }

  MessagesDbProvider::InfoQuery query;
  query.chatGuid = chat->guid();
  // The loop below writes the entries as they come, so this order is the order of the messages in
  // the file.
  query.sortAsc = true;
  const auto entries = co_await MessagesDbProvider::instance().loadMessageInfoForChat(query);
  chatExportLogger.fine(QStringLiteral("exportChat: res.length = ") +
                        QString::number(entries.size()));
  // The wake lock and _isProcessing are held from here until after the zip. An early return added
  // in between would have to undo both and notify the listeners. The flag is set before the
  // notification, so a listener that asks isProcessing() gets true.
  WakeLock::instance().enable();
  _isProcessing = true;
  _notifyListeners(QStringLiteral("exportChat start"));

  const auto records = co_await FilesDbProvider::instance().loadFileDataForReference(chat->guid());
  const DateTime loadTime =
      DateTime::fromMicrosecondsSinceEpoch(Clock::instance().nowMicrosSinceEpoch(), true);
  // Opens two objects, the document and the chat's own; the "}}" after the loop closes both.
  bool written =
      writeText(file, QLatin1Char('{') + jsonString(chat->guid()) + QStringLiteral(":{\n"));
  bool first = true;
  for (const auto& entry : entries) {
    const QString guid = entry.first;
    try {
      const auto message = co_await MessagesDbProvider::instance().loadMessage(guid);
      if (!message) continue;
      const auto object = co_await buildMessageObject(message, &records, folder, loadTime);
      if (!object) continue;
      // The separator goes before each object but the first, and first changes only once an object
      // was handed to the file. If the first of three messages is skipped, the second still starts
      // without a comma. writeText stands left of && so that it runs even after an earlier
      // failure.
      written = writeText(file, (first ? QString() : QStringLiteral(",\n")) + *object) && written;
      first = false;
    } catch (const std::exception& error) {
      chatExportLogger.warning(QStringLiteral("exportChat: Got ") +
                               QString::fromUtf8(error.what()) + QStringLiteral(" for entry = ") +
                               guid);
    }
  }
  written = writeText(file, (first ? QString() : QStringLiteral("\n")) + QStringLiteral("}}\n")) &&
            written;
  // A failed write is logged but does not stop the export; the result depends on the zip alone.
  if (!written || !file.flush()) {
    chatExportLogger.severe(QStringLiteral("exportChat: Sink close resulted in ") +
                            file.errorString());
  }
  // Must come before the zip, which reads the file from disk.
  file.close();

  // The archive lies beside the folder, not in it, so removing the folder leaves it in place.
  const QString archive = folder + QStringLiteral(".zip");
  const bool zipped = co_await ovZipDirectoryToArchive(folder, archive, true);
  // The decrypted copies do not stay in clear once the archive holds them.
  if (!QDir(folder).removeRecursively()) {
    chatExportLogger.warning(QStringLiteral("exportChat: Could not remove ") + folder);
  }
  _isProcessing = false;
  WakeLock::instance().disable();
  _notifyListeners(QStringLiteral("exportChat end"));
  if (!zipped) co_return std::nullopt;
  co_return archive;
}

}  // namespace mervo
