/*
 * Drives the message options page, the strip that sums up chosen options, and the two option
 * dialogs. The page tests replace the dialogs by a fake whose answers are set before a tap; the
 * tap makes the page ask, the answer goes into the configuration object the test also holds, and
 * the page reports through a callback that counts. The strip's rows are tested as a plain function
 * from options to rows. The last test runs outside the fixture, so it meets the real dialogs and
 * works their buttons itself.
 */
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "model/private_chat.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/composer/display_message_configuration_widget.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/widgets/containers.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace mervo::message_options_test {
namespace {

using namespace std::chrono_literals;
using Type = MessageConfigurationType;

// Installed from construction to destruction. Set duration or moment before the tap that asks:
// both methods answer without suspending, with whatever is stored at that moment. An empty
// optional plays a dismissed dialog.
class FakeOptionDialogs : public MessageOptionDialogs {
 public:
  FakeOptionDialogs() { MessageOptionDialogs::install(this); }
  ~FakeOptionDialogs() override { MessageOptionDialogs::install(nullptr); }
  QCoro::Task<std::optional<qint64>> pickDuration(QWidget*, QString, qint64 initial) override {
    // Keeps the start value the page offered, so a test can check what the dialog would have
    // opened with.
    durationStarts << initial;
    const std::optional<qint64> answer = duration;
    co_return answer;
  }
  QCoro::Task<std::optional<DateTime>> pickDateTime(QWidget*, QString, DateTime) override {
    ++dateTimeAsks;
    const std::optional<DateTime> answer = moment;
    co_return answer;
  }
  std::optional<qint64> duration;
  std::optional<DateTime> moment;
  QList<qint64> durationStarts;
  int dateTimeAsks = 0;
};

class MessageOptionsTest : public ::testing::Test {
 protected:
  // Puts a page with all options on show. The test keeps its own shared pointer, so edits made by
  // the page can be read from the configuration directly, while changes counts how often the page
  // reported one.
  MessageConfigurationWidget* page(std::shared_ptr<MessageConfiguration> configuration) {
    auto* widget = new MessageConfigurationWidget(
        MessageConfigurationPresenter::allOptions(), std::move(configuration),
        [this](std::shared_ptr<MessageConfiguration>) { ++changes; });
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    test::UiFixture::processEvents();
    return widget;
  }
  // Joins the text of the row's labels other than its title with '|', so "-" means that one
  // further label exists and holds a dash. A row that isn't found gives a text of its own.
  static QString trailingText(QWidget* page, const char* row) {
    auto* tile = page->findChild<CustomListTile*>(QString::fromLatin1(row));
    if (!tile) return QStringLiteral("<no row>");
    QStringList texts;
    for (auto* label : tile->findChildren<QLabel*>())
      if (label != tile->titleLabel()) texts << label->text();
    return texts.join('|');
  }
  // Clicks near the row's left edge at half height and lets the events run, so the fake's answer
  // has been worked in on return. A failed ASSERT_TRUE leaves just this helper; the test goes on.
  static void tapRow(QWidget* page, const char* row) {
    auto* tile = page->findChild<CustomListTile*>(QString::fromLatin1(row));
    ASSERT_TRUE(tile) << row;
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, tile->height() / 2));
    test::UiFixture::processEvents();
  }
  // A box that isn't found reads as off, just like an unchecked one.
  static bool switchOn(QWidget* page, const char* name) {
    auto* box = page->findChild<QCheckBox*>(QString::fromLatin1(name));
    return box && box->isChecked();
  }

  // Declared before dialogs, so it is destroyed after the fake has been uninstalled.
  test::UiFixture ui{Brightness::light, 600, 700};
  FakeOptionDialogs dialogs;
  int changes = 0;
};

