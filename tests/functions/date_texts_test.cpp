/*
 * Checks the date, duration and mute texts and rules of date_texts.h. The results depend on state
 * outside the arguments: the TZ zone, the current AppLocale, the current TextCatalogue and the
 * clock behind DateTime::now(). The DateTextsTest fixture gives its tests a known zone, locale and
 * time, and a test that needs others changes them before it formats. Most tests then compare exact
 * texts, while the one on prepared formats also counts how many formats were taken over from the
 * worker.
 */
#include "functions/date_texts.h"
#include "functions/locale_texts.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

using namespace std::chrono_literals;

namespace mervo::date_texts_test {
namespace {

void setZone(const char* zone) {
  // Tests also call this halfway through, so tzset is needed for the C library to notice that TZ
  // has changed since its last use.
  setenv("TZ", zone, 1);
  tzset();
}

// Berlin, Tuesday 5 March 2024, 14:00 local (13:00 UTC).
class DateTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setZone("Europe/Berlin");
    AppLocale::setCurrent("en");
    clock.setNowMicros(DateTime::utc(2024, 3, 5, 13).microsecondsSinceEpoch());
  }
  // Some tests end in "de", "en_GB" or "es", and the current locale does not belong to the fixture
  // object, so it is put back here. The zone needs no such step for fixture tests, because SetUp
  // sets it again.
  void TearDown() override { AppLocale::setCurrent("en"); }

  DateTime now() const { return DateTime::now(); }

  // DateTime::now() takes its time from this clock, so a test moves "now" with setNowMicros.
  test::FakeClock clock;
};

