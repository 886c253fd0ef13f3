/*
 * Checks the chat picker, the broadcast list sheet and stream, the face pile and the incoming call
 * card. An in-memory data source is installed for the widgets to read, and the tests either call
 * widget methods directly or push widgets on a navigator and advance its time. Alerts are answered
 * through the shared alert service while the asking coroutine waits. Some tests also write
 * screenshots in both themes. The installed sources are global, so they are removed again after
 * each test.
 */
#include "generated/l10n/l10n.h"
#include "message_actions_fixture.h"
#include "middleware/broadcastlist_manager.h"
#include "model/broadcastlist.h"
#include "state/application_state.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/broadcast/broadcast_screens.h"
#include "ui/broadcast/broadcastlist_stream_widget.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/composer_parts.h"
#include "ui/chat_stream/select_chat_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/face_pile.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace mervo::picker_broadcast_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kPartner;

// Made-up ids. kC is never given a chat or contact here, so it stands for a member that cannot be
// resolved.
const QString kA = QStringLiteral("0:{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}");
const QString kB = QStringLiteral("0:{bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb}");
const QString kC = QStringLiteral("0:{cccccccc-cccc-4ccc-8ccc-cccccccccccc}");

// Broadcast data held in plain containers that tests fill and read directly. Unknown guids give
// null, as does each lookup of a company contact, so names can come only from the contacts map.
class FakeBroadcastData : public BroadcastListData {
 public:
  std::vector<std::shared_ptr<BroadcastList>> bclList() const override { return lists; }
  QCoro::Task<> deleteBcl(std::shared_ptr<BroadcastList> list) override {
    // The parameter is held by value, which keeps the list alive while its entry is erased below.
    // Entries are matched by guid, not by pointer, so another object with the same guid would go
    // too.
    deleted << list->guid();
    std::erase_if(lists, [&](const auto& l) { return l->guid() == list->guid(); });
    co_return;
  }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const override {
    const auto it = contacts.find(guid);
    return it == contacts.end() ? nullptr : it->second;
  }
  std::shared_ptr<Contact> companyContactWithGuid(const QString&) const override { return nullptr; }

  std::vector<std::shared_ptr<BroadcastList>> lists;
  std::map<QString, std::shared_ptr<Chat>> chats;
  std::map<QString, std::shared_ptr<Contact>> contacts;
  QStringList deleted;
};

class PickerBroadcastTest : public test::MessageActionsTest {
 protected:
  // The base comes first, then the global sources. The lambdas read data and hasGroups when
  // called, so a test may still change them after this, as long as it does so before the widget
  // asks.
  void SetUp() override {
    MessageActionsTest::SetUp();
    BroadcastListData::install(data);
    sources.chatWithGuid = [this](const QString& guid) { return data->chatWithGuid(guid); };
    sources.hasGroups = [this] { return hasGroups; };
    sources.hasBroadcastLists = [this] { return !data->lists.empty(); };
    SelectChatSources::install(sources);
    SelectChatBroadcastLists::install(&pickerLists);
  }
  // Undoes SetUp in reverse order. The installed lambdas and the pickerLists pointer refer to this
  // fixture and must not stay installed once it is destroyed.
  void TearDown() override {
    SelectChatBroadcastLists::install(nullptr);
    SelectChatSources::install(std::nullopt);
    BroadcastListData::install(nullptr);
    MessageActionsTest::TearDown();
  }
  // A private chat with a known contact of that name.
  void member(const QString& guid, const QString& name) {
    // Chat and contact are stored under the same guid, because the picker looks up the chat and
    // the list rows also need the contact's name.
    data->chats[guid] = std::make_shared<PrivateChat>(guid, true);
    data->contacts[guid] = models.addContact(guid, name);
  }
  // The guid comes from the number of lists already held: the first is 9:{0}, the second 9:{1}.
  // Without a name, the row shows the members' names instead.
  std::shared_ptr<BroadcastList> list(QStringList members,
                                      std::optional<QString> name = std::nullopt) {
    auto l = std::make_shared<BroadcastList>(QStringLiteral("9:{%1}").arg(data->lists.size()),
                                             std::move(members), std::move(name));
    data->lists.push_back(l);
    return l;
  }
  // Gives the row texts in display order. Each row must contain the named label, since the result
  // of findChild is used without a null check.
  static QStringList rowTexts(const BroadcastListWidget& widget) {
    QStringList texts;
    for (QWidget* row : widget.rows())
      texts << row->findChild<QLabel*>(QStringLiteral("broadcastRowText"))->text();
    return texts;
  }

