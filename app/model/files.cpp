/*
 * Keeps the record of one file and moves its content between an encrypted file and a decrypted
 * working copy. encrypt and decrypt both go through cryptUnderLock, which takes the record's lock,
 * runs the matching step and turns an exception into a failed state and a false result. Each step
 * reports its state through _setState, which informs the file controller and strokes the watchdog,
 * and a successful run ends idle and saved by toDb. A path field is set again only once the file
 * it names is complete.
 */
#include "model/files.h"

#include "functions/guid_functions.h"
#include "functions/replace_file.h"
#include "functions/safe_paths.h"
#include "model/content_type.h"
#include "model/model_files.h"
#include "model/model_services.h"

#include <QFile>
#include <QFileInfo>

namespace mervo {

namespace {

const Logger filesLogger(QStringLiteral("FileData"));

// The shared pointer is a parameter so that the coroutine frame owns it and the record outlives
// the wait for the controller. The raw pointer is passed as well, because keepAlive is null for a
// record that no shared pointer owns.
QCoro::Task<> watchdogAlarm([[maybe_unused]] std::shared_ptr<FileData> keepAlive, FileData* record,
                            FileState failureState) {
  co_await record->notifyFileController(failureState, true);
}

}  // namespace

FileData::FileData(QString guid) : OrvObject(std::move(guid), &filesLogger) {}

FileData::~FileData() = default;

// The key, both initialisation vectors and the transfer sizes are not written here, so a record
// read back by fromJson has none of them.
Json FileData::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.text("ownerGuid", ownerGuid)
      .integer("creationDate", creationDate)
      .enumValue("type", type)
      .enumValue("state", state)
      .text("accessRights", accessRights)
      .text("name", name)
      .text("mimeType", mimeType)
      .integer("decryptedSize", decryptedSize)
      .text("reference", reference)
      .text("encryptedPath", encryptedPath)
      .text("encryptedForExportPath", encryptedForExportPath)
      .text("decryptedPath", decryptedPath)
      .text("stateMessage", stateMessage)
      .boolean("previewIsGeneric", previewIsGeneric)
      .bytes("preview", preview);
  return w.take();
}

// Only the guid is required. A missing type reads as regular and a missing state as undefined, the
// same values a new record starts with.
std::shared_ptr<FileData> FileData::fromJson(const Json& json) {
  const JsonReader r(json, "FileData");
  auto f = std::make_shared<FileData>(r.requiredText("guid"));
  f->ownerGuid = r.optText("ownerGuid");
  f->creationDate = r.optInt("creationDate");
  f->type = r.optEnum<FileType>("type").value_or(FileType::regular);
  f->state = r.optEnum<FileState>("state").value_or(FileState::undefined);
  f->accessRights = r.optText("accessRights").value_or(QString());
  f->name = r.optText("name");
  f->mimeType = r.optText("mimeType");
  f->decryptedSize = r.optInt("decryptedSize");
  f->reference = r.optText("reference");
  f->encryptedPath = r.optText("encryptedPath");
  f->encryptedForExportPath = r.optText("encryptedForExportPath");
  f->decryptedPath = r.optText("decryptedPath");
  f->stateMessage = r.optText("stateMessage");
  f->previewIsGeneric = r.optBool("previewIsGeneric");
  f->preview = r.optBytes("preview");
  return f;
}

// Several column names differ from the JSON keys: decryptedSize goes to "size", encryptedPath to
// "encPath", decryptedPath to "decPath" and stateMessage to "message". The preview column gets an
// empty Json value instead of the image bytes, which only toJson writes.
Json FileData::toDbColumns() const {
  JsonWriter w;
  w.text("guid", guid())
      .text("ownerGuid", ownerGuid)
      .integer("creationDate", creationDate)
      .enumValue("type", type)
      .enumValue("state", state)
      .text("accessRights", accessRights)
      .text("name", name)
      .text("mimeType", mimeType)
      .integer("size", decryptedSize)
      .text("reference", reference)
      .text("encPath", encryptedPath)
      .text("encExpPath", encryptedForExportPath)
      .text("decPath", decryptedPath)
      .text("message", stateMessage)
      .json("preview", Json());
  return w.take();
}

