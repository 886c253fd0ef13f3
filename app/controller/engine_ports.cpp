/*
 * Holds the one process-wide set of engine ports, replaced as a whole by assignment, and answers
 * two small lookups, the chat of a GUID and the signed-in account, where a missing source gives
 * null or nothing.
 */
#include "controller/engine_ports.h"

#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/identity_services.h"

namespace mervo {
namespace {
EnginePorts& enginePortsInstalled() {
  static EnginePorts ports;
  return ports;
}
}  // namespace

void setEnginePorts(EnginePorts ports) {
  enginePortsInstalled() = std::move(ports);
}

const EnginePorts& enginePorts() {
  return enginePortsInstalled();
}

std::shared_ptr<Chat> controllerChat(const QString& guid) {
  ChatControllerSource* chats = ChatControllerSource::instance();
  return chats ? chats->chatWithGuid(guid) : nullptr;
}

std::optional<QString> signedInAccountGuid() {
  const auto account = currentAccount();
  if (!account) return std::nullopt;
  return account->guid();
}

}  // namespace mervo
