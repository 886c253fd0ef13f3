// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "ui/shared/identity_fields.h"
#include "support/ui/ui_fixture.h"
#include "ui/shared/dial_codes.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/input_formatters.h"

#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::identity_fields_test {
namespace {

using Option = AccountIdentificationOption;

TEST(IdentityFieldsTest, TheEmailIsReportedInLowerCaseAndShownAsTyped) {
  test::UiFixture ui;
  QStringList reported;
  // The callback writes to a local list, and the window is the parent, so the entry is freed
  // together with the fixture.
  auto* entry = new EmailEntryWidget([&](QString text) { reported << text; }, {}, &ui.window);
  ui.window.setCentralWidget(entry);
  QTest::keyClicks(entry->field()->lineEdit(), QStringLiteral("Ann.Lee@Example.ORG"));
  ASSERT_FALSE(reported.isEmpty());
  // Each typed character may cause a report, so only the last one is compared with the full
  // address.
  EXPECT_EQ(reported.last(), QStringLiteral("ann.lee@example.org"));
  EXPECT_EQ(entry->email(), QStringLiteral("ann.lee@example.org"));
  // Lowering the case affects the reported value and email(), never the text in the field, so the
  // user's typing does not change under the cursor.
  EXPECT_EQ(entry->field()->lineEdit()->text(), QStringLiteral("Ann.Lee@Example.ORG"));
}

TEST(IdentityFieldsTest, TheAccountIdStartsEmptyIsCentredAndHoldsEightCharacters) {
  test::UiFixture ui;
  QStringList reported;
  // An initial value is passed on purpose: the entry has to drop it and start empty.
  auto* entry = new AccountIdEntryWidget([&](QString text) { reported << text; },
                                         QStringLiteral("IGNORED1"), &ui.window);
  ui.window.setCentralWidget(entry);
  auto* edit = entry->field()->lineEdit();
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter);
  // Nine characters are typed into a field that holds eight, so the last one must be refused. The
  // final report has to agree with what the field then shows.
  QTest::keyClicks(edit, QStringLiteral("ABCD12345"));
  EXPECT_EQ(edit->text().size(), 8);
  ASSERT_FALSE(reported.isEmpty());
  EXPECT_EQ(reported.last(), edit->text());
}

TEST(IdentityFieldsTest, OptionKeysAndTexts) {
  struct Case {
    Option option;
    const char* key;
    const char* text;
  };
  // Every option is taken to its key, back to the option, and on to its text, so a key changed in
  // only one of the three functions fails here.
  for (const auto& c : {Case{Option::none, "none", "Select"},
                        Case{Option::phone, "withPhone", "Mobile phone number"},
                        Case{Option::email, "withEmail", "Email address"},
                        Case{Option::anon, "withoutAny", "Without identification"},
                        Case{Option::accountID, "withAccountID", "mervo ID"}}) {
    const QString key = AccountIdentificationOptionWidget::_fromOption(c.option);
    EXPECT_EQ(key, QString::fromLatin1(c.key));
    EXPECT_EQ(AccountIdentificationOptionWidget::_toOption(key), c.option) << c.key;
    EXPECT_EQ(AccountIdentificationOptionWidget::_localizedOptionForKey(key),
              QString::fromLatin1(c.text));
  }
  // The two functions treat an unknown key differently: as an option it becomes none, but its text
  // is the one for "withoutAny", not the "Select" that belongs to none.
  EXPECT_EQ(AccountIdentificationOptionWidget::_toOption(QStringLiteral("other")), Option::none);
  EXPECT_EQ(AccountIdentificationOptionWidget::_localizedOptionForKey(QStringLiteral("other")),
            QStringLiteral("Without identification"));
}

