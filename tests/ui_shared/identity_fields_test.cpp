#include "ui/shared/identity_fields.h"
#include "support/ui/ui_fixture.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/input_formatters.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo {
namespace {

using Option = AccountIdentificationOption;

TEST(IdentityFieldsTest, TheEmailIsReportedInLowerCaseAndShownAsTyped) {
  test::UiFixture ui;
  QStringList reported;
  auto* entry = new EmailEntryWidget([&](QString text) { reported << text; }, {}, &ui.window);
  ui.window.setCentralWidget(entry);
  QTest::keyClicks(entry->field()->lineEdit(), QStringLiteral("Ann.Lee@Example.ORG"));
  ASSERT_FALSE(reported.isEmpty());
  EXPECT_EQ(reported.last(), QStringLiteral("ann.lee@example.org"));
  EXPECT_EQ(entry->email(), QStringLiteral("ann.lee@example.org"));
  EXPECT_EQ(entry->field()->lineEdit()->text(), QStringLiteral("Ann.Lee@Example.ORG"));
}

TEST(IdentityFieldsTest, TheAccountIdStartsEmptyIsCentredAndHoldsEightCharacters) {
  test::UiFixture ui;
  QStringList reported;
  auto* entry = new AccountIdEntryWidget([&](QString text) { reported << text; },
                                         QStringLiteral("IGNORED1"), &ui.window);
  ui.window.setCentralWidget(entry);
  auto* edit = entry->field()->lineEdit();
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter);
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

  const int depth = ui.navigator.depth();
  chooser->_selectOption();
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 1);
  auto* dialog = ui.navigator.currentWidget();
  ASSERT_TRUE(dialog);
  const auto options = dialog->findChildren<QLabel*>(QRegularExpression("^option_"));
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0]->text(), QStringLiteral("mervo ID"));
  QTest::mouseClick(options[0]->parentWidget(), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(chosen, QList<Option>{Option::accountID});
  EXPECT_EQ(ui.navigator.depth(), depth);
}

}  // namespace
}  // namespace mervo
