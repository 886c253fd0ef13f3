/*
 * Checks how company records and device policies reach the model from three sources: stored JSON,
 * the protobuf record and an encrypted legacy document inside that record. MdmConfig is tested on
 * its own first, then CompanyInfo::updateFromPb, which merges a record into a company that already
 * holds values. The tests separate what a record replaces, clears or leaves alone, and show that
 * bad encrypted parts are logged while the update still completes. Ciphertexts are built here with
 * AesCrypto, using the same key that the stored company is given.
 */
#include "model/company_info.h"

#include "functions/functions.h"
#include "model/tenant.h"
#include "security/aes_crypto.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/company.pb.h"

#include <gtest/gtest.h>

namespace mervo::company_info_test {
namespace {

namespace pb = net::mervo::pb;

// 32 bytes make an AES-256 key, and the IV below has the 16 bytes of one AES block. Fixed values
// keep the built documents the same on every run.
const QByteArray kCompanyKey(32, '\x11');
const QByteArray kIv(16, '\x22');

QString b64(const QByteArray& bytes) {
  return ovByteListToBase64String(bytes);
}

// {"CompanyMdmConfig": {"data", "iv"}} around the AES form of {"AppConfig": appConfig}.
std::string legacyDocument(const Json& appConfig, const QByteArray& key = kCompanyKey) {
  // Passing another key gives a well-formed envelope that the company's own key cannot open, which
  // the failure test relies on.
  Json inner = Json::object();
  inner["AppConfig"] = appConfig;
  const QByteArray cipher = AesCrypto(key, kIv).encryptBytes(toJsonBytes(inner));
  Json outer = Json::object();
  outer["CompanyMdmConfig"] =
      Json{{"data", b64(cipher).toStdString()}, {"iv", b64(kIv).toStdString()}};
  return toJsonBytes(outer).toStdString();
}

// Stands for a tenant whose ident is "ba". A test has to install it with
// TenantConfiguration::setInstance before calling updateFromPb, because the treatment of empty
// texts depends on the tenant.
class BusinessTenant : public TenantConfiguration {
 public:
  Tenant tenant() const override { return Tenant::fromIdent(QStringLiteral("ba")); }
};

TEST(MdmConfigTest, EmptyWireConfigGives39Nulls) {
  const MdmConfig config = MdmConfig::fromPb(pb::MdmConfig());
  EXPECT_EQ(config, MdmConfig());
  const Json json = config.toJson();
  // Policies without a value are still written, as null, so the number of keys does not depend on
  // the content. A new policy field has to raise this number.
  ASSERT_EQ(json.size(), 39u);
  for (const auto& [key, value] : json.items()) EXPECT_TRUE(value.is_null()) << key;
  // The first and last keys pin the order in which the writer puts out the policies.
  EXPECT_EQ(json.begin().key(), "allowChatRequestsFrom");
  EXPECT_EQ((--json.end()).key(), "vanishingMessageTtl");
  EXPECT_EQ(MdmConfig::fromJson(json), config);
}

TEST(MdmConfigTest, WireFlagsPartnersAndNumbers) {
  pb::MdmConfig wire;
  wire.set_chat_requests(pb::CHAT_REQUEST_PARTNER_CONTACTS_WITH_CHAT);
  // An unspecified partner is read as absent, like an unspecified flag, and not as one of the
  // allowed choices.
  wire.set_group_invitations(pb::CHAT_REQUEST_PARTNER_UNSPECIFIED);
  wire.set_disable_camera(pb::FLAG_ENABLED);
  wire.set_disable_backups(pb::FLAG_DISABLED);
  wire.set_disable_rss_feeds(pb::FLAG_UNSPECIFIED);
  wire.set_disable_camera_roll_save(pb::FLAG_ENABLED);
  wire.set_disable_rich_text(pb::FLAG_ENABLED);  // not taken over
  // Zero that was set explicitly is a value of its own. The vanishing message time, never set
  // here, comes out absent instead.
  wire.set_screen_lock_timeout(0);
  const MdmConfig config = MdmConfig::fromPb(wire);
  EXPECT_EQ(config.allowChatRequestsFrom, AllowedChatPartners::onlyContactsWithMessagesExchanged);
  EXPECT_FALSE(config.allowGroupInvitationsFrom);
  EXPECT_EQ(config.disableCamera, true);
  EXPECT_EQ(config.disableBackup, false);
  EXPECT_FALSE(config.disableFeeds);
  EXPECT_EQ(config.disableSaveToCameraRoll, true);
  EXPECT_EQ(config.screenLockTimeout, 0);
  EXPECT_FALSE(config.vanishingMessageTtl);

  // FLAG_DISABLED is false, not absent.
  const Json json = config.toJson();
  EXPECT_EQ(json["disableBackup"], false);
  EXPECT_TRUE(json["disableFeeds"].is_null());
  EXPECT_EQ(json["allowChatRequestsFrom"], "onlyContactsWithMessagesExchanged");
  EXPECT_EQ(json["screenLockTimeout"], 0);
  EXPECT_EQ(MdmConfig::fromJson(json), config);

  // An unknown partner name is an error, while a fractional number is accepted and cut: 30.9
  // becomes 30.
  EXPECT_THROW(MdmConfig::fromJson(Json{{"allowChatRequestsFrom", "nobody"}}), JsonReadError);
  EXPECT_EQ(MdmConfig::fromJson(Json{{"screenLockTimeout", 30.9}}).screenLockTimeout, 30);
}

TEST(MdmConfigTest, LegacyValues) {
  // Both the digit 1 and the word true count as yes, the word also in capitals. Other texts such
  // as "yes" give false rather than an error.
  EXPECT_TRUE(MdmConfig::toBoolean(QStringLiteral("TRUE")));
  EXPECT_TRUE(MdmConfig::toBoolean(QStringLiteral("1")));
  EXPECT_TRUE(MdmConfig::toBoolean(QStringLiteral("true")));
  EXPECT_FALSE(MdmConfig::toBoolean(QStringLiteral("yes")));
  EXPECT_FALSE(MdmConfig::toBoolean(QStringLiteral("0")));
  EXPECT_FALSE(MdmConfig::toBoolean(QString()));

  // Legacy documents carry flags as texts under names that partly differ from the fields:
  // disableCopyPaste fills prohibitCopyingMessages and disableNoPwLogin fills
  // requirePinProtection. The unknown key is skipped even though its value is a number. The final
  // argument comes back as disableThemeChange.
  const MdmConfig config = MdmConfig::fromLegacy(Json{{"disableCamera", "TRUE"},
                                                      {"disableCopyPaste", "1"},
                                                      {"disableNoPwLogin", "yes"},
                                                      {"disableTorvikRecovery", "true"},
                                                      {"torvLockApplicationDelay", "300"},
                                                      {"unknownKey", 5}},
                                                 true);
  EXPECT_EQ(config.disableCamera, true);
  EXPECT_EQ(config.prohibitCopyingMessages, true);
  EXPECT_EQ(config.requirePinProtection, false);
  EXPECT_EQ(config.disableServerRecoveryCode, true);
  // A policy that has a legacy key but is missing from the document becomes false. One without any
  // legacy key stays absent, as the backup check below shows.
  EXPECT_EQ(config.disableMicrophone, false);  // missing key
  EXPECT_EQ(config.disableThemeChange, true);
  EXPECT_FALSE(config.disableBackup);  // no legacy key
  EXPECT_FALSE(config.allowChatRequestsFrom);
  EXPECT_EQ(config.screenLockTimeout, 300);

  struct Delay {
    Json value;
    std::optional<qint64> expected;
  };
  // The delay may be a text of digits or a JSON number. Anything else in this table gives no
  // timeout instead of an exception, unlike the flags further down.
  for (const Delay& d : std::vector<Delay>{{"", std::nullopt},
                                           {"abc", std::nullopt},
                                           {120, 120},
                                           {true, std::nullopt},
                                           {nullptr, std::nullopt}}) {
    SCOPED_TRACE(d.value.dump());
    EXPECT_EQ(
        MdmConfig::fromLegacy(Json{{"torvLockApplicationDelay", d.value}}, false).screenLockTimeout,
        d.expected);
  }

  // Legacy flags have to be texts: a JSON boolean or number in their place throws, even though its
  // meaning would be clear.
  EXPECT_THROW(MdmConfig::fromLegacy(Json{{"disableCamera", true}}, false), JsonReadError);
  EXPECT_THROW(MdmConfig::fromLegacy(Json{{"disableLocation", 1}}, false), JsonReadError);
}

class CompanyInfoTest : public ::testing::Test {
 protected:
  // The tenant configuration is shared by the whole process. Resetting it here keeps one test's
  // tenant from reaching the next, also when an ASSERT leaves the test early.
  ~CompanyInfoTest() override { TenantConfiguration::setInstance(nullptr); }

