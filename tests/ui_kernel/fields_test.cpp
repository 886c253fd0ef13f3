// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "support/ui/ui_fixture.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QClipboard>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::fields_test {
namespace {

// A row is one edit: formatEditUpdate gets the old and the new value and returns the one the field
// should take. An accepted edit comes back with its text, upper-cased for an account ID; a refused
// one comes back as the old value as a whole. Text is refused and not trimmed, so pasting "+49
// 3O", with a letter O, into an empty phone field leaves it empty.
TEST(FormattersTest, OldValueEditAndResult) {
  struct Case {
    const char* name;
    std::shared_ptr<InputFormatter> formatter;
    QString oldText;
    QString newText;
    QString result;  // the old text when refused
  };
  const Case cases[] = {
      {"phone letter", std::make_shared<PhoneEntryFormatter>(), "123", "123a", "123"},
      {"phone paste", std::make_shared<PhoneEntryFormatter>(), "", "+49 (30) 123-45",
       "+49 (30) 123-45"},
      {"phone one letter pasted", std::make_shared<PhoneEntryFormatter>(), "", "+49 3O", ""},
      {"email capitals", std::make_shared<EmailEntryFormatter>(), "", "Anna.B@Example.com",
       "Anna.B@Example.com"},
      {"email comma", std::make_shared<EmailEntryFormatter>(), "a", "a,", "a"},
      {"account lower", std::make_shared<AccountIDFormatter>(), "AB", "ABc", "ABC"},
      {"account ninth", std::make_shared<AccountIDFormatter>(), "ABCDEFGH", "ABCDEFGHI",
       "ABCDEFGH"},
      {"account dash", std::make_shared<AccountIDFormatter>(), "", "AB-", ""},
      {"number", std::make_shared<NumberEntryFormatter>(), "1", "1x", "1"},
      {"alpha space", std::make_shared<AlphaEntryFormatter>(), "Ann", "Ann B", "Ann B"},
      {"alpha digit", std::make_shared<AlphaEntryFormatter>(), "Ann", "Ann1", "Ann"},
      {"alpha umlaut", std::make_shared<AlphaEntryFormatter>(), "", QString::fromUtf8("Jörg"), ""},
      {"coupling third", std::make_shared<CouplingTanFormatter>(), "ab", "ab!", "ab!"},
      {"coupling fourth", std::make_shared<CouplingTanFormatter>(), "abc", "abcd", "abc"},
      {"coupling pasted four", std::make_shared<CouplingTanFormatter>(), "", "1234", ""},
      {"tan anything", std::make_shared<TanFormatter>(), "", QString::fromUtf8("Жx!?"),
       QString::fromUtf8("Жx!?")},
  };
  for (const auto& c : cases) {
    // The old caret sits at 1 while the new one sits at the end of its text. For "123" to "123a"
    // that is 1 against 4, so a formatter that restored the old text but kept the new caret would
    // be noticed.
    const auto oldValue = TextEditingValue::collapsed(c.oldText, 1);
    auto newValue = TextEditingValue::collapsed(c.newText, static_cast<int>(c.newText.size()));
    newValue.composingStart = 0;
    newValue.composingEnd = 1;
    const TextEditingValue result = c.formatter->formatEditUpdate(oldValue, newValue);
    EXPECT_EQ(result.text, c.result) << c.name;
    // A result equal to the old text marks a refusal. The second half leaves out an edit that
    // changes no text, since its result could not tell refusal from acceptance.
    if (c.result == c.oldText && c.oldText != c.newText) {
      EXPECT_EQ(result, oldValue) << c.name << ": refused keeps the caret";
    }
  }
  // The account ID keeps the edit's caret and drops the composing range.
  const auto upper = AccountIDFormatter().formatEditUpdate(TextEditingValue::collapsed("A", 1),
                                                           TextEditingValue{"Ab", 1, 1, 0, 2});
  // The caret stays at 1 and does not jump to the end at 2. The composing range 0 to 2 becomes -1
  // and -1, which stands for none.
  EXPECT_EQ(upper, (TextEditingValue{"AB", 1, 1, -1, -1}));
}

// The order of precedence is the typed text, then the initial text, then the hint, then "?". With
// the second argument true an empty text is reported as it is, without a fallback. A fallback
// counts as present by being set, not by having characters.
TEST(FormattersTest, ReportedValue) {
  EXPECT_EQ(reportedFieldValue("x", false, std::nullopt, std::nullopt), "x");
  EXPECT_EQ(reportedFieldValue("", true, "init", "hint"), "");
  EXPECT_EQ(reportedFieldValue("", false, "init", "hint"), "init");
  EXPECT_EQ(reportedFieldValue("", false, "", "hint"), "");  // an empty initial text is present
  EXPECT_EQ(reportedFieldValue("", false, std::nullopt, "hint"), "hint");
  EXPECT_EQ(reportedFieldValue("", false, std::nullopt, std::nullopt), "?");
}

TEST(EditableFieldTest, TypingPastingAndDeletingPassTheFormatter) {
  test::UiFixture ui;
  QStringList reported;
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::accountID;
  options.onChanged = [&](QString v) { reported << v; };
  options.maxLength = 8;
  // The field lives on the stack but has the fixture's window as parent. Declared after the
  // fixture, it is destroyed first and leaves the window's child list; in the other order the
  // window would delete it. The list its callback writes to is declared earlier for the same
  // reason.
  EditableFieldWidget field(options, &ui.window);
  field.show();
  FormattedLineEdit* edit = field.lineEdit();
  // keyClicks sends one key at a time, so the formatter sees three edits here and not one.
  QTest::keyClicks(edit, "ab1");
  EXPECT_EQ(edit->text(), "AB1");
  EXPECT_EQ(edit->cursorPosition(), 3);
  // With the caret inside the text, the edit has to put it behind the inserted letter, at 2. A
  // formatter that set the whole text anew without the caret would leave it at the end, at 4.
  edit->setCursorPosition(1);
  QTest::keyClicks(edit, "x");
  EXPECT_EQ(edit->text(), "AXB1");
  EXPECT_EQ(edit->cursorPosition(), 2);
  QTest::keyClicks(edit, "-");
  EXPECT_EQ(edit->text(), "AXB1");
  EXPECT_EQ(edit->cursorPosition(), 2);
  QGuiApplication::clipboard()->setText("zz99zz");
  // The refused dash left the caret at 2. Without this move the accepted paste below would give
  // "AXZZ99B1".
  edit->end(false);
  edit->paste();
  EXPECT_EQ(edit->text(), "AXB1");  // ten characters: refused whole
  // Four characters and four more make eight, exactly the maximum length, so this paste goes in.
  QGuiApplication::clipboard()->setText("zz99");
  edit->paste();
  EXPECT_EQ(edit->text(), "AXB1ZZ99");
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "");
  // No initial text and no hint are set, so the emptied field reports "?" although the line edit
  // itself holds an empty string.
  EXPECT_EQ(reported.last(), "?");
}

