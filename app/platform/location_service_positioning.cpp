// The position over Qt Positioning, a module of its own beside the library: Qt Positioning loads
// when the position is first asked for, not with the program.
#include "platform/location_service_positioning.h"
#include "platform/positioning_module.h"

#include "functions/logger.h"

#include <QGeoPositionInfoSource>
#include <QPointer>

#include <coroutine>
#include <optional>

namespace mervo {
namespace {

const Logger positioningLogger(QStringLiteral("LocationService"));

// One request's answer, which a signal of the source gives.
struct PositionWait {
  // Null until currentPosition() suspends, and null again once finish() has taken it.
  std::coroutine_handle<> waiter;
  bool done = false;
  // Still empty when `done` is set means failure, with the reason in `error`.
  std::optional<GeoPosition> position;
  QString error;

  // Marks the answer before resuming, because the coroutine runs on inside resume(). Taking the
  // handle out first means it can be resumed only once.
  void finish() {
    done = true;
    if (auto handle = std::exchange(waiter, nullptr)) handle.resume();
  }
};

// Handles an answer on either side of the co_await: if it came first, await_ready() is true and
// the coroutine goes on without suspending. The plain pointer is enough because the coroutine's
// own shared_ptr keeps the wait alive.
struct PositionAwaiter {
  PositionWait* wait;
  bool await_ready() const noexcept { return wait->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiter = handle; }
  void await_resume() const noexcept {}
};

QString positionErrorText(QGeoPositionInfoSource::Error error) {
  switch (error) {
    case QGeoPositionInfoSource::AccessError:
      return QStringLiteral("no access to the position");
    case QGeoPositionInfoSource::ClosedError:
      return QStringLiteral("the position source closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
      return QStringLiteral("no position in time");
    default:
      return QStringLiteral("the position source failed");
  }
}

class PositioningLocation final : public LocationService {
 public:
  PositioningLocation(QString sourceName, QVariantMap parameters, int boundMs)
      : _sourceName(std::move(sourceName)), _parameters(std::move(parameters)), _boundMs(boundMs) {}
  // Deleting the source deletes its open requests, whose destroyed handlers resume their
  // coroutines with an error. The code after the co_await therefore uses locals and no members.
  ~PositioningLocation() override { delete _source.data(); }

  // Asking is enough to create the source, through the same single attempt that currentPosition()
  // uses.
  QCoro::Task<bool> serviceEnabled() override { co_return source() != nullptr; }
  // The source decides its own accuracy.
  QCoro::Task<> setHighAccuracy() override { co_return; }

  QCoro::Task<GeoPosition> currentPosition() override {
    QGeoPositionInfoSource* from = source();
    if (!from) throw PositionError("no position source on this platform");
    auto wait = std::make_shared<PositionWait>();
    // Goes with the answer, so that later signals of the source touch nothing of this request.
    auto* request = new QObject(from);
    // Called from slots whose context is `request`, hence deleteLater() and not delete. finish()
    // comes last as it runs the rest of the coroutine on the spot.
    const auto answered = [wait, request] {
      request->deleteLater();
      wait->finish();
    };
    QObject::connect(
        from, &QGeoPositionInfoSource::positionUpdated, request,
        [wait, answered](const QGeoPositionInfo& info) {
          // An invalid fix does not end the wait; a later valid one or an error does.
          if (wait->done || !info.isValid()) return;
          wait->position = GeoPosition{info.coordinate().latitude(), info.coordinate().longitude()};
          answered();
        });
    QObject::connect(from, &QGeoPositionInfoSource::errorOccurred, request,
                     [wait, answered](QGeoPositionInfoSource::Error error) {
                       if (wait->done) return;
                       wait->error = positionErrorText(error);
                       answered();
                     });
    // Ends the wait when the source is deleted with the request still open; otherwise the
    // coroutine would stay suspended for good. After a normal answer `done` is already set and
    // this does nothing.
    QObject::connect(request, &QObject::destroyed, [wait] {
      if (wait->done) return;
      wait->error = QStringLiteral("the position source closed");
      wait->finish();
    });
    // Comes after the connections so that a signal emitted during the call is not missed. When the
    // bound passes, the source reports a timeout through errorOccurred; 15000 means 15 seconds.
    from->requestUpdate(_boundMs);
    PositionAwaiter awaiter{wait.get()};
    co_await awaiter;
    if (!wait->position) {
      positioningLogger.info(QStringLiteral("currentPosition: ") + wait->error);
      throw PositionError(wait->error.toStdString());
    }
    const GeoPosition position = *wait->position;
    co_return position;
  }

 private:
  QGeoPositionInfoSource* source() {
    // One attempt only: after a failure, or once the source has been deleted elsewhere, later
    // calls return null and do not make another.
    if (!_source && !_tried) {
      _tried = true;
      _source = _sourceName.isEmpty()
                    ? QGeoPositionInfoSource::createDefaultSource(_parameters, nullptr)
                    : QGeoPositionInfoSource::createSource(_sourceName, _parameters, nullptr);
      if (!_source) positioningLogger.info(QStringLiteral("no position source on this platform"));
    }
    return _source.data();
  }

  QString _sourceName;
  QVariantMap _parameters;
  int _boundMs;
  // Becomes null by itself if the source is deleted elsewhere, so the destructor cannot delete it
  // twice.
  QPointer<QGeoPositionInfoSource> _source;
  bool _tried = false;
};

std::unique_ptr<LocationService> makePositioningLocation(QString sourceName, QVariantMap parameters,
                                                         int boundMs) {
  return std::make_unique<PositioningLocation>(std::move(sourceName), std::move(parameters),
                                               boundMs);
}

const PositioningModule kPositioningModule{&makePositioningLocation};

}  // namespace
}  // namespace mervo

// The table is a static of this module, so the pointer is valid while the module stays loaded.
extern "C" const mervo::PositioningModule* mervo_positioning_module() {
  return &mervo::kPositioningModule;
}
