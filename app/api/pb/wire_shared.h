// Rules for the shared wire messages Color and Tenant.
#pragma once

#include <QColor>
#include <QStringView>

namespace net::mervo::pb {
class Color;
enum TenantType : int;
}  // namespace net::mervo::pb

namespace mervo::wire {

// The low 8 bits of each channel; values above 255 are not clamped but cut.
QColor colorFromWire(const net::mervo::pb::Color& color);

// The tenant type that a sent Tenant carries: TENANT_TYPE_BA for the label "ba",
// TENANT_TYPE_DEFAULT for every other label.
net::mervo::pb::TenantType tenantTypeForLabel(QStringView label);

}  // namespace mervo::wire
