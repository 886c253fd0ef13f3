// The groups tab of the chat selection offscreen over a fake of the chat controller's list.
#include "model/group.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/groups/select_group_widget.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo {
namespace {

// Returns the same chats whatever the filter and records each filter it was asked for, so a test
// can see what the page searched for while the list stays put. The fixture installs this fake and
// the chat list fake globally, and the test clicks entries and compares the page's list with the
// set of selected guids that page and host share.
class FakeGroupSelectionSource : public GroupSelectionSource {
 public:
  std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const override {
    filters.push_back(filter);
    return chats;
  }
  std::vector<std::shared_ptr<Chat>> chats;
  // Mutable because filteredChats is const yet has to record. A call without a filter is recorded
  // too, as an empty optional.
  mutable std::vector<std::optional<QString>> filters;
};

std::shared_ptr<Group> selectableGroup(const char* guid, int year) {
  auto group =
      std::make_shared<Group>(QString::fromLatin1(guid), GroupType::regular,
                              QString::fromLatin1(guid), QStringLiteral("0:{o}"), QStringList{},
                              QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  // The date decides the place in the list: a group of 2025 is listed before one of 2020.
  group->lastMessageDate = DateTime::utc(year);
  return group;
}

class SelectGroupTest : public ::testing::Test {
 protected:
  SelectGroupTest() {
    GroupSelectionSource::install(&source);
    ChatListSource::install(&listSource);
  }
  ~SelectGroupTest() override {
    // Runs before the member fakes are destroyed, so the global sources never point at dead
    // objects.
    ChatListSource::install(nullptr);
    GroupSelectionSource::install(nullptr);
  }
  void tap(SelectGroupWidget* page, const QString& guid) {
    for (auto* entry : page->findChildren<ChatListEntryWidget*>()) {
      if (entry->property("groupGuid").toString() != guid) continue;
      QTest::mouseClick(entry, Qt::LeftButton);
      test::UiFixture::processEvents();
      // Stops at the first match, since the events just processed may have changed the entries
      // this loop walks over.
      return;
    }
    ADD_FAILURE() << "no entry " << guid.toStdString();
  }
  FakeGroupSelectionSource source;
  test::FakeChatListSource listSource;
};

TEST_F(SelectGroupTest, TogglesTheHostsSetAndKeepsExcludedGroupsSelectedButUnlisted) {
  test::UiFixture ui(500, 800);
  source.chats = {selectableGroup("7:{old}", 2020), selectableGroup("7:{new}", 2025),
                  selectableGroup("7:{gone}", 2024),
                  std::make_shared<test::TitledChat>(QStringLiteral("0:{p}"), QStringLiteral("p"))};
  // The set is shared, not copied: the page edits it in place and the test reads the result
  // through the same pointer.
  auto host = std::make_shared<QSet<QString>>(QSet<QString>{"7:{gone}"});
  std::vector<QSet<QString>> reported;
  test::LogCapture logs;
  auto* page = new SelectGroupWidget(
      {[&](const QSet<QString>& set) { reported.push_back(set); }, host, {"7:{gone}"}});
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  // Two of the four chats remain: "7:{gone}" is excluded by the page's arguments and "0:{p}" is
  // not a group.
  EXPECT_EQ(page->listedGuids(), (QStringList{"7:{new}", "7:{old}"}));
  EXPECT_TRUE(logs.contains(QStringLiteral("selectedGroups = {7:{gone}}")));

  // The first tap adds the guid and the second takes it out again, with one report for each.
  // "7:{gone}" stays in the set throughout, although it has no entry to tap.
  tap(page, "7:{old}");
  EXPECT_EQ(*host, (QSet<QString>{"7:{gone}", "7:{old}"}));
  tap(page, "7:{old}");
  EXPECT_EQ(*host, QSet<QString>{"7:{gone}"});
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_TRUE(listSource.calls.contains(QStringLiteral("markChatRead 7:{old}")));

  QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("ne"));
  test::UiFixture::processEvents();
  ASSERT_FALSE(source.filters.empty());
  // Typing may query once per key, so only the latest filter is compared.
  EXPECT_EQ(source.filters.back(), QStringLiteral("ne"));
  EXPECT_EQ(*host, QSet<QString>{"7:{gone}"}) << "a search keeps the selection";
}

}  // namespace
}  // namespace mervo
