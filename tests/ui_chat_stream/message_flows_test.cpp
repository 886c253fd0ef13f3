/*
 * Runs whole user flows in a real window: forwarding through the chat picker, taps on messages,
 * dropping files on the chat and starting a call. The fixture installs picker sources and
 * temporary directories, and openShown then binds the actions to a widget in that window. A flow
 * is driven by answering its alerts one after the other through AlertDialogService, and judged by
 * engine->calls, the presenter and the application state. Several tests destroy the actions, the
 * presenter or the screen halfway, to prove that running work copes with it.
 */
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "message_actions_fixture.h"
#include "state/application_state.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/select_chat_widget.h"
#include "ui/chat_stream/self_destruct_countdown.h"
#include "ui/widgets/alert_dialog.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace mervo::message_flows_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kMe;
using test::kPartner;

const QString kOther = QStringLiteral("0:{55555555-5555-4555-8555-555555555555}");
const QString kThird = QStringLiteral("0:{66666666-6666-4666-8666-666666666666}");

std::optional<AlertRequest> topAlert() {
  return AlertDialogService::instance().topAlert();
}

// Successive alerts of a flow are told apart by their title, so this also waits for the change
// from one to the next. The first topAlert() guards the access when none is open.
bool waitForAlert(const QString& title) {
  return test::waitUntil([&] { return topAlert() && topAlert()->title == title; });
}

// Adds to the base fixture what the flows need around the chat: sources for the picker,
// directories for file copies and a visible screen.
class MessageFlowsTest : public test::MessageActionsTest {
 protected:
  void SetUp() override {
    MessageActionsTest::SetUp();
    // The picker gets its chats from the fixture's own store. Without groups and broadcast lists
    // it has contacts alone to offer.
    SelectChatSources sources;
    sources.chatWithGuid = [this](const QString& guid) { return chats->chatWithGuid(guid); };
    sources.hasGroups = [] { return false; };
    sources.hasBroadcastLists = [] { return false; };
    SelectChatSources::install(sources);
    // Has to come before ovInitFileFunctions, so that initialising works with the temporary folder
    // and not with the user's directories.
    setPlatformDirectoriesForTests(PlatformDirectories{
        _dirs.filePath("support"), _dirs.filePath("cache"), _dirs.filePath("tmp")});
    // A task that yields no value counts as a failure here, just like one that yields false.
    ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  }
  void TearDown() override {
    // These settings are global and would reach the next test. They are taken back before the base
    // class tears down, in the reverse order of SetUp.
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
    SelectChatSources::install(std::nullopt);
    MessageActionsTest::TearDown();
  }
  // The actions of a screen shown in the fixture's window.
  MessageActions& openShown(test::UiFixture& ui, std::shared_ptr<Chat> chat) {
    open(chat);
    // The page stack takes ownership when the widget is added, so no test has to delete it.
    screen = new QWidget();
    ui.pages->addWidget(screen);
    ui.pages->setCurrentWidget(screen);
    // Replaces any actions object made so far by one that belongs to the visible screen. It gets
    // the presenter as a raw pointer, so the tests that tear down reset the actions first.
    actions = std::make_unique<MessageActions>(presenter.get(), screen, engine);
    return *actions;
  }
  // Searches the window each time, so null means that no picker is open at the moment.
  SelectChatWidget* picker(test::UiFixture& ui) const {
    return ui.window.findChild<SelectChatWidget*>();
  }
  // The contact supplies the name and the chat the target; the forward flow needs both under the
  // same guid.
  void addPrivateChat(const QString& guid, const QString& name) {
    auto chat = std::make_shared<PrivateChat>(guid, true);
    models.addContact(guid, name);
    addChat(chat);
  }
  // Forwards a text through the picker with these chosen contacts.
  void forwardChoosing(test::UiFixture& ui, QStringList guids) {
    // The forward runs detached because it stays suspended while the picker and the alerts are
    // open.
    runDetached(actions->_forwardMessage(message("100:{fw}", MessageContentType::plainText, true)),
                QStringLiteral("test"));
    ASSERT_TRUE(test::waitUntil([&] { return picker(ui) != nullptr; }));
    // Sets the selection as a tap on contacts would, then presses on. The helper does not wait for
    // what follows, since that differs from test to test.
    picker(ui)->selection().contactsChanged(std::move(guids));
    picker(ui)->performNext();
  }

