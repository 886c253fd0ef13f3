/*
 * Drives the message actions over a real chat stream filled from a realistic account, and writes a
 * picture of each menu, sheet and alert in the light and the dark theme. The account is first
 * copied into the database and the fixture's maps; then, for each theme, a new window and stream
 * are opened, an action is started detached, the screen it brings up is awaited, checked and
 * grabbed, and its route is popped or its button pressed. The stream is deleted at the end of a
 * round so that the next one starts from nothing. What the actions ask of the engine goes to the
 * fake, so the stored messages stay the same for the second theme.
 */
#include "application/screen_wiring.h"
#include "database/providers/contacts_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "generated/l10n/l10n.h"
#include "message_actions_fixture.h"
#include "middleware/contact_manager.h"
#include "model/broadcastlist.h"
#include "model/private_chat.h"
#include "support/ui/ui_fixture.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/broadcast/broadcastlist_stream_widget.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/chat_stream/select_chat_widget.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/groups/select_group_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace mervo::message_actions_screens_test {
namespace {

using namespace std::chrono_literals;
using test::kPartner;

// Connects the stream, the forwarding picker and the broadcast list to the fixture's models
// through their global install points. SetUp fills these points and TearDown empties them, so a
// test may replace one in between without restoring it.
class MessageActionScreenshotsTest : public test::MessageActionsTest {
 protected:
  // The members' contacts from the test's models.
  class ModelContacts : public BroadcastListData {
   public:
    explicit ModelContacts(MessageActionScreenshotsTest* test) : _test(test) {}
    // A GUID that is not in the map gives null; the count check is needed because at() would
    // throw.
    std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const override {
      return _test->contactsByGuid.count(guid) ? _test->contactsByGuid.at(guid) : nullptr;
    }

   private:
    // Not owned. The source is uninstalled in TearDown, while the fixture still exists.
    MessageActionScreenshotsTest* _test;
  };
  // Filled by storeAccount(); until then the source above finds nobody.
  std::map<QString, std::shared_ptr<Contact>> contactsByGuid;

