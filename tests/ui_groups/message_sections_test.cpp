// The unread and starred messages pages offscreen over a fake sectioned provider and chat cache,
// with the message views recorded: loading, the sections and their sticky collapsible headers,
// the taps, the mark-all-read flow, and screenshots of the unread page.
#include "application/screen_wiring.h"
#include "controller/chat_controller.h"
#include "functions/async.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "state/application_state.h"
#include "support/fake_model_services.h"
#include "support/store_fixture.h"
#include "support/ui/dialog_options.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/conversation/chat_stream_title_widget.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/groups/starred_flagged_messages_widget.h"
#include "ui/groups/unread_messages_widget.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/root/screen_ports.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/sectioned_list_view.h"
#include "ui/widgets/virtual_list.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace mervo::message_sections_test {
namespace {

// The provider's rows and the chat cache; a reload drops the messages that are read by then.
class FakeSections final : public MessageSectionsSource {
 public:
  ChangeNotifier& notifier() override { return notes; }
  bool isLoaded() const override { return loaded; }
  const Sections<QString>& sections() const override { return data; }
  std::shared_ptr<ChatMessage> messageAtIndex(int index, const QString& chatGuid) override {
    const auto* entries = data.find(chatGuid);
    if (!entries || index < 0 || index >= int(entries->size())) return nullptr;
    auto found = messages.find((*entries)[std::size_t(index)].first);
    return found == messages.end() ? nullptr : found->second;
  }
  QCoro::Task<> loadMessages() override {
    reload();
    co_return;
  }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    auto found = chats.find(guid);
    return found == chats.end() ? nullptr : found->second;
  }
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override {
    marked << chat->guid();
    chat->unread = 0;
    for (auto& [guid, message] : messages) {
      if (message->chatGuid == chat->guid()) message->readDate = DateTime::nowUtc();
    }
    co_return;
  }

  void add(const QString& chatGuid, const QString& guid, const QString& text) {
    auto message = std::make_shared<ChatMessage>(chatGuid, guid, ChatMessageType::regularMessage);
    message->senderGuid = chatGuid;
    message->sendDate = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL, true);
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->chatMessageData->content = text.toUtf8();
    messages[guid] = message;
    MessageInfo info;
    info.messageGuid = guid;
    info.chatGuid = chatGuid;
    info.isReadByMe = false;
    info.isFromMe = false;
    data.at(chatGuid).emplace_back(guid, info);
  }
  void reload() {
    Sections<QString> fresh;
    for (const auto& [chatGuid, entries] : data.list) {
      for (const MessageEntry& entry : entries) {
        if (!messages[entry.first]->readDate) fresh.at(chatGuid).push_back(entry);
      }
    }
    data = fresh;
    loaded = true;
    notes.notifyListeners(QStringLiteral("reload"));
  }

  ChangeNotifier notes;
  bool loaded = false;
  Sections<QString> data;
  std::map<QString, std::shared_ptr<ChatMessage>> messages;
  std::map<QString, std::shared_ptr<Chat>> chats;
  QStringList marked;
};

// Records what each view is built with; marks read through the hooks as the real choice does.
class RecordingViews final : public MessageViewFactory {
 public:
  QWidget* build(const MessageViewArguments& arguments) override {
    built.push_back(arguments);
    auto* label = new QLabel(
        QString::fromUtf8(arguments.message->chatMessageData->content.value_or(QByteArray())));
    label->setObjectName(QStringLiteral("recordedMessageView"));
    label->setMinimumHeight(60);
    label->setMargin(12);
    label->setStyleSheet(QStringLiteral("background: #8fd19e; border-radius: 10px; color: black;"));
    return label;
  }
  QWidget* buildStatusMessage(std::shared_ptr<Chat>, std::shared_ptr<ChatMessage>) override {
    return new QLabel;
  }
  std::vector<MessageViewArguments> built;
};