  std::shared_ptr<FakeBroadcastData> data = std::make_shared<FakeBroadcastData>();
  SelectChatSources sources;
  PickerBroadcastLists pickerLists;
  bool hasGroups = true;
};

// The broadcast lists' sheet over the realistic account in both themes: its rows, the delete
// alert of one, and the sheet without lists.
TEST_F(PickerBroadcastTest, BroadcastListSheetInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  const auto s = l10n::S::current();
  // The members of the broadcast lists are resolved through the installed data, so the account's
  // contacts must be entered there before a sheet is built.
  for (const auto& contact : account.contacts) {
    data->chats[contact->guid()] = std::make_shared<PrivateChat>(contact->guid(), true);
    data->contacts[contact->guid()] = contact;
  }
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString theme = dark ? "dark" : "light";
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 900, 700);
    // Filled anew for each theme, because the round before ends with the lists cleared.
    data->lists = {
        std::make_shared<BroadcastList>(account.broadcast->guid(), account.broadcast->memberGuids,
                                        account.broadcast->name),
        std::make_shared<BroadcastList>(
            QStringLiteral("9:{unnamed}"),
            QStringList{account.contact(QStringLiteral("Emma Fischer"))->guid(),
                        account.contact(QStringLiteral("Karin Lund"))->guid()})};
    // Opens the sheet and advances 300 ms so that it is in place for the screenshot. The builder
    // writes to a local by reference and so must have run before this returns. The QPointer turns
    // null if the navigator deletes the sheet.
    const auto openSheet = [&] {
      QPointer<BroadcastListWidget> shown;
      runDetached(ui.navigator.push(
                      QStringLiteral("lists"),
                      [&shown](const QVariant&) -> QWidget* {
                        shown = new BroadcastListWidget(BroadcastListOptions{});
                        return shown;
                      },
                      RouteOptions{RouteKind::sheet, false}),
                  QStringLiteral("test"));
      ui.advance(300ms);
      return shown;
    };
    QPointer<BroadcastListWidget> sheet = openSheet();
    ASSERT_TRUE(sheet);
    // A named list by its name, an unnamed one by its members' names.
    EXPECT_EQ(rowTexts(*sheet),
              (QStringList{*account.broadcast->name, QStringLiteral("Emma Fischer, Karin Lund")}));
    EXPECT_FALSE(test::writeGrab(&ui.window, "broadcast/lists_" + theme).isEmpty());

    // The call waits for the alert's answer, so it runs detached while the test inspects the alert
    // and then presses a button.
    runDetached(sheet->_askDeleteBroadcastList(data->lists[1]), QStringLiteral("test"));
    ASSERT_TRUE(
        test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    ui.advance(100ms);
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title, s->deleteBroadcastListTitle());
    EXPECT_FALSE(test::writeGrab(&ui.window, "broadcast/delete_alert_" + theme).isEmpty());
    // The default button cancels. The alert must be answered before the sheet is popped, as the
    // pending question belongs to that sheet.
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    ui.advance(100ms);
    ui.navigator.pop();
    ui.advance(100ms);

    // The first sheet is closed by now; a new one is built to start out with no lists.
    data->lists.clear();
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    const auto* empty = sheet->findChild<QLabel*>(QStringLiteral("noBroadcastLists"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), s->noBroadcastLists());
    EXPECT_TRUE(sheet->rows().empty());
    EXPECT_FALSE(test::writeGrab(&ui.window, "broadcast/no_lists_" + theme).isEmpty());
    ui.navigator.pop();
    ui.advance(100ms);
  }
}

