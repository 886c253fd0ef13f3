// The settings store's map, document, lookup chain, loading and whole-map operations.
#include "middleware/settings/settings_manager.h"
#include "functions/guid_functions.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace mervo::settings_manager_test {
namespace {

using test::runTask;
using test::runVoidTask;
using test::SettingsTest;

// Used by the lookup tests in both forms: bare for the global value, and behind a chat's guid and
// an arrow for one chat.
const QString kMarkdown = QStringLiteral("kShouldDisplayMarkdown");

TEST_F(SettingsTest, SidJoinsTheChatGuidArrowAndKey) {
  EXPECT_EQ(SettingsManagerBase::sid(kMarkdown, nullptr), kMarkdown);
  EXPECT_EQ(SettingsManagerBase::sid(kMarkdown, &chat), chat.guid() + "->" + kMarkdown);
}

// Per chat: the chat key, then the global key, then the default; a null or a value of another
// type reads as absent.
TEST_F(SettingsTest, LookupChainSkipsNullAndWrongTypedValues) {
  const QString chatKey = SettingsManagerBase::sid(kMarkdown, &chat);
  // The first flag is expected for chat, the second for other, which has no key of its own, and
  // for no chat.
  struct Case {
    QString document;
    bool forChat;
    bool global;
  };
  // With "yes" under the chat key and true under the global one, the text is no boolean, so the
  // lookup moves on and yields true. With 1 and null both steps are skipped and the default false
  // remains.
  const Case cases[] = {
      {"{}", false, false},
      {"{\"" + chatKey + "\":null}", false, false},
      {"{\"" + chatKey + "\":null,\"kShouldDisplayMarkdown\":true}", true, true},
      {"{\"" + chatKey + "\":false,\"kShouldDisplayMarkdown\":true}", false, true},
      {"{\"" + chatKey + "\":\"yes\",\"kShouldDisplayMarkdown\":true}", true, true},
      {"{\"" + chatKey + "\":1,\"kShouldDisplayMarkdown\":null}", false, false},
      {"{\"kShouldDisplayMarkdown\":\"true\"}", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document.toStdString());
    load(c.document);
    EXPECT_EQ(settings().shouldDisplayMarkdownForChat(&chat), c.forChat);
    EXPECT_EQ(settings().shouldDisplayMarkdownForChat(&other), c.global);
    EXPECT_EQ(settings().shouldDisplayMarkdownForChat(), c.global);
  }
  // Integers, texts and colours likewise.
  load("{\"" + SettingsManagerBase::sid("kSelfDestructTTL", &chat) +
       "\":\"60\",\"kSelfDestructTTL\":12.5,\"kPmnSound\":7,\"kDefaultChatBubbleColor\":true}");
  // The text "60" is no integer and neither is 12.5, so both keys are passed over and the default
  // 30 is returned.
  EXPECT_EQ(settings().getSelfDestructTTLForChat(&chat), 30);
  EXPECT_EQ(settings().getPmnSoundForChat(&chat), "classic/ukulele.mp3");
  EXPECT_EQ(settings().backgroundColorForChatBubble({}, ChatMessageDirection::fromMe, &chat),
            0xFF009BAFu);
}

TEST_F(SettingsTest, ToggleStoresTheNegationOfTheEffectiveValueUnderTheChatKey) {
  load(R"({"kPmnEnabled":true})");
  notifications = 0;
  // The chat has no key yet, so its effective value is the global true, and false is stored under
  // its own key. The global key is not touched; the two passcode keys come from the load.
  settings().togglePmnEnabledForChat(&chat);
  EXPECT_EQ(mapText().toStdString(),
            R"({"kPmnEnabled":true,"kMickeyTigerBatmanCatwoman":null,"kHasPasscode":false,")" +
                chat.guid().toStdString() + R"(->kPmnEnabled":false})");
  EXPECT_EQ(notifications, 1);
  // A later global change no longer reaches the chat.
  settings().togglePmnEnabledForChat();
  EXPECT_FALSE(settings().getPmnEnabledForChat());
  EXPECT_FALSE(settings().getPmnEnabledForChat(&chat));
  // The global value is true again while the chat still reads false, so the chat's key wins in
  // both directions. After the reset below, the chat reads true like the global value.
  settings().togglePmnEnabledForChat();
  EXPECT_FALSE(settings().getPmnEnabledForChat(&chat));
  settings().resetAllNotificationsAndSoundsSettings(&chat);
  EXPECT_TRUE(settings().getPmnEnabledForChat(&chat));
}

