// Serves every call of the backend through one generic reactor: the procedure comes from the
// path, the request is decoded with the procedure's generated type.
#pragma once

#include <grpcpp/generic/async_generic_service.h>

#include "local_backend_impl.h"

namespace mervo::backend {

class GenericService final : public grpc::CallbackGenericService {
 public:
  explicit GenericService(LocalBackend::Impl* backend) : _backend(backend) {}
  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override;

 private:
  LocalBackend::Impl* _backend;
};

}  // namespace mervo::backend