// The incoming call's card on a window narrower than 750 px: 300 px wide, name and buttons
// inside it, in both themes.
TEST_F(PickerBroadcastTest, TheNarrowCallCardInBothThemes) {
  test::ScopedRealisticAccount realistic;
  // The accented letter also checks that the name reaches the label unchanged.
  const auto caller = realistic.account.contact(QStringLiteral("Chloé Dubois"));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 600, 700);
    auto* prompt = test::pushIncomingCallPrompt(ui, caller);
    ASSERT_TRUE(prompt);
    auto* card = prompt->findChild<QWidget*>(QStringLiteral("incomingCallCard"));
    auto* name = prompt->findChild<QLabel*>(QStringLiteral("incomingCallName"));
    auto* accept = prompt->findChild<QPushButton*>(QStringLiteral("acceptButton"));
    ASSERT_TRUE(card && name && accept);
    EXPECT_EQ(card->width(), 300);
    // The label's position is relative to its own parent, so its corner is mapped to the card
    // before the two rectangles are compared.
    EXPECT_TRUE(card->rect().contains(QRect(name->mapTo(card, QPoint(0, 0)), name->size())));
    EXPECT_TRUE(card->rect().contains(accept->geometry()));
    EXPECT_EQ(name->text(), QStringLiteral("Chloé Dubois"));
    EXPECT_FALSE(test::writeGrab(
                     ui.navigator.currentWidget(),
                     QStringLiteral("chat_actions/call_prompt_300_%1").arg(dark ? "dark" : "light"))
                     .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);
  }
}

TEST_F(PickerBroadcastTest, PickerSelectionRules) {
  member(kA, "Anna");
  member(kB, "Ben");
  // With single choice, picking in one tab replaces the pick of another: the group drops the
  // contact chosen just before, whose list becomes unset rather than empty.
  SelectChatSelection single(false, sources);
  single.contactsChanged({kA});
  single.groupsChanged({kGroupGuid});
  EXPECT_FALSE(single.contacts().has_value());
  EXPECT_EQ(single.groups(), QStringList{kGroupGuid});
  // An emptied selection leaves the other tabs.
  single.contactsChanged({});
  EXPECT_EQ(single.groups(), QStringList{kGroupGuid});

  SelectChatSelection multi(true, sources);
  multi.contactsChanged({kA, kC});
  multi.broadcastListsChanged({list({kB, kA})});
  // Contacts come first, then the members of the chosen lists, each guid once: kA and kC, then kB
  // from the list, whose kA is already there.
  EXPECT_EQ(multi.selectedGuids(), (QStringList{kA, kC, kB}));
  // kC has no chat; "Next" twice gives the same chats.
  const auto first = multi.next();
  const auto second = multi.next();
  // Three guids are selected but two chats result. The size is asserted because the elements are
  // indexed next.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->guid(), kA);
  EXPECT_EQ(first[1]->guid(), kB);
  // Compares the shared pointers, so both calls must hand out the same chat objects in the same
  // order.
  EXPECT_EQ(first, second);
}