TEST(EditableFieldTest, FallbackIsReportedWhileTheFieldStaysEmpty) {
  test::UiFixture ui;
  QStringList reported;
  EditableFieldOptions options;
  options.initialText = "Team";
  options.hintText = "Name";
  options.onChanged = [&](QString v) { reported << v; };
  EditableFieldWidget field(options, &ui.window);
  field.show();
  EXPECT_EQ(field.lineEdit()->text(), "Team");
  field.lineEdit()->selectAll();
  QTest::keyClick(field.lineEdit(), Qt::Key_Delete);
  // The whole list is compared: building and showing the field with its initial text reported
  // nothing, and the deletion reported once.
  EXPECT_EQ(reported, QStringList{"Team"});
  EXPECT_EQ(field.lineEdit()->text(), "");

  // With a controller the initial text is not used: the hint is the fallback.
  EditableFieldOptions withController = options;
  // The copied options still carry "Team" as initial text and "Name" as hint, so the value
  // reported after the deletion tells which of the two was used.
  withController.controller = new TextEditingController("x");
  withController.onChanged = [&](QString v) { reported << v; };
  EditableFieldWidget controlled(withController, &ui.window);
  controlled.show();
  controlled.lineEdit()->selectAll();
  QTest::keyClick(controlled.lineEdit(), Qt::Key_Delete);
  EXPECT_EQ(reported.last(), "Name");
}

TEST(EditableFieldTest, PasswordStartsMaskedAndTheEyeShowsIt) {
  test::UiFixture ui;
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::password;
  EditableFieldWidget field(options, &ui.window);
  EXPECT_TRUE(field.hidePassword());
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field.passwordToggle()->property("eye").toString(), "visibility");
  // The field was not shown; click() needs the button enabled, not visible. The eye's icon name
  // changes together with the echo mode.
  field.passwordToggle()->click();
  EXPECT_FALSE(field.hidePassword());
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(field.passwordToggle()->property("eye").toString(), "visibility_off");
}

TEST(EditableFieldTest, ScreenshotOfEveryKind) {
  test::UiFixture ui(600, 700);
  // Until the icon table is filled, names resolve to the fallback wrench, and that is what the
  // screenshot would show.
  PlatformIcons::initIcons();
  QWidget page;
  page.resize(500, 600);
  auto* layout = new QVBoxLayout(&page);
  const std::pair<EditableFieldType, const char*> kinds[] = {
      {EditableFieldType::phone, "+49 170 1234567"},
      {EditableFieldType::email, "anna@example.com"},
      {EditableFieldType::accountID, "AB12CD34"},
      {EditableFieldType::alphanumeric, "Team 7"},
      {EditableFieldType::alpha, "Anna"},
      {EditableFieldType::tan, "X7Y8"},
      {EditableFieldType::couplingTan, "123"},
      {EditableFieldType::password, "secret"},
  };
  for (const auto& [kind, text] : kinds) {
    EditableFieldOptions options;
    options.fieldType = kind;
    options.initialText = QString::fromUtf8(text);
    // The widget is made without a parent. The layout hands it to the page, which deletes it when
    // the test ends.
    layout->addWidget(new EditableFieldWidget(options));
  }
  CustomTextEntryOptions entry;
  entry.hintText = "Search";
  layout->addWidget(new CustomTextEntryWidget(entry));
  EXPECT_FALSE(test::writeGrab(&page, "editable_fields").isEmpty());
}

}  // namespace
}  // namespace mervo::fields_test