  // Turns null by itself when the widget is deleted, also when the window does it.
  QPointer<QWidget> screen;
  QTemporaryDir _dirs;
};

// The full path: choose a contact, confirm, let the engine forward, then accept the offer to go to
// that chat. The contact's name holds a "%s" to catch a title that is formatted twice.
TEST_F(MessageFlowsTest, ForwardAsksWithTheTitleForwardsAndSwitchesToTheChat) {
  test::UiFixture ui(Brightness::light, 900, 700);
  addPrivateChat(kOther, QStringLiteral("Olivia %s"));
  openShown(ui, privateChat());
  const auto s = l10n::S::current();
  forwardChoosing(ui, {kOther});
  ASSERT_TRUE(waitForAlert(s->forward()));
  // The title is put in once: its own "%s" stays.
  EXPECT_EQ(topAlert()->message, QString(s->forwardMessageToQuestion()).replace("%s", "Olivia %s"));
  // alternateButton is the consent in both alerts of this flow, first to forward and then to
  // switch.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(waitForAlert(s->gotoForwardChat()));
  EXPECT_EQ(engine->calls, QStringList{"forward " + kOther + " 100:{fw}"});
  // The picker's own route went.
  test::UiFixture::processEvents();
  EXPECT_EQ(picker(ui), nullptr);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([] { return !topAlert(); }));
  // Switching sets two things: the chat to show and the forwarded message to show in it.
  EXPECT_EQ(ApplicationState::instance().currentChatGuid(), kOther);
  EXPECT_EQ(ApplicationState::instance().messageGuidToShow(), QString("100:{fw}"));
}

// One picker serves the whole test, because a selection that is refused leaves it open. Two
// contacts, then one without a chat, lead to no alert and no engine call; a single valid one goes
// on to the question.
TEST_F(MessageFlowsTest, ForwardToTwoChatsOrNoneDoesNothingAndAFailureIsShown) {
  test::UiFixture ui(Brightness::light, 900, 700);
  addPrivateChat(kOther, QStringLiteral("Olivia"));
  addPrivateChat(kThird, QStringLiteral("Theo"));
  openShown(ui, privateChat());
  const auto s = l10n::S::current();
  forwardChoosing(ui, {kOther, kThird});
  test::UiFixture::processEvents();
  EXPECT_FALSE(topAlert().has_value());
  // A contact without a chat gives an empty list.
  picker(ui)->selection().contactsChanged({QStringLiteral("0:{no-chat}")});
  picker(ui)->performNext();
  test::UiFixture::processEvents();
  EXPECT_FALSE(topAlert().has_value());
  EXPECT_TRUE(engine->calls.isEmpty());

  // The question still comes first; the failure shows after the engine has answered.
  engine->forwardResult = false;
  picker(ui)->selection().contactsChanged({kOther});
  picker(ui)->performNext();
  ASSERT_TRUE(waitForAlert(s->forward()));
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(waitForAlert(s->forwardError()));
  EXPECT_EQ(topAlert()->message, s->forwardErrorMessage());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
}

// Takes the screen away while the engine is still forwarding. The alert that follows must appear
// all the same, without using the objects that are gone.
TEST_F(MessageFlowsTest, AScreenDisposedDuringTheForwardIsNotTouched) {
  test::UiFixture ui(Brightness::light, 900, 700);
  addPrivateChat(kOther, QStringLiteral("Olivia"));
  openShown(ui, privateChat());
  // Closed before the forward starts, so the engine call is held at a known point until open().
  test::CoroutineGate gate;
  gate.close();
  engine->forwardGate = &gate;
  forwardChoosing(ui, {kOther});
  ASSERT_TRUE(waitForAlert(l10n::S::current()->forward()));
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  // One waiter proves that the coroutine is suspended inside the engine call; tearing down earlier
  // would test another moment.
  ASSERT_TRUE(test::waitUntil([&] { return gate.waiting() == 1; }));
  // The actions hold a pointer to the presenter, so they go before it, and the widget goes last.
  actions.reset();
  presenter.reset();
  delete screen.data();
  gate.open();
  ASSERT_TRUE(waitForAlert(l10n::S::current()->gotoForwardChat()));
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
}

