// The network module's table (network_module.h). Built into the module, not the library.
#include "api/grpc/account_service_client.h"
#include "api/grpc/attachment_service_client.h"
#include "api/grpc/auth_service_client.h"
#include "api/grpc/chat_message_service_client.h"
#include "api/grpc/company_service_client.h"
#include "api/grpc/configuration_service_client.h"
#include "api/grpc/confirmation_service_client.h"
#include "api/grpc/coupling_service_client.h"
#include "api/grpc/device_service_client.h"
#include "api/grpc/group_service_client.h"
#include "api/grpc/grpc_call.h"
#include "api/grpc/grpc_channel.h"
#include "api/grpc/network_module.h"
#include "api/grpc/private_index_service_client.h"
#include "api/grpc/user_service_client.h"
#include "api/grpc/user_status_service_client.h"

#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

namespace mervo {
namespace {

// Only the root certificates are filled in. The key pair fields stay unset, so the client proves
// who the server is but presents no certificate of its own.
std::shared_ptr<grpc::ChannelCredentials> sslCredentialsOf(const std::string& rootsPem) {
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = rootsPem;
  return grpc::SslCredentials(ssl);
}

std::shared_ptr<grpc::Channel> openChannel(const std::string& target,
                                           const GrpcChannelOptions& options) {
  // Runs before the channel is created, so it has taken effect by the time the first call on this
  // channel can complete.
  detail::holdCallbackQueue();
  grpc::ChannelArguments arguments;
  // One limit serves both directions. gRPC fails a call with a larger message with
  // RESOURCE_EXHAUSTED, and reads -1 as no limit.
  arguments.SetMaxSendMessageSize(options.maxMessageBytes);
  arguments.SetMaxReceiveMessageSize(options.maxMessageBytes);
  for (const auto& [name, value] : options.intArguments) arguments.SetInt(name, value);
  for (const auto& [name, value] : options.stringArguments) arguments.SetString(name, value);
  // Creating the channel does not connect it: an unreachable target still yields a channel here,
  // and the failure shows in its state or in the calls.
  return grpc::CreateCustomChannel(target, sslCredentialsOf(options.rootCertificatesPem),
                                   arguments);
}

// The table holds plain function pointers, so the member function needs this free function around
// it.
std::size_t closeChannel(detail::ChannelCore& core) {
  return core.close();
}

// Crosses the table as an int because network_module.h only forward-declares gRPC's types. The
// answer is the state at the time of asking: an idle channel asked with `tryToConnect` answers 0
// (idle) while the connecting begins.
int channelState(grpc::Channel& channel, bool tryToConnect) {
  return static_cast<int>(channel.GetState(tryToConnect));
}

// Has an effect only before the call starts, since gRPC reads the context's deadline at that
// point.
void setDeadline(grpc::ClientContext& context, std::chrono::system_clock::time_point deadline) {
  context.set_deadline(deadline);
}

// Adds an entry and never replaces one: the same key added twice is sent twice. Like the deadline,
// it must come before the call starts, and gRPC wants keys in lower case.
void addMetadata(grpc::ClientContext& context, const std::string& key, const std::string& value) {
  context.AddMetadata(key, value);
}

// One instantiation per client fills the factory slots below; the object is built by the module's
// code, and the caller owns it.
template <class Client>
std::unique_ptr<Client> clientOf(GrpcChannel& channel, GrpcInterceptors interceptors) {
  return std::make_unique<Client>(channel, std::move(interceptors));
}

}  // namespace
}  // namespace mervo

// C linkage keeps the name unmangled, so that dlsym finds it by its plain string; default
// visibility keeps it exported when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const mervo::NetworkModule*
mervo_network_module() {
  using namespace mervo;
  // Filled by position, so the order must be that of the struct's fields. Most swaps fail to
  // compile, but cancelAllCalls and countCallsInFlight have the same signature and would trade
  // places silently. An entry left out at the end would be a null pointer.
  static const NetworkModule module{
      &openChannel,
      &closeChannel,
      &channelState,
      &detail::cancelAllCalls,
      &detail::countCallsInFlight,
      &sslCredentialsOf,
      &setDeadline,
      &addMetadata,
      &clientOf<AccountServiceClient>,
      &clientOf<AttachmentServiceClient>,
      &clientOf<AuthServiceClient>,
      &clientOf<ChatMessageServiceClient>,
      &clientOf<CompanyServiceClient>,
      &clientOf<ConfigurationServiceClient>,
      &clientOf<ContactConfirmationServiceClient>,
      &clientOf<CouplingServiceClient>,
      &clientOf<DeviceServiceClient>,
      &clientOf<GroupServiceClient>,
      &clientOf<PrivateIndexServiceClient>,
      &clientOf<UserServiceClient>,
      &clientOf<UserStatusServiceClient>,
  };
  return &module;
}
