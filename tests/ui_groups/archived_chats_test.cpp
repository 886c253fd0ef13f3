// The archived chats page offscreen over fakes of the chat controller and the chat list source.
#include "ui/settings/archived_chats.h"
#include "application/screen_wiring.h"
#include "controller/new_chat_flow.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/slidable_row.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo {
namespace {

// Tests the archived chats page against an in-memory source, then the wiring that supplies the
// page and the new-chat screens. The fixture installs two fakes as the global sources, and a test
// fills the fake's chat list before it builds the page. The page's input then travels through the
// source, and the tests read the result from the page's rows and visibility, from the chat object
// or from the calls the list fake recorded. Events are processed after input and before such
// checks, so that the page has caught up.
class FakeArchivedSource : public ArchivedChatsSource {
 public:
  // Returns the matches in the order they were added, without sorting, so an order seen on the
  // page is not this fake's work. Without a filter each archived chat matches; with one, the title
  // must contain it in either case.
  std::vector<std::shared_ptr<Chat>> archivedChats(std::optional<QString> filter) const override {
    std::vector<std::shared_ptr<Chat>> found;
    for (const auto& chat : chats) {
      if (!chat->isArchived) continue;
      if (filter && !chat->title().contains(*filter, Qt::CaseInsensitive)) continue;
      found.push_back(chat);
    }
    return found;
  }
  // Clears the flag and leaves the chat in the list; the next archivedChats call skips it because
  // of the flag.
  QCoro::Task<> unarchiveChat(std::shared_ptr<Chat> chat) override {
    chat->isArchived = false;
    co_return;
  }
  QString tenantUsername() const override { return QStringLiteral("Mervo"); }

  std::vector<std::shared_ptr<Chat>> chats;
};

class ArchivedChatsTest : public ::testing::Test {
 protected:
  ArchivedChatsTest() {
    ArchivedChatsSource::install(&source);
    ChatListSource::install(&listSource);
  }
  // The body of a destructor runs before the members are destroyed, so the global pointers are
  // cleared while both fakes still exist.
  ~ArchivedChatsTest() override {
    ChatListSource::install(nullptr);
    ArchivedChatsSource::install(nullptr);
  }
  std::shared_ptr<Chat> archived(const char* guid, const char* title) {
    auto chat =
        std::make_shared<test::TitledChat>(QString::fromLatin1(guid), QString::fromLatin1(title));
    chat->isArchived = true;
    source.chats.push_back(chat);
    return chat;
  }
  // Reads the GUIDs from the rows' "chatGuid" property in the order the page lists them, so one
  // comparison covers both content and order.
  static QStringList orderOf(const ArchivedChats& page) {
    QStringList guids;
    for (auto* row : page.rows()) guids << row->property("chatGuid").toString();
    return guids;
  }

  FakeArchivedSource source;
  test::FakeChatListSource listSource;
};

TEST_F(ArchivedChatsTest, ChatsByTitleAndASearchWithoutMatchKeepsExplanationAndField) {
  test::UiFixture ui(500, 800);
  archived("0:{b}", "beta");
  archived("0:{z}", "Zulu");
  archived("0:{a}", "alpha");
  auto* page = new ArchivedChats;
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  // The order is by character code: "Zulu" comes first because 'Z' (0x5A) is less than 'a' (0x61).
  // Ignoring case would give alpha, beta, Zulu.
  EXPECT_EQ(orderOf(*page), (QStringList{"0:{z}", "0:{a}", "0:{b}"}));
  EXPECT_FALSE(page->emptyText()->isVisibleTo(page));

  QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("xyz"));
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->rows().empty());
  EXPECT_TRUE(page->card()->isVisibleTo(page));
  EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("archivedChatsExplanation")));
  EXPECT_FALSE(page->emptyText()->isVisibleTo(page));
  // Emptied first, or the new keys would be added to the old ones and search for "xyzALP".
  page->searchField()->lineEdit()->clear();
  QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("ALP"));
  test::UiFixture::processEvents();
  EXPECT_EQ(orderOf(*page), QStringList{"0:{a}"});
}

TEST_F(ArchivedChatsTest, UnarchivingTheOnlyChatShowsTheEmptyTextAndATapMarksRead) {
  test::UiFixture ui(500, 800);
  auto chat = archived("0:{a}", "alpha");
  auto* page = new ArchivedChats;
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  ASSERT_EQ(page->rows().size(), 1u);

  QTest::mouseClick(page->rows().front()->findChild<ChatListEntryWidget*>(), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_TRUE(listSource.calls.contains(QStringLiteral("markChatRead 0:{a}")));
  EXPECT_EQ(ui.navigator.depth(), 0) << "a tap opens nothing";

  SlidableRow* row = page->rows().front();
  row->openEndPane();
  // Moves the fixture's time on by the settle duration, so the pane has opened before its action
  // is clicked.
  ui.advance(SlidableRow::kSettleDuration);
  auto* action = row->endPanel()->findChild<QWidget*>(QStringLiteral("slideableAction"));
  ASSERT_TRUE(action);
  QTest::mouseClick(action, Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_FALSE(chat->isArchived);
  // Here no archived chat is left at all, so the empty text replaces the card; a search without a
  // match, as in the test above, keeps the card.
  EXPECT_TRUE(page->emptyText()->isVisibleTo(page));
  EXPECT_EQ(page->emptyText()->text(), QStringLiteral("You have no archived chats."));
  EXPECT_FALSE(page->card()->isVisibleTo(page));
}

TEST_F(ArchivedChatsTest, TheInstalledScreensShowThePageAndTheNewChatSheets) {
  test::UiFixture ui(500, 800);
  InstalledHomeScreens screens;
  std::unique_ptr<QWidget> page(screens.settingsPage(QStringLiteral("archivedChats")));
  EXPECT_TRUE(qobject_cast<ArchivedChats*>(page.get()));
  // The counter-check: another page name must not lead to the archived chats page. A null result
  // would pass as well, since qobject_cast of null is null.
  std::unique_ptr<QWidget> other(screens.settingsPage(QStringLiteral("general")));
  EXPECT_FALSE(qobject_cast<ArchivedChats*>(other.get()));
  installScreenPorts();
  EXPECT_TRUE(NewChatScreens::current());
  // Takes the global ports down again, so tests that run later in the process do not find them
  // installed.
  uninstallScreenPorts();
  EXPECT_FALSE(NewChatScreens::current());
}

}  // namespace
}  // namespace mervo
