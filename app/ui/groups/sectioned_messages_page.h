// The body shared by the unread and the starred messages pages: a progress circle until the first
// load, then the empty text or one collapsible section per chat, each message drawn as in the
// conversation with its date above it; a tap jumps to the message in its chat.
#pragma once

#include "functions/change_notifier.h"
#include "ui/groups/group_rules.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace mervo {

class Chat;
class ChatMessage;
class Logger;
class SectionedListView;

// What the pages read: their sectioned provider and the chat cache.
class MessageSectionsSource {
 public:
  virtual ~MessageSectionsSource();
  virtual ChangeNotifier& notifier() = 0;
  virtual bool isLoaded() const = 0;
  virtual const Sections<QString>& sections() const = 0;
  // None yet: the provider loads it and notifies.
  virtual std::shared_ptr<ChatMessage> messageAtIndex(int index, const QString& chatGuid) = 0;
  virtual QCoro::Task<> loadMessages() = 0;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const = 0;
  virtual QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) = 0;
};
using MessageSectionsSourceFactory =
    std::function<std::shared_ptr<MessageSectionsSource>(bool starred, bool unread)>;
// Tests replace the provider and the chat controller; empty restores them.
void setMessageSectionsSourceFactory(MessageSectionsSourceFactory factory);

class SectionedMessagesPage : public QWidget {
  Q_OBJECT

 public:
  ~SectionedMessagesPage() override;

  const MessageSections& sections() const { return _sections; }
  MessageSectionsSource& source() const { return *_source; }
  SectionedListView* listView() const { return _list; }
  QWidget* progress() const { return _progress; }
  QLabel* emptyText() const { return _empty; }
  bool markShownAsRead() const { return _markShownAsRead; }

  // A tap on a section's header.
  void toggleSection(int section);
  // The provider's notification: the sections anew, all expanded, then a redraw.
  void stateChanged();

 protected:
  SectionedMessagesPage(bool starred, bool unread, bool markShownAsRead, const Logger& logger,
                        QString emptyText, QWidget* parent);
  QVBoxLayout* pageLayout() const { return _layout; }
  std::shared_ptr<MessageSectionsSource> sharedSource() const { return _source; }
  virtual void messageLongPressed() {}

  bool _markShownAsRead;

 private:
  void onFinishLoading();
  void refresh();
  void draw();
  QWidget* header(int section);
  QWidget* item(int section, int item, int index);

  const Logger& _logger;
  std::shared_ptr<MessageSectionsSource> _source;
  ChangeSubscription _listener;
  MessageSections _sections;
  QVBoxLayout* _layout;
  QWidget* _progress;
  QLabel* _empty;
  SectionedListView* _list;
};

}  // namespace mervo