TEST(IdentityFieldsTest, TheChooserShowsSelectAndChoosingReportsThenCloses) {
  test::UiFixture ui;
  QList<Option> chosen;
  auto* chooser = new AccountIdentificationOptionWidget([&](Option option) { chosen << option; },
                                                        Option::none, QStringLiteral("Search by"),
                                                        {Option::accountID}, &ui.window);
  ui.window.setCentralWidget(chooser);
  auto* row = chooser->findChild<CustomListTile*>(QStringLiteral("accountIdentificationOptionRow"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->findChildren<QLabel*>().size() > 0);
  bool showsSelect = false;
  for (auto* label : row->findChildren<QLabel*>()) showsSelect |= label->text() == "Select";
  EXPECT_TRUE(showsSelect);

  // The depth is compared with this starting value, so the test does not depend on how many pages
  // the fixture has already opened.
  const int depth = ui.navigator.depth();
  chooser->_selectOption();
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 1);
  auto* dialog = ui.navigator.currentWidget();
  ASSERT_TRUE(dialog);
  // The labels are found by the start of their object name, which leaves out the dialog's other
  // labels. One match proves that only the offered option is listed.
  const auto options = dialog->findChildren<QLabel*>(QRegularExpression("^option_"));
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0]->text(), QStringLiteral("mervo ID"));
  // The click goes to the label's parent, the row that reacts to it. Choosing must report the
  // option once and bring the navigator back to its earlier depth.
  QTest::mouseClick(options[0]->parentWidget(), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(chosen, QList<Option>{Option::accountID});
  EXPECT_EQ(ui.navigator.depth(), depth);
}

TEST(IdentityFieldsTest, DialCodeLabels) {
  struct Case {
    const char* code;
    const char* label;
  };
  // The table covers codes shared by several countries, an entry whose name is only spaces, and
  // "+888", which has no name and so yields the bare code without a colon.
  for (const auto& c : {Case{"+49", "+49: Germany"}, Case{"+1", "+1: United States, Canada"},
                        Case{"+7", "+7: Russia, Kazakhstan"}, Case{"+44", "+44: United Kingdom"},
                        Case{"+420", "+420: Czech Republic"}, Case{"+672", "+672: Antarctica"},
                        Case{"+999", "+999: TEST"}, Case{"+-000", "+-000:   "},
                        Case{"+81", "+81: Japan"}, Case{"+888", "+888"}}) {
    EXPECT_EQ(dial_codes::dialCodeLabel(QString::fromLatin1(c.code)), QString::fromUtf8(c.label));
  }
}

TEST(IdentityFieldsTest, TheCountryListStartsWithTheFavouritesAndLeavesSomeOut) {
  const auto countries = dial_codes::countryList(QStringLiteral("en"));
  QStringList regions;
  for (const auto& country : countries) regions << country.region;
  // The favourites keep this fixed order and are not sorted by name, so the index checks below are
  // stable: 1 is Austria and 11 the United Kingdom.
  EXPECT_EQ(regions.mid(0, 12),
            (QStringList{"DE", "AT", "BE", "CZ", "SK", "DK", "FR", "ES", "IT", "PL", "LU", "GB"}));
  EXPECT_EQ(countries[11].name, QStringLiteral("United Kingdom"));
  EXPECT_EQ(countries[1].dialCode, QStringLiteral("+43"));
  for (const char* absent : {"CN", "HK", "TW", "KP", "CU", "SS", "SD"}) {
    EXPECT_FALSE(regions.contains(QString::fromLatin1(absent))) << absent;
  }
  EXPECT_GT(countries.size(), 200);
  // A favourite is moved to the front, not copied there, so it must not turn up again in the rest
  // of the list.
  EXPECT_EQ(regions.count(QStringLiteral("DE")), 1);
}

