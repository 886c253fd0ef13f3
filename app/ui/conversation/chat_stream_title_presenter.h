// What the chat stream's title bar shows and does, decided without drawing: the title with its
// suffixes, the partner's online or typing state, the avatar, the form (a text button on a wide
// window, else an avatar row) and whether a tap opens the chat's info. The presenter owns the
// partner's online refresh and follows the application, the device and the chats.
#pragma once

#include "ui/chat_stream/chat_title_parts.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class OnlineStateRefresh;

enum class TitleAvatar { none, contact, system, group };

struct ChatTitleDescription {
  QString title;
  std::optional<QString> subtitle;
  // Start-aligned on a narrow window or in the compact bar, else centred.
  bool alignStart = false;
  // A flat text button without avatar; otherwise the avatar row.
  bool textButton = false;
  TitleAvatar avatar = TitleAvatar::none;
  // The partner's picture instead of the initials.
  bool avatarShowsPicture = false;
  int avatarFlex = 20;
  bool rowShowsTitle = false;
  bool tappable = false;
};

namespace chat_stream_title {
inline constexpr double kAvatarSize = 44;
inline constexpr double kTitleScale = 0.9;

// The name with its state suffixes.
QString _chatTitle(const Chat& chat, bool wide, bool compact);
// The partner's typing, online or last-online text; only for a private chat.
std::optional<QString> subtitle(const Chat& chat);
ChatTitleDescription describe(const Chat& chat, bool wide, bool compact, bool infoEnabled);
}  // namespace chat_stream_title

class ChatStreamTitlePresenter : public Presenter {
  Q_OBJECT

 public:
  explicit ChatStreamTitlePresenter(ChatTitleOptions options, QObject* parent = nullptr);
  ~ChatStreamTitlePresenter() override;

  // Before the first build.
  void initState();
  // Registers the redraw on the three notifiers once; with remove, takes it off again.
  void _handleListeners(bool remove = false);
  // Stops the online refresh (both its timers), then removes the listeners.
  void dispose();

  const ChatTitleOptions& options() const { return _options; }
  const std::shared_ptr<Chat>& chat() const { return _options.chat; }
  bool listenersAdded() const { return _listenersAdded; }
  OnlineStateRefresh* onlineRefresh() const { return _refresh; }
  // The description for the window the bar is shown in.
  ChatTitleDescription description() const;

 protected:
  void prepare() override;

 private:
  ChatTitleOptions _options;
  OnlineStateRefresh* _refresh = nullptr;
  bool _listenersAdded = false;
  bool _listenPending = false;
  bool _disposed = false;
};

}  // namespace mervo