// Keeps a letter at most once when switching it on: "se" with 'M' on becomes "Mse", and a second
// call changes nothing. Switching off removes every occurrence. Case matters, so clearing 'e'
// (exportable) leaves 'E' (exported) in place.
void FileData::setLetter(QChar letter, bool on) {
  if (on) {
    if (!accessRights.contains(letter)) accessRights.prepend(letter);
  } else {
    accessRights.remove(letter);
  }
}

// Stroking first gives a record saved in a busy state a fresh watchdog period before the wait for
// the controller. Without a file controller nothing is saved and the result is false.
QCoro::Task<bool> FileData::toDb() {
  strokeWatchDog();
  const auto controller = modelServices().fileController;
  if (!controller) co_return false;
  co_return co_await controller->putFileRecord(this);
}

QCoro::Task<std::shared_ptr<FileData>> FileData::fromDb(QString guid) {
  const auto controller = modelServices().fileController;
  if (!controller) co_return std::shared_ptr<FileData>();
  co_return co_await controller->getFileRecord(std::move(guid));
}

// The state changes even when there is no controller to tell.
QCoro::Task<> FileData::notifyFileController(FileState newState, bool shouldNotify) {
  state = newState;
  const auto controller = modelServices().fileController;
  if (controller) co_await controller->fdChanged(this, newState, shouldNotify);
}

// The state is set before the first wait, so it holds even if the controller call throws. The
// watchdog is stroked after the report and goes by the state found then, which may have changed
// during the wait.
QCoro::Task<> FileData::_setState(FileState newState, bool report) {
  state = newState;
  if (report) co_await notifyFileController(newState, false);
  strokeWatchDog();
}

void FileData::strokeWatchDog() {
  FileState failure;
  if (state == FileState::decrypting) {
    failure = FileState::decryptFailed;
  } else if (state == FileState::encrypting) {
    failure = FileState::encryptFailed;
  } else {
    // In a state that is not busy no timer is started, and one still running is left alone;
    // watchdogFired sees the changed state and does nothing.
    return;
  }
  filesLogger.fine(QStringLiteral("Watchdog for ") + guid() + QStringLiteral(" busy state ") +
                   enumLogText(state));
  // Each stroke supersedes the earlier ones: a timer of an earlier run must not fail this one.
  const quint64 generation = ++_watchdogGeneration;
  _watchdog = Clock::instance().createTimer();
  // The busy state is captured by value, since the field may have moved on when the timer fires.
  _watchdog->start(watchdogTime, [this, generation, busy = state, failure] {
    watchdogFired(generation, busy, failure);
  });
}

// Acts only if no later stroke happened and the record is still in the state the timer was started
// for. Example: one decrypt starts timer 1 and ends idle, a second starts timer 2; should timer 1
// still fire, the state is decrypting again, but generation 1 differs from 2 and it is released.
void FileData::watchdogFired(quint64 generation, FileState busyState, FileState failureState) {
  if (generation != _watchdogGeneration || state != busyState) {
    filesLogger.fine(QStringLiteral("Watchdog for ") + guid() + QStringLiteral(" - released!"));
    return;
  }
  filesLogger.warning(QStringLiteral("Watchdog alarm for ") + guid() + QStringLiteral(": ") +
                      enumLogText(busyState) + QStringLiteral(" -> ") + enumLogText(failureState));
  // Set at once, before the detached report runs. The alarm does not stop a running encryption or
  // decryption, whose next _setState still replaces the failed state.
  state = failureState;
  runDetached(watchdogAlarm(weak_from_this().lock(), this, failureState),
              QStringLiteral("FileData watchdog"));
}

QCoro::Task<bool> FileData::encrypt(AesCrypto crypto) {
  const bool encrypted = co_await cryptUnderLock(true, std::move(crypto));
  co_return encrypted;
}

