/*
 * Exercises the JSON layer from writing through parsing to typed reading. JsonWriter collects
 * members in call order and hands the object over with take(), toJsonBytes and parseJson convert
 * between values and text, and JsonReader picks typed fields out of a parsed object. Text that
 * cannot be parsed raises JsonParseError, a field that is missing or of the wrong kind raises
 * JsonReadError naming its key. The quick paths, withTopLevelMember and parseJsonQuickly, are held
 * against the full parse and may decline a text but not differ from it. Tests with local times set
 * the process-wide TZ variable first.
 */
#include "functions/json.h"

#include "support/json_forms.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

namespace mervo {

// Small enum for the enum readers and writers; `unspecified` serves as the declared default in
// MissingAndNullReadTheSame.
enum class Fruit { unspecified, apple, pear };

// Supplies the names by which Fruit is written and read; typeName appears in the error for an
// unknown name. The specialisation stands before the unnamed namespace because it has to be
// declared in the namespace of the template itself.
template <>
struct EnumInfo<Fruit> {
  static constexpr std::string_view typeName = "Fruit";
  static constexpr auto entries = std::to_array<std::pair<Fruit, std::string_view>>(
      {{Fruit::unspecified, "unspecified"}, {Fruit::apple, "apple"}, {Fruit::pear, "pear"}});
};

namespace {

QByteArray dump(const Json& json) {
  return toJsonBytes(json);
}

// Expects the read to fail with a JsonReadError whose message names the key.
void expectReadFails(const std::function<void()>& read, const char* key) {
  // ADD_FAILURE records the failure without throwing, so a read that wrongly succeeds does not
  // reach the handler. An exception of another type is not caught here and fails the test by
  // itself. The key is looked for in its quotes, so "t" does not match just any t in the message.
  try {
    read();
    ADD_FAILURE() << "read did not fail for " << key;
  } catch (const JsonReadError& e) {
    EXPECT_TRUE(e.message().contains(QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"')))
        << e.what();
  }
}

TEST(JsonWriterTest, WritesEveryFormInOrderCompactWithNulls) {
  // India is 5:30 ahead of UTC all year, so the expected local time is fixed: 10:15:30 becomes
  // 15:45:30. tzset makes the C library take up the changed variable.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  JsonWriter nested;
  nested.text("name", QStringLiteral("n"));
  JsonWriter map;
  // Pear is written before apple, against the order of the enum, so a map that sorted its keys
  // would show in the result.
  map.json(enumName(Fruit::pear), Json(1)).json(enumName(Fruit::apple), Json(2));

  JsonWriter w;
  // The byte array is given its length because it starts with a zero byte. Of the two dates, the
  // UTC one ends in Z and shows three decimals, while the local one has no zone mark and shows six
  // because it has microseconds. 12.0 must keep its ".0", and empty bytes are written as "", not
  // as null.
  w.text("text", QStringLiteral("Grüße \"x\""))
      .text("literal", "abc")
      .text("noText", std::optional<QString>())
      .boolean("flag", true)
      .boolean("noFlag", std::optional<bool>())
      .integer("big", std::numeric_limits<qint64>::max())
      .integer("negative", qint64(-5))
      .number("double", 12.0)
      .number("fraction", 0.1)
      .bytes("bytes", QByteArray("\x00\xff\x10", 3))
      .bytes("emptyBytes", QByteArray())
      .bytes("noBytes", std::optional<QByteArray>())
      .dateTime("utc", DateTime::utc(2024, 3, 5, 10, 15, 30, 123))
      .dateTime("local", DateTime::utc(2024, 3, 5, 10, 15, 30, 0, 5).toLocal())
      .dateTime("noDate", std::optional<DateTime>())
      .enumValue("fruit", Fruit::pear)
      .enumValue("noFruit", std::optional<Fruit>())
      .textList("list", QStringList{QStringLiteral("a"), QStringLiteral("b")})
      .json("nested", nested.take())
      .json("map", map.take())
      .json("nothing", Json());
  EXPECT_EQ(dump(w.take()),
            QByteArray(R"({"text":"Grüße \"x\"","literal":"abc","noText":null,"flag":true,)"
                       R"("noFlag":null,"big":9223372036854775807,"negative":-5,"double":12.0,)"
                       R"("fraction":0.1,"bytes":"AP8Q","emptyBytes":"","noBytes":null,)"
                       R"("utc":"2024-03-05T10:15:30.123Z","local":"2024-03-05T15:45:30.000005",)"
                       R"("noDate":null,"fruit":"pear","noFruit":null,"list":["a","b"],)"
                       R"("nested":{"name":"n"},"map":{"pear":1,"apple":2},"nothing":null})"));
}

TEST(JsonWriterTest, OmitsOnlyTheKeysItIsToldToAndContinuesABaseObject) {
  JsonWriter base;
  base.text("guid", QStringLiteral("g"));
  // The writer continues the object it is given, so "guid" stays in front of the new members.
  JsonWriter w(base.take());
  // Omission depends on the value being null, not on its being empty or zero: "count" is 0 and is
  // written. "nickname" is null without the option and so appears as null.
  w.text("phone", std::optional<QString>(), IfNull::omitKey)
      .text("email", std::optional<QString>(QStringLiteral("e")), IfNull::omitKey)
      .dateTime("readDate", std::nullopt, IfNull::omitKey)
      .enumValue("fruit", std::optional<Fruit>(), IfNull::omitKey)
      .json("company", Json(), IfNull::omitKey)
      .integer("count", std::optional<qint64>(0), IfNull::omitKey)
      .text("nickname", std::optional<QString>());
  EXPECT_EQ(dump(w.take()), QByteArray(R"({"guid":"g","email":"e","count":0,"nickname":null})"));
}

TEST(JsonTextTest, DumpNeverThrowsOnInvalidUtf8) {
  Json json = Json::object();
  // The literal is split because a hex escape takes in all hex digits that follow: \xfeb would be
  // one escape, since b is such a digit. The expected text below is split for the same reason.
  json["s"] = std::string(
      "a\xff\xfe"
      "b");
  QByteArray out;
  EXPECT_NO_THROW(out = toJsonBytes(json));
  // Each invalid byte turns into its own replacement character, EF BF BD in UTF-8, and the valid
  // letters around them survive.
  EXPECT_EQ(out, QByteArray("{\"s\":\"a\xEF\xBF\xBD\xEF\xBF\xBD"
                            "b\"}"));
  EXPECT_EQ(toJsonText(json), QStringLiteral(u"{\"s\":\"a\uFFFD\uFFFDb\"}"));
}

TEST(JsonTextTest, DuplicateKeyKeepsFirstPositionAndTakesLaterValue) {
  // "a" stays in front of "b" although its final value comes last in the text.
  const Json json = parseJson(QByteArrayView(R"({"a":1,"b":2,"a":3})"));
  EXPECT_EQ(dump(json), QByteArray(R"({"a":3,"b":2})"));
}

TEST(JsonTextTest, ParseKeepsOrderAndNumbersExactly) {
  // The keys run backwards through the alphabet, so sorting would show. The integer is the lowest
  // 64-bit value, which a detour through double would not preserve in general, and 12.0 must not
  // shrink to 12.
  const QByteArray text(R"({"z":1,"y":-9223372036854775808,"x":12.0,"w":"Ä"})");
  EXPECT_EQ(dump(parseJson(QByteArrayView(text))), text);
  EXPECT_EQ(dump(parseJson(QString::fromUtf8(text))), text);
}

// The in-place member edit gives what parsing, setting and writing give, for compact text;
// other text keeps its bytes outside the member.
TEST(JsonTextTest, TopLevelMemberIsSetInPlaceAsAParseEditWriteWould) {
  // The value is passed as finished JSON text, quotes included, and is inserted as it is.
  const QByteArray value = R"("2026-01-02T03:04:05.006Z")";
  // The rows cover a member in the middle, a member of the same name deeper down that must stay
  // untouched, the name inside a text with escaped quotes, and objects that lack the member, where
  // it is appended at the end.
  const char* compact[] = {
      R"({"guid":"g","readDate":null,"x":1})",
      R"({"readDate":"old","x":[1,{"readDate":2}]})",
      R"({"x":{"readDate":1},"s":"\"readDate\":3","readDate":7})",
      R"({"x":1})",
      R"({})",
      R"({"a":"q\\","b":[[],{}],"c":-1500.0,"d":true})",
  };
  for (const char* text : compact) {
    Json json = parseJson(QByteArrayView(text));
    json["readDate"] = "2026-01-02T03:04:05.006Z";
    const auto edited = withTopLevelMember(QByteArrayView(text), "readDate", value);
    ASSERT_TRUE(edited) << text;
    EXPECT_EQ(*edited, toJsonBytes(json)) << text;
  }
  // Only the old value 0 is exchanged; the spaces around it stay.
  EXPECT_EQ(withTopLevelMember(" { \"x\" : 1 , \"readDate\" : 0 } ", "readDate", "5"),
            QByteArray(R"( { "x" : 1 , "readDate" : 5 } )"));
  // A new member goes directly before the closing brace, and without a comma when the object was
  // empty.
  EXPECT_EQ(withTopLevelMember(" {\n} ", "k", "1"), QByteArray(" {\n\"k\":1} "));
  // The number keeps its spelling -1.5e3, whereas a parse and write would give -1500.0. The
  // compact list above uses -1500.0 for that reason.
  EXPECT_EQ(withTopLevelMember(R"({"c":-1.5e3})", "k", "1"), QByteArray(R"({"c":-1.5e3,"k":1})"));
  // What the scan cannot follow is left to a full parse.
  const char* refused[] = {"",
                           "[]",
                           "{",
                           R"({"readDate":1,"readDate":2})",
                           R"({"read\u0044ate":1})",
                           "{} x",
                           "{,}",
                           R"({"a":1,})",
                           R"({"a"1})",
                           R"({"a":"x)",
                           R"({"a":})",
                           "null"};
  for (const char* text : refused) {
    EXPECT_FALSE(withTopLevelMember(QByteArrayView(text), "readDate", value)) << text;
  }
  // The object around the arrays adds one level, so the text is nested one deeper than the limit.
  const QByteArray deep =
      "{\"a\":" + QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']') + "}";
  EXPECT_FALSE(withTopLevelMember(deep, "readDate", value));
}