class SectionedPagesTest : public ::testing::Test {
 protected:
  SectionedPagesTest() {
    setMessageSectionsSourceFactory([this](bool starred, bool unread) {
      requested << QStringLiteral("%1 %2").arg(starred).arg(unread);
      return source;
    });
    MessageViewFactory::install(views);
    MessageViewHooks hooks;
    hooks.myBuildNumber = [] { return 1000; };
    hooks.markMessageAsRead = [this](std::shared_ptr<ChatMessage> message) {
      message->readDate = DateTime::nowUtc();
      readMarks << message->guid();
    };
    setMessageViewHooks(hooks);
    ApplicationState::resetForTests();
  }
  ~SectionedPagesTest() override {
    setMessageViewHooks(std::nullopt);
    MessageViewFactory::install(nullptr);
    setMessageSectionsSourceFactory(nullptr);
  }
  std::shared_ptr<Chat> chat(const QString& guid, const QString& title, int unread) {
    auto chat = std::make_shared<test::TitledChat>(guid, title);
    chat->unread = unread;
    source->chats[guid] = chat;
    return chat;
  }
  // Two chats with three and two unread messages.
  void twoChats() {
    chat(kAnna, QStringLiteral("Anna Berg"), 3);
    chat(kTeam, QStringLiteral("Garden club"), 2);
    for (int i = 0; i < 3; ++i)
      source->add(kAnna, QStringLiteral("a%1").arg(i), QStringLiteral("Hello number %1").arg(i));
    for (int i = 0; i < 2; ++i)
      source->add(kTeam, QStringLiteral("t%1").arg(i), QStringLiteral("Meeting at %1").arg(i + 5));
  }
  template <typename Page>
  Page* show(test::UiFixture& ui, Page* page) {
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    return page;
  }
  static QList<QWidget*> headers(SectionedMessagesPage* page) {
    QList<QWidget*> found;
    for (QWidget* header :
         page->listView()->list()->findChildren<QWidget*>(QStringLiteral("sectionHeader"))) {
      if (header->isVisible()) found << header;
    }
    return found;
  }
  static QString chevronOf(QWidget* header) {
    auto* chevron = header->findChild<QWidget*>(QStringLiteral("sectionChevron"));
    return chevron ? chevron->property("icon").toString() : QString();
  }
  static int visibleMessages(SectionedMessagesPage* page) {
    int count = 0;
    for (QWidget* row :
         page->listView()->list()->findChildren<QWidget*>(QStringLiteral("sectionMessage"))) {
      if (row->isVisible()) ++count;
    }
    return count;
  }

  const QString kAnna = QStringLiteral("0:{anna}");
  const QString kTeam = QStringLiteral("7:{team}");
  std::shared_ptr<FakeSections> source = std::make_shared<FakeSections>();
  std::shared_ptr<RecordingViews> views = std::make_shared<RecordingViews>();
  QStringList requested;
  QStringList readMarks;
};

TEST_F(SectionedPagesTest, ProgressUntilLoadedThenTheEmptyText) {
  test::UiFixture ui(500, 800);
  auto* page = show(ui, new UnreadMessagesWidget(false));
  EXPECT_EQ(requested, QStringList{"0 1"});
  EXPECT_TRUE(page->progress()->isVisible());
  EXPECT_FALSE(page->emptyText()->isVisible());
  source->reload();
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->progress()->isVisible());
  EXPECT_TRUE(page->emptyText()->isVisible());
  EXPECT_EQ(page->emptyText()->text(), QStringLiteral("You have no unread messages."));

  auto* starred = show(ui, new StarredFlaggedMessagesWidget);
  EXPECT_EQ(requested.last(), QStringLiteral("1 0"));
  EXPECT_EQ(starred->appBar()->titleLabel()->text(), QStringLiteral("Starred messages"));
  EXPECT_TRUE(starred->emptyText()->isVisible());
  EXPECT_EQ(starred->emptyText()->text(), QStringLiteral("You have no starred messages."));
}

// Two sections in the provider's order, expanded; collapsing drops the rows and turns the
// chevron; a provider notification expands every section again.
TEST_F(SectionedPagesTest, SectionsCollapseAndANotificationExpandsThemAgain) {
  twoChats();
  source->loaded = true;
  test::UiFixture ui(500, 1200);
  auto* page = show(ui, new StarredFlaggedMessagesWidget);
  ASSERT_EQ(page->sections().sections().size(), 2u);
  QList<QWidget*> shown = headers(page);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0]->property("chatGuid").toString(), kAnna);
  EXPECT_EQ(chevronOf(shown[0]), QStringLiteral("chevron_down"));
  EXPECT_EQ(visibleMessages(page), 5);

  QTest::mouseClick(shown[0], Qt::LeftButton);
  test::UiFixture::processEvents();
  shown = headers(page);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(chevronOf(shown[0]), QStringLiteral("chevron_forward"));
  EXPECT_EQ(chevronOf(shown[1]), QStringLiteral("chevron_down"));
  EXPECT_EQ(visibleMessages(page), 2);

  source->notes.notifyListeners(QStringLiteral("changed"));
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->sections().sections()[0].isExpanded);
  EXPECT_EQ(visibleMessages(page), 5);
}

