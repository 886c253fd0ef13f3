// The coupling screens' rules without a window: the fingerprint groups, the lookup's entries, the
// TAN groups, the device list's icons and footers, the existing device's blocks and alerts, and
// the sync data's chat entries.
#include "ui/coupling/coupling_rules.h"
#include "config/app_test_env.h"
#include "generated/l10n/l10n.h"
#include "model/device.h"
#include "support/log_capture.h"

namespace mervo::coupling_rules_test {
namespace {

Json json(const char* text) {
  return Json::parse(text);
}

// Passing std::nullopt for os leaves the device without a client OS, a case the icon table needs.
std::shared_ptr<Device> device(const char* guid, std::optional<QString> os, bool own = false) {
  auto d = std::make_shared<Device>(QString::fromLatin1(guid));
  d->setClientOs(std::move(os));
  d->setIsThisDevice(own);
  return d;
}

TEST(FingerprintRowsTest, AGroupRunningPastTheEndShowsErr) {
  // 16 characters repeated four times make 64, which fill four rows of four groups with four
  // characters each.
  const QString full = QStringLiteral("0123456789abcdef").repeated(4);
  const QStringList rows = fingerprintRows(full);
  ASSERT_EQ(rows.size(), 4);
  // The input is lower case, so this also pins the conversion to capitals.
  EXPECT_EQ(rows[0], "0123 4567 89AB CDEF");
  EXPECT_EQ(rows[3], "0123 4567 89AB CDEF");
  // 63 characters: the last group starts at 60, past 63 - 4.
  const QStringList short63 = fingerprintRows(full.left(63));
  // Row 2 covers characters 32 to 47 and is not touched by the missing last one.
  EXPECT_EQ(short63[2], "0123 4567 89AB CDEF");
  // The last row's groups start at 48, 52, 56 and 60. Only the one at 60 lacks a character, and
  // its three remaining characters are replaced as a whole.
  EXPECT_EQ(short63[3], "0123 4567 89AB ERR");
  const QStringList empty = fingerprintRows(QString());
  // Without the size check below, this loop would also pass on an empty list.
  for (const QString& row : empty) EXPECT_EQ(row, "ERR ERR ERR ERR");
  EXPECT_EQ(empty.size(), 4);
}

TEST(DeviceLookupStateTest, NextNeedsThreeNameCharactersEightIdCharactersAndTheNetwork) {
  // The eight rows are all combinations of the three conditions, and just one of them enables
  // Next.
  const struct {
    const char* name;
    const char* id;
    bool online;
    bool enabled;
  } cases[] = {
      {"PC", "AB12CD34", true, false},   {"PC", "AB12CD3", true, false},
      {"PCs", "AB12CD34", true, true},   {"PCs", "AB12CD3", true, false},
      {"PCs", "AB12CD34", false, false}, {"PC", "AB12CD34", false, false},
      {"PCs", "AB12CD3", false, false},  {"PC", "AB12CD3", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.id + (c.online ? " online" : " offline"));
    DeviceLookupState state(QString::fromLatin1(c.name));
    state.entryChanged(QString::fromLatin1(c.id));
    // Both answers agree here because no lookup is running; they part only once isSearching is
    // set.
    EXPECT_EQ(state.validate(c.online), c.enabled);
    EXPECT_EQ(state.takesNext(c.online), c.enabled);
  }
  // The name is kept as typed, blanks included; a running lookup takes no further tap.
  DeviceLookupState state(QStringLiteral("x"));
  // Three characters only because the blanks count: trimmed, the name would be one character long
  // and Next would stay off.
  state.deviceNameChanged(QStringLiteral(" a "));
  state.entryChanged(QStringLiteral("AB12CD34"));
  EXPECT_TRUE(state.validate(true));
  EXPECT_EQ(state.deviceName, " a ");
  state.isSearching = true;
  EXPECT_FALSE(state.takesNext(true));
}

TEST(TanEntryStateTest, GroupsKeepTheirCaseAndTakeAtMostThreeCharacters) {
  TanEntryState tan;
  EXPECT_TRUE(tan.edit(0, QStringLiteral("aBc")));
  // A fourth character is refused as a whole rather than cut off, so the group keeps its earlier
  // text.
  EXPECT_FALSE(tan.edit(0, QStringLiteral("aBcD")));
  EXPECT_EQ(tan.group(0), "aBc");
  EXPECT_TRUE(tan.edit(1, QStringLiteral("23x")));
  EXPECT_TRUE(tan.edit(2, QStringLiteral("Zz")));
  EXPECT_FALSE(tan.isValidTan());
  // The groups hold 3 + 3 + 2 = 8 characters, so no edit has completed the TAN and there is no
  // release to take.
  EXPECT_FALSE(tan.takeFocusRelease());
  EXPECT_TRUE(tan.edit(2, QStringLiteral("Zz9")));
  EXPECT_TRUE(tan.isValidTan());
  EXPECT_EQ(tan.tan(), "aBc23xZz9");
  // The focus goes once per completing edit.
  EXPECT_TRUE(tan.takeFocusRelease());
  EXPECT_FALSE(tan.takeFocusRelease());
  // Emptying a group is an accepted edit, and it makes a complete TAN invalid again.
  EXPECT_TRUE(tan.edit(1, QString()));
  EXPECT_FALSE(tan.isValidTan());
}

TEST(DeviceListTest, TheIconByClientOs) {
  // Most values carry a version, so the icon cannot hang on an exact match. Both spellings of the
  // Mac system lead to the laptop, and an absent OS gets the same icon as an unknown one.
  const struct {
    std::optional<QString> os;
    const char* icon;
  } cases[] = {
      {QStringLiteral("iPadOS 17"), "device_tablet_mac"},
      {QStringLiteral("macOS 14"), "device_laptop_mac"},
      {QStringLiteral("Mac OS X"), "device_laptop_mac"},
      {QStringLiteral("Windows 11"), "device_laptop"},
      {QStringLiteral("Linux"), "device_laptop"},
      {QStringLiteral("iOS 17"), "device_phone_mac"},
      {QStringLiteral("Android 14"), "device_phone"},
      {std::nullopt, "device_desktop_mac"},
      {QStringLiteral("Haiku"), "device_desktop_mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os.value_or("absent").toStdString());
    EXPECT_EQ(device_list::deviceIconName(c.os), c.icon);
  }
}

TEST(DeviceListTest, FootersAndTheAddRowAgainstTheMaximum) {
  const auto s = l10n::S::current();
  // With one device the count stands under this device. From two on, that footer is absent and the
  // linked list's footer carries the count; at five of five the add row goes as well.
  const struct {
    int count;
    std::optional<QString> thisFooter;
    bool linked;
    bool canAdd;
  } cases[] = {
      {1, QStringLiteral("One out of a maximum of 5 allowed devices used"), false, true},
      {3, std::nullopt, true, true},
      {5, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    DeviceListModel model(5);
    // Until setDevices is called the model counts as loading and gives no footer, although the
    // maximum is already known.
    EXPECT_TRUE(model.isLoading());
    EXPECT_FALSE(model.thisDeviceFooter());
    std::vector<std::shared_ptr<Device>> devices{device("own", QStringLiteral("Linux"), true)};
    // The linked devices share one guid on purpose of the count alone: the model must not merge
    // them, so a count of 5 still gives four linked devices.
    for (int i = 1; i < c.count; ++i) devices.push_back(device("other", QStringLiteral("Windows")));
    model.setDevices(devices);
    EXPECT_EQ(model.thisDeviceFooter(), c.thisFooter);
    EXPECT_EQ(model.showsLinkedDevices(), c.linked);
    EXPECT_EQ(model.linkedDevices().size(), std::size_t(c.count - 1));
    if (c.linked) {
      EXPECT_EQ(model.linkedDevicesFooter(),
                QStringLiteral("%1 out of a maximum of 5 allowed devices used.").arg(c.count));
    }
    EXPECT_EQ(model.canAddDevice(), c.canAdd);
  }
  // This device counts as a desktop one: the mobile variant shows also with a phone.
  DeviceListModel withPhone(5);
  withPhone.setDevices(
      {device("own", QStringLiteral("Linux"), true), device("p", QStringLiteral("Android 14"))});
  EXPECT_TRUE(withPhone.hasMobileDevice());
  EXPECT_EQ(withPhone.infoIcon(), "device_phone_mac");
  EXPECT_EQ(withPhone.infoText(), s->addNewMobileClientMessage());
  EXPECT_EQ(device_list::infoIconName(true, false), "device_laptop_mac");

  // Three cases: a new name of two characters is too short, an unchanged name has nothing to save,
  // and a changed name of three characters is just long enough.
  EXPECT_FALSE(deviceNameSaveShown(QStringLiteral("Laptop"), QStringLiteral("La")));
  EXPECT_FALSE(deviceNameSaveShown(QStringLiteral("Laptop"), QStringLiteral("Laptop")));
  EXPECT_TRUE(deviceNameSaveShown(QStringLiteral("Laptop"), QStringLiteral("Lap")));
}

// Only the kind is set; a test fills in the further fields that its kind needs.
CouplingScreenEvent event(CouplingScreenEvent::Kind kind) {
  CouplingScreenEvent e;
  e.kind = kind;
  return e;
}

TEST(AddDeviceViewTest, BlocksAndTextsFollowTheStatus) {
  const auto s = l10n::S::current();
  AddDeviceView view;
  // A fresh view starts at the TAN entry, with Cancel as the way out and no text yet.
  EXPECT_EQ(view.block(), AddDeviceView::Block::tan);
  EXPECT_FALSE(view.infoText());
  EXPECT_TRUE(view.showsCancel());
  EXPECT_FALSE(view.showsBack());

  CouplingScreenEvent found = event(CouplingScreenEvent::Kind::fingerprint);
  // 64 characters give four complete rows, so there is a fingerprint to confirm.
  found.fingerprintRows = fingerprintRows(QString(64, u'a'));
  // apply returns an alert only when there is one to show, so false here means that the block
  // changed silently.
  EXPECT_FALSE(view.apply(found));
  EXPECT_EQ(view.block(), AddDeviceView::Block::confirmation);
  EXPECT_EQ(view.infoText(), s->couplingConfirmCouplingMessage());
  EXPECT_FALSE(view.showsCancel());

  // One view takes all six statuses in turn, so each block has to replace the one before, even
  // failed after done. Started, preparingAccount and sending share the progress block, while
  // preparing the chats has its own.
  const struct {
    AcceptCouplingStatus status;
    AddDeviceView::Block block;
  } steps[] = {
      {AcceptCouplingStatus::started, AddDeviceView::Block::progress},
      {AcceptCouplingStatus::preparingAccount, AddDeviceView::Block::progress},
      {AcceptCouplingStatus::preparingChats, AddDeviceView::Block::preparingChats},
      {AcceptCouplingStatus::sending, AddDeviceView::Block::progress},
      {AcceptCouplingStatus::done, AddDeviceView::Block::done},
      {AcceptCouplingStatus::failed, AddDeviceView::Block::failed},
  };
  for (const auto& step : steps) {
    CouplingScreenEvent status = event(CouplingScreenEvent::Kind::status);
    status.status = step.status;
    EXPECT_FALSE(view.apply(status));
    EXPECT_EQ(view.block(), step.block);
    EXPECT_EQ(view.infoText(), s->couplingAddingNewDevice());
    EXPECT_EQ(view.showsBack(), step.status == AcceptCouplingStatus::done);
    EXPECT_FALSE(view.showsCancel());
  }

  // An accepted answer without the new device's key: nothing to confirm, the failure and Back.
  AddDeviceView keyless;
  // The event has no fingerprint rows, and that alone turns the same kind of event from a
  // confirmation into a failure.
  EXPECT_FALSE(keyless.apply(event(CouplingScreenEvent::Kind::fingerprint)));
  EXPECT_EQ(keyless.block(), AddDeviceView::Block::failed);
}

TEST(AddDeviceViewTest, TheAlertTable) {
  const auto s = l10n::S::current();
  // For the network and application errors the detail is quoted inside the message, so the whole
  // text is spelled out to check where it lands. The other responses have fixed texts and no
  // detail.
  const struct {
    CouplingResponseType response;
    QString detail;
    QString message;
  } cases[] = {
      {CouplingResponseType::tooManyDevices, {}, s->couplingErrorTooManyDevices()},
      {CouplingResponseType::networkError, QStringLiteral("UNAVAILABLE: down"),
       QStringLiteral("Coupling network error.\nPlease contact customer support with the "
                      "following code: 'UNAVAILABLE: down'")},
      {CouplingResponseType::applicationError, QStringLiteral("CouplingRequestError.noAccount"),
       QStringLiteral("Coupling could not be processed.\nPlease contact customer support with the "
                      "following error code: 'CouplingRequestError.noAccount'")},
      {CouplingResponseType::invalidTan, {}, s->couplingErrorInvalidTan()},
      {CouplingResponseType::noKek, {}, s->couplingErrorNoKek()},
  };
  for (const auto& c : cases) {
    // A new view for each case keeps an earlier error from influencing the next.
    AddDeviceView view;
    CouplingScreenEvent error = event(CouplingScreenEvent::Kind::error);
    error.response = c.response;
    error.detail = c.detail;
    const std::optional<CouplingAlert> alert = view.apply(error);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, s->couplingError());
    EXPECT_EQ(alert->message, c.message);
  }
  // Cancelling and expiry arrive as event kinds of their own, not as responses, so they are
  // checked apart from the table.
  AddDeviceView view;
  EXPECT_EQ(view.apply(event(CouplingScreenEvent::Kind::canceled))->title,
            s->couplingCanceledTitle());
  EXPECT_EQ(view.apply(event(CouplingScreenEvent::Kind::expired))->message,
            s->couplingExpiredMessage());
  // An unspecified response yields no alert, so callers must handle the empty result.
  EXPECT_FALSE(AddDeviceView::errorAlert(CouplingResponseType::unspecified, {}));

  // 300 seconds are 5 times 60 with nothing left; 299 are 4 times 60 plus 59. Seconds always take
  // two digits, and a negative rest is held at 0:00.
  EXPECT_EQ(AddDeviceView::countdownText(300), "5:00");
  EXPECT_EQ(AddDeviceView::countdownText(299), "4:59");
  EXPECT_EQ(AddDeviceView::countdownText(0), "0:00");
  EXPECT_EQ(AddDeviceView::countdownText(-12), "0:00");
}

class SyncChatEntriesTest : public test::AppTestEnv {};

TEST_F(SyncChatEntriesTest, ValuesOfTheWrongTypeReadAsAbsent) {
  // A private message may stand under either of two keys. Of the five messages two are readable
  // private ones, one has a number as guid, one has no guid, and one belongs to a group.
  const Json entry = json(R"({"guid":"p1","isArchived":"true","pinPosition":{"at":1},
      "messages":[{"PrivateMessage":{"guid":"1:{m1}"}},{"PM":{"guid":"1:{m2}"}},{"PrivateMessage":{"guid":7}},
                  {"PM":{"no":"guid"}},{"GroupMessage":{"guid":"1:{g1}"}}]})");
  EXPECT_EQ(sync_chat_entries::guid(entry), "p1");
  // The text "true" is not a boolean, so the chat reads as not archived.
  EXPECT_FALSE(sync_chat_entries::isArchived(entry));
  EXPECT_FALSE(sync_chat_entries::pinPosition(entry));
  int redraws = 0;
  const auto messages = sync_chat_entries::privateMessages(entry, [&] { ++redraws; });
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].guid, "1:{m1}");
  EXPECT_EQ(messages[1].guid, "1:{m2}");
  // The callback ran twice for five messages, matching the two that were taken.
  EXPECT_EQ(redraws, 2);
  // Under the group keys only the group message counts.
  EXPECT_EQ(sync_chat_entries::groupMessages(entry).size(), 1u);