TEST(IdentityFieldsTest, AnEmptyDialCodeShowsGermanyAndChoosingAustriaReportsIt) {
  test::UiFixture ui;
  QList<QStringList> reported;
  auto* entry = new PhoneEntryWidget(
      [&](QString code, QString number) {
        reported << QStringList{code, number};
      },
      {}, {}, true);
  ui.pages->addWidget(entry);
  ui.pages->setCurrentWidget(entry);
  // Germany is only displayed as the default. The reported code stays empty until a country is
  // chosen, as the first report below shows.
  EXPECT_EQ(entry->selector()->labelText(), QStringLiteral("+49: Germany"));
  EXPECT_TRUE(entry->findChild<QLabel*>(QStringLiteral("phoneDisclaimer")));
  QTest::keyClicks(entry->field()->lineEdit(), QStringLiteral("1701234"));
  ASSERT_FALSE(reported.isEmpty());
  EXPECT_EQ(reported.last(), (QStringList{"", "1701234"}));

  entry->selector()->openCountryList();
  test::UiFixture::processEvents();
  // The null check keeps the test from crashing when no sheet has opened. The assertion that
  // follows then fails in the ordinary way.
  auto* list = ui.navigator.currentWidget()
                   ? ui.navigator.currentWidget()->findChild<QListWidget*>("countryList")
                   : nullptr;
  ASSERT_TRUE(list);
  EXPECT_EQ(list->height(), 500);
  test::writeGrab(&ui.window, QStringLiteral("phone_entry_country_sheet"));
  {
    // The names start at the list rows' inset, not at the sheet's edge.
    const QImage grab = list->grab().toImage();
    // visualItemRect() is in viewport coordinates, but the picture is of the whole list, so the
    // rectangle is shifted by the viewport's position.
    const QRect first =
        list->visualItemRect(list->item(0)).translated(list->viewport()->mapTo(list, QPoint(0, 0)));
    const QColor back = grab.pixelColor(1, first.center().y());
    // The grab's width stands for "nothing found yet". The break leaves only the inner loop, and
    // the outer one stops because `ink` has changed. If column 16 is the first with a pixel unlike
    // the background, `ink` ends as 16.
    int ink = grab.width();
    for (int x = 0; x < grab.width() && ink == grab.width(); ++x) {
      for (int y = first.top(); y <= first.bottom(); ++y) {
        if (grab.pixelColor(x, y) != back) {
          ink = x;
          break;
        }
      }
    }
    EXPECT_GE(ink, 12);
  }
  auto found = list->findItems(QStringLiteral("Austria"), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  // Emitting the signal directly avoids having to scroll Austria into view before clicking it.
  Q_EMIT list->itemClicked(found[0]);
  test::UiFixture::processEvents();
  // Choosing a country reports again by itself, with the number typed earlier kept.
  EXPECT_EQ(reported.last(), (QStringList{"+43", "1701234"}));
  EXPECT_EQ(entry->selector()->labelText(), QStringLiteral("+43: Austria"));
}

TEST(IdentityFieldsTest, TheIdentificationOffersOnlyTheAccountIdAndShowsTheEntryOfTheOption) {
  test::UiFixture ui;
  // The three widgets share one window as parent, but each is searched through its own subtree, so
  // they do not disturb each other's results.
  auto* phone = new AccountIdentificationWidget({}, {}, {}, Option::phone, "How", &ui.window);
  auto* phoneEntry = phone->findChild<PhoneEntryWidget*>();
  ASSERT_TRUE(phoneEntry);
  EXPECT_EQ(phoneEntry->selector()->labelText(), QStringLiteral("+49: Germany"));
  EXPECT_TRUE(phone->findChild<QLabel*>(QStringLiteral("phoneDisclaimer")));
  auto* none = new AccountIdentificationWidget({}, {}, {}, Option::none, "How", &ui.window);
  EXPECT_FALSE(none->findChild<PhoneEntryWidget*>());
  EXPECT_FALSE(none->findChild<EmailEntryWidget*>());
  EXPECT_FALSE(none->findChild<AccountIdEntryWidget*>());
  auto* email = new AccountIdentificationWidget({}, {}, {}, Option::email, "How", &ui.window);
  EXPECT_TRUE(email->findChild<EmailEntryWidget*>());

  ui.window.setCentralWidget(none);
  // The widget without an option still contains the chooser, and its dialog offers the account ID
  // alone, although phone and email entries exist.
  none->findChild<AccountIdentificationOptionWidget*>()->_selectOption();
  test::UiFixture::processEvents();
  const auto options =
      ui.navigator.currentWidget()->findChildren<QLabel*>(QRegularExpression("^option_"));
  ASSERT_EQ(options.size(), 1);
  // The object name is "option_" followed by the option's key, so this identifies the choice
  // without relying on its displayed text.
  EXPECT_EQ(options[0]->objectName(), QStringLiteral("option_withAccountID"));
}

}  // namespace
}  // namespace mervo::identity_fields_test
