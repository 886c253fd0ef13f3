/*
 * Drives the composer's attachment button, the options its file dialog starts with, and files
 * dropped on it. Fake services stand in for pickers and senders: a test clicks a menu entry, lets
 * the fake answer, then reads what was presented or handed over. Files go through a dialog whose
 * onSend callback ends the composer's part, while a place or a contact is handed over directly
 * from its sheet. Work is often queued, so results are read after the event loop has run. Device
 * state, host lookup and company policy are process-wide and are reset after each menu test.
 */
#include "composer_fixture.h"

#include "config/mdm_controller.h"
#include "generated/l10n/l10n.h"
#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "support/fake_core_platform.h"
#include "support/log_capture.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "ui/composer/display_message_configuration_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QTest>

namespace mervo::composer_attachments_test {
namespace {

using namespace std::chrono_literals;
using test::kChatA;
using test::kChatB;
using test::UiFixture;
using Entry = ComposerPresenter::AttachmentEntry;

class AttachmentMenuTest : public test::ComposerTest {
 protected:
  // These three are process-wide; a failing lookup or a policy left behind would change the menu
  // in later tests.
  void TearDown() override {
    HostLookup::setInstanceForTests(nullptr);
    DeviceState::resetForTests();
    MdmController::resetForTests();
    test::ComposerTest::TearDown();
  }
  // Makes each host lookup fail, drops the known device state and runs one connectivity check to
  // its end. The ASSERT leaves only this helper, so a caller goes on even when it fails.
  void goOffline() {
    auto lookup = std::make_shared<test::FakeHostLookup>();
    lookup->standing = test::FakeHostLookup::failure();
    HostLookup::setInstanceForTests(lookup);
    DeviceState::resetForTests();
    test::runTask(
        DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
    ASSERT_FALSE(DeviceState::instance().online());
  }
  // Other dialogs may carry the same object name, so the menu is recognised by its Files entry,
  // which it has both online and offline. Null once the menu is closed.
  QWidget* menu() const {
    for (QWidget* dialog : ui.window.findChildren<QWidget*>(QStringLiteral("simpleDialog")))
      if (dialog->findChild<QWidget*>(QStringLiteral("attachmentMenuFiles"))) return dialog;
    return nullptr;
  }
  // Strips the 14 characters of "attachmentMenu" from the object names, so "attachmentMenuFiles"
  // gives "Files". The names come in child order, so comparing the list checks the order of the
  // entries too. A closed menu gives an empty list.
  QStringList menuEntries() const {
    QStringList names;
    if (!menu()) return names;
    for (QWidget* row : menu()->findChildren<QWidget*>())
      if (row->objectName().startsWith(QStringLiteral("attachmentMenu")))
        names << row->objectName().mid(14);
    return names;
  }
  void openMenu() {
    QTest::mouseClick(part("composerAttachments"), Qt::LeftButton);
    UiFixture::processEvents();
  }
  // Opens the menu itself, so call it with the menu closed. A missing entry fails inside this
  // helper without ending the calling test.
  void choose(const char* entry) {
    openMenu();
    QWidget* row =
        menu()
            ? menu()->findChild<QWidget*>(QStringLiteral("attachmentMenu") + QLatin1String(entry))
            : nullptr;
    ASSERT_TRUE(row) << entry;
    QTest::mouseClick(row, Qt::LeftButton);
    UiFixture::processEvents();
  }
  // Asks for both the route and the picker inside it, since another sheet could have the same
  // route name.
  bool sheetShown(const char* picker) const {
    return ui.navigator.routeNames().contains(QStringLiteral("floatingSheet")) &&
           ui.window.findChild<QWidget*>(QLatin1String(picker));
  }
  static PickedData place(const QString& address) {
    PickedData data;
    data.latLong.latitude = 47.5;
    data.latLong.longitude = 8.7;
    data.address = address;
    data.image = QByteArray("png");
    return data;
  }
};

TEST_F(AttachmentMenuTest, OfflineTheMenuLacksTheLocationAndDismissingItDoesNothing) {
  show();
  EXPECT_EQ(part("composerAttachments")->toolTip(), l10n::S::current()->tooltipAttach());
  openMenu();
  ASSERT_TRUE(menu());
  EXPECT_EQ(menuEntries(), (QStringList{"Files", "Location", "Contact"}));
  // The navigator's current widget is the barrier around the menu, which is why a tap beside the
  // menu can be played through it.
  auto* barrier = qobject_cast<DialogBarrier*>(ui.navigator.currentWidget());
  ASSERT_TRUE(barrier);
  EXPECT_TRUE(barrier->tapBarrier());
  UiFixture::processEvents();
  EXPECT_FALSE(menu());
  EXPECT_EQ(ui.navigator.depth(), 0);
  EXPECT_EQ(services.filePicks, 0);
  EXPECT_FALSE(composer->presenter()->isBusy());

  // The flag is read at the click, not when the composer was made.
  goOffline();
  openMenu();
  EXPECT_EQ(menuEntries(), (QStringList{"Files", "Contact"}));
  // The same rule asked directly, without a widget: the argument is the online flag.
  EXPECT_EQ(ComposerPresenter::attachmentMenuEntries(false),
            (std::vector<Entry>{Entry::files, Entry::contact}));
}

TEST_F(AttachmentMenuTest, FilesAreBusyUntilTheChoiceEndsAndTheTextGoesOnlyAfterTheDialogSent) {
  citation = CitationContent{.citedMessageGuid = QStringLiteral("cited")};
  show({kChatA, kChatB});
  type("caption");
  // The closed gate holds the file choice open, so the busy state can be looked at before the
  // answer arrives.
  services.pickGate.close();
  // Of the four fields, one is unset and one is an empty string; neither may reach the dialog,
  // which gets the two real paths in this order.
  services.picked = PickedFiles{QStringLiteral("/tmp/a.pdf"), std::nullopt, QString(),
                                QStringLiteral("/tmp/b.mp4")};
  choose("Files");
  EXPECT_FALSE(menu());
  EXPECT_EQ(services.filePicks, 1);
  EXPECT_TRUE(composer->presenter()->isBusy());
  EXPECT_TRUE(shown("composerProgress"));
  EXPECT_FALSE(shown("composerField"));
  services.pickGate.open();
  UiFixture::processEvents();
  EXPECT_FALSE(composer->presenter()->isBusy());
  EXPECT_TRUE(shown("composerField"));
  ASSERT_EQ(services.presented.size(), 1u);
  const auto& dialog = services.presented.front();
  EXPECT_EQ(dialog.files, (QStringList{"/tmp/a.pdf", "/tmp/b.mp4"}));
  EXPECT_EQ(dialog.chats, (QStringList{kChatA, kChatB}));
  EXPECT_EQ(dialog.text, "caption");
  ASSERT_TRUE(dialog.citation);
  EXPECT_EQ(dialog.citation->citedMessageGuid, "cited");
  EXPECT_EQ(services.presentedFrom, composer.data());
  // Closing the dialog without a send leaves the text.
  EXPECT_EQ(controller.text(), "caption");
  EXPECT_EQ(sends, 0);

  // The dialog's send: the lock, the field cleared, onSendMessage; a second report within the
  // second does nothing.
  test::LogCapture log;
  // Plays the dialog's report that it has sent. Only this clears the text and takes the lock;
  // presenting the dialog did neither.
  dialog.onSend();
  UiFixture::processEvents();
  EXPECT_EQ(controller.text(), "");
  EXPECT_FALSE(composer->presenter()->hasText());
  EXPECT_TRUE(composer->presenter()->sendLocked());
  EXPECT_EQ(sends, 1);
  EXPECT_TRUE(log.messages(LogLevel::Fine).contains("_onSendAttachment: onSendMessage"));
  // New text typed under the lock shows whether the second report is ignored: were it handled,
  // "more" would be cleared and sends would be 2.
  type("more");
  dialog.onSend();
  EXPECT_EQ(controller.text(), "more");
  EXPECT_EQ(sends, 1);
  ui.advance(ComposerPresenter::kSendLock);
  EXPECT_FALSE(composer->presenter()->sendLocked());
  // The composer handed nothing over itself; for files it only learns that the dialog has sent.
  EXPECT_TRUE(services.handOvers.isEmpty());
}

TEST_F(AttachmentMenuTest, ACancelledOrFailedFileChoiceOnlyEndsTheBusyState) {
  show();
  for (const bool fails : {false, true}) {
    // No picked files stands for a cancelled choice in the first round; the second round makes the
    // pick fail instead. Both must bring the field back and present no dialog.
    services.picked.reset();
    services.pickFails = fails;
    choose("Files");
    EXPECT_FALSE(composer->presenter()->isBusy()) << fails;
    EXPECT_TRUE(shown("composerField")) << fails;
  }
  EXPECT_EQ(services.filePicks, 2);
  EXPECT_TRUE(services.presented.empty());
}

TEST_F(AttachmentMenuTest, APlaceCarriesTheReplyAndAContactCardNoneAndNeitherTakesTheLock) {
  citation = CitationContent{.citedMessageGuid = QStringLiteral("cited")};
  configuration = MessageConfiguration{};
  configuration->prohibitSharing = true;
  // The one contact the fake knows; the GUID "stranger" further down is left out on purpose.
  services.contacts[QStringLiteral("known")] = std::make_shared<Contact>(QStringLiteral("known"));
  show();
  type("draft text");
  choose("Location");
  ASSERT_TRUE(sheetShown("fakeLocationPicker"));
  const auto s = l10n::S::current();
  EXPECT_EQ(services.pickerTitles.last(),
            s->selectLocationToSend() + " / " + s->sendSelectedLocation());
  // The sheet's frame: the insets of the picker sheets and the modal barrier.
  auto* frame = ui.window.findChild<FloatingModalWidget*>();
  ASSERT_TRUE(frame);
  EXPECT_EQ(composer->pickerSheetInsets().top(), 30);
  // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge. The
  // surface must end 106 px above the frame's lower edge.
  EXPECT_EQ(frame->surface()->geometry().bottom() + 1, frame->height() - 106);
  services.reportPlace(place(QStringLiteral("Harbour 1")));
  UiFixture::processEvents();
  EXPECT_FALSE(sheetShown("fakeLocationPicker"));
  // The fake logs each hand-over as kind, content and target chat, so one string checks all three.
  EXPECT_EQ(services.handOvers, QStringList{"location Harbour 1 -> " + kChatA});
  ASSERT_TRUE(services.lastCitation);
  EXPECT_EQ(services.lastCitation->citedMessageGuid, "cited");
  ASSERT_TRUE(services.lastConfiguration);
  EXPECT_EQ(services.lastConfiguration->prohibitSharing, true);

  choose("Contact");
  ASSERT_TRUE(sheetShown("fakeContactPicker"));
  EXPECT_EQ(services.pickerTitles.last(), s->selectMervoContact());
  services.reportContact(QStringLiteral("known"));
  UiFixture::processEvents();
  EXPECT_FALSE(sheetShown("fakeContactPicker"));
  EXPECT_EQ(services.handOvers.last(), "contact known -> " + kChatA);
  // A GUID the contact manager does not hold sends nothing.
  choose("Contact");
  services.reportContact(QStringLiteral("stranger"));
  UiFixture::processEvents();
  // Still the place and the known contact; the stranger added no entry.
  EXPECT_EQ(services.handOvers.size(), 2);

  // No lock, no onSendMessage: the reply, the options and the text stay with the host.
  EXPECT_EQ(sends, 0);
  EXPECT_FALSE(composer->presenter()->sendLocked());
  EXPECT_EQ(controller.text(), "draft text");
}

TEST_F(AttachmentMenuTest, ThePolicyShowsTheAdviceAndNoContactSheet) {
  MdmConfig config;
  config.disableSendVCard = true;
  MdmController::instance().setCompanyConfig(std::nullopt, std::nullopt, config);
  // The advice is shown over the root route.
  runDetached(ui.navigator.push(
                  QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
              QStringLiteral("test.home"));
  show();
  choose("Contact");
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, l10n::S::current()->restrictedByRuleTitle());
  // Just the root and the alert: the menu has closed and no picker sheet lies between them.
  EXPECT_EQ(ui.navigator.routeNames(), (QStringList{"/", "alertDialog"}));
  EXPECT_TRUE(services.pickerTitles.isEmpty());
  // The alert service is a shared instance, so the alert is answered here and not left standing
  // for later tests.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  UiFixture::processEvents();
}

// The place sheet is closed by identity: with a route laid over it, the report closes the sheet
// below and leaves the route above; a second report closes nothing and sends nothing.
TEST_F(AttachmentMenuTest, APlaceReportedTwiceClosesOnlyItsOwnSheetAndSendsOnce) {
  show();
  choose("Location");
  ASSERT_TRUE(sheetShown("fakeLocationPicker"));
  RouteBuilder other = [](const QVariant&) -> QWidget* {
    auto* widget = new QWidget();
    widget->setObjectName(QStringLiteral("otherDialog"));
    return widget;
  };
  runDetached(ui.navigator.push(QStringLiteral("otherDialog"), other,
                                RouteOptions{RouteKind::dialog, false}),
              QStringLiteral("test.otherDialog"));
  UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.routeNames(), (QStringList{"floatingSheet", "otherDialog"}));
  // A copy of the first sheet's callback, so the later reports come from that same sheet even
  // after it has closed.
  const auto report = services.reportPlace;
  // The second report comes before the event loop has run, the third after the sheet is gone. Both
  // must be dropped, so only Quay 2 is handed over.
  report(place(QStringLiteral("Quay 2")));
  report(place(QStringLiteral("Quay 3")));
  UiFixture::processEvents();
  report(place(QStringLiteral("Quay 4")));
  UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.routeNames(), QStringList{"otherDialog"});
  EXPECT_EQ(services.handOvers, QStringList{"location Quay 2 -> " + kChatA});
}

TEST_F(AttachmentMenuTest, ScreenshotsOfTheMenuOnlineAndOfflineInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto anna = realistic.account.chats.front();
  services.chats[anna->guid()] = anna;
  const auto s = l10n::S::current();
  // Online comes first because goOffline() is not undone within the test; with the order turned
  // round, the online pictures would lack the location.
  for (const bool offline : {false, true}) {
    if (offline) goOffline();
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
      ui.useTheme(brightness);
      show({anna->guid()});
      openMenu();
      ASSERT_TRUE(menu());
      const QStringList texts = test::shownTexts(menu());
      EXPECT_TRUE(texts.contains(s->sendAttachment())) << texts.join('|').toStdString();
      EXPECT_EQ(menuEntries(), offline ? (QStringList{"Files", "Contact"})
                                       : (QStringList{"Files", "Location", "Contact"}));
      test::writeGrab(ui.navigator.currentWidget(),
                      QStringLiteral("composer/attachment_menu_") + (offline ? "offline_" : "") +
                          (brightness == Brightness::light ? "light" : "dark"));
      // The menu and the composer are removed before the next round, so that menu() and part()
      // cannot find widgets of the previous theme.
      ui.navigator.pop();
      delete composer.data();
      UiFixture::processEvents();
    }
  }
}