  void SetUp() override {
    MessageActionsTest::SetUp();
    // A copy of the pointer for the factory to capture, so the factory keeps the engine alive by
    // itself and does not depend on the fixture.
    std::shared_ptr<test::FakeMessageEngine> shared = engine;
    ChatStreamActions::installFactory([shared](ChatStreamPresenter* p, QWidget* screen) {
      return std::unique_ptr<ChatStreamActions>(new MessageActions(p, screen, shared));
    });
    SelectChatSources sources;
    sources.chatWithGuid = [this](const QString& guid) { return chats->chatWithGuid(guid); };
    // The picker is told that there are groups but no broadcast lists; the test of the empty
    // groups tab installs its own answers.
    sources.hasGroups = [] { return true; };
    sources.hasBroadcastLists = [] { return false; };
    SelectChatSources::install(sources);
    BroadcastListData::install(std::make_shared<ModelContacts>(this));
  }
  void TearDown() override {
    // The stream works on the provider, which the base class destroys, so it has to go first. If
    // the test or the window has already deleted it, the guarded pointer is null and the delete
    // does nothing.
    delete widget.data();
    test::UiFixture::processEvents();
    SelectChatSources::install(std::nullopt);
    ContactManager::resetForTests();
    BroadcastListData::install(nullptr);
    ChatStreamActions::installFactory(nullptr);
    MessageActionsTest::TearDown();
  }
  // Waits until the provider has loaded, the presenter holds as many items as the provider has
  // rows, and the list widget exists. Events are processed inside the condition, since the stream
  // needs them to get there. Returns false if this does not happen in time.
  bool settle(test::UiFixture& ui) {
    const bool ok = test::waitUntil([&] {
      test::UiFixture::processEvents();
      // Comparing the two counts catches the moment when the rows are loaded but the presenter has
      // not taken them over yet.
      return loaded(*provider) && widget->presenter()->itemCount() == provider->rowCount() &&
             widget->list();
    });
    ui.advance(100ms);
    return ok;
  }
  // Anna's chat stored as the stream's, the account's other chats for the forwarding picker, its
  // contacts stored and in the maps; Anna's chat, null when the contacts did not load.
  std::shared_ptr<Chat> storeAccount(const test::RealisticAccount& account) {
    // The fixture's own account and partner are replaced first, so that the stored chat is seen as
    // a chat between these two.
    states->account = account.account->guid();
    const auto anna = account.contact(QStringLiteral("Anna Berg"));
    partner = anna;
    contacts->contacts[anna->guid()] = anna;
    auto chat = test::saveRealisticChat(anna->guid(), {});
    addChat(chat);
    for (const auto& other : account.chats) {
      // This chat was added above together with its stored form and must not be entered a second
      // time.
      if (other->guid() == chat->guid()) continue;
      // The chats go through JSON to become separate objects, so a change made by the stream or
      // the picker does not reach the account's models. Anything that is not a group is read as a
      // private chat.
      addChat(other->type == ChatType::group
                  ? std::shared_ptr<Chat>(Group::fromJson(other->toJson()))
                  : std::shared_ptr<Chat>(PrivateChat::fromJson(other->toJson())));
    }
    for (const auto& contact : account.contacts) {
      contactsByGuid[contact->guid()] = contact;
      // The database gets its own copy too, while the map above shares the model itself.
      ContactsDbProvider::instance().saveContact(Contact::fromJson(contact->toJson()));
    }
    // The manager is emptied before it reads the database, so its map holds the contacts just
    // saved and none from an earlier test.
    ContactManager::resetForTests();
    if (!test::runVoidTask(ContactManager::instance().refreshContactsMemoryMap(false)))
      return nullptr;
    return chat;
  }
  // The stream of `chat` shown and settled, and its actions; null when it did not settle.
  MessageActions* openStream(test::UiFixture& ui, std::shared_ptr<Chat> chat) {
    widget = new ChatStreamWidget(std::move(chat), std::nullopt, provider.get());
    // The pages become the parent and thus own the widget. It has to be the current page to be
    // visible and laid out when it settles.
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    if (!settle(ui)) return nullptr;
    // The installed factory makes MessageActions, so the cast succeeds; with another factory it
    // would give null, just as a stream that did not settle does.
    return dynamic_cast<MessageActions*>(widget->actions());
  }
  // Guarded, because the widget can be deleted either by the test or by the window that owns it.
  QPointer<ChatStreamWidget> widget;
};

// Goes through the context menus, the drop overlay, the forwarding picker, the broadcast stream
// and the call prompt in one stream per theme. Each step takes its route away before the next
// begins, since the later grabs are of the current route.
TEST_F(MessageActionScreenshotsTest, ScreenshotsInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  auto chat = storeAccount(account);
  ASSERT_TRUE(chat);
  // The broadcast list's members.
  std::vector<std::shared_ptr<Chat>> members;
  for (const QString& guid : account.broadcast->memberGuids) {
    // The chats carry little more than a GUID; the contacts behind them come from the installed
    // source, which looks in `contactsByGuid`.
    members.push_back(std::make_shared<PrivateChat>(guid, true));
  }
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString theme = dark ? "dark" : "light";
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 760);
    MessageActions* actions = openStream(ui, chat);
    ASSERT_NE(actions, nullptr);

    // The menu over the newest (sent) message and over a received one, as the conversation
    // screens draw it.
    installConversationScreens();
    for (const auto& [guid, name] :
         {std::pair<QString, QString>{account.message(QStringLiteral("edited"))->guid(),
                                      "menu_sent_"},
          std::pair<QString, QString>{account.message(QStringLiteral("unread"))->guid(),
                                      "menu_received_"}}) {
      auto message = MessagesDbProvider::instance().loadMessageNow(guid);
      ASSERT_TRUE(message);
      // The menu opens over the widget of a row, so the message must be among the loaded rows; a
      // negative index means it is not.
      const int index = provider->indexOfMessageGuid(guid);
      ASSERT_GE(index, 0);
      actions->openContextMenu(message, widget->contentOfRow(index));
      ui.advance(100ms);
      EXPECT_EQ(ui.navigator.currentRouteName(), "messageContextMenu");
      EXPECT_FALSE(
          test::writeGrab(ui.navigator.currentWidget(), "chat_actions/" + name + theme).isEmpty());
      ui.navigator.pop();
      ui.advance(50ms);
    }
    // Needed only for the menus above; the rest of this test runs without these screens.
    uninstallConversationScreens();