  // Fills the fields with recognisable old values, so that a test can tell after an update whether
  // each was kept, replaced or cleared.
  static std::shared_ptr<CompanyInfo> storedCompany() {
    auto company = std::make_shared<CompanyInfo>(QStringLiteral("20:{c}"));
    company->setCompanyKey(kCompanyKey);
    company->setLogo(QByteArray("old logo"));
    AppTheme theme = AppTheme::fromJson(Json::object());  // every colour set
    theme.name = QStringLiteral("stored");
    company->setAppTheme(theme);
    MdmConfig policies;
    // One policy is false and one is true. A later record that sets only the camera shows whether
    // the policies are replaced as a whole or merged one by one.
    policies.disableCamera = false;
    policies.disableExportChat = true;
    company->setMdmConfig(policies);
    // Only a marker to recognise the old value by; it is not used for decrypting here.
    company->setCompanyUserDataKey(QByteArray("old user key"));
    return company;
  }
};

TEST_F(CompanyInfoTest, JsonGoldenAndRoundTrip) {
  CompanyInfo empty(QStringLiteral("20:{c}"));
  // Every field is written even without a value, and the exact text also fixes the order of the
  // keys.
  EXPECT_EQ(toJsonText(empty.toJson()),
            QStringLiteral(R"({"guid":"20:{c}","name":null,"companyKey":null,)"
                           R"("companyPublicKey":null,"companyUserDataKey":null,)"
                           R"("isCompanyUserRestricted":null,"appTheme":null,"mdmConfig":null,)"
                           R"("logo":null,"disclaimer":null,"tac":null})"));

  const auto company = storedCompany();
  company->setName(QStringLiteral("ACME"));
  company->setIsCompanyUserRestricted(false);
  // An empty disclaimer is a set value, unlike the terms that stay absent. The round trip has to
  // keep the two apart.
  company->setDisclaimer(QString());
  const auto back = CompanyInfo::fromJson(company->toJson());
  EXPECT_EQ(back->toJson(), company->toJson());
  EXPECT_EQ(back->mdmConfig(), company->mdmConfig());
  EXPECT_EQ(back->appTheme(), company->appTheme());
  EXPECT_EQ(back->companyKey(), kCompanyKey);

  // A logo that is not valid Base64 is dropped and the rest of the company is still read.
  const auto broken = CompanyInfo::fromJson(Json{{"guid", "20:{c}"}, {"logo", "%%"}});
  EXPECT_FALSE(broken->logo());
  EXPECT_THROW(CompanyInfo::fromJson(Json{{"name", "x"}}), JsonReadError);
  // Stored policies are read strictly: the text "1" is fine in a legacy document but throws here,
  // and the error passes through the company's reader.
  EXPECT_THROW(CompanyInfo::fromJson(Json{{"guid", "g"}, {"mdmConfig", {{"disableCamera", "1"}}}}),
               JsonReadError);
}

TEST_F(CompanyInfoTest, RecordWithoutThemeClearsItButKeepsLogoAndPolicies) {
  const auto company = storedCompany();
  pb::Company record;
  record.set_name("ACME");
  record.set_logo("");  // present but empty: kept
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  EXPECT_EQ(company->name(), QStringLiteral("ACME"));
  // The record never set a public key. A protobuf string without a value reads as empty, so the
  // field becomes an empty text and not absent.
  EXPECT_EQ(company->companyPublicKey(), QString());
  EXPECT_FALSE(company->appTheme());
  EXPECT_EQ(company->logo(), QByteArray("old logo"));
  // The record carries no policies, so the stored ones survive, while the missing theme removed
  // the stored theme.
  EXPECT_EQ(company->mdmConfig()->disableExportChat, true);
  EXPECT_EQ(company->disclaimer(), QString());  // the default tenant keeps empty texts
  EXPECT_EQ(company->tac(), QString());

  record.set_logo("new logo");
  record.mutable_app_theme()->set_name("Corp");
  record.mutable_mdm_config()->set_disable_camera(pb::FLAG_ENABLED);
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  EXPECT_EQ(company->logo(), QByteArray("new logo"));
  EXPECT_EQ(company->appTheme()->name, QStringLiteral("Corp"));
  EXPECT_EQ(company->mdmConfig()->disableCamera, true);
  // Policies in a record replace the stored set as a whole: the export policy was true before, is
  // not set in the record and is therefore gone.
  EXPECT_FALSE(company->mdmConfig()->disableExportChat);
}

TEST_F(CompanyInfoTest, BusinessTenantStoresEmptyTextsAsAbsent) {
  TenantConfiguration::setInstance(std::make_shared<BusinessTenant>());
  const auto company = storedCompany();
  pb::Company record;
  record.set_tac("Terms");
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  // The same empty disclaimer that the default tenant stores as an empty text is stored as no
  // value here.
  EXPECT_FALSE(company->disclaimer());
  EXPECT_EQ(company->tac(), QStringLiteral("Terms"));
}

TEST_F(CompanyInfoTest, UserDataKey) {
  const QByteArray userKey(32, '\x33');
  // The key is wrapped twice: its Base64 text is encrypted, and the ciphertext is again written as
  // Base64 into the JSON. Reading has to undo this in reverse order to arrive at the 32 raw bytes.
  const QByteArray cipher = AesCrypto(kCompanyKey, kIv).encryptFromString(b64(userKey));
  const Json keyData{{"data", b64(cipher).toStdString()}, {"iv", b64(kIv).toStdString()}};

  auto company = storedCompany();
  pb::Company record;
  record.set_user_data_key(toJsonBytes(keyData).toStdString());
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  EXPECT_EQ(company->companyUserDataKey(), userKey);

  struct Case {
    std::string text;
    LogLevel level;
    QString message;
  };
  // A missing iv is reported as a warning, while broken JSON, a value of the wrong type and data
  // that cannot be decrypted are severe. The last case uses 16 bytes, one whole AES block, so its
  // length alone is no reason to refuse it.
  const std::vector<Case> cases = {
      {R"({"data":"AAAA"})", LogLevel::Warning,
       QStringLiteral("updateFromPb: problem with keyData or iv!")},
      {"not json", LogLevel::Severe, QStringLiteral("updateFromPb: Can't decrypt userDataKey: ")},
      {R"({"data":5,"iv":"AAAA"})", LogLevel::Severe,
       QStringLiteral("updateFromPb: Can't decrypt userDataKey: ")},
      {toJsonBytes(
           Json{{"data", b64(QByteArray(16, 'x')).toStdString()}, {"iv", b64(kIv).toStdString()}})
           .toStdString(),
       LogLevel::Severe, QStringLiteral("updateFromPb: Can't decrypt userDataKey: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::LogCapture logs;
    // A new company for each case, so that the check for the old key does not depend on the case
    // before.
    company = storedCompany();
    record.set_user_data_key(c.text);
    // The task succeeds in spite of the bad key: the error ends in the log and does not stop the
    // rest of the update.
    ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
    EXPECT_EQ(company->companyUserDataKey(), QByteArray("old user key"));
    EXPECT_EQ(logs.count(c.level, c.message), 1);
  }

  // Without a company key nothing is tried.
  company = storedCompany();
  company->setCompanyKey(std::nullopt);
  // The same document was decrypted at the start of this test, so only the missing company key can
  // explain the unchanged value.
  record.set_user_data_key(toJsonBytes(keyData).toStdString());
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  EXPECT_EQ(company->companyUserDataKey(), QByteArray("old user key"));
}

TEST_F(CompanyInfoTest, LegacyMdmConfigReplacesTheWirePolicies) {
  const auto company = storedCompany();
  pb::Company record;
  // The two sources disagree on purpose: location is off on the wire and on in the legacy
  // document, and backups appear on the wire only.
  record.mutable_mdm_config()->set_disable_location(pb::FLAG_DISABLED);
  record.mutable_mdm_config()->set_disable_backups(pb::FLAG_ENABLED);
  record.set_legacy_mdm_config(
      legacyDocument(Json{{"disableLocation", "true"}, {"torvLockApplicationDelay", "60"}}));
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  ASSERT_TRUE(company->mdmConfig());
  EXPECT_EQ(company->mdmConfig()->disableLocation, true);
  EXPECT_FALSE(company->mdmConfig()->disableBackup);  // the wire policies are replaced
  EXPECT_EQ(company->mdmConfig()->screenLockTimeout, 60);
  // Reading a legacy document gives this policy a definite value. For this record, which has no
  // theme, it is false and not absent.
  EXPECT_EQ(company->mdmConfig()->disableThemeChange, false);
}

TEST_F(CompanyInfoTest, LegacyDocumentIsReadOneCharacterPerByte) {
  // A Latin-1 byte outside the JSON strings' ASCII would not be valid UTF-8.
  std::string document = legacyDocument(Json{{"disableCamera", "1"}});
  // Inserts one more member just before the closing brace. The byte E9 followed by a quote is
  // malformed UTF-8, so a UTF-8 parse of the whole document would fail. Read as Latin-1 it is an
  // ordinary letter, and the policies still arrive.
  document.insert(document.size() - 1, ",\"n\":\"\xE9\"");
  const auto company = storedCompany();
  pb::Company record;
  record.set_legacy_mdm_config(document);
  ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
  EXPECT_EQ(company->mdmConfig()->disableCamera, true);
}

TEST_F(CompanyInfoTest, BadLegacyMdmConfigKeepsThePolicies) {
  struct Case {
    std::string document;
    LogLevel level;
    QString message;
  };
  const QString severe = QStringLiteral("updateFromPb: Can't decrypt legacyMdmConfig: ");
  // The first document decrypts well but holds a boolean flag, the second was encrypted with
  // another key and the third is cut off. These three are severe; the missing iv in the last is a
  // warning.
  const std::vector<Case> cases = {
      {legacyDocument(Json{{"disableCamera", true}}), LogLevel::Severe, severe},
      {legacyDocument(Json{{"disableCamera", "1"}}, QByteArray(32, '\x44')), LogLevel::Severe,
       severe},
      {"{", LogLevel::Severe, severe},
      {R"({"CompanyMdmConfig":{"data":"AAAA"}})", LogLevel::Warning,
       QStringLiteral("updateFromPb: problem with mdmData, iv or cKey!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    test::LogCapture logs;
    const auto company = storedCompany();
    // A copy and not a reference, since the update works on the same company and could change the
    // policies in place.
    const MdmConfig before = *company->mdmConfig();
    pb::Company record;
    record.set_legacy_mdm_config(c.document);
    ASSERT_TRUE(test::runVoidTask(company->updateFromPb(record)));
    EXPECT_EQ(company->mdmConfig(), before);
    EXPECT_EQ(logs.count(c.level, c.message), 1);
  }
}

}  // namespace
}  // namespace mervo::company_info_test
