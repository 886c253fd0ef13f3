/*
 * Resolves how chats and the app look from stored settings, and writes changes back. Most settings
 * go through the inherited topic helpers: a getter passes the key, the chat's GUID and often a
 * default, and the matching setter writes under the key that sid builds for the same chat. Font
 * and size step bypass that store and go straight to PreferencesManager, which is why their
 * setters and the reset are coroutines. The font_functions part turns those two values into a text
 * theme, with one table translating between fonts, stored names and display names.
 */
#include "middleware/settings/appearance_settings_manager.h"

#include "middleware/preferences/preferences_manager.h"
#include "model/chat.h"
#include "model/chat_message.h"

namespace mervo {

namespace {

const Logger appearanceSettingsLogger(QStringLiteral("AppearanceSettingsManager"));

// These strings are the persisted names of the settings, so renaming one makes values already
// saved under it unreachable. They are built during dynamic initialisation, so the methods must
// not be called from a static initialiser of another translation unit that may run earlier.
const QString kDefaultChatBubbleType = QStringLiteral("kDefaultChatBubbleType");
const QString kDefaultChatBubbleColor = QStringLiteral("kDefaultChatBubbleColor");
const QString kDefaultChatTextColor = QStringLiteral("kDefaultChatTextColor");
const QString kBackgroundImageType = QStringLiteral("kBackgroundImageType");
const QString kBackgroundImageId = QStringLiteral("kBackgroundImageId");
const QString kBlurBackgroundImage = QStringLiteral("kBlurBackgroundImage");
const QString kDarkenBackgroundImageInDarkMode = QStringLiteral("kDarkenBackgroundImageInDarkMode");
const QString kShouldDisplayMarkdown = QStringLiteral("kShouldDisplayMarkdown");
const QString kShouldShowPinnedMessages = QStringLiteral("kShouldShowPinnedMessages");
const QString kShouldShowCompleteText = QStringLiteral("kShouldShowCompleteText");
const QString kUseShiftKeyToSendMessage = QStringLiteral("kUseShiftKeyToSendMessage");
const QString kShowEmojiSelector = QStringLiteral("kShowEmojiSelector");
const QString kThemeMode = QStringLiteral("kThemeMode");
const QString kAppFont = QStringLiteral("kAppFont");
const QString kAppFontSize = QStringLiteral("kAppFontSize");

constexpr quint32 kReceivedBubbleLight = 0xFFE6E8EB;
constexpr quint32 kReceivedBubbleDark = 0xFF393C40;
constexpr quint32 kBlack = 0xFF000000;
constexpr quint32 kWhite = 0xFFFFFFFF;

// Widens to qint64 because an opaque colour does not fit a signed 32-bit integer: 0xFF009BAF is
// 4278229935, above 2147483647. No colour becomes a JSON null, so the key is still written rather
// than removed.
Json colorValue(const std::optional<quint32>& color) {
  if (!color) return Json();
  return qint64(*color);
}

}  // namespace

// The base receives a pointer to the file-level logger, which has static storage and is not owned
// by the topic.
AppearanceSettingsManager::AppearanceSettingsManager(SettingsManagerBase& store)
    : SettingsTopic(store, &appearanceSettingsLogger) {}

int AppearanceSettingsManager::chatBubbleTypeForChat(const Chat* chat) const {
  // The default applies only when no type is found; a stored number is passed on unchecked, and
  // chatBubbleForDirectionAndType deals with unknown ones.
  return int(intForChat(kDefaultChatBubbleType, guidOf(chat)).value_or(kDefaultBubbleType));
}

void AppearanceSettingsManager::setChatBubbleTypeForChat(int type, const Chat* chat) {
  putSetting(sid(kDefaultChatBubbleType, chat), qint64(type));
}

void AppearanceSettingsManager::setDefaultChatBubbleType(int type) {
  putSetting(kDefaultChatBubbleType, qint64(type));
}

ChatBubbleOutline AppearanceSettingsManager::clipperForChatBubble(ChatMessageDirection direction,
                                                                  const Chat* chat) const {
  return chatBubbleForDirectionAndType(direction, chatBubbleTypeForChat(chat));
}

ChatBubbleOutline AppearanceSettingsManager::chatBubbleForDirectionAndType(
    ChatMessageDirection direction, int type) {
  // Every direction other than fromMe gets the receiver's side.
  const BubbleType side = direction == ChatMessageDirection::fromMe ? BubbleType::sendBubble
                                                                    : BubbleType::receiverBubble;
  switch (type) {
    case 0:
      return {0, side, {12}};
    case 1:
      return {1, side, {10, 10, 15, 3}};
    case 2:
      return {2, side, {10, 10, 15, 3}};
    case 3:
      return {3, side, {15, 7}};
    case 4:
      return {4, side, {5, 10, 7}};
    case 5:
      return {5, side, {15, 2}};
    case 6:
      return {6, side, {10, 8, 2}};
    case 7:
      return {7, side, {25}};
    case 8:
      return {8, side, {20}};
    case 10:
      return {10, side, {15, 8, 3}};
    default:
      // Type 9 has no case of its own and lands here together with unknown types. The returned
      // outline then carries 9, not the number passed in: type 42 gives {9, side, {15, 8, 3}}.
      // Type 10 has the same measures but needs its own case to keep its number.
      return {9, side, {15, 8, 3}};
  }
}

quint32 AppearanceSettingsManager::backgroundColorForChatBubble(const BubbleColorContext& context,
                                                                ChatMessageDirection direction,
                                                                const Chat* chat) const {
  // Received bubbles depend only on the light or dark scheme. A stored colour, whether for the
  // chat or global, affects sent bubbles alone, with the theme's bubble colour as the last
  // fallback.
  if (direction != ChatMessageDirection::fromMe) {
    return context.lightColors ? kReceivedBubbleLight : kReceivedBubbleDark;
  }
  return colorForChat(kDefaultChatBubbleColor, guidOf(chat)).value_or(context.themeBubbleColor);
}

void AppearanceSettingsManager::setBackgroundColorForChatBubble(std::optional<quint32> color,
                                                                const Chat* chat) {
  putSetting(sid(kDefaultChatBubbleColor, chat), colorValue(color));
}

quint32 AppearanceSettingsManager::messageTextColorForChat(const BubbleColorContext& context,
                                                           ChatMessageDirection direction,
                                                           const Chat* chat) const {
  if (direction != ChatMessageDirection::fromMe) return context.lightColors ? kBlack : kWhite;
  // The fallback for sent text is white in both schemes, unlike received text, which switches
  // between black and white.
  return colorForChat(kDefaultChatTextColor, guidOf(chat)).value_or(kWhite);
}

void AppearanceSettingsManager::setMessageTextColorForChat(std::optional<quint32> color,
                                                           const Chat* chat) {
  putSetting(sid(kDefaultChatTextColor, chat), colorValue(color));
}

BackgroundImageType AppearanceSettingsManager::backgroundImageTypeForChat(const Chat* chat) const {
  const auto text = textForChat(kBackgroundImageType, guidOf(chat));
  // A missing value and a name that matches no enumerator both end as none, so an unreadable entry
  // simply shows no background image.
  return enumFromName<BackgroundImageType>(text.value_or(QString()))
      .value_or(BackgroundImageType::none);
}

void AppearanceSettingsManager::setBackgroundImageTypeForChat(BackgroundImageType type,
                                                              const Chat* chat) {
  putText(sid(kBackgroundImageType, chat), enumName(type));
}

std::optional<QString> AppearanceSettingsManager::backgroundImageForChat(const Chat* chat) const {
  return textForChat(kBackgroundImageId, guidOf(chat));
}

void AppearanceSettingsManager::setBackgroundImageForChat(const std::optional<QString>& image,
                                                          const Chat* chat) {
  // Without an image a null is stored under the key; only resetAppearanceSettings removes the
  // entry itself.
  putSetting(sid(kBackgroundImageId, chat), image ? jsonFromText(*image) : Json());
}

bool AppearanceSettingsManager::shouldBlurBackgroundImageForChat(const Chat* chat) const {
  return boolForChat(kBlurBackgroundImage, guidOf(chat), false);
}
void AppearanceSettingsManager::toggleBlurBackgroundImageForChat(const Chat* chat) {
  // The default passed here has to equal the one in the getter above. If they differed, the two
  // would disagree about the current state of a chat with nothing stored.
  toggleForChat(kBlurBackgroundImage, guidOf(chat), false);
}

bool AppearanceSettingsManager::shouldDarkenBackgroundImageInDarkModeForChat(
    const Chat* chat) const {
  return boolForChat(kDarkenBackgroundImageInDarkMode, guidOf(chat), false);
}
void AppearanceSettingsManager::toggleDarkenBackgroundImageInDarkModeForChat(const Chat* chat) {
  toggleForChat(kDarkenBackgroundImageInDarkMode, guidOf(chat), false);
}

bool AppearanceSettingsManager::shouldDisplayMarkdownForChat(const Chat* chat) const {
  // Decided before any lookup, so a stored value cannot turn Markdown off for the system chat.
  if (chat && chat->type == ChatType::system) return true;
  return boolForChat(kShouldDisplayMarkdown, guidOf(chat), false);
}
void AppearanceSettingsManager::toggleShouldDisplayMarkdownForChat(const Chat* chat) {
  // Negates the effective value the getter reports and stores the result under this chat's own
  // key, leaving the global entry alone when a chat is given.
  putSetting(sid(kShouldDisplayMarkdown, chat), !shouldDisplayMarkdownForChat(chat));
}

bool AppearanceSettingsManager::shouldShowPinnedMessagesForChat(const Chat* chat) const {
  return boolForChat(kShouldShowPinnedMessages, guidOf(chat), true);
}
void AppearanceSettingsManager::toggleShouldShowPinnedMessagesForChat(const Chat* chat) {
  // Unset counts as shown, so the default is true here as in the getter.
  toggleForChat(kShouldShowPinnedMessages, guidOf(chat), true);
}

bool AppearanceSettingsManager::shouldUseShiftKeyToSendMessage() const {
  return globalBool(kUseShiftKeyToSendMessage, false);
}
void AppearanceSettingsManager::toggleShouldUseShiftKeyToSendMessage() {
  putSetting(kUseShiftKeyToSendMessage, !shouldUseShiftKeyToSendMessage());
}

bool AppearanceSettingsManager::shouldShowEmojiSelector() const {
  return globalBool(kShowEmojiSelector, true);
}
void AppearanceSettingsManager::toggleShowEmojiSelector() {
  // With nothing stored the getter reports true, so the first toggle stores false.
  putSetting(kShowEmojiSelector, !shouldShowEmojiSelector());
}

ThemeMode AppearanceSettingsManager::themeMode() const {
  return themeModeFromText(globalText(kThemeMode));
}
void AppearanceSettingsManager::setThemeMode(ThemeMode mode) {
  putText(kThemeMode, themeModeText(mode));
}

AppFont AppearanceSettingsManager::getAppFont() const {
  return font_functions::prefValueToAppFont(PreferencesManager::instance().getString(kAppFont));
}

int AppearanceSettingsManager::getAppFontSize() const {
  // The stored step is returned without a range check; themeFromAppFont replaces one outside 0 to
  // 8. With nothing stored the step is 4, which leaves the base sizes unchanged.
  return int(PreferencesManager::instance()
                 .getInt(kAppFontSize)
                 .value_or(font_functions::kDefaultFontSizeStep));
}

QCoro::Task<bool> AppearanceSettingsManager::setAppFont(AppFont font) {
  const bool stored = co_await PreferencesManager::instance().setString(
      kAppFont, font_functions::prefValueFromAppFont(font));
  co_return stored;
}

QCoro::Task<bool> AppearanceSettingsManager::setAppFontSize(int sizeStep) {
  const bool stored = co_await PreferencesManager::instance().setInt(kAppFontSize, sizeStep);
  co_return stored;
}

QCoro::Task<> AppearanceSettingsManager::resetAppearanceSettings(const Chat* chat) {
  // Only the GUID is used, taken before the first wait.
  const std::optional<QString> chatGuid = guidOf(chat);
  for (const QString& key :
       {kBackgroundImageType, kBackgroundImageId, kBlurBackgroundImage, kDefaultChatBubbleType}) {
    removeSetting(sid(key, chatGuid));
  }
  // The colours are set to null instead of being removed, the same state the colour setters leave
  // when given no colour.
  putSetting(sid(kDefaultChatBubbleColor, chatGuid), Json());
  putSetting(sid(kDefaultChatTextColor, chatGuid), Json());
  // kShouldShowCompleteText is cleared along with the others although this class has no getter or
  // setter for it.
  for (const QString& key :
       {kShouldDisplayMarkdown, kDarkenBackgroundImageInDarkMode, kShouldShowCompleteText}) {
    removeSetting(sid(key, chatGuid));
  }
  // Everything below is installation-wide, so resetting a single chat must stop here; otherwise it
  // would also reset the font, theme mode and composer keys for all chats.
  if (chatGuid) co_return;
  co_await PreferencesManager::instance().removeEntry(kAppFont);
  co_await PreferencesManager::instance().removeEntry(kAppFontSize);
  // Stores 9 explicitly, so after a global reset the default bubble type is a written value and
  // not just an absent one.
  setDefaultChatBubbleType(kDefaultBubbleType);
  setThemeMode(ThemeMode::system);
  removeSetting(kUseShiftKeyToSendMessage);
  removeSetting(kShowEmojiSelector);
}

// ---- font_functions

namespace font_functions {

namespace {

struct FontNames {
  AppFont font;
  const char* stored;
  const char* display;
};

// The stored name is what the preference store holds and may differ from the enumerator's name, as
// for Poppins; correcting the spelling would make saved choices read as Lato. Lato must stay at
// index 1, because namesOf falls back to that position.
constexpr FontNames kFonts[] = {
    {AppFont::barlow, "barlow", "Barlow"},    {AppFont::lato, "lato", "Lato"},
    {AppFont::nunito, "nunito", "Nunito"},    {AppFont::openSans, "openSans", "Open Sans"},
    {AppFont::poppins, "poopins", "Poppins"}, {AppFont::raleway, "raleway", "Raleway"},
    {AppFont::ubuntu, "ubuntu", "Ubuntu"},    {AppFont::workSans, "workSans", "Work Sans"},
};

// A font without a row in the table is treated as Lato, so a new enumerator needs a row here to
// get its own names.
const FontNames& namesOf(AppFont font) {
  for (const auto& names : kFonts) {
    if (names.font == font) return names;
  }
  return kFonts[1];
}

}  // namespace

const std::array<AppFont, 8>& allFonts() {
  static const std::array<AppFont, 8> fonts = enumValues<AppFont>();
  return fonts;
}

AppFont prefValueToAppFont(const std::optional<QString>& value) {
  if (value) {
    // The comparison is exact and case-sensitive: "ubuntu" is found, while "Ubuntu" falls through
    // to lato.
    for (const auto& names : kFonts) {
      if (*value == QLatin1String(names.stored)) return names.font;
    }
  }
  return AppFont::lato;
}

QString prefValueFromAppFont(AppFont font) {
  return QString::fromLatin1(namesOf(font).stored);
}

QString appFontName(AppFont font) {
  return QString::fromLatin1(namesOf(font).display);
}

TextThemeStyles themeFromAppFont(AppFont font, int sizeStep, TextThemeStyles base) {
  TextThemeStyles theme = std::move(base);
  theme.fontFamily = appFontName(font);
  // Checked before the offset is computed, so a stray step such as 9 becomes 4 and gives offset 0
  // instead of +5.
  if (sizeStep < 0 || sizeStep > 8) sizeStep = kDefaultFontSizeStep;
  const double offset = sizeStep - 4;
  // Pairs pointers into the local theme with the base sizes, so the loop below can write each
  // style in place. The sizes come from this table, not from the base passed in: whatever font
  // sizes that had are overwritten, while its letter spacing and line heights survive except in
  // bodyLarge.
  const std::pair<TypeScaleStyle*, double> scale[] = {
      {&theme.displayLarge, 57},  {&theme.displayMedium, 45},  {&theme.displaySmall, 36},
      {&theme.headlineLarge, 32}, {&theme.headlineMedium, 28}, {&theme.headlineSmall, 24},
      {&theme.titleLarge, 22},    {&theme.titleMedium, 16},    {&theme.titleSmall, 14},
      {&theme.bodyLarge, 16},     {&theme.bodyMedium, 14},     {&theme.bodySmall, 12},
      {&theme.labelLarge, 14},    {&theme.labelMedium, 12},    {&theme.labelSmall, 11},
  };
  // At step 6 the offset is 2, so displayLarge becomes 59 and labelSmall 13; at step 0 they are 53
  // and 7.
  for (const auto& [style, size] : scale) style->fontSize = size + offset;
  theme.bodyLarge.letterSpacing = 0;
  theme.bodyLarge.height = 1.15;
  return theme;
}

// Reads both preferences afresh on each call and caches nothing, so a theme obtained earlier does
// not follow a later font change.
TextThemeStyles currentTextTheme(TextThemeStyles base) {
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  return themeFromAppFont(settings.getAppFont(), settings.getAppFontSize(), std::move(base));
}

}  // namespace font_functions

}  // namespace mervo