// A section whose chat is not cached: "⏳" and the could-not-load text; a message not delivered
// yet: "Loading…".
TEST_F(SectionedPagesTest, UncachedChatsAndUndeliveredMessages) {
  twoChats();
  source->chats.erase(kTeam);
  source->messages.erase(QStringLiteral("a1"));
  source->loaded = true;
  test::UiFixture ui(500, 1200);
  auto* page = show(ui, new StarredFlaggedMessagesWidget);
  QStringList texts;
  for (auto* label : page->listView()->list()->findChildren<QLabel*>()) {
    if (label->isVisible()) texts << label->text();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("⏳")));
  EXPECT_EQ(texts.count(QStringLiteral("Message could not be loaded.")), 2);
  EXPECT_EQ(texts.count(QStringLiteral("Loading…")), 1);
}

// Scrolling within a section keeps a copy of its header pinned at the top; the next section's
// header takes over once it reaches the top.
TEST_F(SectionedPagesTest, TheHeaderOfTheTopSectionStaysPinned) {
  chat(kAnna, QStringLiteral("Anna Berg"), 20);
  chat(kTeam, QStringLiteral("Garden club"), 20);
  for (int i = 0; i < 20; ++i)
    source->add(kAnna, QStringLiteral("a%1").arg(i), QStringLiteral("A %1").arg(i));
  for (int i = 0; i < 20; ++i)
    source->add(kTeam, QStringLiteral("t%1").arg(i), QStringLiteral("T %1").arg(i));
  source->loaded = true;
  test::UiFixture ui(500, 600);
  auto* page = show(ui, new StarredFlaggedMessagesWidget);
  SectionedListView* list = page->listView();
  EXPECT_FALSE(list->pinnedHeader()) << "the first header stands in place";

  list->list()->jumpTo(300);
  test::UiFixture::processEvents();
  ASSERT_TRUE(list->pinnedHeader());
  EXPECT_EQ(list->pinnedSection(), 0);
  EXPECT_TRUE(list->pinnedHeader()->isVisible());
  EXPECT_EQ(list->pinnedHeader()->mapTo(page, QPoint(0, 0)).y(),
            list->list()->viewport()->mapTo(page, QPoint(0, 0)).y());

  // The second section's header row is index 21.
  list->list()->jumpTo(list->list()->leadingPosition(21) + 100);
  test::UiFixture::processEvents();
  ASSERT_TRUE(list->pinnedHeader());
  EXPECT_EQ(list->pinnedSection(), 1);
  EXPECT_EQ(list->pinnedHeader()->property("chatGuid").toString(), kTeam);

  // A tap on the pinned copy collapses its section.
  QTest::mouseClick(list->pinnedHeader(), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->sections().sections()[1].isExpanded);
}

// A tap jumps to the message in its chat; a long press offers the single option; confirming
// marks every listed chat with unread messages read and ends on the empty text.
TEST_F(SectionedPagesTest, MarkAllReadFromTheLongPress) {
  twoChats();
  source->loaded = true;
  test::UiFixture ui(500, 1200);
  auto* page = show(ui, new UnreadMessagesWidget(false));
  ASSERT_FALSE(views->built.empty());
  EXPECT_TRUE(readMarks.isEmpty()) << "opened from the settings nothing is marked read";
  for (const auto& built : views->built) {
    EXPECT_EQ(built.hasBackgroundImage, std::optional<bool>(false));
  }

  const MessageViewArguments first = views->built.front();
  ASSERT_TRUE(first.onTap && *first.onTap);
  (*first.onTap)(first.message, QPointF());
  EXPECT_EQ(ApplicationState::instance().currentChatGuid(), kAnna);
  EXPECT_EQ(ApplicationState::instance().messageGuidToShow(), first.message->guid());

  // Cancel changes nothing.
  auto confirm = [&](AlertDialogButton button) {
    ASSERT_TRUE(first.onLongPress && *first.onLongPress);
    (*first.onLongPress)(first.message, QPointF());
    test::UiFixture::processEvents();
    EXPECT_EQ(test::dialogOptionTexts(ui.navigator), QStringList{"Mark all chats as read"});
    ASSERT_TRUE(test::chooseDialogOption(ui.navigator, QStringLiteral("Mark all chats as read")));
    ASSERT_TRUE(AlertDialogService::instance().topAlert());
    EXPECT_EQ(AlertDialogService::instance().topAlert()->message,
              QStringLiteral("Are you sure you want to mark all chats as read?"));
    ASSERT_TRUE(AlertDialogService::instance().press(button));
    test::UiFixture::processEvents();
  };
  confirm(AlertDialogButton::defaultButton);
  EXPECT_TRUE(source->marked.isEmpty());
  EXPECT_FALSE(page->markShownAsRead());
  EXPECT_EQ(page->sections().sections().size(), 2u);

  confirm(AlertDialogButton::alternateButton);
  ASSERT_TRUE(test::waitUntil([&] { return page->emptyText()->isVisible(); }));
  EXPECT_EQ(page->emptyText()->text(), QStringLiteral("You have no unread messages."));
  EXPECT_EQ(source->marked, (QStringList{kAnna, kTeam}));
  EXPECT_TRUE(page->markShownAsRead());

  // A chat only marked unread (count 0) keeps its mark.
  chat(QStringLiteral("0:{marked}"), QStringLiteral("Marked"), 0);
  source->add(QStringLiteral("0:{marked}"), QStringLiteral("m0"), QStringLiteral("marked"));
  views->built.clear();
  source->notes.notifyListeners(QStringLiteral("changed"));
  test::UiFixture::processEvents();
  ASSERT_EQ(page->sections().sections().size(), 1u);
  ASSERT_FALSE(views->built.empty());
  const MessageViewArguments marked = views->built.front();
  ASSERT_TRUE(marked.onLongPress && *marked.onLongPress);
  (*marked.onLongPress)(marked.message, QPointF());
  test::UiFixture::processEvents();
  ASSERT_TRUE(test::chooseDialogOption(ui.navigator, QStringLiteral("Mark all chats as read")));
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(source->marked, (QStringList{kAnna, kTeam}));
}