// One tap handler, three outcomes: during a search it leaves the search and highlights the
// message, for a self-destructing message it opens a sheet, and for a location it opens a preview.
TEST_F(MessageFlowsTest, TapsDuringASearchSelfDestructingAndLocations) {
  test::UiFixture ui(Brightness::light, 900, 700);
  auto chat = privateChat();
  // Saved before the chat is opened, so that the first load finds them.
  saveMessages(kPartner, 6);
  openShown(ui, chat);
  ASSERT_TRUE(waitLoaded(*provider));
  presenter->scrolled(300);
  presenter->rebuild();
  presenter->_searchChanged(QStringLiteral("mes"));
  ASSERT_TRUE(presenter->inSearchMode());
  auto m3 = message("100:{m3}", MessageContentType::plainText, false);
  actions->messageTapped(chat, 0, m3, nullptr);
  // The steps follow each other: the search string is cleared, the list loads again, and the
  // highlight is checked after a further 250 ms.
  ASSERT_TRUE(test::waitUntil([&] { return presenter->currentSearchString().isEmpty(); }));
  ASSERT_TRUE(waitLoaded(*provider));
  ui.advance(250ms);
  EXPECT_EQ(presenter->highlightedMessageGuid(), QString("100:{m3}"));

  // A received self-destructing message opens its sheet once its view has started.
  auto vanishing = message("100:{sd}", MessageContentType::plainText, false);
  DestructionInfo info;
  info.ttl = 10;
  vanishing->chatMessageData->destructionInfo = info;
  actions->messageTapped(chat, 0, vanishing, nullptr);
  ASSERT_TRUE(test::waitUntil(
      [&] { return ui.window.findChild<DisplaySelfDestructingMessageWidget*>() != nullptr; }));
  // Exact comparison: viewing is reported once, and the tap during the search before it has called
  // nothing on the engine.
  EXPECT_EQ(engine->calls, QStringList{"viewStarted 100:{sd}"});
  // Closes the sheet, so that the next tap starts from the chat again.
  ui.navigator.pop();
  test::UiFixture::processEvents();

  // A location without an address is an unnamed one.
  ConversationPages::current().clearCalls();
  auto place = message("100:{loc}", MessageContentType::location, false);
  LocationContent location;
  // Both numbers are exact in binary, so they print as 48.5 and 9.25 in the recorded call.
  location.latitude = 48.5;
  location.longitude = 9.25;
  place->chatMessageData->location = location;
  actions->messageTapped(chat, 0, place, nullptr);
  ASSERT_TRUE(test::waitUntil([] { return !ConversationPages::current().calls().isEmpty(); }));
  EXPECT_EQ(ConversationPages::current().calls().first(),
            "previewLocation " + l10n::S::current()->unnamedLocation() + " 48.5 9.25");
}

// Files in a folder of the test, dropped as local-file links.
class DropFiles {
 public:
  // Writes file0.txt, file1.txt and so on, and links to them. With missing the links are made
  // without the files, which works only if no earlier call on this object wrote the same names:
  // after mime(3), a mime(2, true) would find both.
  QMimeData* mime(int count, bool missing = false) {
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
      const QString path = _dir.filePath(QStringLiteral("file%1.txt").arg(i));
      if (!missing) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
      }
      urls << QUrl::fromLocalFile(path);
    }
    auto* data = new QMimeData();
    data->setUrls(urls);
    // Drag and drop events keep just a pointer to their data, so the object owns it until the end
    // of the test.
    _data.emplace_back(data);
    return data;
  }

 private:
  QTemporaryDir _dir;
  std::vector<std::unique_ptr<QMimeData>> _data;
};

void dragOver(QWidget* region, QMimeData* data) {
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(region, &enter);
}

