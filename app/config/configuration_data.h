// The client configuration that the configuration server hands out, and its stored JSON form.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/json.h"

#include <QString>

#include <optional>

namespace mervo {

struct Server {
  QString host;
  qint64 port = 443;
  qint64 protocolVersion = 1;

  Json toJson() const;
  static Server fromJson(const Json& json);
  friend bool operator==(const Server&, const Server&) = default;
};

struct AvCallConfig {
  bool enabled = false;
  Server server;
  bool groupCallsEnabled = false;
  bool videoCallsEnabled = false;
  qint64 maxParticipants = 0;
  std::optional<Server> groupCallServer;
  std::optional<Server> singleCallServer;

  Json toJson() const;
  static AvCallConfig fromJson(const Json& json);
  friend bool operator==(const AvCallConfig&, const AvCallConfig&) = default;
};

struct FeaturesConfig {
  bool createAnnouncementGroupsEnabled = false;
  bool createLargeGroupsEnabled = false;
  bool createChannelsEnabled = false;

  Json toJson() const;
  static FeaturesConfig fromJson(const Json& json);
  friend bool operator==(const FeaturesConfig&, const FeaturesConfig&) = default;
};

// The endpoints that the server may name besides the main one, in the order of the document.
enum class Endpoint {
  accountServer,
  attachmentServer,
  authServer,
  companyServer,
  confirmationServer,
  couplingServer,
  feedServer,
  groupServer,
  localizationServer,
  messageServer,
  shoutServer,
  userServer,
  userStatusServer,
};

template <>
struct EnumInfo<Endpoint> {
  static constexpr std::string_view typeName = "Endpoint";
  static constexpr auto entries = std::to_array<std::pair<Endpoint, std::string_view>>({
      {Endpoint::accountServer, "accountServer"},
      {Endpoint::attachmentServer, "attachmentServer"},
      {Endpoint::authServer, "authServer"},
      {Endpoint::companyServer, "companyServer"},
      {Endpoint::confirmationServer, "confirmationServer"},
      {Endpoint::couplingServer, "couplingServer"},
      {Endpoint::feedServer, "feedServer"},
      {Endpoint::groupServer, "groupServer"},
      {Endpoint::localizationServer, "localizationServer"},
      {Endpoint::messageServer, "messageServer"},
      {Endpoint::shoutServer, "shoutServer"},
      {Endpoint::userServer, "userServer"},
      {Endpoint::userStatusServer, "userStatusServer"},
  });
};

struct ConfigurationData {
  static constexpr std::size_t kEndpointCount = 13;

  bool valid = false;
  std::optional<DateTime> configDateTime;
  std::optional<QString> configServerHost;
  std::optional<qint64> configServerPort;
  Server mainServer;
  std::array<std::optional<Server>, kEndpointCount> endpoints;
  std::optional<AvCallConfig> avCallConfig;
  std::optional<FeaturesConfig> featuresConfig;

  std::optional<Server>& endpoint(Endpoint e) { return endpoints[static_cast<std::size_t>(e)]; }
  const std::optional<Server>& endpoint(Endpoint e) const {
    return endpoints[static_cast<std::size_t>(e)];
  }

  // Keys in the order above, absent values as null; "configDateTime" as local time without an
  // offset.
  Json toJson() const;
  // Throws JsonReadError when a required key is missing or of the wrong kind.
  static ConfigurationData fromJson(const Json& json);
  friend bool operator==(const ConfigurationData&, const ConfigurationData&) = default;
};

// The update page's answer: a newer build of the program.
struct UpdateInfo {
  QString version;
  qint64 build = 0;
  QString description;
  DateTime updateDate;

  static UpdateInfo fromJson(const Json& json);
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace mervo
