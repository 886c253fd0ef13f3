// Appearance: the bubble outline and colours, the chat background, Markdown, the pinned row, the
// composer's keys, the theme mode, and the installation-wide font and size.
#pragma once

#include "middleware/settings/appearance_settings.h"
#include "middleware/settings/settings_topic.h"
#include "types/chat_bubble.h"
#include "types/theme_mode.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class Chat;
enum class ChatMessageDirection;

// What a bubble's colours depend on besides the settings: the theme colours in force.
struct BubbleColorContext {
  bool lightColors = true;
  quint32 themeBubbleColor = 0xFF009BAF;  // the company theme's bubble colour
};

class AppearanceSettingsManager final : public SettingsTopic {
 public:
  explicit AppearanceSettingsManager(SettingsManagerBase& store);
  // The topic of the process-wide settings store.
  static AppearanceSettingsManager& instance();

  static constexpr int kDefaultBubbleType = 9;
  // The stored type, also one outside 0 to 10.
  int chatBubbleTypeForChat(const Chat* chat = nullptr) const;
  void setChatBubbleTypeForChat(int type, const Chat* chat = nullptr);
  void setDefaultChatBubbleType(int type);
  ChatBubbleOutline clipperForChatBubble(ChatMessageDirection direction,
                                         const Chat* chat = nullptr) const;
  // A type outside 0 to 10 gives the outline of type 9.
  static ChatBubbleOutline chatBubbleForDirectionAndType(ChatMessageDirection direction, int type);
  quint32 backgroundColorForChatBubble(const BubbleColorContext& context,
                                       ChatMessageDirection direction,
                                       const Chat* chat = nullptr) const;
  // Nothing stores null: the chat follows the global value, the global key the default.
  void setBackgroundColorForChatBubble(std::optional<quint32> color, const Chat* chat = nullptr);
  quint32 messageTextColorForChat(const BubbleColorContext& context, ChatMessageDirection direction,
                                  const Chat* chat = nullptr) const;
  void setMessageTextColorForChat(std::optional<quint32> color, const Chat* chat = nullptr);
  BackgroundImageType backgroundImageTypeForChat(const Chat* chat = nullptr) const;
  void setBackgroundImageTypeForChat(BackgroundImageType type, const Chat* chat = nullptr);
  std::optional<QString> backgroundImageForChat(const Chat* chat = nullptr) const;
  void setBackgroundImageForChat(const std::optional<QString>& image, const Chat* chat = nullptr);
  bool shouldBlurBackgroundImageForChat(const Chat* chat = nullptr) const;
  void toggleBlurBackgroundImageForChat(const Chat* chat = nullptr);
  bool shouldDarkenBackgroundImageInDarkModeForChat(const Chat* chat = nullptr) const;
  void toggleDarkenBackgroundImageInDarkModeForChat(const Chat* chat = nullptr);
  // Always true for the system chat.
  bool shouldDisplayMarkdownForChat(const Chat* chat = nullptr) const;
  void toggleShouldDisplayMarkdownForChat(const Chat* chat = nullptr);
  bool shouldShowPinnedMessagesForChat(const Chat* chat = nullptr) const;
  void toggleShouldShowPinnedMessagesForChat(const Chat* chat = nullptr);
  bool shouldUseShiftKeyToSendMessage() const;
  void toggleShouldUseShiftKeyToSendMessage();
  bool shouldShowEmojiSelector() const;
  void toggleShowEmojiSelector();
  ThemeMode themeMode() const;
  void setThemeMode(ThemeMode mode);
  // Installation-wide, written to the preference store at once.
  AppFont getAppFont() const;
  int getAppFontSize() const;
  QCoro::Task<bool> setAppFont(AppFont font);
  QCoro::Task<bool> setAppFontSize(int sizeStep);
  // Does not flush; the pinned-messages row keeps its setting.
  QCoro::Task<> resetAppearanceSettings(const Chat* chat = nullptr);
};

}  // namespace mervo