// Straight to the target: the application hands a drop only to the target of a real drag.
void drop(QWidget* region, QMimeData* data) {
  QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  // QWidget::event is protected but QObject::event is public. The call is virtual, so it still
  // arrives at the region's own handler.
  static_cast<QObject*>(region)->event(&event);
}

// Ten files are the limit: with 11 the overlay warns and the drop is refused, with 10 the files
// reach the presenter.
TEST_F(MessageFlowsTest, DropsShowTheCountAndHandTenFilesToTheComposer) {
  test::UiFixture ui(Brightness::light, 900, 700);
  openShown(ui, privateChat());
  auto* area = new QWidget();
  auto* region = qobject_cast<ChatDropRegion*>(actions->dropWidget(area));
  ASSERT_NE(region, nullptr);
  region->setParent(screen);
  region->resize(600, 400);
  // Setting a new parent hides a widget, so it has to be shown again.
  region->show();
  const auto s = l10n::S::current();
  DropFiles files;
  dragOver(region, files.mime(1));
  EXPECT_EQ(region->overlay()->text(), s->oneFile());
  dragOver(region, files.mime(3));
  EXPECT_EQ(region->overlay()->text(), QString(s->manyFiles()).replace("%d", "3"));
  EXPECT_FALSE(region->overlay()->overLimit());
  dragOver(region, files.mime(11));
  EXPECT_TRUE(region->overlay()->overLimit());
  // The overlay fades, in and out; its opacity is checked once 250 ms have passed.
  ui.advance(250ms);
  EXPECT_DOUBLE_EQ(region->overlay()->opacity(), 1.0);
  QDragLeaveEvent leave;
  QApplication::sendEvent(region, &leave);
  ui.advance(250ms);
  EXPECT_DOUBLE_EQ(region->overlay()->opacity(), 0.0);
  EXPECT_FALSE(actions->dropHovering());

  drop(region, files.mime(11));
  test::UiFixture::processEvents();
  // Refused as a whole: the first ten of eleven files are not taken either.
  EXPECT_FALSE(presenter->droppedFiles().has_value());
  drop(region, files.mime(10));
  ASSERT_TRUE(test::waitUntil([&] { return presenter->droppedFiles().has_value(); }));
  EXPECT_EQ(presenter->droppedFiles()->size(), 10);
  // The paths must point to files that are there by the time the presenter has them.
  for (const QString& path : *presenter->droppedFiles())
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// Three ways in which a drop ends without files for the composer: they cannot be read, a message
// is being edited, or the actions and presenter are gone.
TEST_F(MessageFlowsTest, AFailingCopyAlertsEditingRefusesAndADisposedScreenIsLeftAlone) {
  test::UiFixture ui(Brightness::light, 900, 700);
  openShown(ui, privateChat());
  auto* region = qobject_cast<ChatDropRegion*>(actions->dropWidget(new QWidget()));
  ASSERT_NE(region, nullptr);
  region->setParent(screen);
  DropFiles files;
  drop(region, files.mime(2, /*missing=*/true));
  ASSERT_TRUE(waitForAlert(l10n::S::current()->fileReadErrorTitle()));
  EXPECT_EQ(topAlert()->message, l10n::S::current()->fileReadErrorMessage());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  EXPECT_FALSE(presenter->droppedFiles().has_value());

  // While editing the area is no drop target, and the actions refuse a drag.
  presenter->setEditedMessage(message("100:{e}", MessageContentType::plainText, true));
  auto* area = new QWidget(screen);
  // The same widget comes back unwrapped, so there is no region to catch a drag.
  EXPECT_EQ(actions->dropWidget(area), area);
  EXPECT_FALSE(actions->_onDropOver(1));
  // Needed for the last step: while editing, the drop could be refused for that reason, and the
  // test would prove nothing.
  presenter->cancelEditing();

  // Dropped, then the screen goes before the copies are done.
  drop(region, files.mime(3));
  actions.reset();
  presenter.reset();
  // Gives the copies time to finish; their end must not raise an alert.
  test::UiFixture::processEvents();
  ui.advance(100ms);
  EXPECT_FALSE(topAlert().has_value());
}

class CallStartTest : public MessageFlowsTest {};

// states->avc is the lock. It is set as soon as startCall runs, before the question is answered,
// and it outlasts a refusal: still held after 4.9 s, free after 5.1 s.
TEST_F(CallStartTest, OneConfirmationTheLockClearsAfterFiveSecondsAndTheInvitationGoesOut) {
  test::LogCapture logs;
  test::UiFixture ui(Brightness::light, 900, 700);
  auto chat = privateChat();
  openShown(ui, chat);
  const auto s = l10n::S::current();
  actions->startCall(chat);
  ASSERT_TRUE(waitForAlert(s->startCallTitle()));
  EXPECT_TRUE(states->avc);
  EXPECT_FALSE(presenter->callButtonEnabled());
  actions->startCall(chat);
  test::UiFixture::processEvents();
  // The second start has found the lock set, so it logs and leaves without asking again.
  EXPECT_EQ(AlertDialogService::instance().openAlerts().size(), 1);
  EXPECT_TRUE(logs.contains("_startCall: Currently not possible: performingAvc = true"));
  // The title's call button does nothing while a start is under way.
  actions->chatInfoButtonSelected(chat);
  EXPECT_EQ(AlertDialogService::instance().openAlerts().size(), 1);
  // In this alert alternateButton declines and defaultButton starts the call, unlike in the
  // forward alerts.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ui.advance(4900ms);
  EXPECT_TRUE(states->avc);
  ui.advance(200ms);
  EXPECT_FALSE(states->avc);
  EXPECT_TRUE(presenter->callButtonEnabled());
  EXPECT_TRUE(engine->calls.isEmpty());

  actions->startCall(chat);
  ASSERT_TRUE(waitForAlert(s->startCallTitle()));
  EXPECT_EQ(topAlert()->message, s->startCallMessage());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.size() == 2; }));
  // The partner's guid is escaped because braces have a meaning in a regular expression. The two
  // captured groups are ids of 36 characters, made anew for the call.
  const QRegularExpression invite("^invite " + QRegularExpression::escape(kPartner) +
                                  " ([0-9a-f-]{36}) ([0-9a-f-]{36}) calls\\.example\\.test$");
  const auto match = invite.match(engine->calls[0]);
  ASSERT_TRUE(match.hasMatch()) << engine->calls[0].toStdString();
  EXPECT_NE(match.captured(1), match.captured(2));
  // The call must use the ids of the invitation, in the same order, or the two sides would not
  // meet.
  EXPECT_EQ(engine->calls[1], QStringLiteral("startOutgoingVoipCall %1 %2 %3 calls.example.test")
                                  .arg(kPartner, match.captured(1), match.captured(2)));
  ui.advance(5s);
}