// The quick parse takes the usual forms and gives exactly nlohmann's value; what it is not sure
// of (errors, keys twice, numbers beyond 64 bits or a double, lone surrogates) it leaves alone.
TEST(JsonTextTest, TheQuickParseGivesNlohmannsValueOrLeavesTheText) {
  // The flag tells whether the quick parse takes the text, not whether the text is valid. The
  // integers test the exact limits: 18446744073709551615 is the largest unsigned 64-bit number,
  // and one more is declined, as is one below the lowest signed value.
  const std::pair<const char*, bool> cases[] = {
      {R"({"guid":"0:{a}","type":"private","n":12,"m":-3,"big":18446744073709551615})", true},
      {R"( {"a" : [ 1 , 2.5 , -0 , 0 , -0.0 , 1e2 , 1E-2 , true , false , null ] } )", true},
      {R"({"e":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000"})", true},
      {"{\"utf8\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"}", true},
      {R"("top-level text")", true},
      {"[]", true},
      {"{}", true},
      {"18446744073709551616", false},  // beyond 64 bits: a double in nlohmann
      {"-9223372036854775809", false},
      {"1e400", false},                   // infinity: nlohmann's error
      {"1e-400", false},                  // rounds to zero in strtod
      {R"({"a":1,"a":2})", false},        // a key twice
      {R"(["\ud83d"])", false},           // a lone high surrogate
      {R"(["\ude00"])", false},           // a lone low surrogate
      {"[\"\xED\xA0\x80\"]", false},      // a surrogate in UTF-8
      {"[\"\xC0\xAF\"]", false},          // an overlong form
      {"[\"\xF4\x90\x80\x80\"]", false},  // beyond U+10FFFF
      {"[\"a\x01\"]", false},             // a control character
      {"\xEF\xBB\xBF{}", false},          // a byte order mark, which nlohmann skips
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"[1,]", false},
      {"{\"a\":1}x", false},
      {"", false},
      {"nul", false},
      {"[\"\\x\"]", false},
  };
  for (const auto& [text, quick] : cases) {
    SCOPED_TRACE(text);
    const std::optional<Json> parsed = parseJsonQuickly(text);
    EXPECT_EQ(parsed.has_value(), quick);
    // A declined text has no value to compare; some of the declined rows are not valid JSON, so
    // the reference parse below would throw.
    if (!parsed) continue;
    const Json reference = Json::parse(std::string_view(text));
    // Compares the form as well as the value, since a plain comparison would treat numbers such as
    // 1 and 1.0 as equal.
    EXPECT_TRUE(test::sameJsonForm(*parsed, reference)) << parsed->dump();
  }
  // Nesting within the limit is taken; deeper is left to the depth check before nlohmann.
  EXPECT_TRUE(parseJsonQuickly(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_FALSE(
      parseJsonQuickly(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  // The text either way: a key twice keeps its first place and takes the later value.
  EXPECT_EQ(dump(parseJsonText(R"({"a":1,"b":2,"a":3})")), QByteArray(R"({"a":3,"b":2})"));
  // parseJsonText lets nlohmann's own exception through, unlike parseJson, which reports
  // JsonParseError.
  EXPECT_THROW((void)parseJsonText("[1,"), Json::parse_error);
}

TEST(JsonTextTest, ParseErrorsThrowWithoutQuotingTheText) {
  // The texts contain recognisable content, "abc" and "1e400", which must not turn up in the
  // message: it may end up in logs.
  const char* bad[] = {"",        "{",  R"({"secret":"abc)", "{\"s\":\"\xff\"}", "[1e400]",
                       "{'a':1}", "nul"};
  for (const char* text : bad) {
    try {
      (void)parseJson(QByteArrayView(text));
      ADD_FAILURE() << "parsed: " << text;
    } catch (const JsonParseError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("JSON parse error"))) << e.what();
      EXPECT_FALSE(e.message().contains(QStringLiteral("abc"))) << e.what();
      EXPECT_FALSE(e.message().contains(QStringLiteral("1e400"))) << e.what();
    }
  }
}

TEST(JsonTextTest, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
  // Brackets open `depth` levels and close them again, so the text is balanced and only its depth
  // can be the reason for a refusal.
  auto nested = [](int depth, char open, char close) {
    return QByteArray(depth, open) + QByteArray(depth, close);
  };
  EXPECT_NO_THROW(parseJson(nested(kMaxJsonDepth, '[', ']')));
  // At 200,000 levels a recursive parser or destructor could exhaust the stack, so the refusal has
  // to come from counting brackets beforehand.
  const QByteArray deep = "{\"Content\":" + nested(200'000, '[', ']') + "}";
  for (const QByteArray& text :
       {nested(kMaxJsonDepth + 1, '[', ']'), deep, QByteArray(200'000, '{')}) {
    try {
      (void)parseJson(text);
      ADD_FAILURE() << "parsed " << text.size() << " bytes";
    } catch (const JsonParseError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("JSON parse error"))) << e.what();
    }
  }
  // Brackets inside texts, escaped quotes among them, do not count.
  const QByteArray inText = "[\"\\\"" + QByteArray(100, '[') + "\"]";
  // The hundred brackets belong to one text, so the array has a single element and a depth of 1.
  EXPECT_EQ(parseJson(inText).size(), 1u);
  // Surplus closing brackets do not lower the count below zero. If they did, the four leading ones
  // would make room for deeper nesting: here two openings reach the limit of 2 and a third exceeds
  // it.
  EXPECT_TRUE(jsonNestingWithin("]]]][[", 2));
  EXPECT_FALSE(jsonNestingWithin("]]]][[[", 2));
  // All rows use a limit of 2, which the first two brackets already reach, so one further bracket
  // counted outside a text gives false. In the first row the backslash is itself escaped, so the
  // quote after it ends the text and the count goes on to 4. Unfinished texts are no error here;
  // that is left to the parser.
  const std::pair<QByteArray, bool> withTexts[] = {
      {R"([["a\\"[[)", false},                             // an escaped backslash, then the end
      {R"([["\"[[["])", true},                             // an escaped quote stays inside
      {R"([["x\\\"[[[\\"],[[)", false},                    // both, then brackets outside
      {"[[\"" + QByteArray(100'000, '[') + "\"]]", true},  // a long text
      {R"([["[[[[)", true},                                // a text that does not end
      {"[[\"x\\", true},                                   // nor its escape
  };
  for (const auto& [text, within] : withTexts) {
    EXPECT_EQ(jsonNestingWithin(text, 2), within) << text.left(40).toStdString();
  }
}

TEST(JsonReaderTest, MissingAndNullReadTheSame) {
  const Json missing = parseJson(QByteArrayView("{}"));
  const Json null = parseJson(QByteArrayView(
      R"({"t":null,"b":null,"i":null,"d":null,"y":null,"dt":null,"e":null,"l":null,"o":null,)"
      R"("a":null,"m":null})"));
  // The same checks run once on an empty object and once on one whose members are all null, so the
  // two cannot drift apart.
  for (const Json* json : {&missing, &null}) {
    const JsonReader r(*json, "Record");
    EXPECT_FALSE(r.optText("t"));
    EXPECT_FALSE(r.optBool("b"));
    EXPECT_FALSE(r.optInt("i"));
    EXPECT_FALSE(r.optDouble("d"));
    EXPECT_FALSE(r.optBytes("y"));
    EXPECT_FALSE(r.optDateTime("dt"));
    EXPECT_FALSE(r.optEnum<Fruit>("e"));
    EXPECT_FALSE(r.optTextList("l"));
    // Objects and arrays are returned as pointers, so absence shows as nullptr here rather than as
    // an empty optional.
    EXPECT_EQ(r.optObject("o"), nullptr);
    EXPECT_EQ(r.optArray("a"), nullptr);
    EXPECT_FALSE(r.optEnumMap<Fruit>("m"));
    // has() means present with a value: a key that holds null does not count.
    EXPECT_FALSE(r.has("t"));
    // Declared defaults apply for both.
    EXPECT_FALSE(r.optBool("b").value_or(false));
    EXPECT_EQ(r.optEnum<Fruit>("e").value_or(Fruit::unspecified), Fruit::unspecified);
    EXPECT_EQ(r.optText("t").value_or(QString()), QString());
    // Null does not satisfy a required field; it fails in the same way as a missing key.
    expectReadFails([&] { r.requiredText("t"); }, "t");
    expectReadFails([&] { r.requiredBool("b"); }, "b");
    expectReadFails([&] { r.requiredInt("i"); }, "i");
    expectReadFails([&] { r.requiredDateTime("dt"); }, "dt");
    expectReadFails([&] { r.requiredEnum<Fruit>("e"); }, "e");
    expectReadFails([&] { r.requiredObject("o"); }, "o");
    expectReadFails([&] { r.requiredTextList("l"); }, "l");
  }
}

TEST(JsonReaderTest, WrongJsonTypeFailsRequiredAndOptionalAlike) {
  const Json json = parseJson(QByteArrayView(
      R"({"number":1,"text":"x","bool":true,"array":[],"object":{},"textList":["a",1]})"));
  const JsonReader r(json, "Contact");
  struct Case {
    const char* key;
    std::function<void(const JsonReader&)> read;
  };
  // An optional field may be absent, but if it is there its type must fit. In "textList" the first
  // element is good, and the one number after it still fails the whole list.
  const Case cases[] = {
      {"number", [](const JsonReader& r) { r.optText("number"); }},
      {"number", [](const JsonReader& r) { r.requiredText("number"); }},
      {"number", [](const JsonReader& r) { r.optBool("number"); }},  // 1 is not true
      {"bool", [](const JsonReader& r) { r.optInt("bool"); }},       // true is not 1
      {"text", [](const JsonReader& r) { r.optInt("text"); }},
      {"text", [](const JsonReader& r) { r.optObject("text"); }},
      {"array", [](const JsonReader& r) { r.optObject("array"); }},
      {"object", [](const JsonReader& r) { r.optArray("object"); }},
      {"number", [](const JsonReader& r) { r.optBytes("number"); }},
      {"number", [](const JsonReader& r) { r.optDateTime("number"); }},
      {"number", [](const JsonReader& r) { r.optEnum<Fruit>("number"); }},
      {"textList", [](const JsonReader& r) { r.optTextList("textList"); }},
  };
  for (const auto& c : cases) expectReadFails([&] { c.read(r); }, c.key);

  // The message consists of the record name given to the reader, the key in quotes, and what was
  // expected and found.
  try {
    r.optText("number");
  } catch (const JsonReadError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Contact: \"number\" must be text, not a number"));
  }
  try {
    r.requiredText("guid");
  } catch (const JsonReadError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Contact: \"guid\" is missing"));
  }
}

TEST(JsonReaderTest, UnknownEnumNameFailsAlsoWhenNullable) {
  const Json json = parseJson(
      QByteArrayView(R"({"a":"banana","b":"Apple","c":"pear","m":{"apple":1,"kiwi":2}})"));
  const JsonReader r(json, "Chat");
  // Optional does not mean lenient: only null or a missing key gives no value, while a name that
  // is not in the entries is an error.
  expectReadFails([&] { r.optEnum<Fruit>("a"); }, "a");
  expectReadFails([&] { r.requiredEnum<Fruit>("a"); }, "a");
  expectReadFails([&] { r.optEnum<Fruit>("b"); }, "b");  // names are case-sensitive
  // One unknown key fails the whole map, although "apple" in front of it is valid.
  expectReadFails([&] { r.optEnumMap<Fruit>("m"); }, "m");
  EXPECT_EQ(r.optEnum<Fruit>("c"), Fruit::pear);
  try {
    r.optEnum<Fruit>("a");
  } catch (const JsonReadError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Chat: \"a\" holds an unknown Fruit name \"banana\""));
  }
}

TEST(JsonReaderTest, ReadsEnumKeyedMapsInDocumentOrder) {
  const Json json = parseJson(QByteArrayView(R"({"m":{"pear":{"x":1},"apple":{"x":2}}})"));
  const JsonReader r(json, "Device");
  // The result is a sequence of pairs, which keeps pear before apple as in the text. The second
  // part points to the JSON value, so `json` has to stay alive while the map is used.
  const auto map = r.requiredEnumMap<Fruit>("m");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, Fruit::pear);
  EXPECT_EQ(map[1].first, Fruit::apple);
  EXPECT_EQ(JsonReader(*map[1].second, "Inner").requiredInt("x"), 2);
}

TEST(JsonReaderTest, NumbersTruncateToIntegersAndFailBeyond64Bits) {
  // "g" is the largest unsigned 64-bit number, which the parser can hold but qint64 cannot. "h"
  // lies just below the lowest qint64, about -9.22e18.
  const Json json = parseJson(
      QByteArrayView(R"({"a":12.9,"b":-12.9,"c":7,"d":1e3,"e":9223372036854775807,"f":1e30,)"
                     R"("g":18446744073709551615,"h":-9.3e18,"i":0.5})"));
  const JsonReader r(json, "Job");
  EXPECT_EQ(r.requiredInt("a"), 12);
  // Truncation goes towards zero; rounding down would give -13.
  EXPECT_EQ(r.requiredInt("b"), -12);
  EXPECT_EQ(r.optInt("c"), 7);
  EXPECT_EQ(r.optInt("d"), 1000);
  EXPECT_EQ(r.optInt("e"), std::numeric_limits<qint64>::max());
  EXPECT_EQ(r.optInt("i"), 0);
  expectReadFails([&] { r.optInt("f"); }, "f");
  expectReadFails([&] { r.optInt("g"); }, "g");
  expectReadFails([&] { r.optInt("h"); }, "h");
  // The reverse direction is open: an integer is accepted where a double is read.
  EXPECT_EQ(r.optDouble("c"), 7.0);
  EXPECT_EQ(r.requiredDouble("a"), 12.9);
}

TEST(JsonReaderTest, BadBase64GivesNullWithItsWarningButBadDateFails) {
  test::LogCapture logs;
  // Inside the raw literal \r\n are JSON escapes, so the parsed text holds a real line break. It
  // is skipped when decoding, while the blank in "AP 8Q" makes the text invalid.
  const Json json = parseJson(QByteArrayView(
      R"({"good":"AP8Q","broken":"AP\r\n8Q","blank":"AP 8Q","empty":"","date":"yesterday"})"));
  const JsonReader r(json, "ChatMessage");
  EXPECT_EQ(r.optBytes("good"), QByteArray("\x00\xff\x10", 3));
  EXPECT_EQ(r.optBytes("broken"), QByteArray("\x00\xff\x10", 3));
  EXPECT_EQ(r.optBytes("empty"), QByteArray());
  // Has to come before "blank" is read: the good, broken and empty texts must not have logged
  // anything yet.
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("ovByteListFromBase64String")), 0);
  EXPECT_FALSE(r.optBytes("blank").has_value());
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("ovByteListFromBase64String")), 1);
  // A date that cannot be read raises an error even through the optional reader, whereas bad
  // Base64 above merely gives no value.
  expectReadFails([&] { r.optDateTime("date"); }, "date");
}

