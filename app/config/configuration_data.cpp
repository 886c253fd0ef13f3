/*
 * Converts the client configuration to JSON for the preferences and back, with each type handling
 * its own fields and ConfigurationData nesting the others. toJson and fromJson share their keys,
 * so a key changed on one side alone breaks the reading of stored documents. Fields read with the
 * required calls must be present, while those read with the opt calls may be missing and then stay
 * empty. UpdateInfo is read here as well, from the answer to the update check.
 */
#include "config/configuration_data.h"

namespace mervo {
namespace {

// An absent server becomes a default-constructed Json, so callers can write the field without a
// branch of their own.
Json optionalJson(const std::optional<Server>& server) {
  return server ? server->toJson() : Json();
}

}  // namespace

Json Server::toJson() const {
  JsonWriter w;
  w.text("host", host).integer("port", port).integer("protocolVersion", protocolVersion);
  return w.take();
}

Server Server::fromJson(const Json& json) {
  const JsonReader r(json, "Server");
  // Filled by position, so the order must follow the members of Server; port and protocolVersion
  // could be swapped unnoticed.
  return Server{r.requiredText("host"), r.requiredInt("port"), r.requiredInt("protocolVersion")};
}

Json AvCallConfig::toJson() const {
  JsonWriter w;
  w.boolean("enabled", enabled)
      .json("server", server.toJson())
      .boolean("groupCallsEnabled", groupCallsEnabled)
      .boolean("videoCallsEnabled", videoCallsEnabled)
      .integer("maxParticipants", maxParticipants)
      .json("groupCallServer", optionalJson(groupCallServer))
      .json("singleCallServer", optionalJson(singleCallServer));
  return w.take();
}

AvCallConfig AvCallConfig::fromJson(const Json& json) {
  const JsonReader r(json, "AvCallConfig");
  AvCallConfig c;
  c.enabled = r.requiredBool("enabled");
  c.server = Server::fromJson(r.requiredObject("server"));
  c.groupCallsEnabled = r.requiredBool("groupCallsEnabled");
  c.videoCallsEnabled = r.requiredBool("videoCallsEnabled");
  c.maxParticipants = r.requiredInt("maxParticipants");
  // optObject returns a pointer that is null when there is no object to read; the optional then
  // stays empty instead of holding a blank Server.
  if (const Json* s = r.optObject("groupCallServer")) c.groupCallServer = Server::fromJson(*s);
  if (const Json* s = r.optObject("singleCallServer")) c.singleCallServer = Server::fromJson(*s);
  return c;
}

Json FeaturesConfig::toJson() const {
  JsonWriter w;
  w.boolean("createAnnouncementGroupsEnabled", createAnnouncementGroupsEnabled)
      .boolean("createLargeGroupsEnabled", createLargeGroupsEnabled)
      .boolean("createChannelsEnabled", createChannelsEnabled);
  return w.take();
}

FeaturesConfig FeaturesConfig::fromJson(const Json& json) {
  const JsonReader r(json, "FeaturesConfig");
  // Three booleans by position: a changed order here would compile and exchange the features on
  // the next load.
  return FeaturesConfig{r.requiredBool("createAnnouncementGroupsEnabled"),
                        r.requiredBool("createLargeGroupsEnabled"),
                        r.requiredBool("createChannelsEnabled")};
}

Json ConfigurationData::toJson() const {
  JsonWriter w;
  w.boolean("valid", valid)
      .text("configDateTime",
            configDateTime ? std::optional<QString>(configDateTime->toLocal().toIso8601String())
                           : std::nullopt)
      .text("configServerHost", configServerHost)
      .integer("configServerPort", configServerPort)
      .json("mainServer", mainServer.toJson());
  // The enumerator's name is the stored key. Renaming an entry makes documents saved earlier lose
  // that endpoint on loading, and endpointOrMain then answers with the main server.
  for (const Endpoint e : enumValues<Endpoint>()) w.json(enumName(e), optionalJson(endpoint(e)));
  w.json("avCallConfig", avCallConfig ? avCallConfig->toJson() : Json())
      .json("featuresConfig", featuresConfig ? featuresConfig->toJson() : Json());
  return w.take();
}

// Fills a fresh object and returns it whole, so a caller that assigns the result keeps its old
// configuration if reading throws.
ConfigurationData ConfigurationData::fromJson(const Json& json) {
  const JsonReader r(json, "ConfigurationData");
  ConfigurationData d;
  d.valid = r.requiredBool("valid");
  d.configDateTime = r.optDateTime("configDateTime");
  d.configServerHost = r.optText("configServerHost");
  d.configServerPort = r.optInt("configServerPort");
  d.mainServer = Server::fromJson(r.requiredObject("mainServer"));
  // Walks the same endpoint list as toJson, so both sides stay in step when an endpoint is added.
  // Missing entries keep their empty default.
  for (const Endpoint e : enumValues<Endpoint>()) {
    const std::string key = enumName(e).toStdString();
    if (const Json* s = r.optObject(key)) d.endpoint(e) = Server::fromJson(*s);
  }
  if (const Json* a = r.optObject("avCallConfig")) d.avCallConfig = AvCallConfig::fromJson(*a);
  if (const Json* f = r.optObject("featuresConfig"))
    d.featuresConfig = FeaturesConfig::fromJson(*f);
  return d;
}

// The four fields are all required, so an incomplete answer is not half accepted. build is the
// number checkForUpdates compares with the installed one; version is not used for that.
UpdateInfo UpdateInfo::fromJson(const Json& json) {
  const JsonReader r(json, "UpdateInfo");
  UpdateInfo u;
  u.version = r.requiredText("version");
  u.build = r.requiredInt("build");
  u.description = r.requiredText("description");
  u.updateDate = r.requiredDateTime("updateDate");
  return u;
}

}  // namespace mervo