// Within one self-destruction the duration and the fixed time exclude each other: setting either
// shows a dash in the other's row. A dismissed dialog leaves both as they were.
TEST_F(MessageOptionsTest, VanishAfterAndVanishOnReplaceEachOther) {
  auto configuration = std::make_shared<MessageConfiguration>();
  auto* widget = page(configuration);
  tapRow(widget, "optionVanishAfter");  // nothing without a self-destruction
  EXPECT_TRUE(dialogs.durationStarts.isEmpty());
  // Turning self-destruction on starts with 30 seconds, marked as the user's own choice, and no
  // fixed time.
  tapRow(widget, "optionSelfDestruct");
  ASSERT_TRUE(configuration->destructionInfo);
  EXPECT_EQ(configuration->destructionInfo->ttl, 30);
  EXPECT_TRUE(configuration->destructionInfo->userDefined);
  EXPECT_EQ(trailingText(widget, "optionVanishAfter"), formatDurationShort(30s));
  EXPECT_EQ(trailingText(widget, "optionVanishOn"), "-");
  EXPECT_TRUE(switchOn(widget, "optionSelfDestructSwitch"));

  const DateTime moment = DateTime::local(2030, 5, 6, 7, 8);
  dialogs.moment = moment;
  tapRow(widget, "optionVanishOn");
  EXPECT_EQ(trailingText(widget, "optionVanishAfter"), "-");
  EXPECT_EQ(trailingText(widget, "optionVanishOn"), messageInfoFormattedDateTime(moment));

  dialogs.duration = std::nullopt;  // dismissed: nothing changes
  tapRow(widget, "optionVanishAfter");
  EXPECT_EQ(trailingText(widget, "optionVanishOn"), messageInfoFormattedDateTime(moment));
  dialogs.duration = 95;
  tapRow(widget, "optionVanishAfter");
  // The dialog opened with 30 both times, although a fixed time was set and the first answer was a
  // dismissal. The tap before self-destruction was on left no entry.
  EXPECT_EQ(dialogs.durationStarts, (QList<qint64>{30, 30}));
  EXPECT_EQ(trailingText(widget, "optionVanishAfter"), formatDurationShort(95s));
  EXPECT_EQ(trailingText(widget, "optionVanishOn"), "-");
  // Choosing a duration has to drop the stored time as well, not just the text in its row.
  EXPECT_FALSE(configuration->destructionInfo->destructionTime);
  tapRow(widget, "optionSelfDestruct");
  EXPECT_FALSE(configuration->destructionInfo);
  // Counts on, fixed time, 95 seconds and off. The tap without a self-destruction and the
  // dismissed dialog report nothing.
  EXPECT_EQ(changes, 4);
}

// A moment in the past is dropped after the dialog has answered, so the switch has to fall back to
// off although the click had just checked it.
TEST_F(MessageOptionsTest, APastScheduleIsNotKeptAndTheSwitchClearsAFutureOne) {
  auto configuration = std::make_shared<MessageConfiguration>();
  auto* widget = page(configuration);
  // A minute back and, further down, an hour ahead leave enough room that the test's own running
  // time can't turn one into the other.
  dialogs.moment = DateTime::now().addSeconds(-60);
  widget->findChild<QCheckBox*>("optionScheduleSwitch")->click();
  test::UiFixture::processEvents();
  EXPECT_FALSE(configuration->shippingDate);
  EXPECT_FALSE(switchOn(widget, "optionScheduleSwitch"));
  dialogs.moment = DateTime::now().addSeconds(3600);
  tapRow(widget, "optionSchedule");
  ASSERT_TRUE(configuration->shippingDate);
  EXPECT_TRUE(switchOn(widget, "optionScheduleSwitch"));
  widget->findChild<QCheckBox*>("optionScheduleSwitch")->click();
  test::UiFixture::processEvents();
  EXPECT_FALSE(configuration->shippingDate);
  // Two questions for three actions, as switching off needs no date. The three reports below match
  // one per action, so the click whose moment was dropped counts too.
  EXPECT_EQ(dialogs.dateTimeAsks, 2);
  EXPECT_EQ(changes, 3);
}