TEST_F(PickerBroadcastTest, PickerPagesAndNextButton) {
  test::UiFixture ui(Brightness::light, 900, 700);
  // Must be set before the picker is built, so that its second page is the placeholder for missing
  // groups. No lists exist either, which gives the third page its placeholder.
  hasGroups = false;
  std::vector<std::vector<std::shared_ptr<Chat>>> handed;
  SelectChatOptions options;
  options.includeBroadcastLists = true;
  options.onSelected = [&](std::vector<std::shared_ptr<Chat>> chats, QPointer<QWidget>) {
    handed.push_back(std::move(chats));
  };
  SelectChatWidget picker(options);
  EXPECT_EQ(picker.segments()->buttons().size(), 3);
  EXPECT_NE(picker.pages()->widget(1)->objectName(), QString());
  EXPECT_EQ(picker.pages()->widget(1)->objectName(), "noGroupsPage");
  EXPECT_EQ(picker.pages()->widget(1)->findChild<QLabel*>("noGroupsPageText")->text(),
            l10n::S::current()->noGroups());
  EXPECT_EQ(picker.pages()->widget(2)->objectName(), "noBroadcastListsPage");
  EXPECT_EQ(picker.pages()->widget(2)->findChild<QLabel*>("noBroadcastListsPageText")->text(),
            l10n::S::current()->noBroadcastLists());
  picker.selectTab(1);
  EXPECT_EQ(picker.segments()->checkedId(), 1);
  EXPECT_TRUE(picker.nextButton()->isHidden());
  // With nothing selected the button is hidden, and calling the action directly must not report an
  // empty choice either.
  picker.performNext();
  EXPECT_TRUE(handed.empty());
  member(kA, "Anna");
  picker.selection().contactsChanged({kA});
  // The selection is set directly here and not through a page, so the widget is told to redraw
  // before the button is checked.
  picker.redraw();
  EXPECT_FALSE(picker.nextButton()->isHidden());
  picker.performNext();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].size(), 1u);
}

TEST_F(PickerBroadcastTest, ListRowsAndDeletion) {
  test::UiFixture ui(Brightness::light, 900, 700);
  // Built while there are no lists and not embedded: it shows the empty text and its own app bar.
  BroadcastListWidget empty({});
  EXPECT_EQ(empty.findChild<QLabel*>("noBroadcastLists")->text(),
            l10n::S::current()->noBroadcastLists());
  EXPECT_NE(empty.findChild<QWidget*>("broadcastListAppBar"), nullptr);

  member(kA, "Anna");
  member(kB, "Ben");
  list({kA, kB}, QStringLiteral("Family"));
  list({kA, kB});
  list({kC});  // no chat: no face, no name
  BroadcastListOptions options;
  // Embedded in another widget, the list leaves out its app bar.
  options.embedded = true;
  BroadcastListWidget widget(options);
  EXPECT_EQ(widget.findChild<QWidget*>("broadcastListAppBar"), nullptr);
  EXPECT_EQ(rowTexts(widget), (QStringList{"Family", "Anna, Ben", ""}));
  // A member that cannot be resolved gives neither face nor name, but the list keeps its row, so
  // it can still be deleted.
  EXPECT_EQ(widget.rows()[2]->findChild<FacePile*>()->shownIds(), QStringList{});
  EXPECT_EQ(widget.rows()[1]->findChild<FacePile*>()->shownIds(), (QStringList{kA, kB}));

  // Asks to delete a list, answers with the given button and waits for the end. The coroutine
  // writes to the local flag, so the final wait also keeps that flag alive long enough. A failed
  // assertion leaves only this lambda, not the test.
  auto ask = [&](std::shared_ptr<BroadcastList> l, AlertDialogButton button) {
    bool done = false;
    auto run = [](BroadcastListWidget* w, std::shared_ptr<BroadcastList> l,
                  bool* done) -> QCoro::Task<> {
      auto asking = w->_askDeleteBroadcastList(std::move(l));
      co_await std::move(asking);
      *done = true;
    };
    runDetached(run(&widget, std::move(l), &done), QStringLiteral("test"));
    ASSERT_TRUE(
        test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title,
              l10n::S::current()->deleteBroadcastListTitle());
    ASSERT_TRUE(AlertDialogService::instance().press(button));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
  };
  // The default button cancels, so the three rows stay; the alternate button below confirms.
  ask(data->lists[1], AlertDialogButton::defaultButton);
  EXPECT_EQ(widget.rows().size(), 3u);
  ask(data->lists[1], AlertDialogButton::alternateButton);
  // Only the confirmed deletion reaches the data. Index 1 is the unnamed list, whose guid was made
  // from the one list present before it.
  EXPECT_EQ(data->deleted, QStringList{"9:{1}"});
  // The same widget shows two rows now, so it rebuilt them after the deletion without being
  // recreated.
  EXPECT_EQ(rowTexts(widget), (QStringList{"Family", ""}));
}

