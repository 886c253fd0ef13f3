/*
 * Supplies the image presets, their JSON form and the lookup that picks one for a chat. Callers go
 * through SendImageQualityLookup::instance(), which returns the installed lookup or a static
 * fallback. Both live in function-local statics, so they are built on first use.
 */
#include "functions/send_image_quality.h"

namespace mervo {
namespace {

class StandardQualityLookup : public SendImageQualityLookup {
 public:
  SendImageQuality sentImageQualityForChat(const QString&) const override {
    return SendImageQuality::preset(QualityType::standard, false);
  }
};

std::shared_ptr<const SendImageQualityLookup>& installedQualityLookup() {
  static std::shared_ptr<const SendImageQualityLookup> lookup;
  return lookup;
}

}  // namespace

SendImageQuality SendImageQuality::preset(QualityType type, bool businessTenant) {
  switch (type) {
    case QualityType::low:
      return {1024, 80, QualityType::low};
    case QualityType::high:
      return {2048, 100, QualityType::high};
    case QualityType::highest:
      // Without a business tenant this falls to the return at the end, so the result's type also
      // says standard, not highest.
      if (businessTenant) return {10000, 100, QualityType::highest};
      break;
    case QualityType::standard:
      break;
  }
  return {1536, 90, QualityType::standard};
}

const SendImageQualityLookup& SendImageQualityLookup::instance() {
  static const StandardQualityLookup standard;
  const auto& installed = installedQualityLookup();
  return installed ? *installed : standard;
}

void SendImageQualityLookup::setInstance(std::shared_ptr<const SendImageQualityLookup> lookup) {
  // The slot gives up its share of the former lookup here, so a reference obtained from instance()
  // must not be kept across this call.
  installedQualityLookup() = std::move(lookup);
}

// The keys and value kinds must match those fromJson() requires.
Json SendImageQuality::toJson() const {
  JsonWriter w;
  w.number("maxWidth", maxWidth).integer("quality", quality).enumValue("type", type);
  return w.take();
}

SendImageQuality SendImageQuality::fromJson(const Json& json) {
  const JsonReader r(json, "SendImageQuality");
  SendImageQuality q;
  q.maxWidth = r.requiredDouble("maxWidth");
  // The reader's integer is narrowed to the int field.
  q.quality = static_cast<int>(r.requiredInt("quality"));
  q.type = r.requiredEnum<QualityType>("type");
  return q;
}

}  // namespace mervo