// Starts sharing at an explicit false and leaves copying unset. Both can be turned on by one
// action, with no step from unset to false in between.
TEST_F(MessageOptionsTest, ProhibitionsComeInTheirOrderAndAnUnsetOneTurnsOnWithOneTap) {
  auto configuration = std::make_shared<MessageConfiguration>();
  configuration->prohibitSharing = false;
  auto* widget = page(configuration);
  QStringList order;
  // The search stays inside the group and findChildren follows the object tree, so this checks the
  // order of the rows as children, not their positions on screen.
  for (auto* tile :
       widget->findChild<QWidget*>("prohibitionGroup")->findChildren<CustomListTile*>())
    order << tile->objectName();
  EXPECT_EQ(order, (QStringList{"optionProhibitCopy", "optionProhibitForwarding",
                                "optionProhibitSharing"}));
  EXPECT_FALSE(switchOn(widget, "optionProhibitCopySwitch"));
  tapRow(widget, "optionProhibitCopy");
  EXPECT_EQ(configuration->prohibitCopying, true);
  EXPECT_TRUE(switchOn(widget, "optionProhibitCopySwitch"));
  // Goes through the switch instead of the row, so both ways of turning a prohibition on are
  // covered.
  widget->findChild<QCheckBox*>("optionProhibitSharingSwitch")->click();
  test::UiFixture::processEvents();
  EXPECT_EQ(configuration->prohibitSharing, true);
  EXPECT_EQ(changes, 2);
}

// A null configuration is a valid input: the page is still built, but holds neither a row nor a
// group that can be found by name.
TEST_F(MessageOptionsTest, WithoutAConfigurationEveryGroupIsAnEmptyPlaceholder) {
  auto* widget = page(nullptr);
  EXPECT_FALSE(widget->findChild<CustomListTile*>());
  for (const char* group : {"selfDestructionGroup", "scheduleGroup", "prohibitionGroup"})
    EXPECT_FALSE(widget->findChild<QWidget*>(group)) << group;
}

// The strip's rows by its inputs.
TEST(MessageSummaryRules, RowsFollowTheInputs) {
  using message_summary_rules::RowKind;
  auto chat = std::make_shared<PrivateChat>(
      QStringLiteral("0:{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}"), true);
  auto edited = std::make_shared<ChatMessage>(chat->guid(), QStringLiteral("m"),
                                              ChatMessageType::regularMessage);
  // Differs from the chosen one in userDefined, which decides whether the row can be removed or is
  // marked as coming from the chat's settings. The chosen one leaves that field at its default and
  // is expected to be removable.
  DestructionInfo fromSettings;
  fromSettings.ttl = 60;
  fromSettings.userDefined = false;
  DestructionInfo chosen;
  chosen.ttl = 30;
  const CitationContent citation{.citedMessageGuid = QStringLiteral("c")};
  auto noop = [] {};
  struct Case {
    const char* name;
    MessageSummaryOptions options;
    QString expected;  // kind:removable[:settings], top to bottom
  };
  // Turns rows into a short text that a failure prints readably: the enum's number, x or - for
  // removable, then the settings mark. No rows give an empty text.
  auto kinds = [](const std::vector<message_summary_rules::SummaryRow>& rows) {
    QStringList out;
    for (const auto& r : rows) {
      QString line = QString::number(int(r.kind)) + (r.removable ? ":x" : ":-");
      if (r.fromChatSettings) line += ":settings";
      out << line;
    }
    return out.join(' ');
  };
  // The numbers stand for destruction (0), shipping date (1), answer (2) and edit (3). An answer
  // can be removed if a callback came with it. An edit with a chat suppresses the other rows,
  // though their inputs are set. Without a chat, answer and edit are dropped while the shipping
  // date still shows.
  const Case cases[] = {
      {"settings-derived destruction",
       {.chat = chat, .destructionInfo = fromSettings},
       "0:-:settings"},
      {"chosen destruction", {.chat = chat, .destructionInfo = chosen}, "0:x"},
      {"answer without callback", {.chat = chat, .citation = citation}, "2:-"},
      {"answer with callback",
       {.chat = chat, .citation = citation, .onRemoveCitation = noop},
       "2:x"},
      {"edit hides the rest",
       {.chat = chat,
        .citation = citation,
        .destructionInfo = chosen,
        .editedMessage = edited,
        .shippingDate = DateTime::now(),
        .onCancelEditing = noop},
       "3:x"},
      {"several targets: no answer",
       {.citation = citation, .shippingDate = DateTime::now()},
       "1:x"},
      {"several targets: no edit", {.editedMessage = edited}, ""},
      {"nothing", {.chat = chat}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kinds(message_summary_rules::rows(c.options)), c.expected) << c.name;
}

// Default options give no rows. The maximum height has to be 0 then, as it keeps a layout from
// reserving room for an empty strip.
TEST_F(MessageOptionsTest, AStripWithoutRowsTakesNoHeight) {
  auto* strip = new DisplayMessageConfigurationWidget(MessageSummaryOptions{});
  ui.pages->addWidget(strip);
  EXPECT_EQ(strip->maximumHeight(), 0);
}

}  // namespace
}  // namespace mervo::message_options_test

