// What the driver's command groups share: the answer's shape, waits, and looks at the store.
#pragma once

#include "functions/date_time.h"
#include "functions/logger.h"
#include "model/chat_message.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mervo {
class Account;
class SqliteDatabase;
}  // namespace mervo

namespace mervo::driver {

// A command's handler, and the handlers of one group by command name.
using Handler = QCoro::Task<QJsonObject> (*)(QJsonObject);
using HandlerTable = std::map<QString, Handler>;

void addMessageCommands(HandlerTable& table);
void addForgedCommands(HandlerTable& table);
void addDataSafetyCommands(HandlerTable& table);

extern const Logger logger;

// Writes an answer line to standard output.
void answer(const QJsonObject& object);
QJsonObject failed(const QString& error);
QJsonObject succeeded(QJsonObject fields = {});
QJsonValue dateValue(const std::optional<DateTime>& date);
QString text(const QJsonObject& command, const char* key);

// Waits in real time, with the event loop running, until `done` holds or `bound` passes.
QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds bound);

std::shared_ptr<SqliteDatabase> currentSql();
QStringList guidsOf(const QString& table);
QJsonObject accountFields();

// The account is current and its start-up steps have run, as after the home page's pass.
QCoro::Task<bool> accountReady(QString guid);
// The application password set when none is yet; an error text when that fails.
QCoro::Task<std::optional<QString>> ensureApplicationPassword(QJsonObject command);

// A new message of the account to the chat `to` (a group or a user), as the composer makes it.
std::shared_ptr<ChatMessage> outgoingMessage(const Account& account, const QString& to,
                                             MessageContentType type);

}  // namespace mervo::driver
