// The short-sound player on libmpv.
#include "platform/media_player.h"
#include "platform/mpv_core.h"

#include <mpv/client.h>

#include <cstring>
#include <optional>

namespace mervo {
namespace {

// One core, without video, plays one sound after another: "idle" keeps it alive once a file has
// ended, so open() can load the next. Calls only send commands; their outcome comes back through
// onEvent(), which turns mpv's events into the player's signals.
class MpvSoundPlayer final : public SoundPlayer {
 public:
  MpvSoundPlayer() : _core(MpvCore::Options{{"vid", "no"}, {"idle", "yes"}}) {
    // Set before anything is observed: mpv answers an observation with the current value, and that
    // first event needs a handler.
    _core.setEventHandler([this](mpv_event* event) { onEvent(event); });
    // Read here, a call into mpv waits while its core sets up an output: the device values come
    // as events instead. The list is empty until the first one.
    _core.observe("audio-device", MPV_FORMAT_STRING);
    _core.observe("audio-device-list", MPV_FORMAT_NODE);
  }

  QCoro::Task<> open(MediaItem item, bool play) override {
    const QString uri = item.inMemory() ? _core.holdBytes(std::move(item.bytes)) : item.path;
    // Set before the load, so that a sound opened with play false does not start before the pause
    // arrives.
    _core.setProperty("pause", play ? QStringLiteral("no") : QStringLiteral("yes"));
    _core.command({QStringLiteral("loadfile"), uri, QStringLiteral("replace")});
    co_return;
  }

  QCoro::Task<> stop() override {
    _core.command({QStringLiteral("stop")});
    co_return;
  }

  QCoro::Task<> dispose() override {
    _core.close();
    co_return;
  }

  QString audioDevice() const override { return _device; }
  // An empty list both before the first event and when mpv reports no devices.
  QStringList audioDevices() const override { return _devices.value_or(QStringList()); }

 private:
  void onEvent(mpv_event* event) {
    switch (event->event_id) {
      case MPV_EVENT_FILE_LOADED:
        Q_EMIT completed(false);
        Q_EMIT playing(true);
        break;
      // Stopping or replacing a file ends up here too, with neither reason below: listeners then
      // get playing(false) but no completed(true).
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        Q_EMIT playing(false);
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          Q_EMIT error(QString::fromUtf8(mpv_error_string(end->error)));
          if (end->error == MPV_ERROR_AO_INIT_FAILED) Q_EMIT outputFailed();
        } else if (end->reason == MPV_END_FILE_REASON_EOF) {
          Q_EMIT completed(true);
        }
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE:
        onPropertyChange(*static_cast<mpv_event_property*>(event->data));
        break;
      default:
        break;
    }
  }

  void onPropertyChange(const mpv_event_property& property) {
    if (std::strcmp(property.name, "audio-device") == 0) {
      // Without a string value the name falls back to empty, so an old device does not linger.
      _device = property.format == MPV_FORMAT_STRING
                    ? QString::fromUtf8(*static_cast<char**>(property.data))
                    : QString();
    } else if (std::strcmp(property.name, "audio-device-list") == 0 &&
               property.format == MPV_FORMAT_NODE) {
      QStringList devices = MpvCore::audioDeviceNames(*static_cast<mpv_node*>(property.data));
      // The first list only fills the field. After that, {"a"} to {"a", "b"} signals, while the
      // same list again does not.
      const bool changed = _devices && *_devices != devices;
      _devices = std::move(devices);
      if (changed) Q_EMIT audioDevicesChanged();
    }
  }

  MpvCore _core;
  QString _device;
  std::optional<QStringList> _devices;
};

}  // namespace

std::unique_ptr<SoundPlayer> createMpvSoundPlayer() {
  return std::make_unique<MpvSoundPlayer>();
}

}  // namespace mervo