namespace mervo::message_options_test {
namespace {

// Our own dialogs on the root navigator: only OK reports a value.
TEST(MessageOptionDialogsTest, OkReportsTheChoiceAndCancelNothing) {
  test::ScopedRealisticAccount realistic;
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 600, 700);
    const QString theme = brightness == Brightness::light ? "light" : "dark";
    // The fake belongs to the other fixture and isn't installed here, so these are the real
    // dialogs.
    MessageOptionDialogs& own = MessageOptionDialogs::current();
    // The task stays unfinished while its dialog is open; holding it as pending lets the test work
    // the fields and collect the result afterwards.
    test::PendingTask<std::optional<qint64>> duration(
        own.pickDuration(&ui.window, "Vanish after", 30));
    test::UiFixture::processEvents();
    auto* minutes = ui.window.findChild<QSpinBox*>("durationDialogMinutes");
    auto* seconds = ui.window.findChild<QSpinBox*>("durationDialogSeconds");
    ASSERT_TRUE(minutes && seconds);
    EXPECT_EQ(minutes->value(), 0);
    EXPECT_EQ(seconds->value(), 30);
    // Both fields must come back as one number of seconds: 2 * 60 + 5 = 125.
    minutes->setValue(2);
    seconds->setValue(5);
    // Each field names its unit.
    EXPECT_EQ(minutes->text(), "2 " + l10n::S::current()->minutesPluralAbbr());
    EXPECT_EQ(seconds->text(), "5 " + l10n::S::current()->secondsPluralAbbr());
    EXPECT_TRUE(
        test::shownTexts(ui.window.findChild<QWidget*>("durationDialog")).contains("Vanish after"));
    test::writeGrab(ui.window.findChild<QWidget*>("durationDialog"),
                    "composer/duration_dialog_" + theme);
    ui.window.findChild<QPushButton*>("optionDialogOk")->click();
    ASSERT_TRUE(duration.wait());
    EXPECT_EQ(duration.result(), 125);

    const DateTime start = DateTime::local(2031, 3, 4, 10, 20);
    test::PendingTask<std::optional<DateTime>> moment(
        own.pickDateTime(&ui.window, "Schedule", start));
    test::UiFixture::processEvents();
    auto* calendar = ui.window.findChild<QCalendarWidget*>("dateTimeDialogCalendar");
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->selectedDate(), QDate(2031, 3, 4));
    // Changes the day alone. The result has to combine the new date with the time the dialog was
    // opened with, 10:20.
    calendar->setSelectedDate(QDate(2031, 3, 5));
    auto* clock = ui.window.findChild<QTimeEdit*>("dateTimeDialogTime");
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->text(), "10:20");
    test::writeGrab(ui.window.findChild<QWidget*>("dateTimeDialog"),
                    "composer/date_time_dialog_" + theme);
    // Both dialogs name this button alike, so the lookup relies on the first dialog being gone by
    // now.
    ui.window.findChild<QPushButton*>("optionDialogOk")->click();
    ASSERT_TRUE(moment.wait());
    ASSERT_TRUE(moment.result());
    EXPECT_EQ(*moment.result(), DateTime::local(2031, 3, 5, 10, 20));

    test::PendingTask<std::optional<qint64>> dismissed(
        own.pickDuration(&ui.window, "Vanish after", 30));
    test::UiFixture::processEvents();
    ui.window.findChild<QPushButton*>("optionDialogCancel")->click();
    ASSERT_TRUE(dismissed.wait());
    // The task has finished, but with an empty optional: a cancel doesn't return the starting 30.
    EXPECT_FALSE(dismissed.result());
  }
}

}  // namespace
}  // namespace mervo::message_options_test