// From the home tab every drawn message is marked read, and the page drains as it reloads.
TEST_F(SectionedPagesTest, TheHomeTabMarksDrawnMessagesRead) {
  twoChats();
  source->loaded = true;
  test::UiFixture ui(500, 1200);
  InstalledHomeScreens screens;
  auto* page = qobject_cast<UnreadMessagesWidget*>(show(ui, screens.unreadMessages(true, true, 0)));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->markShownAsRead());
  EXPECT_EQ(readMarks.size(), 5);
  source->reload();
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->emptyText()->isVisible());

  std::unique_ptr<QWidget> settingsPage(screens.settingsPage(QStringLiteral("unreadMessages")));
  auto* fromSettings = qobject_cast<UnreadMessagesWidget*>(settingsPage.get());
  ASSERT_TRUE(fromSettings);
  EXPECT_FALSE(fromSettings->markShownAsRead());
  std::unique_ptr<QWidget> starred(screens.settingsPage(QStringLiteral("starredMessages")));
  EXPECT_TRUE(qobject_cast<StarredFlaggedMessagesWidget*>(starred.get()));
}

TEST_F(SectionedPagesTest, UnreadPageScreenshotsInBothThemes) {
  // The realistic account's chats with unread messages, each with its newest messages from the
  // partner as the unread ones (copies: the fixture's messages are shared).
  test::FakeModelServices models;
  test::ScopedRealisticAccount realistic;
  QStringList titles;
  for (const auto& chat : realistic.account.chats) {
    const qint64 unread = chat->unread.value_or(0);
    if (unread <= 0) continue;
    source->chats[chat->guid()] = chat;
    titles << chat->title();
    QList<std::shared_ptr<ChatMessage>> received;
    for (const auto& message : realistic.account.messages.value(chat->guid())) {
      if (message->senderGuid && message->chatMessageData && message->chatMessageData->content) {
        received << message;
      }
    }
    for (const auto& message : received.mid(std::max<qsizetype>(0, received.size() - unread))) {
      auto copy = ChatMessage::fromJson(message->toJson());
      copy->readDate.reset();
      source->messages[copy->guid()] = copy;
      MessageInfo info;
      info.messageGuid = copy->guid();
      info.chatGuid = chat->guid();
      source->data.at(chat->guid()).emplace_back(copy->guid(), info);
    }
  }
  ASSERT_GE(source->chats.size(), 2u);
  source->loaded = true;
  // The rendering's own views, as a person will see them, with the texts in clear; the headers
  // are the conversations' own titles, with the partner's avatar.
  MessageViewFactory::install(nullptr);
  installConversationScreens();
  // The titles follow the chat cache, which lives in an account's database.
  test::StoreEnvironment store;
  ASSERT_TRUE(store.openCurrentAccount(test::newAccountGuid()));
  ChatController::resetForTests();
  for (const bool dark : {false, true}) {
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 500, 800);
    auto* page = show(ui, new UnreadMessagesWidget(false));
    QStringList shown;
    for (QWidget* header : headers(page)) {
      shown << source->chats[header->property("chatGuid").toString()]->title();
      EXPECT_TRUE(header->findChild<ChatStreamTitleWidget*>())
          << header->property("chatGuid").toString().toStdString();
    }
    EXPECT_EQ(shown.size(), titles.size());
    EXPECT_FALSE(page->emptyText()->isVisible());
    EXPECT_FALSE(test::writeGrab(page, dark ? QStringLiteral("groups/unread_messages_dark")
                                            : QStringLiteral("groups/unread_messages_light"))
                     .isEmpty());
  }
  uninstallConversationScreens();
  ChatController::resetForTests();
}

}  // namespace
}  // namespace mervo::message_sections_test