QCoro::Task<bool> FileData::decrypt(AesCrypto crypto) {
  const bool decrypted = co_await cryptUnderLock(false, std::move(crypto));
  co_return decrypted;
}

// Takes the cipher by value so that it lives in the coroutine frame across every wait. The locker
// lives until the coroutine ends, so the failed state is also set under the lock, before the next
// run can begin.
QCoro::Task<bool> FileData::cryptUnderLock(bool encrypting, AesCrypto crypto) {
  auto locker = co_await mutex.lock();
  try {
    bool done = false;
    if (encrypting) {
      done = co_await encryptLocked(std::move(crypto));
    } else {
      done = co_await decryptLocked(std::move(crypto));
    }
    co_return done;
  } catch (const std::exception& error) {
    const QString source = orNull(encrypting ? decryptedPath : encryptedPath);
    filesLogger.severe((encrypting
                            ? QStringLiteral("encrypt: Exception when encrypting srcPath = ")
                            : QStringLiteral("decrypt: Exception when decrypting srcPath = ")) +
                       source + QStringLiteral(": ") + QString::fromUtf8(error.what()));
  }
  // The failure is handled here because C++ does not allow co_await inside a catch handler. After
  // a failed decrypt no working copy may be named; a failed encrypt keeps its path, since the
  // plain file is its source.
  if (!encrypting) decryptedPath.reset();
  // Reporting can throw too. The state is already set by then, so the error is only logged and the
  // caller still gets false.
  try {
    const FileState failed = encrypting ? FileState::encryptFailed : FileState::decryptFailed;
    co_await _setState(failed, true);
  } catch (const std::exception& error) {
    filesLogger.severe((encrypting ? QStringLiteral("encrypt: ") : QStringLiteral("decrypt: ")) +
                       QString::fromUtf8(error.what()));
  }
  co_return false;
}

// Expects the lock to be held. A missing or invalid working copy ends in shouldDecrypt rather than
// encryptFailed, as the plain file has to be produced first.
QCoro::Task<bool> FileData::encryptLocked(AesCrypto crypto) {
  co_await _setState(FileState::encrypting, true);
  if (!decryptedPath) {
    filesLogger.warning(QStringLiteral("encrypt: No decFile null"));
    co_await _setState(FileState::shouldDecrypt, true);
    co_return false;
  }
  const QString plainPath = *decryptedPath;
  if (!modelfs::isFileValid(plainPath)) {
    filesLogger.warning(QStringLiteral("encrypt: No valid decFile ") + plainPath);
    co_await _setState(FileState::shouldDecrypt, true);
    co_return false;
  }
  decryptedSize = QFileInfo(plainPath).size();
  if (!encryptedPath) {
    filesLogger.severe(QStringLiteral("encrypt: No encryptedPath available!"));
    co_await _setState(FileState::encryptFailed, true);
    co_return false;
  }
  const QString target = *encryptedPath;
  // The record names no encrypted file while the new one is being made, so a save in between
  // cannot point to unfinished content. The path comes back on success, or on failure if the
  // earlier file is still there.
  encryptedPath.reset();
  const bool targetExisted = modelfs::fileExists(target);
  if (targetExisted)
    filesLogger.fine(QStringLiteral("encrypt: Replacing after encrypting ") + target);
  // Beside the target, so that the final move stays on one volume.
  const QString temporary = target + QStringLiteral(".") + ovNewGuid() + QStringLiteral(".tmp");
  bool encrypted = false;
  // Errors are caught here and not left to cryptUnderLock, because the clean-up below must remove
  // the temporary file and restore the path.
  try {
    encrypted = co_await crypto.encryptFile(plainPath, temporary);
    if (!encrypted) {
      filesLogger.warning(QStringLiteral("encrypt: Encrypting ") + plainPath +
                          QStringLiteral(" failed"));
    } else if (!replaceFile(temporary, target)) {
      encrypted = false;
      filesLogger.warning(QStringLiteral("encrypt: Could not move the encrypted file to ") +
                          target);
    }
  } catch (const std::exception& error) {
    encrypted = false;
    filesLogger.severe(QStringLiteral("encrypt: Exception when encrypting srcPath = ") + plainPath +
                       QStringLiteral(": ") + QString::fromUtf8(error.what()));
  }
  if (!encrypted) {
    modelfs::safeDeleteFileSync(temporary);
    // With no earlier file at the target the path stays empty, so the record does not claim an
    // encrypted file that was never made.
    if (targetExisted && modelfs::fileExists(target)) encryptedPath = target;
    co_await _setState(FileState::encryptFailed, true);
    co_return false;
  }
  encryptedPath = target;
  // Not reported to the controller as a state change; the save that follows hands it the whole
  // record.
  co_await _setState(FileState::idle, false);
  co_await toDb();
  co_return true;
}

