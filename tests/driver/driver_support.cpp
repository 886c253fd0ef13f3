/*
 * Turns command handlers' results into single JSON lines on standard output and gives them
 * coroutine waits and reads of the current account's database. The account, database and
 * application state are looked up through singletons on each call, so nothing here holds them
 * between commands. A missing account or database comes back as an empty result rather than an
 * error, so a handler that must tell the two apart checks first.
 */
#include "driver_support.h"

#include "database/database_instance.h"
#include "database/sqlite.h"
#include "driver_commands.h"
#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "middleware/account_manager.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/chat_message_data.h"
#include "state/application_state.h"
#include "state/state_services.h"

#include <QJsonDocument>

#include <cstdio>

namespace mervo::driver {

using namespace std::chrono_literals;

const Logger logger("ClientDriver");

void answer(const QJsonObject& object) {
  // Compact JSON escapes line breaks inside strings, so one answer stays on one line behind its
  // "@@ " mark.
  const QByteArray line = "@@ " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
  // Piped output is usually block-buffered; without the flush a reader waiting for this answer
  // could stall.
  std::fflush(stdout);
}

QJsonObject failed(const QString& error) {
  return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// An "ok" already among the fields is overwritten with true.
QJsonObject succeeded(QJsonObject fields) {
  fields.insert(QStringLiteral("ok"), true);
  return fields;
}

QJsonValue dateValue(const std::optional<DateTime>& date) {
  if (!date) return QJsonValue::Null;
  return double(date->millisecondsSinceEpoch());
}

QString text(const QJsonObject& command, const char* key) {
  return command.value(QLatin1String(key)).toString();
}

// The condition is tested before the deadline, so one that already holds returns true without
// sleeping, even with a zero bound. The parameters are taken by value because the coroutine
// outlives the caller's temporaries while it sleeps.
QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds bound) {
  const qint64 end = Clock::instance().monotonicMs() + bound.count();
  while (!done()) {
    if (Clock::instance().monotonicMs() > end) co_return false;
    co_await Clock::instance().sleep(20ms);
  }
  co_return true;
}

std::shared_ptr<SqliteDatabase> currentSql() {
  const auto account = AccountManager::instance().currentAccount();
  const auto instance = account ? account->database() : nullptr;
  return instance ? instance->database() : nullptr;
}

// A NULL guid becomes an empty string, which keeps one entry per row.
QStringList guidsOf(const QString& table) {
  QStringList guids;
  const auto sql = currentSql();
  if (!sql) return guids;
  for (const auto& row : sql->query(QStringLiteral("SELECT guid FROM ") + table)) {
    guids << row.text(u"guid").value_or(QString());
  }
  return guids;
}

QJsonObject accountFields() {
  const auto account = AccountManager::instance().currentAccount();
  if (!account) return {};
  return QJsonObject{{QStringLiteral("guid"), account->guid()},
                     {QStringLiteral("accountId"), account->accountId()}};
}

QCoro::Task<bool> accountReady(QString guid) {
  ApplicationState& state = ApplicationState::instance();
  auto waiting = waitUntil(
      [&state, guid] {
        const auto current = StateServices::instance().currentAccountGuid();
        return current && *current == guid && state.hasLoadedMainWindow() &&
               state.applicationState() == AppState::ready;
      },
      60s);
  const bool ready = co_await std::move(waiting);
  co_return ready;
}

QCoro::Task<std::optional<QString>> ensureApplicationPassword(QJsonObject command) {
  SecureStorage& storage = SecureStorage::instance();
  QString password = text(command, "password");
  if (password.isEmpty()) password = Commands::instance().password();
  // A missing password is an error only here; verified storage succeeds without one, and a given
  // password is then not checked.
  if (!storage.isVerified()) {
    if (password.isEmpty()) co_return QStringLiteral("an application password is needed");
    const bool stored = co_await storage.setNewApplicationPassword(password);
    if (!stored) co_return QStringLiteral("application password not stored");
  }
  co_return std::nullopt;
}

std::shared_ptr<ChatMessage> outgoingMessage(const Account& account, const QString& to,
                                             MessageContentType type) {
  // The new guid's kind follows the recipient: a group guid gives groupMessage, any other kind
  // gives privateMessage.
  const GuidType kind =
      guidType(to) == GuidType::group ? GuidType::groupMessage : GuidType::privateMessage;
  auto message =
      std::make_shared<ChatMessage>(to, ovNewGuid(kind), ChatMessageType::regularMessage);
  message->senderGuid = account.guid();
  message->targetGuid = to;
  message->chatMessageData = std::make_shared<ChatMessageData>(type);
  return message;
}

}  // namespace mervo::driver
