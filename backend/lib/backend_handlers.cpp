// The procedures the backend answers for real.
#include "local_backend_impl.h"

#include "net/mervo/pb/auth_service.pb.h"
#include "net/mervo/pb/configuration_service.pb.h"

#include <openssl/rand.h>

#include <google/protobuf/descriptor.h>

#include <stdexcept>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// 32 random bytes as 64 lowercase hex digits, high half first: 0xa7 becomes "a7". Throws rather
// than hand out a token when the random source fails.
std::string newAccessToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0f];
  }
  return token;
}

}  // namespace

// Answers from the request, the options and this backend's own address. A refusal is a normal
// reply with a status inside, not a gRPC error.
Answer LocalBackend::Impl::getConfiguration(const JournalEntry& call) const {
  const auto* request = call.request<pb::ConfigurationRequest>();
  auto response = std::make_shared<pb::ConfigurationResponse>();
  const auto serverSecret = serverSecretFor(request ? request->application_secret() : "");
  // A missing request is looked up as an empty secret above, but it is refused here whatever that
  // lookup gave.
  if (!request || !serverSecret) {
    response->set_response_status(pb::RESPONSE_STATUS_UNAUTHORIZED);
    return Answer::reply(std::move(response));
  }
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  auto* configuration = response->mutable_client_configuration();
  configuration->set_server_secret(*serverSecret);
  setTime(configuration->mutable_config_date_time(), std::chrono::system_clock::now());
  configuration->set_refresh_interval(3600);
  configuration->set_runtime_environment(request->runtime_environment());
  auto* tenant = configuration->mutable_tenant();
  tenant->set_type(pb::TENANT_TYPE_DEFAULT);
  tenant->set_label("default");
  configuration->mutable_av_call_config()->set_enabled(false);
  configuration->mutable_device_config()->set_num_allowed_devices(10);
  configuration->mutable_device_config()->set_max_attachment_size(100 * 1024 * 1024);
  auto* features = configuration->mutable_features_config();
  features->set_create_announcement_groups_enabled(true);
  features->set_create_large_groups_enabled(true);
  features->set_create_channels_enabled(true);

  // Every endpoint, the main server first among them, is this backend.
  pb::Server self;
  self.set_host(host);
  self.set_port(static_cast<std::uint32_t>(port));
  self.set_protocol_version(1);
  const auto* descriptor = configuration->GetDescriptor();
  const auto* reflection = configuration->GetReflection();
  // Goes through the fields by reflection, so that a server field added to the message later is
  // filled without a change here. Fields with numbers below 10 are left alone. `message_type()` is
  // null for scalar fields, which therefore never match. MutableMessage works on singular fields
  // only, so a repeated Server field would need its own branch.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    if (field->number() >= 10 && field->message_type() == pb::Server::descriptor()) {
      reflection->MutableMessage(configuration, field)->CopyFrom(self);
    }
  }
  return Answer::reply(std::move(response));
}

// Gives a registered device a new access token. An unknown pair of account and device gets GONE, a
// known one with another device token gets UNAUTHORIZED; neither changes any state.
Answer LocalBackend::Impl::authorize(const JournalEntry& call) {
  const auto* request = call.request<pb::AuthRequest>();
  auto response = std::make_shared<pb::AuthResponse>();
  const auto serverSecret = serverSecretFor(request ? request->application_secret() : "");
  if (!request || !serverSecret) {
    response->set_response_status(pb::RESPONSE_STATUS_UNAUTHORIZED);
    return Answer::reply(std::move(response));
  }
  // From here on `devices` and `tokens` are used; the lock holds until the answer is built, so the
  // device cannot change between its check and the new token.
  std::lock_guard lock(mutex);
  const auto device = devices.find({request->account_id(), request->device_id()});
  if (device == devices.end()) {
    response->set_response_status(pb::RESPONSE_STATUS_GONE);
  } else if (device->second != request->device_token()) {
    response->set_response_status(pb::RESPONSE_STATUS_UNAUTHORIZED);
  } else {
    const auto token = newAccessToken();
    // The client is told this time, while ownerOf accepts the token for `tokenGrace` longer. With
    // a lifetime of 60 s and a grace of 5 s, the client reads 60 and the backend refuses from 65
    // on.
    const auto expiry = std::chrono::system_clock::now() + options.tokenLifetime;
    // Tokens issued to the device earlier stay in the map, so a new one does not end them.
    tokens.insert_or_assign(token,
                            IssuedToken{{request->account_id(), request->device_id()}, expiry});
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    response->mutable_access_token_data()->set_access_token(token);
    setTime(response->mutable_access_token_data()->mutable_expiration_date(), expiry);
    response->set_server_secret(*serverSecret);
  }
  return Answer::reply(std::move(response));
}

}  // namespace mervo::backend