TEST_F(DateTextsTest, RelativeDatesInTwoLocales) {
  struct Case {
    const char* what;
    DateTime time;
    const char16_t* enShort;
    const char16_t* enLong;
    const char16_t* deShort;
    const char16_t* deLong;
  };
  const DateTime n = now();
  // The rows walk through the choice of form. The same local day gives the time; less than 7 days
  // ago, or any later day, gives the weekday; less than 365 days ago gives month and day; older
  // gives the full date. 604800 s is 7 days and 31536000 s is 365 days, and one second less stays
  // in the nearer form. Since 29 February 2024 lies in between, 365 days before 5 March 2024 is 6
  // March 2023, not 5 March.
  const Case cases[] = {
      {"start of today", DateTime::local(2024, 3, 5, 0, 30), u"00:30", u"00:30", u"00:30",
       u"00:30"},
      {"later today", DateTime::local(2024, 3, 5, 23, 59), u"23:59", u"23:59", u"23:59", u"23:59"},
      {"yesterday", DateTime::local(2024, 3, 4, 23, 59), u"Mon", u"Monday", u"Mo", u"Montag"},
      {"just within 7 days", n.addSeconds(-604799), u"Tue", u"Tuesday", u"Di", u"Dienstag"},
      {"exactly 7 days", n.addSeconds(-604800), u"Feb 27", u"February 27", u"27. Feb.",
       u"27. Februar"},
      {"just within 365 days", n.addSeconds(-31535999), u"Mar 6", u"March 6", u"6. M\u00E4rz",
       u"6. M\u00E4rz"},
      {"exactly 365 days", n.addSeconds(-31536000), u"3/6/2023", u"3/6/2023", u"6.3.2023",
       u"6.3.2023"},
      {"tomorrow", DateTime::local(2024, 3, 6, 0, 0), u"Wed", u"Wednesday", u"Mi", u"Mittwoch"},
      {"far future", DateTime::local(2025, 6, 1), u"Sun", u"Sunday", u"So", u"Sonntag"},
      // A UTC value is shown in local time: 23:30 UTC yesterday is 00:30 today here.
      {"utc value", DateTime::utc(2024, 3, 4, 23, 30), u"00:30", u"00:30", u"00:30", u"00:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed on each pass, because the previous one ended in "de".
    AppLocale::setCurrent("en");
    EXPECT_EQ(nicelyFormattedDateTime(c.time), QString::fromUtf16(c.enShort));
    EXPECT_EQ(nicelyFormattedDateTimeLong(c.time), QString::fromUtf16(c.enLong));
    AppLocale::setCurrent("de");
    EXPECT_EQ(nicelyFormattedDateTime(c.time), QString::fromUtf16(c.deShort));
    EXPECT_EQ(nicelyFormattedDateTimeLong(c.time), QString::fromUtf16(c.deLong));
  }
}

// Formats made ahead in a worker are taken over by the first thread that formats in their
// locale, and give the texts that thread would have made itself; a locale prepared after
// another takes its place, and the one left behind is made in the thread again.
TEST_F(DateTextsTest, FormatsMadeAheadInAWorkerGiveTheTextsMadeInTheThread) {
  const DateTime n = now();
  // One time for each form in turn: time of day, weekday, month with day, and full date.
  // Formatting the list therefore uses four different formats, which is where the counts of 4 and
  // 8 below come from.
  const DateTime times[] = {DateTime::local(2024, 3, 5, 0, 30), DateTime::local(2024, 3, 4, 23, 59),
                            n.addSeconds(-604800), n.addSeconds(-31536000)};
  const auto formatIn = [&](const char* locale) {
    AppLocale::setCurrent(locale);
    QStringList texts;
    for (const DateTime& time : times) texts << nicelyFormattedDateTime(time);
    return texts;
  };
  // Made by threads of their own, before any of these locales is prepared.
  const auto madeInAThread = [&](const char* locale) {
    QStringList texts;
    // Joining before the return ends the thread's use of the captured texts, so the list is
    // complete and no longer shared when it is handed back.
    std::thread([&] { texts = formatIn(locale); }).join();
    return texts;
  };
  const QStringList french = madeInAThread("fr");
  const QStringList italian = madeInAThread("it");
  const QStringList spanish = madeInAThread("es");
  ASSERT_EQ(french.size(), 4);
  // If both locales gave the same texts, for instance through a common fallback, the comparisons
  // below could not tell whose formats were used.
  EXPECT_NE(french, italian);

  // The counter keeps running, so only differences from this starting value are compared.
  const int before = dateFormatsTakenOverForTests();
  prepareDateFormatsAhead("fr");
  // Preparing the same locale twice must not count twice: the takeover below still adds 4, not 8.
  prepareDateFormatsAhead("fr");
  EXPECT_EQ(formatIn("fr"), french);
  EXPECT_EQ(dateFormatsTakenOverForTests() - before, 4);

  // Spanish is prepared last and displaces Italian. Formatting in Italian therefore leaves the
  // difference at 4, and formatting in Spanish raises it to 8.
  prepareDateFormatsAhead("it");
  prepareDateFormatsAhead("es");
  EXPECT_EQ(formatIn("it"), italian);
  EXPECT_EQ(dateFormatsTakenOverForTests() - before, 4);
  EXPECT_EQ(formatIn("es"), spanish);
  EXPECT_EQ(dateFormatsTakenOverForTests() - before, 8);
}

TEST_F(DateTextsTest, AfterMidnightEastOfUtcShowsTheTime) {
  // Has to come before the DateTime::local calls, which read their fields in the current zone.
  // Tokyo is 9 hours ahead, so 00:30 on the 5th is 15:30 UTC on the 4th.
  setZone("Asia/Tokyo");
  // Read at 01:00 local; sent at 00:30 local, which is still yesterday in UTC.
  clock.setNowMicros(DateTime::local(2024, 3, 5, 1, 0).microsecondsSinceEpoch());
  const DateTime sent = DateTime::local(2024, 3, 5, 0, 30);
  EXPECT_EQ(sent.toUtc().day(), 4);
  EXPECT_EQ(nicelyFormattedDateTime(sent), "00:30");
  EXPECT_EQ(nicelyFormattedDateTime(sent.toUtc()), "00:30");
  // The UTC value falls on the 4th by its own fields, so this holds only if isToday converts to
  // local time first.
  EXPECT_TRUE(isToday(sent.toUtc()));
}

TEST_F(DateTextsTest, MessageTimesAndShippingInfo) {
  // The 999 ms show that seconds are cut: the texts say 14:05:09, not 14:05:10.
  const DateTime t = DateTime::utc(2024, 3, 5, 13, 5, 9, 999);
  EXPECT_EQ(messageStreamFormattedDateTime(t), "14:05");
  EXPECT_EQ(messageInfoFormattedDateTime(t), "3/5/2024 14:05:09");
  EXPECT_EQ(displayShippingInfo(t), "Scheduled for 3/5/2024 14:05:09");
  AppLocale::setCurrent("de");
  EXPECT_EQ(messageInfoFormattedDateTime(t), "5.3.2024 14:05:09");
  AppLocale::setCurrent("en_GB");
  EXPECT_EQ(messageInfoFormattedDateTime(t), "05/03/2024 14:05:09");
  // Before the epoch, the wall time still rounds down to its millisecond.
  AppLocale::setCurrent("en");
  setZone("UTC");
  // This instant is 499,999 microseconds before the epoch. Rounding toward zero to whole seconds
  // would give midnight on 1 January 1970 instead of 23:59:59 the day before.
  EXPECT_EQ(messageInfoFormattedDateTime(DateTime::utc(1969, 12, 31, 23, 59, 59, 500, 1)),
            "12/31/1969 23:59:59");
}

// ICU's process defaults come from the environment on first use and are cached; the texts
// follow our locale holder and our zone all the same.
TEST(DateTextsIcuDefaults, NeitherIcuDefaultLocaleNorZoneApplies) {
  // LC_ALL outranks LANG under POSIX rules; setting both leaves German as the environment's answer
  // whichever one is consulted.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  setZone("Asia/Tokyo");
  AppLocale::setCurrent("en");
  const DateTime t = DateTime::utc(2024, 3, 5, 13, 5, 9);
  EXPECT_EQ(messageInfoFormattedDateTime(t), "3/5/2024 22:05:09");
  // A second zone in the same process shows that the first is not kept: 13:05 UTC is 22:05 in
  // Tokyo and 08:05 in New York, which is still on winter time on 5 March.
  setZone("America/New_York");
  EXPECT_EQ(messageInfoFormattedDateTime(t), "3/5/2024 08:05:09");
}

TEST_F(DateTextsTest, DestructionInfo) {
  EXPECT_EQ(displayDestructionInfo(90, std::nullopt), "Vanish after 1 minute, 30 s");
  // A duration wins over a date: the 2020 date changes nothing here. The date is used only when
  // there is no duration, and then takes the same relative form as other dates, 18:30 for later
  // today and "Wed" for tomorrow. With neither, the text is empty.
  EXPECT_EQ(displayDestructionInfo(90, DateTime::local(2020, 1, 1)), "Vanish after 1 minute, 30 s");
  EXPECT_EQ(displayDestructionInfo(std::nullopt, DateTime::local(2024, 3, 5, 18, 30)),
            "Vanish after 18:30");
  EXPECT_EQ(displayDestructionInfo(std::nullopt, std::nullopt), "");
  EXPECT_EQ(displayShortDurationInfo(75, DateTime::local(2020, 1, 1)), "1:15");
  EXPECT_EQ(displayShortDurationInfo(std::nullopt, DateTime::local(2024, 3, 6, 9)), "Wed");
  EXPECT_EQ(displayShortDurationInfo(std::nullopt, std::nullopt), "");
}

// Translates two keys and passes the others to english(), so a text built with it can mix both
// languages: 125 s becomes "2 Min., 5 s", with the seconds unit from the English texts.
class GermanUnits : public TextCatalogue {
 public:
  QString text(QStringView key) const override {
    if (key == QStringView(text_keys::selfDestructAfter)) return QStringLiteral("Weg nach %s");
    if (key == QStringView(text_keys::minutesPluralAbbr)) return QStringLiteral("Min.");
    return english(key);
  }
};

TEST_F(DateTextsTest, CatalogueTextsComeFromTheCurrentCatalogue) {
  TextCatalogue::setCurrent(std::make_shared<GermanUnits>());
  EXPECT_EQ(displayDestructionInfo(125, std::nullopt), "Weg nach 2 Min., 5 s");
  // The current catalogue would otherwise outlast this test, and the duration tables expect
  // English words.
  TextCatalogue::setCurrent(nullptr);
}

TEST(DurationTexts, Tables) {
  struct Case {
    std::chrono::microseconds duration;
    const char* full;
    const char* shortForm;
    const char* words;
    const char* wordsWithHour;
  };
  // Only the full form and the words with hours carry the hours, which do not wrap at 24: 27 h is
  // "27:00:00.0" but "0:00" in the short form. Tenths are cut, so 999,999 microseconds end in
  // ".9". The word forms leave out parts that are zero, and a duration with no part left gives an
  // empty text.
  const Case cases[] = {
      {0us, "0:00:00.0", "0:00", "", ""},
      {1h + 2min + 3s + 400ms, "1:02:03.4", "2:03", "2 minutes, 3 s", "1 Hour, 2 minutes, 3 s"},
      {27h, "27:00:00.0", "0:00", "", "27 Hours"},
      {950ms, "0:00:00.9", "0:00", "", ""},
      {999999us, "0:00:00.9", "0:00", "", ""},
      {5s, "0:00:05.0", "0:05", "5 s", "5 s"},
      {1s, "0:00:01.0", "0:01", "1 s", "1 s"},
      {75s, "0:01:15.0", "1:15", "1 minute, 15 s", "1 minute, 15 s"},
      {90s, "0:01:30.0", "1:30", "1 minute, 30 s", "1 minute, 30 s"},
      {60s, "0:01:00.0", "1:00", "1 minute", "1 minute"},
      {3600s, "1:00:00.0", "0:00", "", "1 Hour"},
      {3605s, "1:00:05.0", "0:05", "5 s", "1 Hour, 5 s"},
      {3661s, "1:01:01.0", "1:01", "1 minute, 1 s", "1 Hour, 1 minute, 1 s"},
      {15min, "0:15:00.0", "15:00", "15 minutes", "15 minutes"},
      {90min, "1:30:00.0", "30:00", "30 minutes", "1 Hour, 30 minutes"},
      {8h, "8:00:00.0", "0:00", "", "8 Hours"},
      {7h + 59min + 30s, "7:59:30.0", "59:30", "59 minutes, 30 s", "7 Hours, 59 minutes, 30 s"},
      {61h, "61:00:00.0", "0:00", "", "61 Hours"},
      {1440min, "24:00:00.0", "0:00", "", "24 Hours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration.count());
    EXPECT_EQ(formatDuration(c.duration), c.full);
    EXPECT_EQ(formatShortDuration(c.duration), c.shortForm);
    EXPECT_EQ(formatDurationShort(c.duration), c.words);
    EXPECT_EQ(formatDurationShortWithHour(c.duration), c.wordsWithHour);
  }
}

TEST_F(DateTextsTest, DaysAndPermanentMute) {
  // Each value in its own zone: 23:30 UTC on the 5th and 01:00 local on the 5th.
  const DateTime utcLate = DateTime::utc(2024, 3, 5, 23, 30);
  EXPECT_TRUE(isSameDay(utcLate, DateTime::local(2024, 3, 5, 1)));
  EXPECT_FALSE(isSameDay(utcLate, utcLate.toLocal()));  // 00:30 on the 6th here
  // The day and month agree here and only the year differs, so the year has to be part of the
  // comparison.
  EXPECT_FALSE(isSameDay(DateTime::local(2024, 3, 5), DateTime::local(2025, 3, 5)));

  EXPECT_TRUE(isToday(DateTime::utc(2024, 3, 4, 23, 30)));  // 00:30 local
  // 23:30 UTC on the 5th is 00:30 on the 6th in Berlin, so it is tomorrow although its own day
  // field says 5.
  EXPECT_FALSE(isToday(utcLate));
  EXPECT_FALSE(isToday(DateTime::local(2024, 3, 4, 23, 59, 59)));

  EXPECT_EQ(kMutePermanentDate(), DateTime::local(2100, 1, 1));
  EXPECT_FALSE(mutedPermanently(std::nullopt));
  EXPECT_FALSE(mutedPermanently(DateTime::local(2099, 12, 31, 23, 59, 59)));
  // The limit itself already counts as permanent.
  EXPECT_TRUE(mutedPermanently(DateTime::local(2100, 1, 1)));
  EXPECT_TRUE(mutedPermanently(DateTime::local(2200, 6, 1)));
  // Compared as instants: 23:30 UTC is already 00:30 local on New Year's Day.
  EXPECT_TRUE(mutedPermanently(DateTime::utc(2099, 12, 31, 23, 30)));
  // One hour earlier than the instant above: 23:30 local on 31 December, half an hour short of the
  // limit.
  EXPECT_FALSE(mutedPermanently(DateTime::utc(2099, 12, 31, 22, 30)));
}

}  // namespace
}  // namespace mervo::date_texts_test
