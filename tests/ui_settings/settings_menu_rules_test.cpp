// The settings menu's and the maintenance pages' rules without a window: the item names, the
// menu's cards, the partner address saved on closing, the backup line and password, the sizes
// and the permission rows.
#include "ui/settings/maintenance_rules.h"
#include "ui/settings/settings_menu_model.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace mervo::settings_menu_rules_test {
namespace {

// Each name stands at the integer value of its enumerator: the tests cast the index straight to
// SettingsItem, so "account" must be 0 and "general" 9. A new item has to take the same position
// here and in the enum, or every later name is compared with the wrong one. "none" is left out
// because it is the fallback and not an entry.
const QStringList kItemNames = {"account",
                                "appearance",
                                "archivedChats",
                                "backup",
                                "chatFolders",
                                "dataAndStorage",
                                "devices",
                                "doctor",
                                "extended",
                                "general",
                                "helpAndSupport",
                                "messaging",
                                "notificationsAndSounds",
                                "privacyAndSecurity",
                                "starredMessages",
                                "stickers",
                                "unreadMessages"};

TEST(SettingsItemTest, NamesAreExactAndEverythingElseIsNone) {
  for (int i = 0; i < kItemNames.size(); ++i) {
    const auto item = static_cast<SettingsItem>(i);
    EXPECT_EQ(settingsItemToString(item), kItemNames[i]);
    EXPECT_EQ(settingsItemFromString(kItemNames[i]), item) << kItemNames[i].toStdString();
  }
  EXPECT_EQ(settingsItemToString(SettingsItem::none), "none");
  // Matching is exact: a capital letter, a leading blank, an empty text, a chat GUID and an absent
  // value all fall back to none. "none" gives the same result whether it is parsed or rejected.
  for (const std::optional<QString>& other :
       {std::optional<QString>("General"), std::optional<QString>("none"),
        std::optional<QString>(""), std::optional<QString>(" general"),
        std::optional<QString>("0:{22222222-2222-4222-8222-222222222222}"),
        std::optional<QString>()}) {
    EXPECT_EQ(settingsItemFromString(other), SettingsItem::none)
        << other.value_or("<absent>").toStdString();
  }
}

// Reduces the model to its items but keeps the nesting, so one list comparison checks the card
// boundaries, the order of the cards and the order inside each card.
QList<QList<SettingsItem>> itemsOf(const SettingsMenuModel& model) {
  QList<QList<SettingsItem>> cards;
  for (const SettingsMenuCard& card : model.cards()) {
    QList<SettingsItem> items;
    for (const SettingsMenuEntry& entry : card) items << entry.item;
    cards << items;
  }
  return cards;
}

TEST(SettingsMenuModelTest, CardsInOrderWithTheArchiveCardOnlyWhileThereAreArchivedChats) {
  using I = SettingsItem;
  const QList<QList<I>> without = {{I::account},
                                   {I::general, I::appearance, I::privacyAndSecurity},
                                   {I::devices, I::dataAndStorage},
                                   {I::notificationsAndSounds, I::messaging},
                                   {I::starredMessages, I::unreadMessages},
                                   {I::backup},
                                   {I::extended},
                                   {I::doctor},
                                   {I::helpAndSupport}};
  EXPECT_EQ(itemsOf(SettingsMenuModel(false, std::nullopt)), without);
  QList<QList<I>> with = without;
  // Index 5 puts the archive card between the starred and unread card (index 4) and the backup
  // card, which moves down to 6; the other cards must stay as they were.
  with.insert(5, {I::archivedChats});
  EXPECT_EQ(itemsOf(SettingsMenuModel(true, std::nullopt)), with);
  // No entry for the two placeholders.
  const SettingsMenuModel model(true, std::nullopt);
  EXPECT_FALSE(model.entry(I::chatFolders));
  EXPECT_FALSE(model.entry(I::stickers));
}

TEST(SettingsMenuModelTest, ExactlyTheSevenEntriesRefreshTheConfiguration) {
  const SettingsMenuModel model(true, std::nullopt);
  // Collected in menu order, so the comparison below fixes the order as well as the set. The model
  // has the archive card, so that entry is shown not to refresh either.
  QList<SettingsItem> refreshing;
  for (const SettingsMenuCard& card : model.cards()) {
    for (const SettingsMenuEntry& entry : card) {
      if (entry.refreshesConfiguration) refreshing << entry.item;
    }
  }
  using I = SettingsItem;
  EXPECT_EQ(refreshing, (QList<I>{I::account, I::appearance, I::privacyAndSecurity, I::devices,
                                  I::dataAndStorage, I::notificationsAndSounds, I::messaging}));
  const auto doctor = model.entry(I::doctor);
  ASSERT_TRUE(doctor);
  EXPECT_TRUE(doctor->iconIsText);
  EXPECT_EQ(doctor->icon, QStringLiteral("🤍"));
  EXPECT_EQ(doctor->color, 0xFFF44336u);
}

TEST(SettingsMenuModelTest, TheSelectedNameHighlightsOneEntryAndNeverTheOwnAccount) {
  for (const QString& name : kItemNames) {
    const SettingsMenuModel model(true, name);
    // Counts over all cards instead of looking up one entry, so a second highlighted entry would
    // fail the test too.
    int selected = 0;
    for (const SettingsMenuCard& card : model.cards()) {
      for (const SettingsMenuEntry& entry : card) selected += model.isSelected(entry.item) ? 1 : 0;
    }
    const SettingsItem item = settingsItemFromString(name);
    // Three of the seventeen names highlight nothing: chatFolders and stickers have no entry in
    // the menu, and account has one that is never marked. The other fourteen must each give
    // exactly one.
    const bool listed = model.entry(item).has_value() && item != SettingsItem::account;
    EXPECT_EQ(selected, listed ? 1 : 0) << name.toStdString();
    if (listed) {
      EXPECT_TRUE(model.isSelected(item));
    }
  }
  // A chat's GUID, a wrong case and nothing highlight nothing.
  for (const std::optional<QString>& other :
       {std::optional<QString>("0:{22222222-2222-4222-8222-222222222222}"),
        std::optional<QString>("Backup"), std::optional<QString>()}) {
    const SettingsMenuModel model(true, other);
    for (const SettingsMenuCard& card : model.cards()) {
      for (const SettingsMenuEntry& entry : card) EXPECT_FALSE(model.isSelected(entry.item));
    }
  }
}

TEST(TrellanAddressOnCloseTest, OnlyAChangedValueIsStoredAndLogsOutOnce) {
  const QString builtIn = QStringLiteral("https://trellan.invalid/api/");
  struct Case {
    const char* name;
    QString stored;
    // The inner none means that the stored value is cleared. For example, the built-in address
    // expects one write of an absent value, while an address that is already trimmed expects no
    // write at all.
    std::optional<std::optional<QString>> written;  // outer none: nothing written
  };
  const Case cases[] = {
      {"nothing stored", QString(), std::nullopt},
      {"built-in", builtIn, std::optional<QString>()},
      {"built-in with blanks", QStringLiteral("  ") + builtIn + QStringLiteral(" "),
       std::optional<QString>()},
      {"other with a trailing blank", QStringLiteral("https://other.invalid/ "),
       QStringLiteral("https://other.invalid/")},
      {"other trimmed", QStringLiteral("https://other.invalid/"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<std::optional<QString>> writes;
    int logouts = 0;
    const TrellanAddressOnClose saving(
        [&writes](const std::optional<QString>& value) { writes << value; },
        [&logouts] { ++logouts; });
    QString stored = c.stored;
    // Passes the initial address back unedited, as if the page were opened and closed without
    // typing. The returned value becomes the stored one for the second round, which must then find
    // nothing left to write.
    stored = saving.save(TrellanAddressOnClose::initialAddress(stored, builtIn), stored, builtIn);
    if (c.written) {
      ASSERT_EQ(writes.size(), 1);
      EXPECT_EQ(writes.front(), *c.written);
      EXPECT_EQ(logouts, 1);
    } else {
      EXPECT_TRUE(writes.isEmpty());
      EXPECT_EQ(logouts, 0);
    }
    // Opening and closing again changes nothing more.
    saving.save(TrellanAddressOnClose::initialAddress(stored, builtIn), stored, builtIn);
    EXPECT_EQ(writes.size(), c.written ? 1 : 0);
    EXPECT_EQ(logouts, c.written ? 1 : 0);
  }
}

// Takes wall-clock time in the local zone, so the expected texts hold wherever the test runs. The
// milliseconds are scaled to microseconds and the rest is added: 9 ms and 42 µs become 9042 µs
// within the second, shown as ".009042".
qint64 localMicros(int year, int month, int day, int h, int m, int s, int ms, int us) {
  const QDateTime local(QDate(year, month, day), QTime(h, m, s, ms), Qt::LocalTime);
  return local.toMSecsSinceEpoch() * 1000 + us;
}

TEST(BackupLineTest, TheLastLineWithAndWithoutMicrosecondsAndWithoutAnArchive) {
  // With no microseconds left over the fraction has three digits; otherwise it has six, as in the
  // next case.
  EXPECT_EQ(BackupLine::lastLine("Last:", localMicros(2024, 5, 1, 12, 34, 56, 789, 0), 4096),
            "Last: 2024-05-01 12:34:56.789 (4096 bytes)");
  EXPECT_EQ(BackupLine::lastLine("Last:", localMicros(2024, 5, 1, 7, 4, 5, 9, 42), 0),
            "Last: 2024-05-01 07:04:05.009042 (0 bytes)");
  EXPECT_EQ(BackupLine::lastLine("Last:", std::nullopt, std::nullopt), "Last: -");
}

TEST(BackupLineTest, PasswordRulesForTypingEmptyingAndDicing) {
  // The counter numbers each drawn password, so the text itself tells which draw it came from and
  // the count shows whether a draw took place.
  int draws = 0;
  auto random = [&draws] { return QStringLiteral("random%1").arg(++draws); };

  // Without a stored password the first draw happens at construction and serves as the proposal.
  BackupLine fresh(std::nullopt, random);
  EXPECT_EQ(fresh.password(), "random1");
  fresh.passwordEdited("typed");
  EXPECT_EQ(fresh.password(), "typed");
  // Emptied without a stored password: the empty text, not the proposal.
  fresh.passwordEdited("");
  EXPECT_EQ(fresh.password(), "");
  fresh.passwordEdited("typed");
  // Dicing replaces the typed text with a new draw, the second one.
  fresh.dicePassword();
  EXPECT_EQ(fresh.password(), "random2");
  // Starting a backup makes the current password the one to fall back on: emptying the field gave
  // the empty text before, and now gives "random2".
  fresh.backupStarted();
  fresh.passwordEdited("x");
  fresh.passwordEdited("");
  EXPECT_EQ(fresh.password(), "random2");

  BackupLine stored(QStringLiteral("kept"), random);
  EXPECT_EQ(stored.password(), "kept");
  // Still two draws: a stored password is used as it is, with no proposal drawn for it.
  EXPECT_EQ(draws, 2);
  stored.passwordEdited("other");
  stored.passwordEdited("");
  EXPECT_EQ(stored.password(), "kept");
}

TEST(StorageSizesTest, WholeMegabytesAndKilobytes) {
  struct Case {
    qint64 bytes, megabytes, kilobytes;
  };
  // Units are powers of ten and fractions are dropped, never rounded up: 12999999 bytes are 12 MB
  // and 12999 KB, and one byte more makes 13 MB. A size of -1 shows as 0.
  for (const Case& c : {Case{999, 0, 0}, Case{1000, 0, 1}, Case{12999999, 12, 12999},
                        Case{13000000, 13, 13000}, Case{0, 0, 0}, Case{-1, 0, 0}}) {
    EXPECT_EQ(StorageSizes::megabytes(c.bytes), c.megabytes) << c.bytes;
    EXPECT_EQ(StorageSizes::kilobytes(c.bytes), c.kilobytes) << c.bytes;
  }
  EXPECT_EQ(StorageSizes::megabyteEntry("Compact", 12), "Compact (12 MB)");
  EXPECT_EQ(StorageSizes::kilobyteEntry("Clear all logs", 0), "Clear all logs (0 KB)");
}

TEST(PermissionRowsTest, TheSevenKeysInOrderAndTheirMarks) {
  QStringList keys;
  for (const PermissionRow& row : PermissionRows::rows()) keys << row.key;
  EXPECT_EQ(keys,
            (QStringList{"PermStatus.Permission.notifications", "PermStatus.Permission.contacts",
                         "PermStatus.Permission.camera", "PermStatus.Permission.location",
                         "PermStatus.Permission.media", "PermStatus.Permission.microphone",
                         "PermStatus.Permission.bluetooth"}));
  EXPECT_EQ(PermissionRows::mark(true), QStringLiteral("✅"));
  EXPECT_EQ(PermissionRows::mark(false), QStringLiteral("🚫"));
  // An unknown state has no mark at all, which keeps it apart from a refused permission.
  EXPECT_FALSE(PermissionRows::mark(std::nullopt));
}

}  // namespace
}  // namespace mervo::settings_menu_rules_test
