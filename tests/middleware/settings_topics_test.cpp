// The topics of the settings store: defaults, stored names, resets, the passcode verifier, the
// backup password and the installation-wide settings.
#include "application/settings_wiring.h"
#include "functions/guid_functions.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/passcode_verifier.h"
#include "model/model_services.h"
#include "model/tenant.h"
#include "settings_fixture.h"

#include <argon2.h>

namespace mervo::settings_topics_test {
namespace {

using test::runTask;
using test::runVoidTask;
using test::SettingsTest;

// The limit passed to runTask where a real Argon2 digest is computed. Our own parameters use
// m=19456, counted in KiB, so one digest fills 19 MiB twice over and may be slow on a busy
// machine. Tests whose verifier text cannot be read leave it out, because no digest is computed
// there.
constexpr auto kSlow = std::chrono::seconds(60);

// From the argon2 tool: echo -n 'pässcode' | argon2 somesaltvalue16b -id -t 3 -k 256 -p 2 -e
const QString kSmallVerifier = QStringLiteral(
    "$argon2id$v=19$m=256,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg$HWCF4zZXOB9ncKSGELi1QxcEy6+"
    "u71uDCACho5lwifQ");
// echo -n 1234 | argon2 0123456789abcdef -id -t 2 -k 19456 -p 1 -e: our parameters
const QString kDefaultVerifier = QStringLiteral(
    "$argon2id$v=19$m=19456,t=2,p=1$MDEyMzQ1Njc4OWFiY2RlZg$"
    "BLQZKunvsXEv0rfovWeQl2OiNafEWjmCsvbNWbauLz0");

// Installed through TenantConfiguration::setInstance to get the highest quality granted. The
// override of tenant() is the one difference from the base configuration.
struct BusinessTenant : TenantConfiguration {
  Tenant tenant() const override { return Tenant::fromIdent(QStringLiteral("ba")); }
};

// Loads a null text, so no key is stored and the getters have to answer from their built-in
// defaults. Some are asked with a chat and some without: with neither a chat's key nor a global
// key present, both ways end at the same default.
TEST_F(SettingsTest, AnEmptyDocumentGivesEveryDefault) {
  load(QString());
  auto& s = settings();
  // Messaging.
  EXPECT_TRUE(s.getEnablePrivateCalls() && s.getEnableGroupCalls());
  EXPECT_FALSE(s.getSendSelfDestructingMessagesOnlyForChat(&chat));
  EXPECT_EQ(s.getSelfDestructTTLForChat(&chat), 30);
  // An || under EXPECT_FALSE demands that every operand is false, just as && under EXPECT_TRUE
  // demands that every one is true. When such a line fails, the report does not say which getter
  // has changed.
  EXPECT_FALSE(s.getProhibitSharingOfMyMessagesForChat() ||
               s.getProhibitCopyingOfMyMessagesForChat() ||
               s.getProhibitForwardingOfMyMessagesForChat());
  EXPECT_TRUE(s.getDeleteOnAllDevicesForChat());
  EXPECT_FALSE(s.getRequireAttachmentDescriptionForChat());
  // The second argument of preset tells whether the highest quality may be granted. It is false
  // here because no business tenant is installed.
  EXPECT_EQ(s.getSentImageQualityForChat(&chat),
            SendImageQuality::preset(QualityType::standard, false));
  EXPECT_EQ(s.getSentVideoQualityForChat(&chat).maxDuration, 300'000'000);
  EXPECT_TRUE(s.getSyncChatReadStatus());
  // Notifications.
  EXPECT_TRUE(s.getPmnEnabledForChat(&chat) && s.getGmnEnabledForChat() &&
              s.getFmnEnabledForChat());
  EXPECT_TRUE(s.getPmnShowSenderForChat() && s.getGmnShowSenderForChat());
  EXPECT_TRUE(s.getPmnShowPreviewForChat() && s.getGmnShowPreviewForChat() &&
              s.getFmnShowPreviewForChat());
  EXPECT_FALSE(s.getGmnOnlyWhenMentioned());
  EXPECT_EQ(s.getPmnSoundForChat(), "classic/ukulele.mp3");
  EXPECT_EQ(s.getGmnSoundForChat(), "classic/strings.mp3");
  EXPECT_EQ(s.getFmnSoundForChat(), "classic/glockenspiel.mp3");
  EXPECT_TRUE(s.getInAppPmnEnabledForChat() && s.getInAppGmnEnabledForChat() &&
              s.getInAppCmnEnabledForChat());
  EXPECT_TRUE(s.getPlayMessageSentTone() && s.getShowBadgeCount());
  // The getters give only the pieces and the caller joins them: "feed" + "." + "0" + ".private".
  // The group name has no dot between its base and the id, so the two names cannot share one
  // joining rule.
  EXPECT_EQ(s.getFeedBase() + "." + s.getBaseId() + ".private", "feed.0.private");
  EXPECT_EQ(s.getFeedGroupBase() + s.getBaseId(), "feedGroup0");
  // Privacy.
  EXPECT_TRUE(s.getShouldSendReadReceiptForChat() && s.getShouldShowTypingIndicatorsForChat() &&
              s.getShouldShowOnlineStatusForChat() && s.getShouldShowDisplayNameForChat() &&
              s.getShowAvatarInChat() && s.getShowAuthorNameInChat());
  EXPECT_EQ(s.getAllowedChatPartners(), AllowedChatPartners::everybody);
  EXPECT_EQ(s.getAllowedGroupInvitationSenders(), AllowedChatPartners::everybody);
  EXPECT_FALSE(s.getHideInitialMessage() || s.getHideGroupInvitationMessage() ||
               s.getHasPasscode());
  // Without a stored passcode any entry verifies. A true result alone therefore does not prove
  // that a passcode is set; getHasPasscode tells that.
  EXPECT_TRUE(*runTask(s.verifyPasscode(QStringLiteral("anything"))));
  // With neither a passcode nor a kBiometrics entry stored, biometric unlocking reads as enabled.
  EXPECT_TRUE(s.isBiometricsEnabled());
  EXPECT_EQ(s.pinTries(), 0);
  EXPECT_EQ(s.maxPinTries(), 5);
  // Data and storage.
  EXPECT_EQ(s.getAutoDownloadImagesForChat(), AutoDownloadAttachment::always);
  EXPECT_EQ(s.getAutoDownloadVideosForChat(), AutoDownloadAttachment::wifiOrWiredNetwork);
  EXPECT_EQ(s.getAutoDownloadDocumentsForChat(), AutoDownloadAttachment::wifiOrWiredNetwork);
  EXPECT_TRUE(s.getBackgroundDownloadForChat());
  EXPECT_EQ(s.getOpenLinksForChat(), OpenLinks::defaultBrowser);
  EXPECT_EQ(s.getStorageDurationFiles() + s.getStorageDurationAttachments(), 0);
  EXPECT_FALSE(s.getBackupIncludeAttachments());
  // The * takes the finished task's result, so EXPECT_FALSE looks at the password optional itself:
  // nothing is stored in the map or in the secure storage.
  EXPECT_FALSE(*runTask(s.getCurrentBackupPassword()));
  // Appearance.
  EXPECT_EQ(s.chatBubbleTypeForChat(&chat), 9);
  // The outline for received messages carries the same number as the default bubble type, 9.
  EXPECT_EQ(s.clipperForChatBubble(ChatMessageDirection::toMe).clipper, 9);
  EXPECT_EQ(s.backgroundImageTypeForChat(), BackgroundImageType::none);
  EXPECT_EQ(s.themeMode(), ThemeMode::system);
  EXPECT_TRUE(s.shouldShowPinnedMessagesForChat() && s.shouldShowEmojiSelector());
  EXPECT_FALSE(s.shouldUseShiftKeyToSendMessage() || s.shouldDisplayMarkdownForChat(&chat));
}

// Stored names read back; a text that names no value reads as each enumeration's fallback.
TEST_F(SettingsTest, StoredTextsReadAsTheirValuesAndUnknownTextsAsTheFallback) {
  load(
      R"({"kAllowedChatPartners":"onlyContactsWithMessagesExchanged","kAllowGroupInvitationSenders":"onlycontacts",)"
      R"("kOpenLinks":"internalBrowser","kSendImageQuality":"high","kSendVideoQuality":"low","kThemeMode":"dark",)"
      R"("kBackgroundImageType":"custom","kAutoDownloadImages":"never","kAutoDownloadVideos":"wiredNetwork",)"
      R"("kAutoDownloadDocuments":"wifiOrWiredNetwork"})");
  auto& s = settings();
  EXPECT_EQ(s.getAllowedChatPartners(), AllowedChatPartners::onlyContactsWithMessagesExchanged);
  // The text "onlycontacts" reads as everybody, which is also what an empty text gives for the
  // allowed chat partners below.
  EXPECT_EQ(s.getAllowedGroupInvitationSenders(), AllowedChatPartners::everybody);
  EXPECT_EQ(s.getOpenLinksForChat(), OpenLinks::internalBrowser);
  EXPECT_EQ(s.getSentImageQualityTypeForChat(), QualityType::high);
  EXPECT_EQ(s.getSentVideoQualityForChat(), SendVideoQuality::lowQuality());
  EXPECT_EQ(s.themeMode(), ThemeMode::dark);
  EXPECT_EQ(s.backgroundImageTypeForChat(&chat), BackgroundImageType::custom);
  EXPECT_EQ(s.getAutoDownloadImagesForChat(), AutoDownloadAttachment::never);
  EXPECT_EQ(s.getAutoDownloadVideosForChat(), AutoDownloadAttachment::wiredNetwork);

  // A second load replaces the first document's values. The reference s was taken before it and
  // stays in use, so load has to refill the same manager. "HIGH", "Dark" and "Never" differ from
  // stored names only by their capitals: names are compared with case, and these count as unknown.
  load(
      R"({"kAllowedChatPartners":"","kOpenLinks":"firefox","kSendImageQuality":"best","kSendVideoQuality":"HIGH",)"
      R"("kThemeMode":"Dark","kBackgroundImageType":"foo","kAutoDownloadImages":"sometimes",)"
      R"("kAutoDownloadVideos":"wifi","kAutoDownloadDocuments":"Never"})");
  EXPECT_EQ(s.getAllowedChatPartners(), AllowedChatPartners::everybody);
  EXPECT_EQ(s.getOpenLinksForChat(), OpenLinks::defaultBrowser);
  EXPECT_EQ(s.getSentImageQualityTypeForChat(), QualityType::standard);
  EXPECT_EQ(s.getSentVideoQualityTypeForChat(), QualityType::standard);
  EXPECT_EQ(s.themeMode(), ThemeMode::system);
  EXPECT_EQ(s.backgroundImageTypeForChat(), BackgroundImageType::none);
  EXPECT_EQ(s.getAutoDownloadImagesForChat(), AutoDownloadAttachment::always);
  // A missing key and an unknown text differ here. An empty document gives wifiOrWiredNetwork for
  // videos and documents, while "wifi" and "Never" fall back to always, the fallback of the
  // enumeration. Using one value for both cases would break one of the two tests.
  EXPECT_EQ(s.getAutoDownloadVideosForChat(), AutoDownloadAttachment::always);
  EXPECT_EQ(s.getAutoDownloadDocumentsForChat(), AutoDownloadAttachment::always);

  // The setters store the value's name as text, spelled as the reader expects it. A setter that
  // gets a chat writes under the key that sid builds from the setting's name and the chat, so the
  // entry has to be looked up with the same sid call.
  s.setAllowedChatPartners(AllowedChatPartners::onlyVerifiedContacts);
  s.setAutoDownloadVideosForChat(AutoDownloadAttachment::never);
  s.setBackgroundImageTypeForChat(BackgroundImageType::system, &chat);
  EXPECT_EQ(*settings_values::asText(s.settings().find("kAllowedChatPartners")),
            "onlyVerifiedContacts");
  EXPECT_EQ(*settings_values::asText(s.settings().find("kAutoDownloadVideos")), "never");
  EXPECT_EQ(*settings_values::asText(
                s.settings().find(SettingsManagerBase::sid("kBackgroundImageType", &chat))),
            "system");
}

// The stored wish and the granted quality are separate. The type getter reports "highest" as it is
// stored, while the getters of the full quality ask the tenant at each call, so installing another
// tenant takes effect without a new load.
TEST_F(SettingsTest, HighestQualityIsGrantedOnlyToABusinessTenant) {
  load(R"({"kSendImageQuality":"highest","kSendVideoQuality":"highest"})");
  EXPECT_EQ(settings().getSentImageQualityTypeForChat(&chat), QualityType::highest);
  // Without the business tenant the image is held to a width of 1536 instead of 10000, and its
  // type still reads as highest. The video quality behaves differently and drops to the standard
  // preset as a whole.
  EXPECT_EQ(settings().getSentImageQualityForChat(&chat).maxWidth, 1536.0);
  EXPECT_EQ(settings().getSentVideoQualityForChat(&chat), SendVideoQuality::standardQuality());
  TenantConfiguration::setInstance(std::make_shared<BusinessTenant>());
  EXPECT_EQ(settings().getSentImageQualityForChat(&chat),
            SendImageQuality::preset(QualityType::highest, true));
  EXPECT_EQ(settings().getSentImageQualityForChat(&chat).maxWidth, 10000.0);
  EXPECT_EQ(settings().getSentVideoQualityForChat(), SendVideoQuality::highestQuality());
  // The tenant configuration is one shared instance, not a part of the store. Without this call
  // the business tenant would stay installed after the checks that need it.
  TenantConfiguration::setInstance(nullptr);
  // Pins the JSON form of a video quality: the field names, their order in the dump, and the
  // duration as a plain integer.
  EXPECT_EQ(SendVideoQuality::standardQuality().toJson().dump(),
            R"({"maxDuration":300000000,"quality":"standard","type":"standard"})");
}

// Checks against verifiers made by the argon2 tool, so reading and digest are not just tested
// against themselves. kSmallVerifier has parameters unlike ours (256, 3 and 2 against 19456, 2 and
// 1): matches can succeed only if it takes them from the text.
TEST(PasscodeVerifierTest, VerifiesTheArgon2ToolsVerifiersWithTheirOwnParameters) {
  const auto small = PasscodeVerifier::fromPhc(kSmallVerifier);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->memoryKiB, 256u);
  EXPECT_EQ(small->iterations, 3u);
  EXPECT_EQ(small->parallelism, 2u);
  // The salt is held decoded: the 22 Base64 characters of the text give back the 16 bytes that
  // were handed to the tool.
  EXPECT_EQ(small->salt, "somesaltvalue16b");
  // Writing the parsed verifier again gives the same text, character for character, including the
  // Base64 without padding.
  EXPECT_EQ(small->toPhc(), kSmallVerifier);
  // The digest is computed over bytes, so matches has to turn the ä into the same bytes that echo
  // piped to the tool. "passcode" below differs in that one letter and must fail.
  EXPECT_TRUE(
      *runTask(PasscodeVerifier::matches(kSmallVerifier, QStringLiteral("pässcode")), kSlow));
  EXPECT_FALSE(
      *runTask(PasscodeVerifier::matches(kSmallVerifier, QStringLiteral("passcode")), kSlow));
  EXPECT_TRUE(*runTask(PasscodeVerifier::matches(kDefaultVerifier, QStringLiteral("1234")), kSlow));

