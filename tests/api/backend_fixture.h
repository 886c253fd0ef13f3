// A local backend on 127.0.0.1 and a TLS channel to it that trusts the backend's CA.
#pragma once

#include "api/grpc/grpc_channel.h"
#include "local_backend.h"

#include <gtest/gtest.h>

#include <memory>

namespace mervo::test {

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.start());
    channel = std::make_unique<GrpcChannel>(
        GrpcChannelOptions{backend.host(), backend.port(), backend.caCertificatePem()});
  }

  backend::LocalBackend backend;  // declared first: outlives the channel
  std::unique_ptr<GrpcChannel> channel;
};

}  // namespace mervo::test
