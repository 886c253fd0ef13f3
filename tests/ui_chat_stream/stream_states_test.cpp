// The stream's states beside a writable conversation, over the realistic account, in both themes
// (build/ci/tests/screenshots/chat_stream/): a group only its admins write to (no composer), the
// stream while the device is offline, a chat without messages, and the sheets and dialogs the
// stream opens over itself.
#include "application/screen_wiring.h"
#include "chat_stream_fixture.h"

#include "generated/l10n/l10n.h"
#include "model/citation_content.h"
#include "support/ui/dialog_options.h"
#include "support/ui/realistic_account.h"
#include "support/ui/realistic_names.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/composer/composer_screens.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/widgets/alert_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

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

// Anna's chat with the stream's controls in their other states: the grey call button during a
// call, the starred filter, the scheduled-messages button, a highlighted row, the red "New
// message(s)" button and the citation's summary row above the composer.
TEST_F(StreamStatesTest, ControlsInTheirOtherStates) {
  const auto& account = realistic().account;
  installComposerScreens();  // the summary row is the composer's
  for (const auto& contact : account.contacts) contacts->contacts[contact->guid()] = contact;
  const QString annaGuid = account.contact(QStringLiteral("Anna Berg"))->guid();
  const auto anna = test::saveRealisticChat(annaGuid, {});
  addChat(anna);
  source.starred = true;
  // One of her messages waits to be sent tomorrow.
  auto later = ChatMessage::fromJson(account.messages.value(annaGuid).last()->toJson());
  later->shippingDate = DateTime::fromMicrosecondsSinceEpoch(
      DateTime::nowUtc().microsecondsSinceEpoch() + 86400LL * 1000000, true);
  const auto shot = [&](const QString& name, const char* theme) {
    EXPECT_FALSE(
        test::writeGrab(widget, QStringLiteral("chat_stream/%1_%2").arg(name, theme)).isEmpty());
  };
  for (const auto& [brightness, theme] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    SCOPED_TRACE(theme);
    test::UiFixture ui(brightness, 1000, 700);

    // A call under way: the title's call button is grey and does nothing.
    states->avc = true;
    open(ui, anna);
    auto* call = widget->findChild<QToolButton*>(QStringLiteral("callButton"));
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->isEnabled());
    shot(QStringLiteral("call_grey"), theme);
    states->avc = false;

    // Only the starred messages.
    const int all = int(widget->presenter()->itemCount());
    widget->presenter()->_toggleFilterStarred();
    widget->presenter()->rebuild();
    ASSERT_TRUE(test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(*provider) && int(widget->presenter()->itemCount()) < all &&
             widget->presenter()->itemCount() == provider->rowCount();
    }));
    EXPECT_TRUE(widget->presenter()->filterStarred());
    EXPECT_GT(widget->presenter()->itemCount(), 0u);
    ui.advance(100ms);
    shot(QStringLiteral("starred_filter"), theme);

    // A row the jump picked, in the highlight colour; the citation's row above the composer.
    const auto citedMessage = account.message(QStringLiteral("text"));
    delete widget.data();
    provider = std::make_unique<ChatMessageProvider>();
    widget = new ChatStreamWidget(anna, citedMessage->guid(), provider.get());
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    ASSERT_TRUE(test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(*provider) && widget->presenter()->itemCount() == provider->rowCount();
    }));
    CitationContent citation;
    citation.citedMessageGuid = citedMessage->guid();
    citation.senderGuid = annaGuid;
    citation.senderNickname = QStringLiteral("Anna Berg");
    citation.content = QString::fromUtf8(citedMessage->chatMessageData->content.value_or(""));
    citation.contentType = MessageContentType::plainText;
    citation.dateSent = citedMessage->sendDate;
    widget->presenter()->setCitation(citation, ChatMessageDirection::toMe);
    widget->presenter()->rebuild();
    for (int i = 0; i < 20; ++i) ui.advance(100ms);  // the scroll to it
    widget->presenter()->rebuild();
    test::UiFixture::processEvents();
    EXPECT_EQ(widget->presenter()->highlightedMessageGuid(), citedMessage->guid());
    const auto* row = widget->findChild<QWidget*>(QStringLiteral("highlightedRow"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    const QRect onScreen(row->mapTo(widget, QPoint(0, 0)), row->size());
    // Wholly below the title bar, though 500 px above the bottom would be beyond the list's top.
    const auto* list = widget->findChild<QWidget*>(QStringLiteral("chatStreamList"));
    ASSERT_TRUE(list);
    const QRect listOnScreen(list->mapTo(widget, QPoint(0, 0)), list->size());
    EXPECT_TRUE(listOnScreen.contains(onScreen)) << onScreen.y() << " in " << listOnScreen.y();
    ASSERT_TRUE(widget->presenter()->citation());
    shot(QStringLiteral("highlight_and_citation"), theme);

    // Scrolled away when her next message comes: the red button names it.
    widget->presenter()->setCitation(std::nullopt, ChatMessageDirection::toMe);
    widget->presenter()->scrolled(600);
    widget->presenter()->rebuild();
    auto next = std::make_shared<ChatMessage>(annaGuid, QStringLiteral("100:{next-%1}").arg(theme),
                                              ChatMessageType::regularMessage);
    next->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    next->chatMessageData->content = QByteArray("Are you still up?");
    next->senderGuid = annaGuid;
    next->sendDate = account.now();
    MessagesDbProvider::instance().saveChatMessage(next);
    ASSERT_TRUE(test::waitUntil([&] {
      test::UiFixture::processEvents();
      widget->presenter()->rebuild();
      return widget->presenter()->newMessagesArrived();
    }));
    ui.advance(100ms);
    ASSERT_TRUE(widget->floatingButton());
    EXPECT_TRUE(widget->floatingButton()->isVisible());
    EXPECT_EQ(widget->floatingButton()->text(), l10n::S::current()->newMessage());
    shot(QStringLiteral("new_messages"), theme);

    // With a scheduled message: the orange button over the stream's top end.
    MessagesDbProvider::instance().saveChatMessage(later);
    source.scheduled = true;
    open(ui, anna);
    ASSERT_TRUE(widget->scheduledButton());
    EXPECT_TRUE(widget->scheduledButton()->isVisible());
    shot(QStringLiteral("scheduled_button"), theme);
    source.scheduled = false;
    delete widget.data();
    test::UiFixture::processEvents();
  }
  uninstallComposerScreens();
}