// For a group the question speaks of a conference. The rest checks what stops a start: a failed
// invitation, and no call configuration.
TEST_F(CallStartTest, AGroupGetsAConferenceAFailedInvitationNoCallAndTheLockOutlivesTheScreen) {
  test::UiFixture ui(Brightness::light, 900, 700);
  auto g = group();
  openShown(ui, g);
  const auto s = l10n::S::current();
  engine->inviteResult = false;
  actions->startCall(g);
  ASSERT_TRUE(waitForAlert(s->startConferenceTitle()));
  EXPECT_EQ(topAlert()->message, s->startConferenceMessage());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return engine->calls.size() == 1; }));
  // Gives a wrongly started call the chance to show up before the count is checked again.
  test::UiFixture::processEvents();
  EXPECT_EQ(engine->calls.size(), 1);
  // Lets the lock run out, otherwise the next startCall would be refused for that reason.
  ui.advance(5s);

  // Without an enabled configuration: no question, the lock still holds 5 s.
  engine->callConfig.reset();
  actions->startCall(g);
  test::UiFixture::processEvents();
  EXPECT_FALSE(topAlert().has_value());
  EXPECT_TRUE(states->avc);
  actions.reset();
  presenter.reset();
  delete screen.data();
  ui.advance(5s);
  // The actions, the presenter and the widget are gone by now, so releasing the lock cannot depend
  // on them.
  EXPECT_FALSE(states->avc);
}

}  // namespace
}  // namespace mervo::message_flows_test
