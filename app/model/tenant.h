// The two built-in tenants (product lines) and the configured tenant of this client.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class Tenant;
}  // namespace net::mervo::pb

namespace mervo {

enum class TenantType { economy, business };

template <>
struct EnumInfo<TenantType> {
  static constexpr std::string_view typeName = "TenantType";
  static constexpr auto entries = std::to_array<std::pair<TenantType, std::string_view>>(
      {{TenantType::economy, "economy"}, {TenantType::business, "business"}});
};

class Tenant {
 public:
  static constexpr char kBusinessIdent[] = "ba";

  static Tenant defaultTenant();
  // "ba" gives the business tenant; any other text (also "BA") the default one.
  static Tenant fromIdent(const QString& ident);

  TenantType type() const { return _type; }
  const QString& ident() const { return _ident; }
  const QString& label() const { return _label; }
  // bcrypt salt with which searched phone numbers and e-mail addresses are hashed.
  const QString& salt() const { return _salt; }
  const QString& appName() const { return _appName; }
  const QColor& foregroundColor() const { return _foregroundColor; }
  const QColor& backgroundColor() const { return _backgroundColor; }
  const QString& iconName() const { return _iconName; }
  const std::optional<QByteArray>& iconImage() const { return _iconImage; }
  const QString& miniIconName() const { return _miniIconName; }
  const std::optional<QByteArray>& miniIconImage() const { return _miniIconImage; }
  // Shown as the title of the tenant's system chat.
  const QString& username() const { return _username; }
  // Message retention on the server, in days.
  int mrd() const { return _mrd; }

  // For logs and diagnostics only; never read back.
  Json toJson() const;

  friend bool operator==(const Tenant&, const Tenant&) = default;

 private:
  Tenant() = default;
  static Tenant businessTenant();

  TenantType _type = TenantType::economy;
  QString _ident;
  QString _label;
  QString _salt;
  QString _appName;
  QColor _foregroundColor;
  QColor _backgroundColor;
  QString _iconName;
  std::optional<QByteArray> _iconImage;
  QString _miniIconName;
  std::optional<QByteArray> _miniIconImage;
  QString _username;
  int _mrd = 0;
};

// The wire tenant: type, label and salt only.
::net::mervo::pb::Tenant grpcTenantFromLocalTenant(const Tenant& tenant);
// The wire form of the configured tenant.
::net::mervo::pb::Tenant myGrpcTenant();

// The tenant this client is configured for. The application configuration installs its own
// source; until then (and in tests without one) it is the default tenant.
class TenantConfiguration {
 public:
  virtual ~TenantConfiguration() = default;
  virtual Tenant tenant() const = 0;

  static const TenantConfiguration& instance();
  // nullptr restores the default source. Event-loop thread only.
  static void setInstance(std::shared_ptr<const TenantConfiguration> configuration);
};

}  // namespace mervo
