// The topic classes over the settings store: what they read from a stored document, what they
// write back, and whom their changes notify.
#include "middleware/preferences/preferences_manager.h"
#include "settings_fixture.h"

namespace mervo::settings_topic_classes_test {
namespace {

using test::runTask;
using test::runVoidTask;
using test::SettingsTest;

// A document as an earlier build wrote it: keys of every topic, chat keys, a key no topic knows.
QString earlierDocument(const QString& g) {
  return "{\"kThemeMode\":\"dark\",\"kDefaultChatBubbleType\":4,\"" + g +
         "->kDefaultChatBubbleColor\":4282668390,\"kAutoDownloadVideos\":\"never\","
         "\"StorageDurationFiles\":7,\"kSelfDestructTTL\":90,\"" +
         g +
         "->kDeleteOnAllDevices\":false,\"kSendImageQuality\":\"high\",\"kGmnSound\":\"modern/"
         "x.mp3\",\"" +
         g + "->kPmnEnabled\":false,\"kAllowedChatPartners\":\"onlyVerifiedContacts\",\"" + g +
         "->kShowAvatarInGroupChats\":false,\"kUnknown\":[1,{\"a\":null}],"
         "\"kMickeyTigerBatmanCatwoman\":null,\"kHasPasscode\":false}";
}

TEST_F(SettingsTest, AnEarlierDocumentReadsTheSameThroughTopicsAndFacadeAndIsWrittenBackAsIs) {
  const QString before = earlierDocument(chat.guid());
  load(before);
  SettingsManager& s = settings();
  const AppearanceSettingsManager& appearance = AppearanceSettingsManager::instance();
  const DataAndStorageSettingsManager& storage = DataAndStorageSettingsManager::instance();
  const MessagingSettingsManager& messaging = MessagingSettingsManager::instance();
  const NotificationsAndSoundsSettingsManager& sounds =
      NotificationsAndSoundsSettingsManager::instance();
  const PrivacySettingsManager& privacy = PrivacySettingsManager::instance();

  EXPECT_EQ(appearance.themeMode(), ThemeMode::dark);
  EXPECT_EQ(appearance.chatBubbleTypeForChat(&chat), 4);
  EXPECT_EQ(appearance.backgroundColorForChatBubble({}, ChatMessageDirection::fromMe, &chat),
            0xFF445566u);
  EXPECT_EQ(storage.getAutoDownloadVideosForChat(), AutoDownloadAttachment::never);
  EXPECT_EQ(storage.getStorageDurationFiles(), 7);
  EXPECT_EQ(messaging.getSelfDestructTTLForChat(&chat), 90);
  EXPECT_FALSE(messaging.getDeleteOnAllDevicesForChat(&chat));
  EXPECT_TRUE(messaging.getDeleteOnAllDevicesForChat(&other));
  EXPECT_EQ(messaging.getSentImageQualityTypeForChat(&chat), QualityType::high);
  EXPECT_EQ(sounds.getGmnSoundForChat(&chat), "modern/x.mp3");
  EXPECT_FALSE(sounds.getPmnEnabledForChat(&chat));
  EXPECT_EQ(privacy.getAllowedChatPartners(), AllowedChatPartners::onlyVerifiedContacts);
  EXPECT_FALSE(privacy.getShowAvatarInChat(&chat));

  // The facade hands out the same topic objects and the same values.
  EXPECT_EQ(&s.appearance(), &appearance);
  EXPECT_EQ(&s.privacy(), &privacy);
  EXPECT_EQ(s.chatBubbleTypeForChat(&chat), 4);
  EXPECT_FALSE(s.getDeleteOnAllDevicesForChat(&chat));
  EXPECT_FALSE(s.getShowAvatarInChat(&chat));

  flush();
  EXPECT_EQ(document(), before);
}

// A put through a topic tells the store's listeners and that topic's, not the other topics';
// a notifying flush of the whole map and a change of the language tell every listener concerned.
TEST_F(SettingsTest, TopicChangesNotifyTheStoreAndTheirOwnTopic) {
  ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
  identity.environment->primaryDeviceLocaleValue = QStringLiteral("de_AT");
  load(QString());
  notifications = 0;
  SettingsManager& s = settings();
  int appearanceHeard = 0;
  int privacyHeard = 0;
  int localeHeard = 0;
  ChangeSubscription onAppearance(&s.appearance());
  ChangeSubscription onPrivacy(&s.privacy());
  ChangeSubscription onLocale(&s.locale());
  onAppearance.listen([&] { ++appearanceHeard; });
  onPrivacy.listen([&] { ++privacyHeard; });
  onLocale.listen([&] { ++localeHeard; });
  struct Heard {
    int store, appearance, privacy, locale;
  };
  const auto expectHeard = [&](const Heard& expected) {
    EXPECT_EQ(notifications, expected.store);
    EXPECT_EQ(appearanceHeard, expected.appearance);
    EXPECT_EQ(privacyHeard, expected.privacy);
    EXPECT_EQ(localeHeard, expected.locale);
    notifications = appearanceHeard = privacyHeard = localeHeard = 0;
  };

  s.privacy().toggleShowAvatarInChat(&chat);
  expectHeard({1, 0, 1, 0});
  s.setThemeMode(ThemeMode::light);  // through the facade
  expectHeard({1, 1, 0, 0});
  s.putSetting(QStringLiteral("kOwn"), true);  // a key of no topic
  expectHeard({1, 0, 0, 0});
  flush(false);
  expectHeard({0, 0, 0, 0});
  ASSERT_TRUE(runVoidTask(s.restoreFromBackup(parseJson(QByteArrayLiteral(R"({"kA":1})")))));
  expectHeard({1, 1, 1, 1});
  ASSERT_TRUE(runVoidTask(
      s.locale().setUserSelectedLocale(LocaleChoice{QStringLiteral("sv"), std::nullopt})));
  expectHeard({1, 0, 0, 1});
  ASSERT_TRUE(runVoidTask(
      s.locale().setUserSelectedLocale(LocaleChoice{QStringLiteral("sv"), std::nullopt})));
  expectHeard({0, 0, 0, 0});
}

// Screens hold no topic across a fresh store: the topic's instance is the current store's.
TEST_F(SettingsTest, ATopicsInstanceFollowsTheCurrentStore) {
  load(R"({"kShowEmojiSelector":false})");
  EXPECT_FALSE(AppearanceSettingsManager::instance().shouldShowEmojiSelector());
  SettingsManager::resetForTests();
  EXPECT_EQ(&AppearanceSettingsManager::instance(), &SettingsManager::instance().appearance());
  EXPECT_TRUE(AppearanceSettingsManager::instance().shouldShowEmojiSelector());
}

}  // namespace
}  // namespace mervo::settings_topic_classes_test