// ---- the options the dialog starts with

TEST(AttachmentOptionsTest, ComposerOptionsWinElseTheSettingsOfTheOnlyChatOrTheGlobalOnes) {
  const auto chatA = std::make_shared<PrivateChat>(kChatA, true);
  const auto chatB = std::make_shared<PrivateChat>(kChatB, true);
  ChatMessagingSettings vanishing;
  vanishing.sendSelfDestructingMessagesOnly = true;
  vanishing.selfDestructTtl = 3600;
  ChatMessagingSettings guarded;
  guarded.prohibitForwarding = true;
  guarded.prohibitCopying = true;
  guarded.prohibitSharing = true;
  // What each chat's settings say; "" the global ones.
  std::map<QString, ChatMessagingSettings> settings{{kChatA, vanishing}, {QString(), guarded}};
  // A null chat asks for the global entry. A chat missing from the map, as chat B is, gets default
  // settings, and alone that yields no options at all.
  const auto settingsOf = [&settings](const Chat* chat) {
    const auto it = settings.find(chat ? chat->guid() : QString());
    return it == settings.end() ? ChatMessagingSettings{} : it->second;
  };
  MessageConfiguration own;
  own.prohibitCopying = false;
  own.shippingDate = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, true);

  const auto ownResult = ComposerPresenter::attachmentOptions(own, {chatA}, settingsOf);
  ASSERT_TRUE(ownResult);
  // The composer's own options are taken whole: chat A's 3600 s self-destruction is not mixed in,
  // and the global ban on copying does not override the explicit false.
  EXPECT_FALSE(ownResult->destructionInfo);
  EXPECT_EQ(ownResult->prohibitCopying, false);
  EXPECT_TRUE(ownResult->shippingDate);

  const auto single = ComposerPresenter::attachmentOptions(std::nullopt, {chatA}, settingsOf);
  ASSERT_TRUE(single && single->destructionInfo);
  EXPECT_EQ(single->destructionInfo->ttl, 3600);
  // Marks the time to live as coming from the chat's settings and not from the user; the summary
  // row below depends on it.
  EXPECT_FALSE(single->destructionInfo->userDefined);
  EXPECT_FALSE(single->prohibitForwarding || single->prohibitCopying || single->prohibitSharing);
  // The strip shows where it comes from and offers no remove button.
  MessageSummaryOptions strip;
  strip.destructionInfo = single->destructionInfo;
  // A remove handler is supplied on purpose: the row must stay without a remove button even so,
  // because the chat's settings impose the self-destruction.
  strip.onRemoveSelfDestruction = [] {};
  const auto rows = message_summary_rules::rows(strip);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].fromChatSettings);
  EXPECT_FALSE(rows[0].removable);

  // With two chats no single chat's settings apply, so chat A's self-destruction is ignored and
  // the global prohibitions take its place.
  const auto several =
      ComposerPresenter::attachmentOptions(std::nullopt, {chatA, chatB}, settingsOf);
  ASSERT_TRUE(several);
  EXPECT_FALSE(several->destructionInfo);
  EXPECT_EQ(several->prohibitForwarding, true);
  EXPECT_EQ(several->prohibitCopying, true);
  EXPECT_EQ(several->prohibitSharing, true);

  // Chat B alone has nothing set.
  EXPECT_FALSE(ComposerPresenter::attachmentOptions(std::nullopt, {chatB}, settingsOf));
}