TEST_F(PickerBroadcastTest, SingleChoiceClosesItsOwnRouteMultipleKeepsIt) {
  test::UiFixture ui(Brightness::light, 900, 700);
  member(kA, "Anna");
  auto family = list({kA}, QStringLiteral("Family"));
  auto friends = list({kA}, QStringLiteral("Friends"));
  std::vector<QStringList> reported;
  QPointer<BroadcastListWidget> shown;
  BroadcastListOptions options;
  // Records the guids of each report, then pushes another sheet. That puts a different route on
  // top before the list closes itself, which is the case under test.
  options.onSelected = [&](QPointer<QWidget>, std::vector<std::shared_ptr<BroadcastList>> lists) {
    QStringList guids;
    for (const auto& l : lists) guids << l->guid();
    reported.push_back(guids);
    // The caller opens a sheet above the list first.
    runDetached(
        ui.navigator.push(
            QStringLiteral("above"), [](const QVariant&) -> QWidget* { return new QWidget(); },
            RouteOptions{RouteKind::sheet, false}),
        QStringLiteral("test"));
  };
  runDetached(ui.navigator.push(
                  QStringLiteral("lists"),
                  [&](const QVariant&) -> QWidget* {
                    shown = new BroadcastListWidget(options);
                    return shown;
                  },
                  RouteOptions{RouteKind::sheet, false}),
              QStringLiteral("test"));
  test::UiFixture::processEvents();
  ASSERT_TRUE(shown);
  // With single choice this reports the list and closes the widget's route. Popping whatever is on
  // top would remove the caller's new sheet instead.
  shown->_selectOne(family);
  test::UiFixture::processEvents();
  EXPECT_EQ(reported, std::vector<QStringList>{QStringList{family->guid()}});
  EXPECT_FALSE(ui.navigator.routeNames().contains("lists"));
  EXPECT_EQ(ui.navigator.currentRouteName(), "above");

  options.multiselect = true;
  // The selection starts with one list, so the first choice below adds to it and the second one
  // takes the preselected list out.
  options.preselected = std::vector<std::shared_ptr<BroadcastList>>{family};
  options.onSelected = [&](QPointer<QWidget>, std::vector<std::shared_ptr<BroadcastList>> lists) {
    QStringList guids;
    for (const auto& l : lists) guids << l->guid();
    reported.push_back(guids);
  };
  BroadcastListWidget multi(options);
  // Each call toggles one list and reports the whole selection: first Family and Friends, then
  // Friends alone.
  multi._selectOne(friends);
  multi._selectOne(family);
  // The last report is the one after the removal, the one before it still has both lists.
  EXPECT_EQ(reported.back(), QStringList{friends->guid()});
  EXPECT_EQ(reported[reported.size() - 2], (QStringList{family->guid(), friends->guid()}));
}