    // The drop overlay for 3 and for 11 files.
    auto* region = widget->findChild<ChatDropRegion*>();
    ASSERT_NE(region, nullptr);
    for (const int count : {3, 11}) {
      // The event keeps only a pointer to this data, so the data is declared before it and lives
      // until the leave event has been handled. The paths are just names; no file is created.
      QMimeData data;
      QList<QUrl> urls;
      for (int i = 0; i < count; ++i)
        urls << QUrl::fromLocalFile(QStringLiteral("/tmp/f%1").arg(i));
      data.setUrls(urls);
      QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(region, &enter);
      // Gives the overlay time to appear before it is grabbed, and the same wait after the leave
      // event lets it go, so the overlay for 3 files does not mix with the one for 11.
      ui.advance(250ms);
      EXPECT_FALSE(
          test::writeGrab(widget, QStringLiteral("chat_actions/drop_%1_").arg(count) + theme)
              .isEmpty());
      QDragLeaveEvent leave;
      QApplication::sendEvent(region, &leave);
      ui.advance(250ms);
    }

    // The sheets' veils lie over the stream's pictures, whose dark hills show through.
    test::GrabOptions veiled;
    // The look check is waived for these two names only and for a single rule; all its other rules
    // still apply to the grabs.
    for (const char* sheet : {"floatingModal", "IncomingCallWidget"}) {
      veiled.waivers << test::LookWaiver{test::LookRule::themeBand, QString::fromLatin1(sheet),
                                         QStringLiteral("a picture of the stream under the veil")};
    }
    // The forwarding picker with the message's preview.
    auto forwarded = MessagesDbProvider::instance().loadMessageNow(
        account.message(QStringLiteral("unread"))->guid());
    // The action stays suspended until the picker is answered, so it runs detached while the test
    // looks at the picker.
    runDetached(actions->_forwardMessage(forwarded), QStringLiteral("test"));
    ASSERT_TRUE(
        test::waitUntil([&] { return ui.window.findChild<SelectChatWidget*>() != nullptr; }));
    ui.advance(100ms);
    // Every live contact but the blocked and the deleted one, by name.
    QStringList names;
    // The names are read from the rows actually built, so the checks below concern what the picker
    // shows and not what the database holds.
    for (const auto* row :
         ui.window.findChild<SelectChatWidget*>()->findChildren<ContactListEntryWidget*>())
      names << row->titleLabel()->text();
    EXPECT_TRUE(names.contains(QStringLiteral("Bruno Costa"))) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("李明"))) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Ines Jansen")));
    // The whole preview below the tabs, inside the sheet.
    auto* picker = ui.window.findChild<SelectChatWidget*>();
    ASSERT_TRUE(picker->previewCard());
    // The card and the pages are compared in the picker's coordinates. QRect::bottom() is the last
    // row inside the rectangle, so in a picker 600 high the lowest allowed value is 599, hence the
    // height minus one.
    const QRect card = picker->previewCard()->geometry();
    EXPECT_LE(picker->pages()->geometry().bottom(), card.top());
    EXPECT_LE(card.bottom(), picker->height() - 1);
    const QWidget* shown = picker->previewCard();
    // A card with wrapped text needs more height the narrower it is, so its height is asked for at
    // the width it really has. The size hint serves only for a card whose height does not depend
    // on its width.
    const int needed = shown->hasHeightForWidth() ? shown->heightForWidth(card.width())
                                                  : shown->sizeHint().height();
    EXPECT_GE(card.height(), needed);
    EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                 "chat_actions/forward_picker_" + theme, veiled)
                     .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);

    // The broadcast stream with five faces.
    DialogBuilder builder = [members](Navigator*) -> QWidget* {
      return new BroadcastlistStreamWidget(QStringLiteral("Trip updates"), members);
    };
    runDetached(floating_modal_widget::showFloatingModalBottomSheet(builder, widget),
                QStringLiteral("test"));
    ui.advance(300ms);
    auto* stream = ui.window.findChild<BroadcastlistStreamWidget*>();
    ASSERT_NE(stream, nullptr);
    // One face for each member; fewer would mean that a member's contact was not found or was left
    // out.
    EXPECT_EQ(stream->faces()->shownIds().size(), int(members.size()));
    EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                 "chat_actions/broadcast_stream_" + theme, veiled)
                     .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);

    // The call prompt once its card has grown.
    const auto caller = account.contact(QStringLiteral("Chloé Dubois"));
    {
      // Two round buttons, 24 apart and 24 from the card's right and bottom edges.
      auto* prompt = test::pushIncomingCallPrompt(ui, caller);
      ASSERT_TRUE(prompt);
      // The parts are found by object name, so renaming one in the widget makes the combined check
      // below fail.
      auto* card = prompt->findChild<QWidget*>(QStringLiteral("incomingCallCard"));
      auto* decline = prompt->findChild<QPushButton*>(QStringLiteral("declineButton"));
      auto* accept = prompt->findChild<QPushButton*>(QStringLiteral("acceptButton"));
      ASSERT_TRUE(card && decline && accept);
      EXPECT_EQ(decline->size(), QSize(48, 48));
      EXPECT_EQ(accept->size(), QSize(48, 48));
      // QRect::right() is the last column inside the rectangle, so the gap is the difference minus
      // one: a button 48 wide at 100 ends at 147, and with the next one at 172 the gap is 172 -
      // 147 - 1 = 24.
      EXPECT_EQ(accept->geometry().left() - decline->geometry().right() - 1, 24);
      // The same counting towards the card's edge: in a card 300 wide the button must end at
      // column 275, as 300 - 275 - 1 = 24. The buttons' positions have to be relative to the card
      // for this.
      EXPECT_EQ(card->width() - accept->geometry().right() - 1, 24);
      EXPECT_EQ(card->height() - accept->geometry().bottom() - 1, 24);
      EXPECT_EQ(prompt->findChild<QLabel*>(QStringLiteral("incomingCallName"))->text(),
                QStringLiteral("Chloé Dubois"));
    }
    EXPECT_FALSE(
        test::writeGrab(ui.navigator.currentWidget(), "chat_actions/call_prompt_" + theme, veiled)
            .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);
    // Deleted before the window of this theme goes, with its remaining events processed, so that
    // nothing of this stream is left when the next one opens on the same provider.
    delete widget.data();
    test::UiFixture::processEvents();
  }
}

