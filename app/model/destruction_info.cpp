/*
 * Writes and reads the two optional limits of the setting as JSON; a round trip keeps them but
 * turns a false userDefined into true.
 */
#include "model/destruction_info.h"

namespace mervo {

Json DestructionInfo::toJson() const {
  JsonWriter w;
  w.integer("ttl", ttl).dateTime("destructionTime", destructionTime);
  return w.take();
}

DestructionInfo DestructionInfo::fromJson(const Json& json) {
  const JsonReader r(json, "DestructionInfo");
  DestructionInfo d;
  d.ttl = r.optInt("ttl");
  d.destructionTime = r.optDateTime("destructionTime");
  d.userDefined = true;
  return d;
}

}  // namespace mervo
