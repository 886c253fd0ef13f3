// The host's pure functions, which the Windows code shares.
#include "command_line_arguments.h"
#include "platform_version.h"
#include "title_bar_theme.h"
#include "utf8_strict.h"
#include "window_rect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervo::host_functions_test {
namespace {

// Checks pure host functions against fixed inputs: argument conversion, strict UTF-8 encoding,
// window scaling, the title bar choice and the Windows version text. The tests share no state and
// can run in any order. This helper builds the argv array that the argument test needs; its
// by-value parameter owns the characters until the call returns.
std::vector<std::string> argumentsOf(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  // Iterating by reference matters: pointers into loop copies would dangle.
  for (std::string& argument : argv) pointers.push_back(argument.data());
  return commandLineArgumentsUtf8(int(pointers.size()), pointers.data());
}

TEST(HostFunctionsTest, CommandLineArgumentsAfterTheProgramAsUtf8) {
  using List = std::vector<std::string>;
  EXPECT_EQ(argumentsOf({"mervo2"}), List());
  EXPECT_EQ(argumentsOf({"mervo2", "--one", "zwei \xc3\xa4"}), (List{"--one", "zwei \xc3\xa4"}));
  // Bytes that are no UTF-8 give "" in their place; the others keep theirs.
  EXPECT_EQ(argumentsOf({"mervo2", "a",
                         "b\xff"
                         "c",
                         "\xed\xa0\x80", "d"}),
            (List{"a", "", "", "d"}));
}

TEST(HostFunctionsTest, ToUtf8StrictRefusesAnUnpairedSurrogate) {
  EXPECT_EQ(toUtf8Strict(QStringView(u"h\u00e4")), QByteArray("h\xc3\xa4"));
  // One character outside the BMP is a surrogate pair in UTF-16 and must become a single four-byte
  // sequence.
  EXPECT_EQ(toUtf8Strict(QStringView(u"\U0001F600")), QByteArray("\xf0\x9f\x98\x80"));
  // A high surrogate followed by an ordinary letter; the array has no terminator, hence the
  // explicit length.
  const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(toUtf8Strict(QStringView(lone, 3)), std::nullopt);
  // The opposite case: a low surrogate with no high one before it.
  const char16_t trailing[] = {u'a', char16_t(0xDC00)};
  EXPECT_EQ(toUtf8Strict(QStringView(trailing, 2)), std::nullopt);
  // A null view is valid empty text, so it must not give nullopt, the result for refused input.
  const auto null = toUtf8Strict(QStringView());
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(null->isEmpty());
  EXPECT_EQ(toUtf8Strict(QStringView(u"")), QByteArray(""));
}

TEST(HostFunctionsTest, ScaledWindowRectTruncatesEachProduct) {
  const WindowRect request{10, 10, 1280, 720};
  EXPECT_EQ(scaledWindowRect(request, 96), request);
  // 120 / 96 is 1.25, so 10 becomes 12.5 and is cut to 12.
  EXPECT_EQ(scaledWindowRect(request, 120), (WindowRect{12, 12, 1600, 900}));
  EXPECT_EQ(scaledWindowRect(request, 144), (WindowRect{15, 15, 1920, 1080}));
  // 10 * 1.75 = 17.5 and 1279 * 1.75 = 2238.25: toward zero.
  EXPECT_EQ(scaledWindowRect(WindowRect{10, 10, 1279, 721}, 168), (WindowRect{17, 17, 2238, 1261}));
}

TEST(HostFunctionsTest, DarkTitleBarForTheAppsThemeValue) {
  EXPECT_EQ(darkTitleBarFor(0u), true);
  EXPECT_EQ(darkTitleBarFor(1u), false);
  EXPECT_EQ(darkTitleBarFor(2u), false);
  // With no theme value the answer stays open, which differs from false for a light bar.
  EXPECT_EQ(darkTitleBarFor(std::nullopt), std::nullopt);
}

TEST(HostFunctionsTest, PlatformVersionTextByWindowsVersion) {
  const struct {
    unsigned major, minor;
    const char* text;
  } rows[] = {{10, 0, "Windows 10+"},
              {6, 3, "Windows 8"},
              {6, 2, "Windows 8"},
              {6, 1, "Windows 7"},
              {6, 0, "Windows "}};
  for (const auto& row : rows) {
    // Major decides before minor: 10.0 is at least 6.3 although its minor is smaller.
    const auto atLeast = [&row](unsigned major, unsigned minor) {
      return row.major > major || (row.major == major && row.minor >= minor);
    };
    EXPECT_EQ(orvano::platformVersionText(atLeast), row.text) << row.major << '.' << row.minor;
  }
}

}  // namespace
}  // namespace mervo::host_functions_test