TEST_F(SettingsTest, ChatDeletedRemovesOnlyKeysStartingWithItsGuidResetToGlobalEveryChatKey) {
  const QString g = chat.guid();
  // The near misses matter: one key has a letter before the guid, another has the guid but no
  // arrow. Deleting the chat removes just the key that begins with guid and arrow; the later reset
  // to global removes the three keys that contain an arrow.
  const QString doc = "{\"a\":1,\"" + g + "->kX\":true,\"x" + g + "->kY\":2,\"" + g + "kZ\":3,\"" +
                      other.guid() + "->kX\":false,\"b\":null}";
  load(doc);
  notifications = 0;
  ASSERT_TRUE(runVoidTask(settings().chatDeleted(chat)));
  EXPECT_EQ(document(), "{\"a\":1,\"x" + g + "->kY\":2,\"" + g + "kZ\":3,\"" + other.guid() +
                            "->kX\":false,\"b\":null,\"kMickeyTigerBatmanCatwoman\":null,"
                            "\"kHasPasscode\":false}");
  EXPECT_EQ(notifications, 0);

  load(doc);
  notifications = 0;
  ASSERT_TRUE(runVoidTask(settings().resetToGlobal()));
  EXPECT_EQ(document(), "{\"a\":1,\"" + g +
                            "kZ\":3,\"b\":null,\"kMickeyTigerBatmanCatwoman\":null,"
                            "\"kHasPasscode\":false}");
  EXPECT_EQ(notifications, 0);
}

TEST_F(SettingsTest, RestoreFromBackupDropsTheSevenLockKeysAndFlushesWithNotification) {
  QStringList hooked;
  SettingsManagerBase::setApplicationStateHook([&](const QString& reason) { hooked << reason; });
  load(R"({"kOwn":true})");
  notifications = 0;
  Json received = parseJson(QByteArrayLiteral(
      R"({"kPinTries":3,"kThemeMode":"dark","kMickeyTigerBatmanCatwoman":"$argon2id$x",)"
      R"("kHasPasscode":true,"kScreenLock":1,"kScreenLockEnabled":true,"kBiometrics":"b",)"
      R"("kMaxPinTries":9,"kPmnSound":"modern/x.mp3"})"));
  ASSERT_TRUE(runVoidTask(settings().restoreFromBackup(received)));
  // The hook refers to the local list, so it is taken out before that list goes away.
  SettingsManagerBase::setApplicationStateHook(nullptr);
  // kOwn is gone as well: a restore replaces the map instead of merging into it and, unlike a
  // load, adds no passcode keys.
  EXPECT_EQ(document(), R"({"kThemeMode":"dark","kPmnSound":"modern/x.mp3"})");
  EXPECT_EQ(mapText(), document());
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(hooked, QStringList{"flushSettings"});
}

TEST_F(SettingsTest, LoadingSwitchesBiometricsOffAndClearsAPasscodeFlagWithoutVerifier) {
  load(QString());
  EXPECT_EQ(notifications, 2);  // the two puts of setPasscode
  EXPECT_EQ(document(), R"({"kMickeyTigerBatmanCatwoman":null,"kHasPasscode":false})");

  // The flag claims a passcode but the verifier is null, so the flag is turned off in its old
  // place and the biometrics key is removed.
  load(R"({"kHasPasscode":true,"kBiometrics":"v","kMickeyTigerBatmanCatwoman":null})");
  EXPECT_EQ(document(), R"({"kHasPasscode":false,"kMickeyTigerBatmanCatwoman":null})");

  const QString verifier = QStringLiteral(
      "$argon2id$v=19$m=256,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg$"
      "HWCF4zZXOB9ncKSGELi1QxcEy6+u71uDCACho5lwifQ");
  load("{\"kMickeyTigerBatmanCatwoman\":\"" + verifier + "\",\"kBiometrics\":\"" + verifier +
       "\",\"kHasPasscode\":true}");
  // With a verifier present the passcode keys are left as they are; the biometrics key is still
  // removed, and that removal does not notify.
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(document(),
            "{\"kMickeyTigerBatmanCatwoman\":\"" + verifier + "\",\"kHasPasscode\":true}");
  EXPECT_TRUE(settings().getHasPasscode());
  EXPECT_FALSE(settings().isBiometricsEnabled());
}

TEST_F(SettingsTest, ACorruptDocumentIsLoggedWithoutItsContentAndOverwritten) {
  for (const QString& corrupt : {QStringLiteral("[]"), QStringLiteral("{\"kPw\":\"secret\""),
                                 QStringLiteral("not json secret")}) {
    SCOPED_TRACE(corrupt.toStdString());
    test::LogCapture capture;
    // A good load puts kA into the map first. Its absence afterwards shows that a corrupt document
    // leads to a new map, not to the former one being kept.
    load(R"({"kA":true})");
    load(corrupt);
    EXPECT_FALSE(settings().settings().contains("kA"));
    EXPECT_EQ(document(), R"({"kMickeyTigerBatmanCatwoman":null,"kHasPasscode":false})");
    const QStringList warnings = capture.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("initializeSettings: prefs corrupted "));
    EXPECT_TRUE(warnings[0].endsWith(" - creating new"));
    for (const QString& message : capture.messages()) EXPECT_FALSE(message.contains("secret"));
  }
}