TEST(JsonReaderTest, IgnoresUnknownKeysAndRejectsNonObjects) {
  const Json json =
      parseJson(QByteArrayView(R"({"guid":"g","extra":[1,{"deep":true}],"list":["a","b"]})"));
  const JsonReader r(json, "Feed");
  EXPECT_EQ(r.requiredText("guid"), QStringLiteral("g"));
  EXPECT_EQ(r.requiredTextList("list"), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

  const Json array = parseJson(QByteArrayView("[]"));
  try {
    // The constructor already refuses the array, before any field is read.
    const JsonReader bad(array, "Feed");
    ADD_FAILURE() << "an array was read as an object";
  } catch (const JsonReadError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Feed: not a JSON object but an array"));
  }
}

TEST(JsonRoundTripTest, WrittenFormsReadBackEqual) {
  // Set before the local date is made and left alone until it is read back: the written local form
  // carries no zone, so writer and reader must agree on it.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const DateTime local = DateTime::local(2024, 7, 1, 8, 0, 0, 1, 2);
  const DateTime utc = DateTime::utc(2024, 7, 1, 8, 0, 0, 1);
  JsonWriter w;
  w.text("t", QStringLiteral("Ünïcødé ✓"))
      .bytes("y", QByteArray("\x01\x02\x03\x04", 4))
      .dateTime("local", local)
      .dateTime("utc", utc)
      .enumValue("e", Fruit::apple)
      .integer("i", qint64(-42))
      .number("d", 2.5);
  // Goes through bytes and a fresh parse, so the text form is tested and not merely the object in
  // memory.
  const Json json = parseJson(toJsonBytes(w.take()));
  const JsonReader r(json, "Any");
  EXPECT_EQ(r.requiredText("t"), QStringLiteral("Ünïcødé ✓"));
  EXPECT_EQ(r.optBytes("y"), QByteArray("\x01\x02\x03\x04", 4));
  // Whether a date is local or UTC must survive along with the instant, down to the microsecond.
  // In the text the only difference is the closing Z.
  const DateTime localBack = r.requiredDateTime("local");
  EXPECT_FALSE(localBack.isUtc());
  EXPECT_EQ(localBack.microsecondsSinceEpoch(), local.microsecondsSinceEpoch());
  EXPECT_EQ(localBack.hour(), 8);
  const DateTime utcBack = r.requiredDateTime("utc");
  EXPECT_TRUE(utcBack.isUtc());
  EXPECT_EQ(utcBack.microsecondsSinceEpoch(), utc.microsecondsSinceEpoch());
  EXPECT_EQ(r.requiredEnum<Fruit>("e"), Fruit::apple);
  EXPECT_EQ(r.requiredInt("i"), -42);
  EXPECT_EQ(r.requiredDouble("d"), 2.5);
}

}  // namespace
}  // namespace mervo