TEST_F(PickerBroadcastTest, TheManagerOpensTheListAndTheStreamTakesDrops) {
  test::UiFixture ui(Brightness::light, 900, 700);
  member(kA, "Anna");
  member(kB, "Ben");
  list({kA, kB}, QStringLiteral("Family"));
  // The manager opens its sheets through the installed screens. It is shared between tests, so
  // they are reset to null below.
  BroadcastlistManager::instance().setScreens(std::make_shared<BroadcastSheets>());
  runDetached(BroadcastlistManager::instance().showBroadcastList(&ui.window),
              QStringLiteral("test"));
  test::UiFixture::processEvents();
  auto* lists = ui.window.findChild<BroadcastListWidget*>();
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(rowTexts(*lists), QStringList{"Family"});
  ui.navigator.pop();
  BroadcastlistManager::instance().setScreens(nullptr);

  // The recorder is shared, so earlier entries are dropped and last() finds what the widgets below
  // have built.
  ComposerParts::current().clearCalls();
  BroadcastlistStreamWidget one(QStringLiteral("Solo"), {data->chats[kA]});
  EXPECT_EQ(ComposerParts::current().calls().filter("messageSummary").last(),
            "messageSummary  chat=" + kA);
  // With one recipient the summary is tied to that chat; with two there is no single chat to name
  // and the argument stays empty.
  BroadcastlistStreamWidget two(QStringLiteral("Family"), {data->chats[kA], data->chats[kB]});
  EXPECT_EQ(ComposerParts::current().calls().filter("messageSummary").last(), "messageSummary ");
  EXPECT_EQ(two.faces()->shownIds(), (QStringList{kA, kB}));

  // Drops: 11 are ignored, 10 become the dropped files.
  two.show();
  // Makes n readers by reading the same text n times and keeping the first reader of each result,
  // which therefore must not be empty.
  auto items = [](int n) {
    std::vector<std::unique_ptr<DropItemReader>> list;
    QMimeData data;
    data.setText(QStringLiteral("text"));
    for (int i = 0; i < n; ++i) {
      auto readers = dropItemReaders(&data);
      list.push_back(std::move(readers.front()));
    }
    return list;
  };
  bool done = false;
  auto run = [](BroadcastlistStreamWidget* w, std::vector<std::unique_ptr<DropItemReader>> items,
                bool* done) -> QCoro::Task<> {
    auto dropping = w->_onPerformDrop(std::move(items));
    co_await std::move(dropping);
    *done = true;
  };
  // One item above the limit refuses the whole drop; it is not cut down to the first ten.
  runDetached(run(&two, items(11), &done), QStringLiteral("test"));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_FALSE(two.droppedFiles().has_value());
  // Needed so that the next wait does not end on the flag of the refused drop.
  done = false;
  runDetached(run(&two, items(10), &done), QStringLiteral("test"));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  ASSERT_TRUE(two.droppedFiles().has_value());
  EXPECT_EQ(two.droppedFiles()->size(), 10);
  // The input is built again with the files: two targets for the two chats and ten dropped items.
  EXPECT_EQ(ComposerParts::current().calls().filter("messageInput").last(),
            "messageInput focus=1 targets=2 dropped=10");
}

TEST_F(PickerBroadcastTest, FacesOverlapWithinTheWidthAndGrowIn) {
  test::UiFixture ui(Brightness::light, 900, 700);
  FacePileOptions options;
  options.faceSize = 48;
  options.overlap = 0.5;
  options.maxWidth = 375;
  FacePile pile(options);
  pile.resize(400, 60);
  std::vector<Face> faces;
  for (int i = 0; i < 5; ++i) faces.push_back(Face{QString::number(i), "F", QImage()});
  pile.setFaces(faces);
  // Lets the first five faces finish growing, so that the positions below are the settled ones.
  ui.advance(300ms);
  for (int i = 1; i < 5; ++i) {
    // Half of each 48 px face is covered by its neighbour, so the left edges are 48 * (1 - 0.5) =
    // 24 px apart.
    EXPECT_EQ(
        pile.faceRect(QString::number(i)).left() - pile.faceRect(QString::number(i - 1)).left(),
        24);
  }
  EXPECT_LE(FacePile::pileWidth(5, 48, 0.5), 375);
  // The first face takes 48 px and each further one 24: 14 faces need 48 + 13 * 24 = 360 px, while
  // 15 would need 384 and exceed 375.
  EXPECT_EQ(FacePile::fittingCount(20, 48, 0.5, 375), 14);
  faces.push_back(Face{"5", "Six", QImage()});
  pile.setFaces(faces);
  // No time has passed since the face was added, so its growth has not begun.
  EXPECT_DOUBLE_EQ(pile.faceScale("5"), 0.0);
  ui.advance(128ms);
  // Halfway through the 256 ms the scale is near one half; the tolerance leaves room for the
  // timing of the animation steps.
  EXPECT_NEAR(pile.faceScale("5"), 0.5, 0.08);
  ui.advance(128ms);
  EXPECT_DOUBLE_EQ(pile.faceScale("5"), 1.0);
  // The faces already present keep their full size when another one joins.
  EXPECT_DOUBLE_EQ(pile.faceScale("0"), 1.0);
  // A face that goes shrinks out, then leaves the row.
  faces.erase(faces.begin());
  pile.setFaces(faces);
  // The removed face stays listed while it shrinks, so shownIds() can briefly hold more ids than
  // were set.
  EXPECT_TRUE(pile.shownIds().contains("0"));
  ui.advance(300ms);
  test::UiFixture::processEvents();
  EXPECT_FALSE(pile.shownIds().contains("0"));
}