  // The types are now the other way round: the guid is a number and reads as absent, while the
  // flag and the position are read. An empty message list counts as having no messages.
  const Json typed = json(R"({"guid":1,"isArchived":true,"pinPosition":3,"messages":[]})");
  EXPECT_FALSE(sync_chat_entries::guid(typed));
  EXPECT_TRUE(sync_chat_entries::isArchived(typed));
  EXPECT_EQ(sync_chat_entries::pinPosition(typed), 3);
  EXPECT_FALSE(sync_chat_entries::hasMessages(typed));
}

TEST_F(SyncChatEntriesTest, AnUnreadableContactIsSkippedAndLoggedWithoutItsKey) {
  test::LogCapture logs;
  // Apart from the guid the entries differ only in isFavorite, which is text in the second. One
  // bad field is enough to drop the whole contact, and the good one before it survives.
  const std::vector<Json> entries{
      json(R"({"guid":"c1","trustStatus":"verified","isFavorite":true,"profileKey":"c2VjcmV0"})"),
      json(R"({"guid":"c2","trustStatus":"verified","isFavorite":"yes","profileKey":"c2VjcmV0"})"),
  };
  const auto records = sync_chat_entries::contacts(entries);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].guid, "c1");
  // The warning names the guid and the kind of error, and it appears once, so the readable contact
  // logs no such line.
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("Problem parsing: c2, error = JsonReadError")),
      1);
  // Both entries carry the same key, so this covers the accepted contact as well as the skipped
  // one.
  EXPECT_FALSE(logs.contains(QStringLiteral("c2VjcmV0")));
}

}  // namespace
}  // namespace mervo::coupling_rules_test