// Over Anna's chat: the send-options sheet from the composer's options button and the unpin
// dialog of a pinned card; over the hikers' group: the alert a tap on a mention of the user opens.
TEST_F(StreamStatesTest, SheetsAndDialogsOverTheStream) {
  const auto& account = realistic().account;
  const auto s = l10n::S::current();
  installComposerScreens();
  for (const auto& contact : account.contacts) contacts->contacts[contact->guid()] = contact;
  const auto pinned = account.message(QStringLiteral("text"));
  const auto anna =
      test::saveRealisticChat(account.contact(QStringLiteral("Anna Berg"))->guid(), {"text"});
  addChat(anna);
  const auto hikers =
      test::saveRealisticChat(account.group(QStringLiteral("Weekend hikers"))->guid(), {});
  addChat(hikers);
  test::GrabOptions veiled;
  for (const char* veil : {"alertDialog", "DialogBarrier", "floatingModal", "platformDialog"}) {
    veiled.waivers << test::LookWaiver{test::LookRule::themeBand, QString::fromLatin1(veil),
                                       QStringLiteral("a picture of the stream under the veil")};
  }
  for (const auto& [brightness, themeName] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    SCOPED_TRACE(themeName);
    const QString theme = QString::fromLatin1(themeName);
    test::UiFixture ui(brightness, 1000, 760);
    const auto shot = [&](QWidget* shown, const QString& name) {
      ui.advance(300ms);
      EXPECT_FALSE(
          test::writeGrab(shown, QStringLiteral("chat_stream/%1_%2").arg(name, theme), veiled)
              .isEmpty());
    };
    open(ui, anna);
    const int depth = ui.navigator.depth();

    auto* options = widget->findChild<QWidget*>(QStringLiteral("composerSettings"));
    ASSERT_TRUE(options);
    test::clickAt(options);
    ui.advance(300ms);
    ASSERT_EQ(ui.navigator.depth(), depth + 1);
    const QStringList sheet = test::shownTexts(ui.navigator.currentWidget());
    for (const QString& text :
         {s->messageSettings(), s->selfDestructingMessage(), s->selfDestructAfterTitle(),
          s->selfDestructOnTitle(), s->scheduleMessage(), s->prohibitCopyMessage(),
          s->prohibitForwardMessage(), s->prohibitShareMessage()}) {
      EXPECT_TRUE(sheet.contains(text))
          << text.toStdString() << " in " << sheet.join('|').toStdString();
    }
    shot(ui.navigator.currentWidget(), QStringLiteral("send_options_sheet"));
    ui.navigator.pop();
    ui.advance(300ms);
    ASSERT_EQ(ui.navigator.depth(), depth);

    ASSERT_TRUE(widget->pinnedStrip());
    auto cards = widget->pinnedStrip()->findChildren<TapArea*>(QStringLiteral("pinnedCard"));
    ASSERT_EQ(cards.size(), 1);
    cards.front()->callbacks().onLongPress();
    ui.advance(300ms);
    EXPECT_EQ(test::dialogOptionTexts(ui.navigator), QStringList{s->contextMenuUnpin()});
    const QString pinnedText =
        QString::fromUtf8(pinned->chatMessageData->content.value_or(QByteArray()));
    EXPECT_TRUE(test::shownTexts(ui.navigator.currentWidget()).contains(pinnedText))
        << test::shownTexts(ui.navigator.currentWidget()).join('|').toStdString();
    shot(ui.navigator.currentWidget(), QStringLiteral("unpin_dialog"));
    ui.navigator.pop();
    ui.advance(300ms);

    // The user (Eva Lindqvist) is named in Emma's question to the group.
    NameDirectory::setInstance(std::make_shared<test::RealisticNames>());
    open(ui, hikers);
    // Plain text in a group: the mention is the label's first link.
    QLabel* mentioning = nullptr;
    for (auto* label : widget->findChildren<QLabel*>()) {
      if (label->text().contains(QStringLiteral("href=\"link:0\"")) &&
          label->text().contains(QStringLiteral("@Eva Lindqvist</a>"))) {
        mentioning = label;
      }
    }
    ASSERT_TRUE(mentioning);
    Q_EMIT mentioning->linkActivated(QStringLiteral("link:0"));
    ASSERT_TRUE(
        test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    const auto alert = *AlertDialogService::instance().topAlert();
    EXPECT_EQ(alert.title, s->contextMenuInfo());
    EXPECT_EQ(alert.message, s->youWereMentioned());
    shot(&ui.window, QStringLiteral("mention_alert"));
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    ui.advance(300ms);
    EXPECT_FALSE(AlertDialogService::instance().topAlert().has_value());
    NameDirectory::setInstance(nullptr);
    delete widget.data();
    test::UiFixture::processEvents();
  }
  uninstallComposerScreens();
}

}  // namespace
}  // namespace mervo::stream_states_test
