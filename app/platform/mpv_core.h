// One libmpv handle with our embedding options, its events drained on the Qt thread after mpv's
// wakeup callback posts there, and a read-only stream protocol for bytes held in memory. The
// players of media_player.h sit on it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct mpv_handle;
struct mpv_event;
struct mpv_node;

namespace mervo {

class MpvCore : public QObject {
  Q_OBJECT

 public:
  // Options that the players set beyond the embedding ones, before the handle starts.
  using Options = std::vector<std::pair<const char*, QString>>;
  // Throws MediaPlayerError when libmpv cannot create or start a handle.
  explicit MpvCore(const Options& options, QObject* parent = nullptr);
  ~MpvCore() override;

  mpv_handle* handle() const { return _handle; }
  void setEventHandler(std::function<void(mpv_event*)> handler) { _handler = std::move(handler); }

  // A URI under which mpv reads the bytes (until the next one replaces them).
  QString holdBytes(QByteArray bytes);
  void command(const QStringList& arguments);
  void setProperty(const char* name, const QString& value);
  void setDouble(const char* name, double value);
  std::optional<double> getDouble(const char* name) const;
  QString getString(const char* name) const;
  // Property changes come as MPV_EVENT_PROPERTY_CHANGE; the first with the current value.
  void observe(const char* name, int format);
  // The names of the entries of an "audio-device-list" value.
  static QStringList audioDeviceNames(const mpv_node& list);
  // Stops the events and destroys the handle; idempotent.
  void close();

  // The bytes held under `uri`; called on mpv's threads.
  std::shared_ptr<const QByteArray> heldBytes(const QString& uri);

 private:
  void postDrain();
  void drain();
  static void onWakeup(void* self);

  mpv_handle* _handle = nullptr;
  std::function<void(mpv_event*)> _handler;
  std::atomic_bool _drainPosted{false};
  std::mutex _bytesMutex;
  std::map<QString, std::shared_ptr<const QByteArray>> _bytes;
  quint64 _bytesSequence = 0;
};

}  // namespace mervo