// Expects the lock to be held. Without a valid encrypted file the state becomes vanished, because
// there is nothing left to decrypt. decryptedPath is cleared before the work and set only at the
// end, so it does not name a half-written file.
QCoro::Task<bool> FileData::decryptLocked(AesCrypto crypto) {
  co_await _setState(FileState::decrypting, true);
  if (!encryptedPath) {
    filesLogger.warning(QStringLiteral("decrypt: No encFile null"));
    co_await _setState(FileState::vanished, true);
    co_return false;
  }
  const QString source = *encryptedPath;
  if (!modelfs::isFileValid(source)) {
    filesLogger.warning(QStringLiteral("decrypt: No valid encFile ") + source);
    co_await _setState(FileState::vanished, true);
    co_return false;
  }
  decryptedPath.reset();
  const auto target = modelfs::newTemporaryFilename(guid());
  // Thrown rather than returned, so that cryptUnderLock logs it and sets decryptFailed.
  if (!target) throw MervoError(QStringLiteral("no cache directory or no canonical GUID"));
  if (modelfs::fileExists(target)) {
    filesLogger.fine(QStringLiteral("decrypt: decryptedPath = ") + *target +
                     QStringLiteral(" exists -> overwrite"));
    modelfs::safeDeleteFileSync(target);
  }
  const bool decrypted = co_await crypto.decryptFile(*target, source);
  if (!decrypted) {
    filesLogger.warning(QStringLiteral("decrypt: Cannot decrypt ") + source);
    co_await _setState(FileState::decryptFailed, true);
    co_return false;
  }
  // The type can be determined only now, as it is read with the decrypted file at hand. An empty
  // result keeps the type the record already had.
  const auto typed = getFileMimeTypeExt(*target, mimeType, name);
  if (!typed.mimeType.isEmpty() && typed.mimeType != mimeType) mimeType = typed.mimeType;
  QString finalPath = *target;
  // The extension comes from the sender's file name.
  if (!typed.extension.isEmpty() &&
      isSafeFileName(QFileInfo(*target).fileName() + typed.extension)) {
    finalPath = *target + typed.extension;
    if (modelfs::fileExists(finalPath)) {
      filesLogger.fine(QStringLiteral("decrypt: newDecPath = ") + finalPath +
                       QStringLiteral(" exists -> overwrite"));
      // QFile::rename does not overwrite, so a leftover of an earlier run would make it fail.
      modelfs::safeDeleteFileSync(finalPath);
    }
    if (!QFile::rename(*target, finalPath)) {
      throw MervoError(QStringLiteral("could not rename the decrypted file"));
    }
  }
  decryptedSize = QFileInfo(finalPath).size();
  filesLogger.fine(QStringLiteral("decrypt: decryptedPath = ") + finalPath +
                   QStringLiteral(" with size = ") + QString::number(*decryptedSize));
  // An empty result counts as unusable content: both paths are dropped and the record asks for a
  // new download, although the decryption itself reported success.
  if (*decryptedSize == 0) {
    modelfs::safeDeleteFileSync(finalPath);
    decryptedPath.reset();
    encryptedPath.reset();
    co_await _setState(FileState::shouldDownload, true);
    co_return false;
  }
  decryptedPath = finalPath;
  co_await _setState(FileState::idle, false);
  co_await toDb();
  co_return true;
}

}  // namespace mervo