// ---- dropped files

class DroppedFilesTest : public test::ComposerTest {
 protected:
  // Inputs as the host passes them on a rebuild. The callback only counts and forgets nothing, so
  // the files are named again whenever a test passes them again.
  MessageInputOptions dropping(QStringList files) {
    MessageInputOptions inputs = options();
    inputs.droppedFiles = std::move(files);
    inputs.onDroppedFilesTaken = [this] { ++taken; };
    return inputs;
  }
  // Counts how often the composer reported the files as taken: once per hand-over, not per file.
  int taken = 0;
};

TEST_F(DroppedFilesTest, TwelvePathsOpenTheDialogWithTheFirstTenAndEmptyEntriesAreSkipped) {
  QStringList paths;
  for (int i = 0; i < 12; ++i) paths << QStringLiteral("/tmp/drop%1.txt").arg(i);
  // Makes 13 entries with the empty one at index 3, inside the first ten, so that the order of
  // skipping and cutting shows.
  paths.insert(3, QString());
  services.settings[kChatA].sendSelfDestructingMessagesOnly = true;
  services.settings[kChatA].selfDestructTtl = 60;
  show();
  type("about these");
  ASSERT_TRUE(composer->setInputs(dropping(paths)));
  UiFixture::processEvents();
  ASSERT_EQ(services.presented.size(), 1u);
  const auto& dialog = services.presented.front();
  // Indexes 0 to 2 are drop0 to drop2, and 4 to 10 are drop3 to drop9: ten files. Empty entries
  // are skipped before the cut; cutting first would leave nine.
  EXPECT_EQ(dialog.files, paths.mid(0, 3) + paths.mid(4, 7));
  EXPECT_EQ(dialog.text, "about these");
  ASSERT_TRUE(dialog.options && dialog.options->destructionInfo);
  EXPECT_EQ(dialog.options->destructionInfo->ttl, 60);
  EXPECT_EQ(taken, 1);
  EXPECT_FALSE(composer->presenter()->isBusy());
  EXPECT_FALSE(composer->presenter()->isHandlingDrop());
  // An empty list opens nothing.
  ASSERT_TRUE(composer->setInputs(dropping({})));
  UiFixture::processEvents();
  EXPECT_EQ(services.presented.size(), 1u);
}

