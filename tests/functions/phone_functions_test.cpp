#include "functions/phone_functions.h"

#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::phone_functions_test {
namespace {

TEST(SanitizedIntlPhoneNumberTest, Table) {
  struct Case {
    const char* code;
    const char* number;
    const char* expected;
  };
  const Case cases[] = {
      {"+961", "03 123 456", "+96103123456"},  // keeps its leading zero
      {"+250", "0788 123", "+2500788123"},
      {"+225", "07 01", "+2250701"},
      {"+49", "0151 2345 678", "+491512345678"},   // zero and blanks dropped
      {"+49", "00151 2345", "+491512345"},         // every leading zero
      {"+49", "0151-123 (45)", "+49151-123(45)"},  // dashes and brackets stay
      {"++49", "0151", "+49151"},                  // every "+" leaves the code
      {"++961", "012", "+961012"},
      {"+49", "", "+49"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.number);
    EXPECT_EQ(sanitizedIntlPhoneNumber(QString::fromUtf8(c.code), QString::fromUtf8(c.number)),
              QString::fromUtf8(c.expected));
  }
}

TEST(OvIsValidPhoneTest, Table) {
  struct Case {
    const char* code;
    const char* number;
    bool expected;
    const char* warning;  // the parser's error, when the fallback pattern decided
  };
  const Case cases[] = {
      {"", "15112345678", false, nullptr},
      {"+49", "", false, nullptr},
      {"+49", "0151 1234 5678", true, nullptr},
      {"+49", "151", false, nullptr},  // parsed, but not a valid German number
      {"+1", "201 555 0123", true, nullptr},
      // +999 with more than 6 characters as typed: true without the parser (which would
      // reject the country code and log).
      {"+999", "1234567", true, nullptr},
      {"+999", "123 456", true, nullptr},
      {"+9990", "1234567", true, nullptr},
      // Six characters: the parser is asked, rejects the code, and the pattern fails too.
      {"+999", "123456", false, "INVALID_COUNTRY_CODE_ERROR"},
      // After a parser error only codes beginning with 9 can pass the pattern.
      {"+99", "123456789", true, "INVALID_COUNTRY_CODE_ERROR"},
      {"+99", "12345678", false, "INVALID_COUNTRY_CODE_ERROR"},
      {"+99", "123456789\n", false, nullptr},
      {"+49", "abc", false, "NOT_A_NUMBER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.number);
    test::LogCapture logs;
    const auto valid =
        test::runTask(ovIsValidPhone(QString::fromUtf8(c.code), QString::fromUtf8(c.number)));
    ASSERT_TRUE(valid.has_value());
    EXPECT_EQ(*valid, c.expected);
    const auto warnings = logs.messages(LogLevel::Warning);
    if (c.warning) {
      EXPECT_EQ(warnings, QStringList{QStringLiteral("ovIsValidPhone: exception: ") +
                                      QString::fromUtf8(c.warning)});
      EXPECT_EQ(logs.records().front().loggerName, QStringLiteral("Functions"));
    } else if (std::string_view(c.number).find('\n') == std::string_view::npos) {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
    }
  }
}

}  // namespace
}  // namespace mervo::phone_functions_test
