// The title of the chat stream's app bar, which the conversation screens draw. They install
// their own; until then a named stand-in shows the chat's title and records what it was asked.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace mervo {

class Chat;

// ChatStreamTitleWidget's arguments.
struct ChatTitleOptions {
  std::shared_ptr<Chat> chat;
  std::function<void()> onProviderChanged;
  std::function<void(QString)> onMessageSelected;
  bool active = true;  // false only for a group the user has left
  std::function<void()> onInfoButton;
  // The section header of the starred and unread message pages.
  bool compact = false;
};

class ChatTitleParts {
 public:
  virtual ~ChatTitleParts();

  virtual QWidget* chatTitle(ChatTitleOptions options);

  // What the stand-in was asked for, one line each.
  const QStringList& calls() const { return _calls; }
  void clearCalls() { _calls.clear(); }

  static ChatTitleParts& current();
  // Not owned; nullptr restores the stand-in.
  static void install(ChatTitleParts* parts);

 protected:
  QStringList _calls;
};

}  // namespace mervo
