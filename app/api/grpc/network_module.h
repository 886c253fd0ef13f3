// The gRPC side of the network stack (gRPC, abseil and what they pull in) is a module of its own
// beside the library, loaded right after the first frame: the start waits for neither its loading
// nor its initialisers. The library reaches the module only through this table: the channels'
// set-up, the calls' contexts, and one factory per service client (whose operations are virtual,
// so that the library's calls go through the module's objects).
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace grpc {
class Channel;
class ChannelCredentials;
class ClientContext;
}  // namespace grpc

namespace mervo {

class AccountServiceClient;
class AttachmentServiceClient;
class AuthServiceClient;
class ChatMessageServiceClient;
class CompanyServiceClient;
class ConfigurationServiceClient;
class ContactConfirmationServiceClient;
class CouplingServiceClient;
class DeviceServiceClient;
class GroupServiceClient;
class PrivateIndexServiceClient;
class UserServiceClient;
class UserStatusServiceClient;
class GrpcChannel;
class GrpcInterceptor;
struct GrpcChannelOptions;
using GrpcInterceptors = std::vector<std::shared_ptr<GrpcInterceptor>>;

namespace detail {
struct ChannelCore;
}

struct NetworkModule {
  // The channel of `target` ("host:port") with the options' credentials and arguments.
  std::shared_ptr<grpc::Channel> (*openChannel)(const std::string& target,
                                                const GrpcChannelOptions& options);
  // ChannelCore::close: cancels the channel's calls; answers how many were in flight.
  std::size_t (*closeChannel)(detail::ChannelCore& core);
  // grpc_connectivity_state of the channel, asking it to connect when `tryToConnect`.
  int (*channelState)(grpc::Channel& channel, bool tryToConnect);
  // Every call in flight, on every channel: cancelled, or counted.
  std::size_t (*cancelAllCalls)();
  std::size_t (*callsInFlight)();
  std::shared_ptr<grpc::ChannelCredentials> (*sslCredentials)(const std::string& rootsPem);
  void (*setDeadline)(grpc::ClientContext& context, std::chrono::system_clock::time_point deadline);
  void (*addMetadata)(grpc::ClientContext& context, const std::string& key,
                      const std::string& value);

  std::unique_ptr<AccountServiceClient> (*accountServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<AttachmentServiceClient> (*attachmentServiceClient)(GrpcChannel&,
                                                                      GrpcInterceptors);
  std::unique_ptr<AuthServiceClient> (*authServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<ChatMessageServiceClient> (*chatMessageServiceClient)(GrpcChannel&,
                                                                        GrpcInterceptors);
  std::unique_ptr<CompanyServiceClient> (*companyServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<ConfigurationServiceClient> (*configurationServiceClient)(GrpcChannel&,
                                                                            GrpcInterceptors);
  std::unique_ptr<ContactConfirmationServiceClient> (*contactConfirmationServiceClient)(
      GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<CouplingServiceClient> (*couplingServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<DeviceServiceClient> (*deviceServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<GroupServiceClient> (*groupServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<PrivateIndexServiceClient> (*privateIndexServiceClient)(GrpcChannel&,
                                                                          GrpcInterceptors);
  std::unique_ptr<UserServiceClient> (*userServiceClient)(GrpcChannel&, GrpcInterceptors);
  std::unique_ptr<UserStatusServiceClient> (*userStatusServiceClient)(GrpcChannel&,
                                                                      GrpcInterceptors);
};

// The module, loaded on the first call when it is not yet (from any thread; a load under way
// elsewhere is waited for). Null, with the reason in `error`, when it cannot be loaded. A program
// that links the module's code itself (the tests) gets that code's table. The module stays
// loaded.
const NetworkModule* networkModule(QString* error = nullptr);
// The module once loaded, else null; never loads it.
const NetworkModule* loadedNetworkModule();
// Loads the module in a worker; resumes on the calling thread once it is loaded (at once when it
// is). False when it cannot be loaded.
QCoro::Task<bool> loadNetworkModule();
// Starts loading the module in a worker and returns at once (right after the first frame); lets
// the loads held by holdNetworkModuleLoad go on. Qt thread only, like loadNetworkModule.
void preloadNetworkModule();
// Makes the loads asked for from now on wait for preloadNetworkModule, at most `bound`: the
// program's start holds them until its first frame, which would otherwise wait for the loader
// that the worker holds while gRPC's initialisers run.
void holdNetworkModuleLoad(std::chrono::milliseconds bound);

// What the library's hooks and interceptors set on a call's context, through the module.
void setCallDeadline(grpc::ClientContext& context, std::chrono::system_clock::time_point deadline);
void addCallMetadata(grpc::ClientContext& context, const std::string& key,
                     const std::string& value);

// The table's factory of each client.
template <class Client>
struct NetworkClientSlot;
#define MERVO_NETWORK_CLIENT(Client, slotName)             \
  template <>                                              \
  struct NetworkClientSlot<Client> {                       \
    static constexpr auto slot = &NetworkModule::slotName; \
  };
MERVO_NETWORK_CLIENT(AccountServiceClient, accountServiceClient)
MERVO_NETWORK_CLIENT(AttachmentServiceClient, attachmentServiceClient)
MERVO_NETWORK_CLIENT(AuthServiceClient, authServiceClient)
MERVO_NETWORK_CLIENT(ChatMessageServiceClient, chatMessageServiceClient)
MERVO_NETWORK_CLIENT(CompanyServiceClient, companyServiceClient)
MERVO_NETWORK_CLIENT(ConfigurationServiceClient, configurationServiceClient)
MERVO_NETWORK_CLIENT(ContactConfirmationServiceClient, contactConfirmationServiceClient)
MERVO_NETWORK_CLIENT(CouplingServiceClient, couplingServiceClient)
MERVO_NETWORK_CLIENT(DeviceServiceClient, deviceServiceClient)
MERVO_NETWORK_CLIENT(GroupServiceClient, groupServiceClient)
MERVO_NETWORK_CLIENT(PrivateIndexServiceClient, privateIndexServiceClient)
MERVO_NETWORK_CLIENT(UserServiceClient, userServiceClient)
MERVO_NETWORK_CLIENT(UserStatusServiceClient, userStatusServiceClient)
#undef MERVO_NETWORK_CLIENT

// The module's client of the service on `channel`; null when the module cannot be loaded.
template <class Client>
std::unique_ptr<Client> makeClient(GrpcChannel& channel, GrpcInterceptors interceptors = {}) {
  const NetworkModule* module = networkModule();
  if (!module) return nullptr;
  return (module->*NetworkClientSlot<Client>::slot)(channel, std::move(interceptors));
}

}  // namespace mervo

// The module's only export.
extern "C" const mervo::NetworkModule* mervo_network_module();
