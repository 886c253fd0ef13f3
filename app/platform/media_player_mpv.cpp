// The per-view player on libmpv: local files only, kept open at the end so that the completed
// state, the restart from 0 and the stop that keeps its position work; video frames through the
// software renderer, which works without a GPU or a display.
#include "platform/media_player.h"
#include "platform/mpv_core.h"
#include "platform/player_wait.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <cmath>

namespace mervo {
namespace {

using std::chrono::milliseconds;

using OpenResult = std::optional<milliseconds>;

// mpv_observe_property takes one of these ids as reply_userdata and hands it back with each
// change, so onProperty switches on a number instead of comparing names.
enum PropertyId : uint64_t {
  kTimePos = 1,
  kDuration,
  kPause,
  kEofReached,
  kIdleActive,
  kPausedForCache,
  kSeeking,
  kCacheTime,
  kWidth,
  kHeight,
};

// Rounds to the nearest millisecond: 1.2346 s gives 1235, where a plain cast would cut it to 1234.
milliseconds toMilliseconds(double seconds) {
  return milliseconds(std::llround(seconds * 1000.0));
}

// "keep-open" holds the file at its end, so eof-reached can turn true and a seek back still works;
// "idle" keeps the core alive with no file loaded. The whitelist limits libavformat to the file
// protocol, also for what a media file refers to.
MpvCore::Options playerOptions(const MediaPlayerOptions& options) {
  MpvCore::Options list{
      {"keep-open", "yes"}, {"idle", "yes"}, {"demuxer-lavf-o", "protocol_whitelist=file"}};
  if (options.video) {
    // Frames go to the render context that the constructor creates, not to a window of mpv's own;
    // without hardware decoding they are in system memory, where the software renderer needs them.
    list.emplace_back("vo", "libmpv");
    list.emplace_back("hwdec", "no");
  } else {
    list.emplace_back("vid", "no");
  }
  return list;
}

class MpvMediaPlayer final : public MediaPlayer {
 public:
  MpvMediaPlayer(MediaPlayerOptions options, QObject* parent)
      : MediaPlayer(parent), _core(playerOptions(options)) {
    // Set before the properties are observed, because mpv reports each one's current value first.
    // Events are drained on the Qt thread, so onEvent changes the fields without a lock.
    _core.setEventHandler([this](mpv_event* event) { onEvent(event); });
    mpv_handle* handle = _core.handle();
    mpv_observe_property(handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, kIdleActive, "idle-active", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, kSeeking, "seeking", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    if (options.video) {
      mpv_observe_property(handle, kWidth, "dwidth", MPV_FORMAT_INT64);
      mpv_observe_property(handle, kHeight, "dheight", MPV_FORMAT_INT64);
      mpv_render_param params[] = {
          {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
          {MPV_RENDER_PARAM_INVALID, nullptr}};
      // A throw here leaves the object unfinished, so its destructor and release() do not run; the
      // finished member _core is still destroyed.
      if (mpv_render_context_create(&_render, handle, params) < 0) {
        _render = nullptr;
        throw MediaPlayerError("mpv_render_context_create failed");
      }
      mpv_render_context_set_update_callback(_render, &MpvMediaPlayer::onRenderUpdate, this);
    }
  }

  ~MpvMediaPlayer() override { release(); }

  QCoro::Task<OpenResult> open(QString path) override {
    // The coroutine keeps its own reference: onEvent empties _openWait before it finishes the
    // wait, and the awaiter below holds only a raw pointer.
    auto wait = std::make_shared<PlayerWaitState<OpenResult>>();
    if (!_core.handle()) co_return std::nullopt;
    // Only one open waits at a time; a newer one answers the earlier caller with none before
    // taking its place.
    if (_openWait) _openWait->finish(std::nullopt);
    _openWait = wait;
    finishRun();
    _loading = true;
    _eof = false;
    _playing = false;
    refreshState();
    try {
      // Pausing before the load keeps the new file from starting by itself; play() lifts the
      // pause.
      _core.setProperty("pause", QStringLiteral("yes"));
      // An absolute path never reads as a URL.
      _core.command({QStringLiteral("loadfile"), QFileInfo(path).absoluteFilePath(),
                     QStringLiteral("replace")});
    } catch (const MediaPlayerError& error) {
      _loading = false;
      refreshState();
      wait->finish(std::nullopt);
      Q_EMIT errorOccurred(MPV_ERROR_LOADING_FAILED, QString::fromUtf8(error.what()));
    }
    PlayerWaitAwaiter<OpenResult> awaiter{wait.get()};
    const OpenResult length = co_await awaiter;
    co_return length;
  }

  // Starts a run and waits until finishRun() ends it: on pause, at the end, on a load error, on a
  // new open or play, or on release. _playing stays true when a run reaches the end, so the state
  // then reads playing and completed together.
  QCoro::Task<> play() override {
    auto wait = std::make_shared<PlayerWaitState<bool>>();
    if (!_core.handle()) co_return;
    finishRun();
    _run = wait;
    _playing = true;
    if (_eof) {
      // At the end a run ends at once; the caller seeks first to play again.
      finishRun();
    } else {
      _core.setProperty("pause", QStringLiteral("no"));
    }
    refreshState();
    PlayerWaitAwaiter<bool> awaiter{wait.get()};
    co_await awaiter;
  }

  void pause() override { pauseHere(); }
  void stop() override { pauseHere(); }

  // Negative targets become 0, and mpv gets seconds with three decimals: 1500 ms is sent as
  // "1.500". "exact" asks for the position itself, not the nearest keyframe.
  QCoro::Task<> seek(milliseconds position) override {
    if (!_core.handle()) co_return;
    const milliseconds target = std::max(milliseconds(0), position);
    _core.command({QStringLiteral("seek"), QString::number(double(target.count()) / 1000.0, 'f', 3),
                   QStringLiteral("absolute+exact")});
    // Cleared here without waiting for eof-reached, or a play() right after the seek would end at
    // once. With a length of 10000 ms, a seek to 4000 clears it and a seek to 10000 keeps it.
    if (_eof && (!duration() || target < *duration())) _eof = false;
    updatePosition(target);
    refreshState();
    co_return;
  }

  QCoro::Task<> setSpeed(double speed) override {
    if (!_core.handle()) co_return;
    _core.setDouble("speed", speed);
    // Speed and subtitle delay are not among the observed properties, so their setters update the
    // base's value themselves.
    updateSpeed(speed);
    co_return;
  }

  void setSubtitleDelay(milliseconds delay) override {
    if (!_core.handle()) return;
    _core.setDouble("sub-delay", double(delay.count()) / 1000.0);
    updateSubtitleDelay(delay);
  }

  std::optional<double> backendNumber(const char* name) const override {
    return _core.getDouble(name);
  }

  void release() override {
    // The render context has to be freed before the handle is destroyed. Its callback goes first,
    // so no further frames are posted; a renderFrame() already queued finds _render null and
    // returns.
    if (_render) {
      mpv_render_context_set_update_callback(_render, nullptr, nullptr);
      mpv_render_context_free(std::exchange(_render, nullptr));
    }
    _core.close();
    // Ending both waits lets callers still suspended in open() or play() go on. The destructor
    // calls release() again, which then finds nothing left to free.
    if (_openWait) _openWait->finish(std::nullopt);
    finishRun();
    _playing = false;
    _loading = false;
    _idle = true;
    refreshState();
  }

 private:
  void pauseHere() {
    if (!_core.handle()) return;
    _playing = false;
    _core.setProperty("pause", QStringLiteral("yes"));
    finishRun();
    refreshState();
  }

  // _run is emptied before the wait is finished, so a play() started by the resumed caller can
  // store its own run without having it wiped.
  void finishRun() {
    if (auto run = std::exchange(_run, nullptr)) run->finish(true);
  }

  // Several flags can hold at once and the first match wins. A fresh player that opens a file is
  // both loading and idle, and shows loading; a seek while _eof is set shows completed, not
  // buffering.
  void refreshState() {
    ProcessingState state = ProcessingState::ready;
    if (_loading) {
      state = ProcessingState::loading;
    } else if (_idle) {
      state = ProcessingState::idle;
    } else if (_eof) {
      state = ProcessingState::completed;
    } else if (_pausedForCache || _seeking) {
      state = ProcessingState::buffering;
    }
    updateState(_playing, state);
  }

  // An unavailable property arrives with another format and no data, so the three readers check
  // the format before they touch the pointer and fall back to false, none or 0.
  static bool flagOf(const mpv_event_property* property) {
    return property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data) != 0;
  }
  static std::optional<double> doubleOf(const mpv_event_property* property) {
    if (property->format != MPV_FORMAT_DOUBLE) return std::nullopt;
    return *static_cast<double*>(property->data);
  }
  static int64_t intOf(const mpv_event_property* property) {
    return property->format == MPV_FORMAT_INT64 ? *static_cast<int64_t*>(property->data) : 0;
  }

  void onProperty(uint64_t id, const mpv_event_property* property) {
    switch (id) {
      case kTimePos:
        // After the end, a late time-pos would pull the position back from the length set under
        // kEofReached, so it is ignored.
        if (const auto seconds = doubleOf(property); seconds && !_eof) {
          // Decoders with a start delay report a little before zero.
          updatePosition(std::max(milliseconds(0), toMilliseconds(*seconds)));
        }
        break;
      case kDuration: {
        const auto seconds = doubleOf(property);
        updateDuration(seconds ? std::optional(toMilliseconds(*seconds)) : std::nullopt);
        break;
      }
      case kEofReached:
        _eof = flagOf(property);
        if (_eof) {
          // time-pos can stop short of the length; the end is the length.
          if (duration()) updatePosition(*duration());
          finishRun();
        }
        break;
      case kIdleActive:
        _idle = flagOf(property);
        break;
      case kPausedForCache:
        _pausedForCache = flagOf(property);
        break;
      case kSeeking:
        _seeking = flagOf(property);
        break;
      case kCacheTime:
        if (const auto seconds = doubleOf(property)) updateBuffered(toMilliseconds(*seconds));
        break;
      // Width and height come as separate changes. For a first video of 640x360 the size may pass
      // through 640x0, which renderFrame() skips as empty.
      case kWidth:
        _width = int(intOf(property));
        updateVideoSize(QSize(_width, _height));
        break;
      case kHeight:
        _height = int(intOf(property));
        updateVideoSize(QSize(_width, _height));
        break;
      default:
        break;
    }
    refreshState();
  }

  void onEvent(mpv_event* event) {
    switch (event->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE:
        onProperty(event->reply_userdata, static_cast<mpv_event_property*>(event->data));
        break;
      case MPV_EVENT_FILE_LOADED: {
        _loading = false;
        _idle = false;
        // Read directly, since the observed duration may not have been delivered yet. The state is
        // refreshed before the wait ends, so the caller of open() resumes with the file ready.
        const auto seconds = _core.getDouble("duration");
        const OpenResult length = seconds ? OpenResult(toMilliseconds(*seconds)) : std::nullopt;
        updateDuration(length);
        refreshState();
        if (auto wait = std::exchange(_openWait, nullptr)) wait->finish(length);
        break;
      }
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event->data);
        // Replacing a file also ends the old one, with a reason other than an error; acting on
        // that would fail the open that has just begun.
        if (end->reason != MPV_END_FILE_REASON_ERROR) break;
        _loading = false;
        _playing = false;
        finishRun();
        refreshState();
        if (auto wait = std::exchange(_openWait, nullptr)) wait->finish(std::nullopt);
        Q_EMIT errorOccurred(end->error, QString::fromUtf8(mpv_error_string(end->error)));
        break;
      }
      default:
        break;
    }
  }