  // A new verifier has our parameters, a 16-byte salt and a 32-byte digest, and libargon2 agrees.
  const auto created = *runTask(PasscodeVerifier::create(QStringLiteral("4711")), kSlow);
  ASSERT_TRUE(created);
  const auto parsed = PasscodeVerifier::fromPhc(*created);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(created->startsWith("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_EQ(parsed->salt.size(), 16);
  EXPECT_EQ(parsed->digest.size(), 32);
  // libargon2 reads the parameters from the text and computes the digest on its own. The 4 is the
  // length of "4711" in bytes. constData points into the temporary made by toLatin1, which lives
  // until the end of the full expression and so through the call.
  EXPECT_EQ(argon2id_verify(created->toLatin1().constData(), "4711", 4), ARGON2_OK);
}

// Separates two questions: isPhcText goes by how the text begins, and fromPhc tells whether the
// rest can be read. A text that passes the first and fails the second matches no passcode.
TEST(PasscodeVerifierTest, APhcTextThatCannotBeReadMatchesNothing) {
  const QString digest = QStringLiteral("$HWCF4zZXOB9ncKSGELi1QxcEy6+u71uDCACho5lwifQ");
  // The texts vary the form of kSmallVerifier: version 16, no version, zero passes, no p, an m
  // that is not a number, a padded salt, a character outside Base64, an empty digest, and nothing
  // after the prefix. Salt and digest are otherwise the real ones, so a reader that let the
  // padding or the missing version pass could find a match for "pässcode".
  const QStringList texts{"$argon2id$v=16$m=256,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg" + digest,
                          "$argon2id$m=256,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg" + digest,
                          "$argon2id$v=19$m=256,t=0,p=2$c29tZXNhbHR2YWx1ZTE2Yg" + digest,
                          "$argon2id$v=19$m=256,t=3$c29tZXNhbHR2YWx1ZTE2Yg" + digest,
                          "$argon2id$v=19$m=x,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg" + digest,
                          "$argon2id$v=19$m=256,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg==" + digest,
                          "$argon2id$v=19$m=256,t=3,p=2$c29t*XNhbHR2YWx1ZTE2Yg" + digest,
                          "$argon2id$v=19$m=256,t=3,p=2$c29tZXNhbHR2YWx1ZTE2Yg$",
                          QStringLiteral("$argon2id$")};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(PasscodeVerifier::isPhcText(text));
    EXPECT_FALSE(PasscodeVerifier::fromPhc(text));
    // Runs without the long limit, since an unreadable verifier leaves no digest to compute.
    EXPECT_FALSE(*runTask(PasscodeVerifier::matches(text, QStringLiteral("pässcode"))));
  }
  // The argon2i variant shares its first eight characters with "$argon2id$", so the check has to
  // compare the whole prefix with its closing dollar sign.
  EXPECT_FALSE(PasscodeVerifier::isPhcText(QStringLiteral("$argon2i$v=19$m=256,t=3,p=2$x$y")));
}

// Follows a document that still holds the passcode as plain text. A wrong entry changes nothing;
// the first right entry gives the plain text that a verifier can be made from, and the entry is
// replaced then.
TEST_F(SettingsTest, APlainPasscodeIsReplacedByItsVerifierOnAMatch) {
  load(R"({"kMickeyTigerBatmanCatwoman":"1234","kHasPasscode":true})");
  // Enabled while the passcode is still plain, so that the replacement below has a kBiometrics
  // entry to carry along.
  settings().setBiometricsEnabled();
  flush();
  // Set back to zero after the flush, so that the count below holds just what the two
  // verifications cause.
  notifications = 0;
  EXPECT_FALSE(*runTask(settings().verifyPasscode(QStringLiteral("4321")), kSlow));
  EXPECT_EQ(*settings_values::asText(settings().settings().find("kMickeyTigerBatmanCatwoman")),
            "1234");

  EXPECT_TRUE(*runTask(settings().verifyPasscode(QStringLiteral("1234")), kSlow));
  const QString verifier =
      *settings_values::asText(settings().settings().find("kMickeyTigerBatmanCatwoman"));
  EXPECT_TRUE(PasscodeVerifier::fromPhc(verifier));
  // Both entries change together. Since biometric unlocking follows the verifier, replacing the
  // passcode entry alone would have switched it off.
  EXPECT_EQ(*settings_values::asText(settings().settings().find("kBiometrics")), verifier);
  EXPECT_TRUE(settings().isBiometricsEnabled());
  // The replacement is silent: the passcode and the biometric switch mean the same as before, so
  // listeners have nothing to update.
  EXPECT_EQ(notifications, 0);
  // No flush() stands between the match and this look at the document, so the plain passcode has
  // to be gone from the stored text by the time verifyPasscode finishes.
  EXPECT_FALSE(document().contains("1234"));
  EXPECT_TRUE(document().contains(verifier));
  // From here on the entry is compared through the verifier, no longer with a plain text: "1234"
  // still matches, and "12345", which merely begins with it, does not.
  EXPECT_TRUE(*runTask(settings().verifyPasscode(QStringLiteral("1234")), kSlow));
  EXPECT_FALSE(*runTask(settings().verifyPasscode(QStringLiteral("12345")), kSlow));
  // Biometric unlocking follows the verifier: a changed verifier switches it off.
  settings().putText("kMickeyTigerBatmanCatwoman", kSmallVerifier);
  EXPECT_FALSE(settings().isBiometricsEnabled());
  // Called without a passcode, setPasscode gives false. Biometric unlocking is still off
  // afterwards, as the next toggle switches it on.
  EXPECT_FALSE(settings().setPasscode());
  settings().toggleBiometricsEnabled();
  EXPECT_TRUE(settings().isBiometricsEnabled());
  settings().toggleBiometricsEnabled();
  // Switching off removes the entry; no false is stored in its place.
  EXPECT_FALSE(settings().settings().contains("kBiometrics"));
}

TEST_F(SettingsTest, WrongEntriesAreCountedAndFlushedAtOnce) {
  load(R"({"kMaxPinTries":3})");
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(runVoidTask(settings().increasePinTries()));
  // Counting does not stop at the maximum: four wrong entries with a maximum of 3 give 4. Code
  // that compares the two numbers has to allow for a count beyond the maximum.
  EXPECT_EQ(settings().pinTries(), 4);
  EXPECT_EQ(settings().maxPinTries(), 3);
  // The count is in the document without a flush() from the test. Kept only in memory, it would be
  // lost when the program ends, and the tries would start again from zero.
  EXPECT_TRUE(document().contains(R"("kPinTries":4)"));
  ASSERT_TRUE(runVoidTask(settings().resetPinTries()));
  // A reset removes the key instead of writing 0; a missing key reads as 0 tries.
  EXPECT_FALSE(document().contains("kPinTries"));
}

// The same reset method works in two ways. Without a chat it writes the global defaults and
// notifies; with a chat it removes that chat's keys without a notification, and the getters fall
// back to the global values.
TEST_F(SettingsTest, NotificationResetsWriteTheGlobalDefaultsOrRemoveTheChatsKeys) {
  load(R"({"kPlayMessageSentTone":false,"kPmnEnabled":false})");
  settings().setPmnSoundForChat(QStringLiteral("modern/x.mp3"), &chat);
  settings().toggleGmnOnlyWhenMentioned(&chat);
  notifications = 0;
  settings().resetAllNotificationsAndSoundsSettings();
  // There are 21 notifications but only 20 added keys: kPmnEnabled came with the document, so
  // writing it replaces an entry and still notifies.
  EXPECT_EQ(notifications, 21);
  EXPECT_EQ(settings().settings().size(), 2u + 2u + 2u + 20u);  // kPmnEnabled was there
  // The tone for sent messages is not part of this reset: the false from the document is still
  // there.
  EXPECT_FALSE(settings().getPlayMessageSentTone());
  EXPECT_TRUE(*settings_values::asBool(settings().settings().find("kShowNameOnLockscreen")));
  // A chat's own sound survives the global reset and goes on hiding the global one. It takes the
  // reset with &chat below to remove it.
  EXPECT_EQ(settings().getPmnSoundForChat(&chat), "modern/x.mp3");
  notifications = 0;
  settings().resetAllNotificationsAndSoundsSettings(&chat);
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(settings().getPmnSoundForChat(&chat), "classic/ukulele.mp3");
  EXPECT_FALSE(settings().getGmnOnlyWhenMentioned(&chat));
  // The in-app switches: a chat's own key is read; the feed switch reads only the global key.
  settings().putSetting(SettingsManagerBase::sid("kInAppPmnEnabled", &chat), false);
  settings().putSetting(SettingsManagerBase::sid("kInAppCmnEnabled", &chat), false);
  EXPECT_FALSE(settings().getInAppPmnEnabledForChat(&chat));
  EXPECT_TRUE(settings().getInAppCmnEnabledForChat(&chat));
  settings().toggleInAppCmnEnabledForChat();
  EXPECT_FALSE(settings().getInAppCmnEnabledForChat());
}

TEST_F(SettingsTest, MessagingAndPrivacyResetsOfOneChat) {
  load(
      R"({"kSyncChatReadStatus":false,"kEnablePrivateCalls":false,"kProhibitCopyingOfMyMessages":true})");
  // A toggle for a chat starts from the value in force there. The other chat has no key of its
  // own, so it sees the global true, and the toggle stores false under the chat's key; the global
  // entry stays as it is.
  settings().toggleProhibitCopyingOfMyMessagesForChat(&other);
  EXPECT_EQ(*settings_values::asBool(settings().settings().find(
                SettingsManagerBase::sid("kProhibitCopyingOfMyMessages", &other))),
            false);
  settings().toggleSendSelfDestructingMessagesOnlyForChat(&chat);
  settings().setSelfDestructTTLForChat(5, &chat);
  settings().toggleProhibitCopyingOfMyMessagesForChat(&chat);
  settings().toggleShouldSendReadReceiptsForChat(&chat);
  settings().toggleShowAvatarInChat(&chat);
  notifications = 0;
  settings().resetMessagingSettingsForChat(&chat);
  EXPECT_EQ(notifications, 2);  // the two call flags
  EXPECT_FALSE(settings().getSendSelfDestructingMessagesOnlyForChat(&chat));
  EXPECT_EQ(settings().getSelfDestructTTLForChat(&chat), 30);
  // The reset removed the chat's own false, and the global true from the document shows through
  // again. The other chat keeps its own false, because the reset was given only &chat.
  EXPECT_TRUE(settings().getProhibitCopyingOfMyMessagesForChat(&chat));
  EXPECT_FALSE(settings().getProhibitCopyingOfMyMessagesForChat(&other));
  // Even with a chat given, the reset reaches some global entries: private calls go from false to
  // true, and kSyncChatReadStatus is removed from the map.
  EXPECT_TRUE(settings().getEnablePrivateCalls());
  EXPECT_FALSE(settings().settings().contains("kSyncChatReadStatus"));

  // Without a chat, the reset leaves the entries that single chats have stored, so both switches
  // of this chat still read false. The call with &chat then removes them, and the defaults return.
  settings().resetAllPrivacyAndSecuritySettings();
  EXPECT_FALSE(settings().getShouldSendReadReceiptForChat(&chat));
  EXPECT_FALSE(settings().getShowAvatarInChat(&chat));
  settings().resetAllPrivacyAndSecuritySettings(&chat);
  EXPECT_TRUE(settings().getShouldSendReadReceiptForChat(&chat));
  EXPECT_TRUE(settings().getShowAvatarInChat(&chat));
  settings().toggletHideInitialMessage();
  EXPECT_TRUE(settings().getHideInitialMessage());
}

TEST_F(SettingsTest, DataResetsWriteTheirValuesInOrder) {
  load(QString());
  QStringList keys;
  // Notes the last key of the map at each notification. That gives the order of writing only
  // because the map keeps the order of insertion and, after the empty load, each key is new: a
  // replaced key would keep its old place. The list is declared first, so it outlives the
  // subscription whose callback refers to it.
  const ChangeSubscription keysHeard(&settings(),
                                     [&] { keys << settings().settings().keys().last(); });
  settings().resetStorageDurationSettings();
  settings().resetAutoDownloadSettingsForChat();
  EXPECT_EQ(keys, (QStringList{"StorageDurationAttachments", "StorageDurationFiles",
                               "kAutoDownloadImages", "kAutoDownloadVideos",
                               "kAutoDownloadDocuments", "kEnableBackgroundDownloads"}));
  // The reset has stored true, so the first toggle gives false and the second returns to true.
  settings().toggleBackgroundDownloadForChat();
  EXPECT_FALSE(settings().getBackgroundDownloadForChat());
  settings().toggleBackgroundDownloadForChat();
  EXPECT_TRUE(settings().getBackgroundDownloadForChat());
}

// A backup password that comes in with the document is meant for the secure storage. Reading it
// performs the move: write to the secure storage first, remove from the map only after that
// succeeded. In the other order a refused write would lose the password.
TEST_F(SettingsTest, AnArrivedBackupPasswordMovesIntoTheSecureStorage) {
  // The name of the secure storage entry: the UUID form of the account's guid, a dot and the
  // setting's name. The fake uses the same name for its values and for the writes it refuses.
  const QString entry = ovUuidFromGuid(guid) + ".kCurrentBackupPassword";
  identity.secureStorage->values[entry] = QStringLiteral("old");
  load(R"({"kCurrentBackupPassword":"arrived","kA":1})");
  // A refused write keeps the arrived password in the map and gives it.
  identity.secureStorage->failingWrites << entry;
  // The arrived password wins over the "old" one in the secure storage, even though the write
  // fails. Map and document keep it, so a later call can try again.
  EXPECT_EQ(*runTask(settings().getCurrentBackupPassword()), "arrived");
  EXPECT_TRUE(settings().settings().contains("kCurrentBackupPassword"));
  EXPECT_TRUE(document().contains("arrived"));
  EXPECT_EQ(identity.secureStorage->values[entry], "old");

  identity.secureStorage->failingWrites.clear();
  // The same call now finishes the move: "old" is overwritten, and the map and the document no
  // longer hold the password.
  EXPECT_EQ(*runTask(settings().getCurrentBackupPassword()), "arrived");
  EXPECT_FALSE(settings().settings().contains("kCurrentBackupPassword"));
  EXPECT_FALSE(document().contains("arrived"));
  EXPECT_EQ(identity.secureStorage->values[entry], "arrived");

  EXPECT_TRUE(*runTask(settings().setCurrentBackupPassword(QStringLiteral("next"))));
  EXPECT_EQ(*runTask(settings().getCurrentBackupPassword()), "next");
  // Setting std::nullopt clears the password and counts as a success; the getter then gives an
  // empty optional.
  EXPECT_TRUE(*runTask(settings().setCurrentBackupPassword(std::nullopt)));
  EXPECT_FALSE(*runTask(settings().getCurrentBackupPassword()));
  // Without a storage key the secure storage takes no writes, and the setter reports that with
  // false.
  identity.secureStorage->hasStorageKey = false;
  EXPECT_FALSE(*runTask(settings().setCurrentBackupPassword(QStringLiteral("x"))));
}

TEST_F(SettingsTest, BubbleOutlinesColoursAndTheAppearanceReset) {
  // The colour is an ARGB value written as a decimal number: 4279312947 is 0xFF112233, the colour
  // expected further down.
  load(R"({"kDefaultChatBubbleType":11,"kDefaultChatBubbleColor":4279312947})");
  settings().setChatBubbleTypeForChat(-1, &chat);
  settings().setBackgroundColorForChatBubble(std::nullopt, &chat);
  EXPECT_EQ(settings().chatBubbleTypeForChat(), 11);
  EXPECT_EQ(settings().chatBubbleTypeForChat(&chat), -1);
  // Neither -1 nor 11 gets an outline of its own for received messages: the chat's -1 and the
  // global 11 both end at the outline of 9. The stored numbers themselves are given back unchanged
  // by chatBubbleTypeForChat.
  const ChatBubbleOutline nine{9, BubbleType::receiverBubble, {15, 8, 3}};
  EXPECT_EQ(settings().clipperForChatBubble(ChatMessageDirection::toMe, &chat), nine);
  EXPECT_EQ(settings().clipperForChatBubble(ChatMessageDirection::toMe), nine);
  EXPECT_EQ(SettingsManager::chatBubbleForDirectionAndType(ChatMessageDirection::fromMe, 4),
            (ChatBubbleOutline{4, BubbleType::sendBubble, {5, 10, 7}}));
  const BubbleColorContext dark{false, 0xFF00FF00};
  // The chat's std::nullopt does not hide the global colour: 0xFF112233 comes back, not the colour
  // in the context. Received messages ignore the stored colour and take a fixed one that depends
  // on the context, 0xFF393C40 here and 0xFFE6E8EB for the default context.
  EXPECT_EQ(settings().backgroundColorForChatBubble(dark, ChatMessageDirection::fromMe, &chat),
            0xFF112233u);
  EXPECT_EQ(settings().backgroundColorForChatBubble(dark, ChatMessageDirection::toMe, &chat),
            0xFF393C40u);
  EXPECT_EQ(settings().backgroundColorForChatBubble({}, ChatMessageDirection::toMe), 0xFFE6E8EBu);
  EXPECT_EQ(settings().messageTextColorForChat(dark, ChatMessageDirection::toMe), 0xFFFFFFFFu);
  EXPECT_EQ(settings().messageTextColorForChat({}, ChatMessageDirection::toMe), 0xFF000000u);
  EXPECT_EQ(settings().messageTextColorForChat(dark, ChatMessageDirection::fromMe), 0xFFFFFFFFu);

  // The system chat always shows Markdown; its toggle stores false, which stays ignored.
  const Chat system(QStringLiteral("0:{00000000-0000-0000-0000-000000000000}"), true,
                    ChatType::system);
  settings().toggleShouldDisplayMarkdownForChat(&system);
  EXPECT_FALSE(*settings_values::asBool(
      settings().settings().find(SettingsManagerBase::sid("kShouldDisplayMarkdown", &system))));
  EXPECT_TRUE(settings().shouldDisplayMarkdownForChat(&system));

  // The chat is toggled before the global switch, so both end at true. After the chat's key is
  // removed, a true for the chat can come only from the global entry.
  settings().toggleShouldDisplayMarkdownForChat(&chat);
  settings().toggleShouldShowPinnedMessagesForChat(&chat);
  settings().toggleShouldDisplayMarkdownForChat();
  settings().toggleShowEmojiSelector();
  settings().setThemeMode(ThemeMode::dark);
  ASSERT_TRUE(runVoidTask(settings().resetAppearanceSettings(&chat)));
  EXPECT_FALSE(settings().shouldDisplayMarkdownForChat(&chat) !=
               settings().shouldDisplayMarkdownForChat());
  // The toggle above stored false for this chat, and the reset leaves it: pinned messages are not
  // among the entries it removes.
  EXPECT_FALSE(settings().shouldShowPinnedMessagesForChat(&chat));
  // The chat's -1 is gone, so the global 11 applies. The global reset below removes that too, and
  // the chat then reads the default 9.
  EXPECT_EQ(settings().chatBubbleTypeForChat(&chat), 11);
  EXPECT_TRUE(settings().shouldDisplayMarkdownForChat());  // global untouched
  EXPECT_EQ(settings().themeMode(), ThemeMode::dark);

  ASSERT_TRUE(runVoidTask(settings().resetAppearanceSettings()));
  EXPECT_EQ(settings().chatBubbleTypeForChat(), 9);
  EXPECT_EQ(settings().themeMode(), ThemeMode::system);
  EXPECT_TRUE(settings().shouldShowEmojiSelector());
  EXPECT_FALSE(settings().shouldDisplayMarkdownForChat());
  // With the stored 0xFF112233 gone, sent messages in the default context return to the built-in
  // colour.
  EXPECT_EQ(settings().backgroundColorForChatBubble({}, ChatMessageDirection::fromMe), 0xFF009BAFu);
  EXPECT_EQ(settings().chatBubbleTypeForChat(&chat), 9);
}

// Font and size are kept in the preferences and not in the settings document, so the preferences
// have to be initialised before the first read or write.
TEST_F(SettingsTest, FontsAndTheTextTheme) {
  auto& preferences = PreferencesManager::instance();
  ASSERT_TRUE(runVoidTask(preferences.initialize()));
  ASSERT_TRUE(*runTask(preferences.setString("kAppFont", "poppins")));
  EXPECT_EQ(settings().getAppFont(), AppFont::lato);
  EXPECT_EQ(settings().getAppFontSize(), 4);
  ASSERT_TRUE(*runTask(settings().setAppFont(AppFont::poppins)));
  // The stored name of AppFont::poppins is "poopins", and the text "poppins" written above reads
  // as lato. Reader and writer have to agree on this spelling, or a stored choice would read as
  // lato.
  EXPECT_EQ(preferences.getString("kAppFont"), "poopins");
  EXPECT_EQ(settings().getAppFont(), AppFont::poppins);
  ASSERT_TRUE(*runTask(settings().setAppFontSize(3)));

  // Takes no arguments: the font and the size 3 come from the preferences, so both setters must
  // have finished before this call.
  const TextThemeStyles three = font_functions::currentTextTheme();
  EXPECT_EQ(three.fontFamily, "Poppins");
  EXPECT_EQ(three.bodyMedium.fontSize, 13);
  EXPECT_EQ(three.displayLarge.fontSize, 56);
  EXPECT_EQ(three.labelSmall.fontSize, 10);
  EXPECT_EQ(three.bodyLarge, (TypeScaleStyle{15, 0.0, 1.15}));
  // A missing value is not the same as zero: bodySmall has just a size, while bodyLarge sets its
  // second value to 0.0.
  EXPECT_EQ(three.bodySmall, (TypeScaleStyle{11, std::nullopt, std::nullopt}));
  const auto four = font_functions::themeFromAppFont(AppFont::openSans, 4);
  // A size outside the range is not moved to the nearest end: 9 and -1 both give the theme of the
  // default size 4.
  EXPECT_EQ(font_functions::themeFromAppFont(AppFont::openSans, 9), four);
  EXPECT_EQ(font_functions::themeFromAppFont(AppFont::openSans, -1), four);
  EXPECT_EQ(four.fontFamily, "Open Sans");
  EXPECT_EQ(font_functions::prefValueToAppFont(QStringLiteral("workSans")), AppFont::workSans);

  // The appearance reset spans both stores. It removes the two preference keys as well, so font
  // and size read as their defaults again.
  ASSERT_TRUE(runVoidTask(settings().resetAppearanceSettings()));
  EXPECT_FALSE(preferences.containsKey("kAppFont"));
  EXPECT_FALSE(preferences.containsKey("kAppFontSize"));
}

// Tells the selected locale from the active one. With nothing selected, the device's locale is
// active; a selection is stored in any case, but listeners hear of it only if the active locale
// becomes another one.
TEST_F(SettingsTest, TheSelectedLocaleNotifiesOnlyWhenTheActiveLocaleChanges) {
  ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
  identity.environment->primaryDeviceLocaleValue = QStringLiteral("de_AT");
  EXPECT_FALSE(settings().userSelectedLocale());
  EXPECT_FALSE(settings().selectedLanguageName());
  EXPECT_EQ(settings().activeLocale(), (LocaleChoice{"de", QStringLiteral("AT")}));
  notifications = 0;
  // Neither call changes the active locale: it is de_AT from the device, then de_AT by choice. The
  // second one still has to store the choice.
  ASSERT_TRUE(runVoidTask(settings().setUserSelectedLocale(std::nullopt)));
  ASSERT_TRUE(runVoidTask(settings().setUserSelectedLocale(LocaleChoice::fromText("de_AT"))));
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(PreferencesManager::instance().getString("kSelectedLocale"), "de_AT");
  // Only the language and the country are kept: "pt_BR_x" becomes pt and BR, and "pt_BR" is
  // stored.
  ASSERT_TRUE(runVoidTask(settings().setUserSelectedLocale(LocaleChoice::fromText("pt_BR_x"))));
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(settings().userSelectedLocale(), (LocaleChoice{"pt", QStringLiteral("BR")}));
  EXPECT_EQ(PreferencesManager::instance().getString("kSelectedLocale"), "pt_BR");
  ASSERT_TRUE(runVoidTask(settings().setUserSelectedLocale(LocaleChoice::fromText("de"))));
  EXPECT_EQ(settings().selectedLanguageName(), "Deutsch");
  // A selected "de" stays without a country; the AT of the device's locale is not filled in.
  EXPECT_FALSE(settings().userSelectedLocale()->countryCode);
  EXPECT_FALSE(settings().debugInfoEnabled() || settings().getTrellanEnabled() ||
               settings().getUseBackgroundService());
  EXPECT_TRUE(settings().getEnvControl());
  ASSERT_TRUE(runVoidTask(settings().toggleEnvControl()));
  // The default is true, so the first toggle stores false.
  EXPECT_EQ(PreferencesManager::instance().getBool("kEnvControl"), false);
}

}  // namespace
}  // namespace mervo::settings_topics_test

