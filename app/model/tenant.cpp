/*
 * Builds the two built-in tenants from constants, picks one of them by ident and reduces a tenant
 * to its wire form. The configured tenant is reached through one process-wide slot: setInstance
 * fills it, instance reads it and uses the default source while it is empty, and myGrpcTenant
 * converts the tenant that this source returns.
 */
#include "model/tenant.h"

#include "api/pb/wire_shared.h"
#include "functions/color_functions.h"

#include "net/mervo/pb/tenant.pb.h"

namespace mervo {
namespace {

class DefaultTenantConfiguration : public TenantConfiguration {
 public:
  Tenant tenant() const override { return Tenant::defaultTenant(); }
};

// The static is created on the first call, so the slot is usable however early it is asked for. It
// is returned as a mutable reference because setInstance assigns through it.
std::shared_ptr<const TenantConfiguration>& installedConfiguration() {
  static std::shared_ptr<const TenantConfiguration> configuration;
  return configuration;
}

}  // namespace

Tenant Tenant::defaultTenant() {
  Tenant t;
  t._type = TenantType::economy;
  t._ident = QStringLiteral("default");
  t._label = t._ident;
  t._salt = QStringLiteral("$2a$04$Qw3rKaBz8Gh2Jx9Mt4Vp6u");
  t._appName = QStringLiteral("mervo");
  // The value is read as 0xAARRGGBB, so the leading FF means opaque; 0xFF17B796 below is red 0x17,
  // green 0xB7, blue 0x96.
  t._foregroundColor = QColor::fromRgba(0xFF000000);
  t._backgroundColor = QColor::fromRgba(0xFF17B796);
  t._iconName = QStringLiteral("mervo_private.png");
  t._miniIconName = t._iconName;
  t._username = t._appName;
  t._mrd = 30;
  return t;
}

Tenant Tenant::businessTenant() {
  Tenant t;
  t._type = TenantType::business;
  t._ident = QString::fromLatin1(kBusinessIdent);
  t._label = t._ident;
  t._salt = QStringLiteral("$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho.");
  t._appName = QStringLiteral("mervo Business");
  t._foregroundColor = QColor::fromRgba(0xFFFFFFFF);
  t._backgroundColor = QColor::fromRgba(0xFF0C479D);
  t._iconName = QStringLiteral("mervo_business.png");
  t._miniIconName = t._iconName;
  t._username = t._appName;
  t._mrd = 90;
  return t;
}

Tenant Tenant::fromIdent(const QString& ident) {
  return ident == QLatin1String(kBusinessIdent) ? businessTenant() : defaultTenant();
}

Json Tenant::toJson() const {
  JsonWriter w;
  w.enumValue("type", _type)
      .text("ident", _ident)
      .text("label", _label)
      .text("salt", _salt)
      .text("appName", _appName)
      .text("foregroundColor", colorToString(_foregroundColor))
      .text("backgroundColor", colorToString(_backgroundColor))
      .text("iconName", _iconName)
      .bytes("iconImage", _iconImage)
      .text("miniIconName", _miniIconName)
      .bytes("miniIconImage", _miniIconImage)
      .text("username", _username)
      .integer("mrd", qint64(_mrd));
  return w.take();
}

::net::mervo::pb::Tenant grpcTenantFromLocalTenant(const Tenant& tenant) {
  ::net::mervo::pb::Tenant pb;
  // The wire type follows from the label, not from type(), so changing a tenant's label can also
  // change the type that is sent.
  pb.set_type(wire::tenantTypeForLabel(tenant.label()));
  pb.set_label(tenant.label().toStdString());
  pb.set_salt(tenant.salt().toStdString());
  return pb;
}

::net::mervo::pb::Tenant myGrpcTenant() {
  return grpcTenantFromLocalTenant(TenantConfiguration::instance().tenant());
}

const TenantConfiguration& TenantConfiguration::instance() {
  static const DefaultTenantConfiguration fallback;
  // The slot shares ownership of the source, so a reference returned from here must not be kept
  // across a later setInstance.
  const auto& installed = installedConfiguration();
  return installed ? *installed : static_cast<const TenantConfiguration&>(fallback);
}

void TenantConfiguration::setInstance(std::shared_ptr<const TenantConfiguration> configuration) {
  installedConfiguration() = std::move(configuration);
}

}  // namespace mervo
