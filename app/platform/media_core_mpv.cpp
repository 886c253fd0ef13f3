/*
 * Wraps one mpv handle: its set-up and teardown, commands, properties, events and playback from
 * memory. Wakeups from mpv's threads become a queued drain() on this object's thread, which passes
 * the events to _handler. Bytes given to holdBytes() get a URI of a private protocol, which mpv
 * opens through the stream callbacks here. After close() the handle is null, which the methods
 * using it check, and _bytes is guarded by a mutex because mpv looks items up from its own
 * threads.
 */
#include "platform/mpv_core.h"

#include "platform/media_player.h"

#include <QMetaObject>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <clocale>
#include <cstring>

namespace mervo {
namespace {

// Used both to register the protocol and to build the URIs, which have to agree.
constexpr const char* kBytesProtocol = "mervobytes";

// One per stream mpv has open. Its share of the bytes keeps them alive when holdBytes() drops the
// item in the meantime.
struct ByteStream {
  std::shared_ptr<const QByteArray> bytes;
  qint64 position = 0;
};

int64_t readHeldBytes(void* cookie, char* buffer, uint64_t count) {
  auto* stream = static_cast<ByteStream*>(cookie);
  const qint64 left = stream->bytes->size() - stream->position;
  if (left <= 0) return 0;
  // Compared as unsigned first, so a huge count cannot turn negative. With 10 bytes, position 8
  // and count 4096, this copies 2, and the next call returns 0, which mpv takes as the end.
  const qint64 n = qMin<qint64>(left, qint64(qMin<uint64_t>(count, uint64_t(left))));
  std::memcpy(buffer, stream->bytes->constData() + stream->position, size_t(n));
  stream->position += n;
  return n;
}

int64_t seekHeldBytes(void* cookie, int64_t offset) {
  auto* stream = static_cast<ByteStream*>(cookie);
  // An offset equal to the size is allowed: it stands at the end, where the next read returns 0.
  if (offset < 0 || offset > stream->bytes->size()) return MPV_ERROR_GENERIC;
  stream->position = offset;
  return offset;
}

int64_t sizeOfHeldBytes(void* cookie) {
  return static_cast<ByteStream*>(cookie)->bytes->size();
}

void closeHeldBytes(void* cookie) {
  delete static_cast<ByteStream*>(cookie);
}

// The new ByteStream belongs to mpv from here on, and closeHeldBytes() frees it. A URI whose item
// has been replaced is no longer found and fails to load.
int openHeldBytes(void* userData, char* uri, mpv_stream_cb_info* info) {
  auto bytes = static_cast<MpvCore*>(userData)->heldBytes(QString::fromUtf8(uri));
  if (!bytes) return MPV_ERROR_LOADING_FAILED;
  info->cookie = new ByteStream{std::move(bytes), 0};
  info->read_fn = &readHeldBytes;
  info->seek_fn = &seekHeldBytes;
  info->size_fn = &sizeOfHeldBytes;
  info->close_fn = &closeHeldBytes;
  return 0;
}

// mpv reports errors as negative numbers; zero and above are success.
void checked(int status, const char* what) {
  if (status < 0) {
    throw MediaPlayerError(std::string(what) + ": " + mpv_error_string(status));
  }
}

}  // namespace

MpvCore::MpvCore(const Options& options, QObject* parent) : QObject(parent) {
  // mpv refuses to start under a locale whose decimal point is not ".", and QApplication takes
  // LC_NUMERIC from the environment.
  std::setlocale(LC_NUMERIC, "C");
  _handle = mpv_create();
  if (!_handle) throw MediaPlayerError("mpv_create failed");
  // Defaults go first and the caller's options last, so a repeated name takes the caller's value:
  // a "vo" in `options` replaces the "null" given here.
  Options all{
      {"config", "no"}, {"load-scripts", "no"}, {"ytdl", "no"}, {"input-default-bindings", "no"},
      {"osc", "no"},    {"terminal", "no"},     {"vo", "null"}};
  const QString output = mediaAudioOutput();
  if (!output.isEmpty()) all.emplace_back("ao", output);
  all.insert(all.end(), options.begin(), options.end());
  // A constructor that throws gets no destructor call, so the handle has to be destroyed here.
  try {
    for (const auto& [name, value] : all) {
      checked(mpv_set_option_string(_handle, name, value.toUtf8().constData()), name);
    }
    checked(mpv_initialize(_handle), "mpv_initialize");
    checked(mpv_stream_cb_add_ro(_handle, kBytesProtocol, this, &openHeldBytes),
            "mpv_stream_cb_add_ro");
  } catch (...) {
    mpv_terminate_destroy(_handle);
    _handle = nullptr;
    throw;
  }
  mpv_set_wakeup_callback(_handle, &MpvCore::onWakeup, this);
}

MpvCore::~MpvCore() {
  close();
}

// May be called again: the second call finds a null handle and returns.
void MpvCore::close() {
  if (!_handle) return;
  // After this returns no wakeup is running or will run.
  mpv_set_wakeup_callback(_handle, nullptr, nullptr);
  // The member is cleared before the teardown, so other methods already see a released player. The
  // mutex is taken only afterwards: an mpv thread may still need it in heldBytes(), and teardown
  // would wait for that thread forever.
  mpv_handle* handle = std::exchange(_handle, nullptr);
  mpv_terminate_destroy(handle);
  std::lock_guard lock(_bytesMutex);
  _bytes.clear();
}

// mpv may call this from any thread and forbids calls into its API here, so it only posts.
void MpvCore::onWakeup(void* self) {
  static_cast<MpvCore*>(self)->postDrain();
}

// Wakeups that arrive before the drain has run share one queued call: three in a row post a single
// drain.
void MpvCore::postDrain() {
  if (_drainPosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      this, [this] { drain(); }, Qt::QueuedConnection);
}

// The flag is cleared before the events are read, so a wakeup during the loop posts another drain
// instead of being lost.
void MpvCore::drain() {
  _drainPosted = false;
  // Checked on every turn because the handler may call close().
  while (_handle) {
    // A timeout of 0 polls without blocking. The event is valid only until the next
    // mpv_wait_event, so the handler must copy what it keeps.
    mpv_event* event = mpv_wait_event(_handle, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) break;
    if (_handler) _handler(event);
  }
}

QString MpvCore::holdBytes(QByteArray bytes) {
  std::lock_guard lock(_bytesMutex);
  const QString uri =
      QStringLiteral("%1://%2").arg(QLatin1String(kBytesProtocol)).arg(++_bytesSequence);
  // Only the newest item is playable: loading it replaces the one before.
  _bytes.clear();
  _bytes.emplace(uri, std::make_shared<const QByteArray>(std::move(bytes)));
  return uri;
}

std::shared_ptr<const QByteArray> MpvCore::heldBytes(const QString& uri) {
  std::lock_guard lock(_bytesMutex);
  const auto found = _bytes.find(uri);
  return found == _bytes.end() ? nullptr : found->second;
}

// `arguments` must not be empty, as its first entry names the command in an error. Unlike the
// setters, which do nothing on a released player, this throws.
void MpvCore::command(const QStringList& arguments) {
  if (!_handle) throw MediaPlayerError("player released");
  std::vector<QByteArray> utf8;
  utf8.reserve(size_t(arguments.size()));
  for (const QString& argument : arguments) utf8.push_back(argument.toUtf8());
  // These pointers lead into `utf8`, which has to outlive the call; the null at the end tells mpv
  // where the list stops.
  std::vector<const char*> argv;
  for (const QByteArray& argument : utf8) argv.push_back(argument.constData());
  argv.push_back(nullptr);
  checked(mpv_command(_handle, argv.data()), utf8.front().constData());
}

void MpvCore::setProperty(const char* name, const QString& value) {
  if (!_handle) return;
  checked(mpv_set_property_string(_handle, name, value.toUtf8().constData()), name);
}

void MpvCore::setDouble(const char* name, double value) {
  if (!_handle) return;
  checked(mpv_set_property(_handle, name, MPV_FORMAT_DOUBLE, &value), name);
}

// Gives nothing for a released player as well as for a property mpv cannot supply at the moment.
std::optional<double> MpvCore::getDouble(const char* name) const {
  double value = 0;
  if (!_handle || mpv_get_property(_handle, name, MPV_FORMAT_DOUBLE, &value) < 0) {
    return std::nullopt;
  }
  return value;
}

// An empty result may mean a released player, an unavailable property or an empty value. The text
// is mpv's allocation and goes back through mpv_free.
QString MpvCore::getString(const char* name) const {
  if (!_handle) return {};
  char* value = mpv_get_property_string(_handle, name);
  if (!value) return {};
  const QString text = QString::fromUtf8(value);
  mpv_free(value);
  return text;
}

// Registered with the reply id 0, so the handler has to tell properties apart by name.
void MpvCore::observe(const char* name, int format) {
  if (!_handle) return;
  checked(mpv_observe_property(_handle, 0, name, mpv_format(format)), name);
}

// Expects an array of maps and skips entries of another shape: one map with the name "auto" and a
// description yields just "auto".
QStringList MpvCore::audioDeviceNames(const mpv_node& list) {
  QStringList names;
  if (list.format != MPV_FORMAT_NODE_ARRAY) return names;
  for (int i = 0; i < list.u.list->num; ++i) {
    const mpv_node& entry = list.u.list->values[i];
    if (entry.format != MPV_FORMAT_NODE_MAP) continue;
    for (int k = 0; k < entry.u.list->num; ++k) {
      if (std::strcmp(entry.u.list->keys[k], "name") == 0 &&
          entry.u.list->values[k].format == MPV_FORMAT_STRING) {
        names << QString::fromUtf8(entry.u.list->values[k].u.string);
      }
    }
  }
  return names;
}

}  // namespace mervo
