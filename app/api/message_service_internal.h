// What the message service's two files share: its hooks and store, its log and the texts of
// its log lines.
#pragma once

#include "api/message_service.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/identity_services.h"

#include <QString>
#include <QStringList>

namespace mervo::message_service_internal {

inline const Logger logger(QStringLiteral("MessageService"));

MessageServiceHooks& hooks();
// The installed store, else the current account's.
MessageServiceStore& store();

inline QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString listText(const QStringList& items) {
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

inline QString currentAccountGuid() {
  const auto account = currentAccount();
  return account ? account->guid() : QString();
}

template <class Field>
void addGuids(Field* field, const QStringList& guids) {
  for (const QString& guid : guids) field->Add(guid.toStdString());
}

}  // namespace mervo::message_service_internal
