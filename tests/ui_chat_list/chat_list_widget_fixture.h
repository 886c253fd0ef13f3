// The chat list in an offscreen window over the fake source: the fixture its tests share.
#pragma once

#include "chat_list_fakes.h"
#include "config/application_configuration.h"

#include "generated/l10n/l10n.h"
#include "model/chat_list_rep.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/task_helpers.h"
#include "support/ui/dialog_options.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/chat_list/chat_list_widget.h"
#include "ui/chat_list/pinned_chat_widget.h"
#include "ui/chat_list/system_chat_list_entry_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/slidable_row.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace mervo::chat_list_widget_test {

using test::chatListRepOf;
using test::FakeChatListSource;
using test::TitledChat;

// Builds chats with chosen titles, counts, previews and ages, and shows a real list widget over a
// fake source. A test fills the source first, calls show, then acts through click, the search
// field or the presenter. Selected chats come back in selectedGuids. The source is installed for
// the length of each test only.
inline std::shared_ptr<Chat> rowChat(const QString& guid, const QString& title, qint64 unread,
                                     std::shared_ptr<ChatListRep> rep, int daysAgo) {
  auto chat = std::make_shared<TitledChat>(guid, title);
  chat->setUnreadCount(unread);
  chat->chatListRep = std::move(rep);
  chat->lastMessageDate = DateTime::now().toUtc().addDays(-daysAgo);
  chat->lastModified = DateTime::now().toUtc();
  return chat;
}

class ChatListWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameScheduler::resetForTests();
    ChatListSource::install(&source);
  }
  void TearDown() override {
    // The source dies with the fixture, so the installed pointer is cleared first.
    ChatListSource::install(nullptr);
    FrameScheduler::resetForTests();
  }

  ChatListWidget* show(test::UiFixture& ui, std::optional<QString> selected = std::nullopt) {
    // The callback captures the fixture, so the list must not report a selection after the test
    // ends.
    auto* list = new ChatListWidget([this](QString guid) { selectedGuids << guid; },
                                    std::move(selected), &source);
    ui.pages->addWidget(list);
    ui.pages->setCurrentWidget(list);
    test::UiFixture::processEvents();
    return list;
  }

  // "chat-0" .. newest first.
  void addNumberedChats(int count) {
    // The index is also the age in days: "chat-0" is from now, "chat-3" from three days ago. Chats
    // are appended, so those a test added before stay in front.
    for (int i = 0; i < count; ++i) {
      source.chats.push_back(rowChat(QStringLiteral("chat-%1").arg(i),
                                     QStringLiteral("Chat %1").arg(i), 0,
                                     chatListRepOf(QStringLiteral("text")), i));
    }
  }

  // Looks only through the rows the list currently reports, so a listed chat whose row is not
  // built yet gives null too.
  static ChatListEntryWidget* rowOf(ChatListWidget* list, const QString& guid) {
    for (ChatListEntryWidget* row : list->rows()) {
      if (row->chat()->guid() == guid) return row;
    }
    return nullptr;
  }

  // Sends press and release straight to the widget at its centre, (50, 30) for a size of 100 by
  // 60. The release carries no held buttons, as Qt reports the state after the event. Events run
  // last, and the widget is not touched afterwards, since handling the tap may replace it.
  static void click(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    test::UiFixture::processEvents();
  }

  FakeChatListSource source;
  // One entry for each report, in order and with repeats, so a double selection shows up in a
  // comparison.
  QStringList selectedGuids;
};

}  // namespace mervo::chat_list_widget_test