TEST_F(PickerBroadcastTest, TheCallPromptGrowsInAndShowsTheCaller) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto caller = models.addContact(kPartner, QStringLiteral("Caller"));
  // The test keeps a plain pointer to read the card's state and does not touch it after the pop,
  // when the navigator may have deleted it.
  auto* prompt = new IncomingCallWidget(caller, nullptr, nullptr);
  runDetached(
      ui.navigator.push(
          QStringLiteral("/incomingCall"), [prompt](const QVariant&) -> QWidget* { return prompt; },
          RouteOptions{RouteKind::dialog, true}),
      QStringLiteral("test"));
  test::UiFixture::processEvents();
  EXPECT_DOUBLE_EQ(prompt->cardScale(), 0.0);
  ui.advance(96ms);
  EXPECT_NEAR(prompt->cardScale(), 0.5, 0.1);
  // Halfway through the growth the card is still hidden; it appears once the scale has reached 1,
  // here checked after 96 + 112 = 208 ms.
  EXPECT_FALSE(prompt->card()->isVisible());
  ui.advance(112ms);
  EXPECT_DOUBLE_EQ(prompt->cardScale(), 1.0);
  EXPECT_TRUE(prompt->card()->isVisible());
  // The 1000 px window gets the wide card of 400 px, against 300 px on the 600 px window of the
  // narrow test.
  EXPECT_EQ(prompt->card()->width(), 400);
  QWidget* avatar = prompt->findChild<QWidget*>("incomingCallAvatar");
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->width(), 64);
  ui.navigator.pop();
}

TEST_F(PickerBroadcastTest, ClosingTheStreamForgetsTheSelectedListOnlyOnANarrowWindow) {
  member(kA, "Anna");
  // Each pair is a window width and whether the selected id must be gone afterwards: cleared at
  // 600 px, where the stream covers the list, kept at 1000 px.
  for (const auto& [width, cleared] : {std::pair{600, true}, std::pair{1000, false}}) {
    test::UiFixture ui(Brightness::light, width, 700);
    ApplicationState::instance().setDetailColumnItemId(QStringLiteral("list-1"));
    // Built and destroyed at once, because closing the stream is what may clear the id set just
    // before.
    delete new BroadcastlistStreamWidget(QStringLiteral("Solo"), {data->chats[kA]});
    EXPECT_EQ(!ApplicationState::instance().detailColumnItemId().has_value(), cleared) << width;
  }
  // The application state is shared, and the wide round leaves its id set, so it is cleared for
  // the tests that follow.
  ApplicationState::instance().setDetailColumnItemId(std::nullopt);
}

}  // namespace
}  // namespace mervo::picker_broadcast_test
