// How the client configuration is fetched: one GetConfiguration call on its own channel to the
// configuration server. Only .cpp files include this (it pulls in the generated wire types).
#pragma once

#include "net/mervo/pb/configuration_service.pb.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class ConfigurationCall {
 public:
  virtual ~ConfigurationCall() = default;
  // The server's answer; throws MervoError when the call fails, also after cancel().
  virtual QCoro::Task<::net::mervo::pb::ConfigurationResponse> response() = 0;
  // Ends the pending call: its response() fails.
  virtual void cancel() = 0;
};

class ConfigurationTransport {
 public:
  virtual ~ConfigurationTransport() = default;
  // Opens a channel to host:port and starts the call (without authentication metadata).
  virtual std::shared_ptr<ConfigurationCall> start(
      const QString& host, int port, ::net::mervo::pb::ConfigurationRequest request) = 0;

  static ConfigurationTransport& instance();
  // nullptr restores the gRPC transport.
  static void setInstanceForTests(std::shared_ptr<ConfigurationTransport> transport);
};

}  // namespace mervo