// The host rebuilds (still naming the files) before it has forgotten them: while the dialog is
// opened, and twice before the frame ends. The files are handed over once.
TEST_F(DroppedFilesTest, RebuildsDuringTheHandOverDoNotHandTheFilesOverTwice) {
  const QStringList paths{QStringLiteral("/tmp/one.pdf"), QStringLiteral("/tmp/two.pdf")};
  show();
  // Rebuilds from inside the presentation, when the host still names the files because it has not
  // yet been told that they were taken.
  services.onPresent = [this, paths] { composer->setInputs(dropping(paths)); };
  ASSERT_TRUE(composer->setInputs(dropping(paths)));
  ASSERT_TRUE(composer->setInputs(dropping(paths)));
  UiFixture::processEvents();
  // A second round of events gives a hand-over queued by one of the rebuilds the chance to show
  // itself.
  UiFixture::processEvents();
  ASSERT_EQ(services.presented.size(), 1u);
  EXPECT_EQ(services.presented.front().files, paths);
  EXPECT_EQ(taken, 1);

  // A composer made while the host holds dropped files hands them over after its first frame.
  services.onPresent = nullptr;
  delete composer.data();
  // Gets the files through the constructor, with no setInputs() call. The same paths are presented
  // again, so the guard against repeats belongs to one composer and not to the paths.
  composer = new MessageInputWidget(dropping(paths));
  ui.pages->addWidget(composer);
  UiFixture::processEvents();
  EXPECT_EQ(services.presented.size(), 2u);
  EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace mervo::composer_attachments_test