TEST_F(SettingsTest, WithoutAccountPreferencesLoadingKeepsTheMapAndFlushesNothing) {
  load(R"({"kA":1})");
  // Detaches the preferences from the account alone. The fixture keeps its own pointer, so
  // document() can still show that kB, put into the map afterwards, was not written.
  account->setAccountPreferences(nullptr);
  test::LogCapture capture;
  settings().putSetting("kB", true);
  ASSERT_TRUE(runVoidTask(settings().initializeSettings()));
  EXPECT_TRUE(capture.contains("initializeSettings: prefs = null"));
  EXPECT_TRUE(settings().settings().contains("kA"));
  EXPECT_TRUE(settings().settings().contains("kB"));
  EXPECT_EQ(document(), R"({"kA":1,"kMickeyTigerBatmanCatwoman":null,"kHasPasscode":false})");
}

// Unknown values travel unchanged; colours are written unsigned, a signed one is read too;
// doubles keep their fraction; a put keeps the key's place and a removal closes the gap.
TEST_F(SettingsTest, TheDocumentAfterASetOfChangesIsByteExact) {
  load(R"({"kUnknown":{"nested":[1,2.5,"x"]},"kThemeMode":"dark","kReal":12.0,)"
       R"("kDefaultChatBubbleColor":-15654349,"kPinTries":2})");
  // As an unsigned 32-bit value, -15654349 + 4294967296 = 4279312947, which is 0xFF112233. Reading
  // does not rewrite it, so the signed form is still in the document below.
  EXPECT_EQ(settings().backgroundColorForChatBubble({}, ChatMessageDirection::fromMe), 0xFF112233u);
  settings().setThemeMode(ThemeMode::light);
  settings().setBackgroundColorForChatBubble(0xFF445566u, &chat);
  // No colour is stored as an explicit null, which keeps the key in the document but reads as
  // absent in the lookup.
  settings().setMessageTextColorForChat(std::nullopt, &chat);
  settings().setBackgroundImageForChat(QStringLiteral("bg/7.png"), &chat);
  settings().setAllowedChatPartners(AllowedChatPartners::onlyVerifiedContacts);
  settings().setSelfDestructTTLForChat(60);
  // Removes kPinTries rather than storing 0; the key is missing from the expected document.
  ASSERT_TRUE(runVoidTask(settings().resetPinTries()));
  settings().setDefaultChatBubbleType(3);
  flush();
  const QString g = chat.guid();
  EXPECT_EQ(document(),
            "{\"kUnknown\":{\"nested\":[1,2.5,\"x\"]},\"kThemeMode\":\"light\",\"kReal\":12.0,"
            "\"kDefaultChatBubbleColor\":-15654349,\"kMickeyTigerBatmanCatwoman\":null,"
            "\"kHasPasscode\":false,\"" +
                g + "->kDefaultChatBubbleColor\":4282668390,\"" + g +
                "->kDefaultChatTextColor\":null,\"" + g +
                "->kBackgroundImageId\":\"bg/7.png\","
                "\"kAllowedChatPartners\":\"onlyVerifiedContacts\",\"kSelfDestructTTL\":60,"
                "\"kDefaultChatBubbleType\":3}");
}

TEST_F(SettingsTest, AFlushWritesTheMapAsItWasWhenItStarted) {
  load(R"({"kA":1})");
  // The map is captured when the call is made, not when the task is run to its end, so the put
  // that follows is left for the next flush.
  auto flushing = settings().flushSettings();
  settings().putSetting("kB", 2);
  ASSERT_TRUE(runVoidTask(std::move(flushing)));
  EXPECT_EQ(document(), R"({"kA":1,"kMickeyTigerBatmanCatwoman":null,"kHasPasscode":false})");
  flush();
  EXPECT_TRUE(document().endsWith(R"("kB":2})"));
}

TEST_F(SettingsTest, ResetToDefaultsEmptiesTheMapAndDeletesTheBackupPassword) {
  const QString entry = SettingsManager::backupPasswordEntryName(guid);
  EXPECT_EQ(entry, ovUuidFromGuid(guid) + ".kCurrentBackupPassword");
  identity.secureStorage->values[entry] = QStringLiteral("pw");
  load(R"({"kA":1,"kHasPasscode":true})");
  notifications = 0;
  ASSERT_TRUE(runVoidTask(settings().resetToDefaults()));
  // The passcode keys that a load would add are absent too, and the reset is stored without a
  // separate flush or a notification.
  EXPECT_EQ(document(), "{}");
  EXPECT_FALSE(identity.secureStorage->values.contains(entry));
  EXPECT_EQ(notifications, 0);
}

}  // namespace
}  // namespace mervo::settings_manager_test
