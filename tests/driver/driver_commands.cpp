/*
 * Runs the driver's commands one after the other. A line joins a queue, and the first line to find
 * the queue idle starts a coroutine that works until the queue is empty; lines that arrive
 * meanwhile only wait. Each command is parsed, held back until the client is configured if it
 * needs that, passed to its handler by name and answered with one JSON object. The queue has no
 * lock, so lines must be added on the event loop's thread.
 */
#include "driver_commands.h"

#include "driver_support.h"

#include "application/orvano_main.h"
#include "config/application_configuration.h"
#include "database/database_manager.h"
#include "functions/async.h"
#include "state/application_state.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace mervo::driver {

namespace {

using namespace std::chrono_literals;

// The order matters: changed objects are written while the databases are still open, and the mark
// stops main from shutting down a second time. The answer goes out before the event loop is told
// to end.
QCoro::Task<> quit() {
  co_await DatabaseManager::instance().writeAllDirtyObjects();
  shutdownOrvano(10s);
  Commands::instance().markShutDown();
  answer(succeeded(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("quit")}}));
  QCoreApplication::exit(0);
}

}  // namespace

Commands& Commands::instance() {
  static auto* commands = new Commands();  // lives until the process ends
  return *commands;
}

void Commands::enqueue(QString line) {
  if (line.trimmed().isEmpty()) return;
  _lines.push_back(std::move(line));
  // A running drain() picks the new line up itself. A second one would run commands side by side
  // and mix up their order.
  if (_draining) return;
  _draining = true;
  runDetached(drain(), QStringLiteral("driver commands"));
}

QCoro::Task<> Commands::drain() {
  Commands& self = instance();
  while (!self._lines.empty()) {
    const QString line = self._lines.front();
    self._lines.pop_front();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (!document.isObject()) {
      answer(failed(QStringLiteral("not a JSON object: ") + error.errorString()));
      continue;
    }
    const QJsonObject command = document.object();
    const QString name = text(command, "cmd");
    if (name == QLatin1String("quit")) {
      logger.info(QStringLiteral("command quit") + (command.value(QStringLiteral("eof")).toBool()
                                                        ? QStringLiteral(" (end of input)")
                                                        : QString()));
      // Lines that came after the quit are dropped without an answer.
      self._lines.clear();
      co_await quit();
      break;
    }
    // Tests poll with "dump" and "count": only the other commands are worth a line at INFO.
    const bool polled = name == QLatin1String("dump") || name == QLatin1String("count");
    logger.log(polled ? LogLevel::Fine : LogLevel::Info, QStringLiteral("command ") + name);
    // Commands arrive from the first moment; all but "status" wait for the start to have
    // loaded the configuration (the server's address among it).
    if (name != QLatin1String("status")) {
      co_await waitUntil(
          [] {
            return ApplicationConfiguration::instance().configurationComplete() ||
                   ApplicationState::instance().applicationState() ==
                       AppState::configurationRequired;
          },
          60s);
    }
    QJsonObject result = co_await run(command);
    result.insert(QStringLiteral("cmd"), name);
    answer(result);
  }
  self._draining = false;
}

QCoro::Task<QJsonObject> Commands::run(QJsonObject command) {
  // Built at the first command and kept, since the handlers do not change.
  static const HandlerTable handlers = [] {
    HandlerTable table;
    addMessageCommands(table);
    addForgedCommands(table);
    addDataSafetyCommands(table);
    return table;
  }();
  const auto handler = handlers.find(text(command, "cmd"));
  if (handler == handlers.end()) co_return failed(QStringLiteral("unknown command"));
  // An exception becomes a failed answer. If it left drain(), _draining would stay true and no
  // later line would ever be run.
  try {
    auto running = handler->second(std::move(command));
    QJsonObject result = co_await std::move(running);
    co_return result;
  } catch (const std::exception& error) {
    co_return failed(QStringLiteral("exception: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace mervo::driver