// The alerts of the message actions over Anna's chat: delete, forward and its follow-up, a file
// that cannot be read, the call's confirmation, and blocking and unblocking her.
TEST_F(MessageActionScreenshotsTest, AlertsInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  const auto s = l10n::S::current();
  auto chat = storeAccount(account);
  ASSERT_TRUE(chat);
  const auto anna = account.contact(QStringLiteral("Anna Berg"));
  const auto emma = account.contact(QStringLiteral("Emma Fischer"));
  // Asked anew at each use, because the top alert changes as buttons are pressed; it is empty
  // while no alert is shown.
  const auto topAlert = [] { return AlertDialogService::instance().topAlert(); };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString theme = dark ? "dark" : "light";
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 760);
    MessageActions* actions = openStream(ui, chat);
    ASSERT_NE(actions, nullptr);
    test::GrabOptions veiled;
    // An alert can lie over the stream or over the forwarding sheet, so the veils of both are
    // named.
    for (const char* veil : {"alertDialog", "DialogBarrier", "floatingModal", "platformDialog"}) {
      veiled.waivers << test::LookWaiver{test::LookRule::themeBand, QString::fromLatin1(veil),
                                         QStringLiteral("a picture of the stream under the veil")};
    }
    // Waits for the alert of `title`, checks its message, writes its grab and presses `button`.
    const auto alertShot = [&](const QString& title, const QString& message, const QString& name,
                               AlertDialogButton button) {
      // Waiting for the title, and not just for some alert, keeps a previous alert that is still
      // closing from being taken for this one. An assertion that fails in here leaves the lambda
      // only.
      ASSERT_TRUE(test::waitUntil([&] { return topAlert() && topAlert()->title == title; }))
          << name.toStdString();
      ui.advance(100ms);
      EXPECT_EQ(topAlert()->message, message) << name.toStdString();
      EXPECT_FALSE(
          test::writeGrab(&ui.window, "chat_actions/" + name + "_" + theme, veiled).isEmpty());
      // Pressing the button also lets the suspended action go on, which is what brings up a
      // follow-up alert.
      ASSERT_TRUE(AlertDialogService::instance().press(button));
      ui.advance(100ms);
    };
    // Loaded afresh for each theme. The deletion below ends in the fake engine, so the message is
    // still there in the second round.
    const auto own = MessagesDbProvider::instance().loadMessageNow(
        account.message(QStringLiteral("edited"))->guid());
    ASSERT_TRUE(own);

    runDetached(actions->_deleteMessage(own), QStringLiteral("test"));
    // The alert must be up before the next statement, whose arguments read its message before
    // alertShot() starts waiting. As that message is compared with itself, the title is what is
    // checked here.
    ASSERT_TRUE(test::waitUntil([&] { return topAlert().has_value(); }));
    alertShot(s->deleteMessageTitle(), topAlert()->message, QStringLiteral("delete_alert"),
              AlertDialogButton::defaultButton);

    runDetached(actions->_forwardMessage(own), QStringLiteral("test"));
    ASSERT_TRUE(
        test::waitUntil([&] { return ui.window.findChild<SelectChatWidget*>() != nullptr; }));
    auto* picker = ui.window.findChild<SelectChatWidget*>();
    // The choice is made directly in the selection instead of by a click on the row, and
    // performNext() then acts as the picker's Next.
    picker->selection().contactsChanged({emma->guid()});
    picker->performNext();
    // The question names the chosen contact in place of %s. The alternate button is the one that
    // forwards and leads to the alert below.
    alertShot(s->forward(),
              QString(s->forwardMessageToQuestion()).replace(QStringLiteral("%s"), "Emma Fischer"),
              QStringLiteral("forward_alert"), AlertDialogButton::alternateButton);
    // The forwarding runs between the two alerts, so the follow-up is awaited before its message
    // is read.
    ASSERT_TRUE(test::waitUntil([&] { return topAlert().has_value(); }));
    alertShot(s->gotoForwardChat(), topAlert()->message, QStringLiteral("forwarded_alert"),
              AlertDialogButton::defaultButton);

    runDetached(actions->_alertDragAndDropError(), QStringLiteral("test"));
    alertShot(s->fileReadErrorTitle(), s->fileReadErrorMessage(),
              QStringLiteral("file_error_alert"), AlertDialogButton::defaultButton);

    actions->startCall(chat);
    ASSERT_TRUE(test::waitUntil([&] { return topAlert().has_value(); }));
    alertShot(s->startCallTitle(), topAlert()->message, QStringLiteral("call_confirm_alert"),
              AlertDialogButton::defaultButton);
    ui.advance(5100ms);  // the call lock clears

    // An unblocked contact is asked about blocking and a blocked one about unblocking, so the
    // title, the question and the file name all follow the state before the toggle.
    for (const bool blocked : {false, true}) {
      // A copy for each case, so that neither setting the flag nor the toggle touches Anna's own
      // model, which the stream and the maps share.
      auto contact = Contact::fromJson(anna->toJson());
      contact->setBlocked(blocked);
      runDetached(mute_functions::toggleBlockUser(widget.data(), contact), QStringLiteral("test"));
      alertShot(blocked ? s->unblockUser() : s->blockUser(),
                blocked ? s->unblockUserQuestion() : s->blockUserQuestion(),
                blocked ? QStringLiteral("unblock_alert") : QStringLiteral("block_alert"),
                AlertDialogButton::defaultButton);
    }
    delete widget.data();
    test::UiFixture::processEvents();
  }
}

