/*
 * Turns each operation of the private index client into one gRPC unary call. The constructor makes
 * the generated stub from the channel and hands it to GrpcClient; each operation then names its
 * generated async method and its procedure to GrpcClient::unary, which starts the call on that
 * stub and returns the task that yields status and response. The operations keep no state of their
 * own between calls.
 */
#include "api/grpc/private_index_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/private_index_service.grpc.pb.h"

namespace mervo {

namespace {
using PrivateIndexServiceRpc = pb::PrivateIndexService;
using PrivateIndexServiceAsync = class PrivateIndexServiceRpc::Stub::async;
}  // namespace

PrivateIndexServiceClient::PrivateIndexServiceClient(GrpcChannel& channel,
                                                     GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // Without a channel the client is still constructed, only with no stub set.
  if (auto channelPtr = grpcChannel()) {
    // The pointer has the very Stub type that unary asks for through its Service argument, so both
    // must name the same service.
    setStub(
        std::shared_ptr<PrivateIndexServiceRpc::Stub>(PrivateIndexServiceRpc::NewStub(channelPtr)));
  }
}

// Defined here, not in the header: as the class's first virtual function that is not inline, it
// makes the compiler emit the vtable with this file.
PrivateIndexServiceClient::~PrivateIndexServiceClient() = default;

QCoro::Task<GrpcResult<pb::UpdatePrivateIndexEntriesResponse>>
PrivateIndexServiceClient::updatePrivateIndexEntries(pb::UpdatePrivateIndexEntriesRequest request,
                                                     GrpcCallHook hook) const {
  // The generated method is overloaded (a callback form and a reactor form); unary's parameter
  // type picks the one that takes a std::function.
  return unary<PrivateIndexServiceRpc>(&PrivateIndexServiceAsync::UpdatePrivateIndexEntries,
                                       "UpdatePrivateIndexEntries", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::GetPrivateIndexEntriesResponse>>
PrivateIndexServiceClient::getPrivateIndexEntries(pb::GetPrivateIndexEntriesRequest request,
                                                  GrpcCallHook hook) const {
  return unary<PrivateIndexServiceRpc>(&PrivateIndexServiceAsync::GetPrivateIndexEntries,
                                       "GetPrivateIndexEntries", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::GetPrivateIndexEntriesResponse>>
PrivateIndexServiceClient::getAllPrivateIndexEntries(pb::GetAllPrivateIndexEntriesRequest request,
                                                     GrpcCallHook hook) const {
  // Shares its response type with getPrivateIndexEntries but has its own request type, so passing
  // the other procedure's method here would not compile.
  return unary<PrivateIndexServiceRpc>(&PrivateIndexServiceAsync::GetAllPrivateIndexEntries,
                                       "GetAllPrivateIndexEntries", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeletePrivateIndexEntriesResponse>>
PrivateIndexServiceClient::deletePrivateIndexEntries(pb::DeletePrivateIndexEntriesRequest request,
                                                     GrpcCallHook hook) const {
  // unary is no coroutine: the call is started before this returns, whether or not the task is
  // awaited.
  return unary<PrivateIndexServiceRpc>(&PrivateIndexServiceAsync::DeletePrivateIndexEntries,
                                       "DeletePrivateIndexEntries", std::move(request), hook);
}

}  // namespace mervo
