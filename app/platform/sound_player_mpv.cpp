// The short-sound player on libmpv.
#include "platform/media_player.h"
#include "platform/mpv_core.h"

#include <mpv/client.h>

namespace mervo {
namespace {

class MpvSoundPlayer final : public SoundPlayer {
 public:
  MpvSoundPlayer() : _core(MpvCore::Options{{"vid", "no"}, {"idle", "yes"}}) {
    _core.setEventHandler([this](mpv_event* event) { onEvent(event); });
  }

  QCoro::Task<> open(MediaItem item, bool play) override {
    const QString uri = item.inMemory() ? _core.holdBytes(std::move(item.bytes)) : item.path;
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

  QString audioDevice() const override { return _core.getString("audio-device"); }
  QStringList audioDevices() const override { return _core.audioDeviceNames(); }

 private:
  void onEvent(mpv_event* event) {
    switch (event->event_id) {
      case MPV_EVENT_FILE_LOADED:
        Q_EMIT completed(false);
        Q_EMIT playing(true);
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        Q_EMIT playing(false);
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          Q_EMIT error(QString::fromUtf8(mpv_error_string(end->error)));
        } else if (end->reason == MPV_END_FILE_REASON_EOF) {
          Q_EMIT completed(true);
        }
        break;
      }
      default:
        break;
    }
  }

  MpvCore _core;
};

}  // namespace

std::unique_ptr<SoundPlayer> createMpvSoundPlayer() {
  return std::make_unique<MpvSoundPlayer>();
}

}  // namespace mervo
