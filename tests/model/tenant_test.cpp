/*
 * Pins the values of the two built-in tenants, the lookup by ident, the protobuf form and the
 * configured tenant. A local Tenant becomes a message through grpcTenantFromLocalTenant, and
 * myGrpcTenant yields the message for the tenant of the current TenantConfiguration. That
 * configuration is shared by the whole process, so the test that sets it also clears it.
 */
#include "model/tenant.h"

#include "net/mervo/pb/tenant.pb.h"

#include <gtest/gtest.h>

namespace mervo::tenant_test {
namespace {

namespace pb = ::net::mervo::pb;

TEST(TenantTest, DefaultTenantTable) {
  const Tenant t = Tenant::defaultTenant();
  EXPECT_EQ(t.type(), TenantType::economy);
  EXPECT_EQ(t.ident(), QStringLiteral("default"));
  EXPECT_EQ(t.label(), QStringLiteral("default"));
  EXPECT_EQ(t.salt(), QStringLiteral("$2a$04$Qw3rKaBz8Gh2Jx9Mt4Vp6u"));
  EXPECT_EQ(t.appName(), QStringLiteral("mervo"));
  EXPECT_EQ(t.username(), QStringLiteral("mervo"));
  // The colours are 32-bit values with alpha in the top byte, so 0xFF000000 is opaque black.
  EXPECT_EQ(t.foregroundColor().rgba(), 0xFF000000u);
  EXPECT_EQ(t.backgroundColor().rgba(), 0xFF17B796u);
  EXPECT_EQ(t.iconName(), QStringLiteral("mervo_private.png"));
  EXPECT_EQ(t.miniIconName(), QStringLiteral("mervo_private.png"));
  EXPECT_FALSE(t.iconImage());
  EXPECT_FALSE(t.miniIconImage());
  EXPECT_EQ(t.mrd(), 30);
  // The JSON holds each colour as decimal text of the same number: 0xFF17B796 is 4279744406.
  // Images that are not set are written as null, and the order of the keys counts.
  EXPECT_EQ(toJsonBytes(t.toJson()),
            QByteArray(R"({"type":"economy","ident":"default","label":"default",)"
                       R"("salt":"$2a$04$Qw3rKaBz8Gh2Jx9Mt4Vp6u","appName":"mervo",)"
                       R"("foregroundColor":"4278190080","backgroundColor":"4279744406",)"
                       R"("iconName":"mervo_private.png","iconImage":null,)"
                       R"("miniIconName":"mervo_private.png","miniIconImage":null,)"
                       R"("username":"mervo","mrd":30})"));
}

TEST(TenantTest, BusinessTenantTable) {
  const Tenant t = Tenant::fromIdent(QStringLiteral("ba"));
  EXPECT_EQ(t.type(), TenantType::business);
  EXPECT_EQ(t.ident(), QStringLiteral("ba"));
  EXPECT_EQ(t.label(), QStringLiteral("ba"));
  EXPECT_EQ(t.salt(), QStringLiteral("$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho."));
  EXPECT_EQ(t.appName(), QStringLiteral("mervo Business"));
  EXPECT_EQ(t.username(), QStringLiteral("mervo Business"));
  EXPECT_EQ(t.foregroundColor().rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(t.backgroundColor().rgba(), 0xFF0C479Du);
  EXPECT_EQ(t.iconName(), QStringLiteral("mervo_business.png"));
  EXPECT_EQ(t.miniIconName(), QStringLiteral("mervo_business.png"));
  EXPECT_EQ(t.mrd(), 90);
  // Opaque white becomes 4294967295, the largest unsigned 32-bit number, so a signed 32-bit
  // conversion would spoil this text.
  EXPECT_EQ(toJsonBytes(t.toJson()),
            QByteArray(R"({"type":"business","ident":"ba","label":"ba",)"
                       R"("salt":"$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho.","appName":"mervo Business",)"
                       R"("foregroundColor":"4294967295","backgroundColor":"4278994845",)"
                       R"("iconName":"mervo_business.png","iconImage":null,)"
                       R"("miniIconName":"mervo_business.png","miniIconImage":null,)"
                       R"("username":"mervo Business","mrd":90})"));
  // Both salts are bcrypt salts: the prefix and 22 characters.
  for (const Tenant& each : {t, Tenant::defaultTenant()}) {
    EXPECT_TRUE(each.salt().startsWith(QStringLiteral("$2a$04$")));
    // The prefix has 7 characters. The 16 salt bytes of bcrypt are 128 bits, which at 6 bits a
    // character take 22 more, 29 in all.
    EXPECT_EQ(each.salt().size(), 7 + 22);
  }
}

TEST(TenantTest, FromIdentIsCaseSensitive) {
  // Other letter case, a trailing space and even the name of the type miss the exact "ba", and the
  // lookup then answers with the default tenant instead of an error.
  for (const char* ident : {"BA", "", "default", "Ba", "ba ", "business"}) {
    SCOPED_TRACE(ident);
    EXPECT_EQ(Tenant::fromIdent(QString::fromUtf8(ident)), Tenant::defaultTenant());
  }
  EXPECT_EQ(Tenant::fromIdent(QStringLiteral("ba")).type(), TenantType::business);
}

TEST(TenantTest, WireFormCarriesTypeLabelAndSaltOnly) {
  const pb::Tenant business = grpcTenantFromLocalTenant(Tenant::fromIdent(QStringLiteral("ba")));
  EXPECT_EQ(business.type(), pb::TENANT_TYPE_BA);
  EXPECT_EQ(business.label(), "ba");
  EXPECT_EQ(business.salt(), "$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho.");
  // The has_ calls tell an unset field from one set to an empty or zero value, so these fields are
  // really left out of the message.
  EXPECT_FALSE(business.has_username());
  EXPECT_FALSE(business.has_background_color());
  EXPECT_FALSE(business.has_mrd());
  EXPECT_FALSE(business.has_application_name());

  const pb::Tenant economy = grpcTenantFromLocalTenant(Tenant::defaultTenant());
  // The local type economy travels as TENANT_TYPE_DEFAULT.
  EXPECT_EQ(economy.type(), pb::TENANT_TYPE_DEFAULT);
  EXPECT_EQ(economy.label(), "default");
}

// Returns the tenant it was built with, so a test can choose what myGrpcTenant sees.
class FakeTenantConfiguration : public TenantConfiguration {
 public:
  explicit FakeTenantConfiguration(Tenant tenant) : _tenant(std::move(tenant)) {}
  Tenant tenant() const override { return _tenant; }

 private:
  Tenant _tenant;
};

TEST(TenantTest, MyGrpcTenantIsTheConfiguredOne) {
  // Without a configuration the default tenant is used. This relies on no earlier test in the
  // process having left one set.
  EXPECT_EQ(myGrpcTenant().type(), pb::TENANT_TYPE_DEFAULT);
  TenantConfiguration::setInstance(
      std::make_shared<FakeTenantConfiguration>(Tenant::fromIdent(QStringLiteral("ba"))));
  // The new type shows at once, so the configuration is looked up on each call and not kept from
  // the first.
  EXPECT_EQ(myGrpcTenant().type(), pb::TENANT_TYPE_BA);
  EXPECT_EQ(myGrpcTenant().salt(), "$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho.");
  // Clearing the instance brings the default tenant back and keeps the business one out of later
  // tests.
  TenantConfiguration::setInstance(nullptr);
  EXPECT_EQ(myGrpcTenant().label(), "default");
}

}  // namespace
}  // namespace mervo::tenant_test