  // Runs on a thread of mpv's, where its API must not be called, so it only posts to the Qt
  // thread. Three updates before the next renderFrame() post one call, not three.
  static void onRenderUpdate(void* self) {
    auto* player = static_cast<MpvMediaPlayer*>(self);
    if (player->_framePosted.exchange(true)) return;
    QMetaObject::invokeMethod(
        player, [player] { player->renderFrame(); }, Qt::QueuedConnection);
  }

  void renderFrame() {
    // Cleared before rendering, so an update that arrives meanwhile posts a new call instead of
    // being lost.
    _framePosted = false;
    if (!_render) return;
    if ((mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME) == 0) return;
    const QSize size = videoSize();
    if (size.isEmpty()) return;
    // RGBX8888 and "rgb0" both mean four bytes per pixel in the order red, green, blue, unused; a
    // 640 pixel row takes 2560 bytes.
    QImage image(size, QImage::Format_RGBX8888);
    int extent[2] = {size.width(), size.height()};
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, extent},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(_render, params) < 0) return;
    updateFrame(std::move(image));
  }

  MpvCore _core;
  mpv_render_context* _render = nullptr;
  // The one field that mpv's thread changes, hence atomic; the others belong to the Qt thread.
  std::atomic_bool _framePosted{false};
  std::shared_ptr<PlayerWaitState<OpenResult>> _openWait;
  std::shared_ptr<PlayerWaitState<bool>> _run;
  bool _playing = false;
  bool _loading = false;
  bool _idle = true;
  bool _eof = false;
  bool _pausedForCache = false;
  bool _seeking = false;
  int _width = 0;
  int _height = 0;
};

}  // namespace

// A raw pointer: the parent deletes the player, or the caller does when parent is null.
MediaPlayer* createMpvMediaPlayer(MediaPlayerOptions options, QObject* parent) {
  return new MpvMediaPlayer(options, parent);
}

}  // namespace mervo
