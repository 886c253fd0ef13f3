/*
 * Turns a wire colour into a QColor, where a channel of 300 becomes 44, and picks the tenant type
 * by an exact, case-sensitive label.
 */
#include "api/pb/wire_shared.h"

#include "net/mervo/pb/tenant.pb.h"
#include "net/mervo/pb/util.pb.h"

namespace mervo::wire {

QColor colorFromWire(const net::mervo::pb::Color& color) {
  return QColor::fromRgb(int(color.red() & 0xFF), int(color.green() & 0xFF),
                         int(color.blue() & 0xFF), int(color.alpha() & 0xFF));
}

net::mervo::pb::TenantType tenantTypeForLabel(QStringView label) {
  return label == u"ba" ? net::mervo::pb::TENANT_TYPE_BA : net::mervo::pb::TENANT_TYPE_DEFAULT;
}

}  // namespace mervo::wire
