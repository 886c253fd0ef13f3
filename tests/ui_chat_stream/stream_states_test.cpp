// The stream's states beside a writable conversation, over the realistic account, in both themes
// (build/ci/tests/screenshots/chat_stream/): a group only its admins write to (no composer), the
// stream while the device is offline, and a chat without messages.
#include "chat_stream_fixture.h"

#include "generated/l10n/l10n.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/messages/wrapper_functions.h"

#include <QLabel>

namespace mervo::stream_states_test {
namespace {

using namespace std::chrono_literals;

class StreamStatesTest : public test::ChatStreamTest {
 protected:
  void SetUp() override {
    ChatStreamTest::SetUp();
    // After the fixture's own model services, which it would otherwise replace.
    realisticScope.emplace();
    states->account = realistic().account.account->guid();
    BubbleHooks hooks = bubbleHooks();
    hooks.contactFromMemoryMap = [](const QString& guid) {
      return services::contactFromMemoryMap(guid);
    };
    setBubbleHooks(hooks);
  }
  void TearDown() override {
    delete widget.data();
    test::UiFixture::processEvents();
    setBubbleHooks(std::nullopt);
    realisticScope.reset();
    ChatStreamTest::TearDown();
  }
  ChatStreamWidget* open(test::UiFixture& ui, std::shared_ptr<Chat> chat) {
    delete widget.data();
    provider = std::make_unique<ChatMessageProvider>();
    widget = new ChatStreamWidget(std::move(chat), std::nullopt, provider.get());
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    EXPECT_TRUE(test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(*provider) && widget->presenter()->itemCount() == provider->rowCount();
    }));
    ui.advance(100ms);
    return widget;
  }

  const test::ScopedRealisticAccount& realistic() const { return *realisticScope; }

  std::optional<test::ScopedRealisticAccount> realisticScope;
  std::unique_ptr<ChatMessageProvider> provider;
  QPointer<ChatStreamWidget> widget;
};

TEST_F(StreamStatesTest, ReadOnlyOfflineAndEmpty) {
  const auto& account = realistic().account;
  for (const auto& contact : account.contacts) contacts->contacts[contact->guid()] = contact;
  const auto aurora =
      test::saveRealisticChat(account.group(QStringLiteral("Project Aurora"))->guid(), {});
  addChat(aurora);
  const auto dmitri =
      test::saveRealisticChat(account.contact(QStringLiteral("Dmitri Ivanov"))->guid(), {});
  addChat(dmitri);
  // Greta has no chat with the user yet: an empty one.
  auto greta =
      std::make_shared<PrivateChat>(account.contact(QStringLiteral("Greta Hansen"))->guid(), true);
  addChat(greta);
  for (const auto& [brightness, theme] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    SCOPED_TRACE(theme);
    test::UiFixture ui(brightness, 1000, 700);
    states->isOnline = true;

    // Karin's announcements: only the group's admins write, so there is no composer.
    open(ui, aurora);
    EXPECT_FALSE(widget->presenter()->passesWritableTest());
    EXPECT_FALSE(widget->composer());
    EXPECT_FALSE(
        test::writeGrab(widget, QStringLiteral("chat_stream/read_only_%1").arg(theme)).isEmpty());

    // Offline: the title's call button gives way to the no-network mark.
    states->isOnline = false;
    open(ui, dmitri);
    EXPECT_TRUE(widget->findChild<QWidget*>(QStringLiteral("noNetworkIcon")));
    EXPECT_FALSE(widget->findChild<QWidget*>(QStringLiteral("callButton")));
    EXPECT_FALSE(
        test::writeGrab(widget, QStringLiteral("chat_stream/offline_%1").arg(theme)).isEmpty());
    states->isOnline = true;

    open(ui, greta);
    const auto* empty = widget->findChild<QLabel*>(QStringLiteral("noMessages"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), l10n::S::current()->noMessages());
    EXPECT_TRUE(widget->composer());
    EXPECT_FALSE(
        test::writeGrab(widget, QStringLiteral("chat_stream/no_messages_%1").arg(theme)).isEmpty());
    delete widget.data();
    test::UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::stream_states_test