namespace mervo::settings_topics_test {
namespace {

// What the model and the image preparation read once the store is installed.
TEST_F(SettingsTest, TheInstalledStoreAnswersTheModelsChatSettingsAndImagePresets) {
  // Before the store is installed, the model and the image preparation answer with defaults of
  // their own.
  EXPECT_TRUE(services::shouldShowDisplayNameForChat(chat.guid()));
  EXPECT_EQ(SendImageQualityLookup::instance().sentImageQualityForChat(chat.guid()).type,
            QualityType::standard);
  // Installed before the load, so the services have to ask the store when they are called; values
  // copied at this point would miss the document below.
  installSettingsServices();
  // Two of the keys belong to the chat, while kShowAuthorNameInGroupChats is global. That is why
  // the other chat keeps its display name and the standard quality, yet loses the author's name.
  load("{\"" + SettingsManagerBase::sid("kShouldShowDisplayName", &chat) +
       "\":false,\"kShowAuthorNameInGroupChats\":false,\"" +
       SettingsManagerBase::sid("kSendImageQuality", &chat) + "\":\"low\"}");
  EXPECT_FALSE(services::shouldShowDisplayNameForChat(chat.guid()));
  EXPECT_TRUE(services::shouldShowDisplayNameForChat(other.guid()));
  EXPECT_FALSE(services::showAuthorNameInChat(other.guid()));
  EXPECT_EQ(SendImageQualityLookup::instance().sentImageQualityForChat(chat.guid()),
            SendImageQuality::preset(QualityType::low, false));
  EXPECT_EQ(SendImageQualityLookup::instance().sentImageQualityForChat(other.guid()).type,
            QualityType::standard);
  // The hooks are shared state outside the fixture, so they are taken back here. The store still
  // holds false for the author's name; the true below shows that it is no longer asked.
  uninstallSettingsServices();
  EXPECT_TRUE(services::showAuthorNameInChat(other.guid()));
}

}  // namespace
}  // namespace mervo::settings_topics_test