// The forwarding picker's groups tab, its Next once a chat is chosen, and the tab of an account
// without groups, in both themes.
TEST_F(MessageActionScreenshotsTest, ForwardPickerGroupsNextAndNoGroups) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  const auto s = l10n::S::current();
  auto chat = storeAccount(account);
  ASSERT_TRUE(chat);
  installConversationScreens();
  // The groups tab lists the account's groups.
  class RealisticGroups : public GroupSelectionSource {
   public:
    // Ignores the search text and always gives the full set, as this test does not search.
    std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString>) const override {
      return groups;
    }
    std::vector<std::shared_ptr<Chat>> groups;
  } groupSource;
  // Copies through JSON, like the other chats, so the picker does not work on the account's own
  // groups.
  for (const auto& group : account.groups)
    groupSource.groups.push_back(std::shared_ptr<Chat>(Group::fromJson(group->toJson())));
  // Installed as a plain pointer to a local object, so it has to be uninstalled before this test
  // returns.
  GroupSelectionSource::install(&groupSource);
  test::GrabOptions veiled;
  veiled.waivers << test::LookWaiver{test::LookRule::themeBand, QStringLiteral("floatingModal"),
                                     QStringLiteral("a picture of the stream under the veil")};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString theme = dark ? "dark" : "light";
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 760);
    // Both cases run under each theme, and each opens a new stream and picker, so no selection or
    // tab carries over.
    for (const bool groups : {true, false}) {
      SelectChatSources sources;
      sources.chatWithGuid = [this](const QString& guid) { return chats->chatWithGuid(guid); };
      // Captured by value, since the sources stay installed beyond this pass of the loop, while
      // the variable does not.
      sources.hasGroups = [groups] { return groups; };
      sources.hasBroadcastLists = [] { return false; };
      // Takes the place of the sources from SetUp, and comes before the picker is opened so that
      // it finds the right answer about groups.
      SelectChatSources::install(sources);
      MessageActions* actions = openStream(ui, chat);
      ASSERT_NE(actions, nullptr);
      auto forwarded = MessagesDbProvider::instance().loadMessageNow(
          account.message(QStringLiteral("unread"))->guid());
      runDetached(actions->_forwardMessage(forwarded), QStringLiteral("test"));
      ASSERT_TRUE(
          test::waitUntil([&] { return ui.window.findChild<SelectChatWidget*>() != nullptr; }));
      auto* picker = ui.window.findChild<SelectChatWidget*>();
      // Tab 1 is the groups tab; the picker is switched to it explicitly because the labels and
      // the empty page below belong to it.
      picker->selectTab(1);
      ui.advance(100ms);
      EXPECT_FALSE(picker->nextButton()->isVisible()) << "nothing chosen yet";
      if (groups) {
        EXPECT_FALSE(picker->findChild<QWidget*>(QStringLiteral("noGroupsPage")));
        QStringList names;
        // Labels of the other tabs are children of the picker as well, so only the visible ones
        // tell what this tab shows.
        for (const auto* label : picker->findChildren<QLabel*>())
          if (label->isVisible()) names << label->text();
        EXPECT_TRUE(names.contains(QStringLiteral("Weekend hikers")))
            << names.join(", ").toStdString();
        EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                     "chat_actions/forward_picker_groups_" + theme, veiled)
                         .isEmpty());
        picker->selection().groupsChanged(
            {account.group(QStringLiteral("Weekend hikers"))->guid()});
        // The selection was changed behind the picker's back, so it is asked to redraw, after
        // which the Next button can appear.
        picker->redraw();
        ui.advance(100ms);
        EXPECT_TRUE(picker->nextButton()->isVisible());
        EXPECT_EQ(picker->nextButton()->text(), s->next());
        EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                     "chat_actions/forward_picker_next_" + theme, veiled)
                         .isEmpty());
      } else {
        // The page exists only for an account without groups; in the other case above the same
        // lookup has to find nothing.
        const auto* empty = picker->findChild<QWidget*>(QStringLiteral("noGroupsPage"));
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->isVisible());
        QStringList texts;
        for (const auto* label : empty->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(s->noGroups())) << texts.join(", ").toStdString();
        EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                     "chat_actions/forward_picker_no_groups_" + theme, veiled)
                         .isEmpty());
      }
      // The picker goes before the stream, because the forwarding still waiting on it belongs to
      // that stream's actions.
      ui.navigator.pop();
      ui.advance(50ms);
      delete widget.data();
      test::UiFixture::processEvents();
    }
  }
  // Must happen while `groupSource` still exists; the global pointer would otherwise outlast the
  // local object.
  GroupSelectionSource::install(nullptr);
  uninstallConversationScreens();
}

}  // namespace
}  // namespace mervo::message_actions_screens_test
