// The module's records, enumerations and their stored JSON form.
#include "functions/number_text.h"
#include "model/trellan/idea.h"
#include "model/trellan/trellan.h"
#include "model/trellan/trellan_json.h"

#include <gtest/gtest.h>

namespace mervo::trellan::trellan_model_test {
namespace {

// Checks how the Trellan records, enumerations and numbers turn into text and JSON and how they
// are read back. Most tests parse a small literal with j(), hand it to a fromJson function and
// compare the fields, while failing input goes through errorOf so that the exact message can be
// compared. fullIdea() supplies both the golden text test and the round trip test, so a changed
// value there affects both. Each test builds its own values, so the order of the tests does not
// matter.
Json j(const char* text) {
  return parseJson(QByteArray(text));
}

// Gives back the message of a thrown MervoError. If the action ends normally the marker text comes
// back, which equals no expected message and so fails the comparison. Exceptions of other types
// are not caught here and end the test.
QString errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const MervoError& e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

TEST(TrellanModelTest, TextFormOfJsonValues) {
  struct Case {
    Json value;
    const char* text;
  };
  // A JSON integer and a JSON real keep different texts, 3 against 3.0. Reals stay in plain
  // notation up to 1e20 and down to 0.000001; 1e21 and 1.5e-7 switch to an exponent. The sign of
  // negative zero survives. Objects print their keys without quotes, and a text prints bare at the
  // top level as well as inside a list.
  const std::vector<Case> cases = {
      {Json(3), "3"},
      {Json(3.0), "3.0"},
      {Json(12.5), "12.5"},
      {Json(1e20), "100000000000000000000.0"},
      {Json(1e21), "1e+21"},
      {Json(0.000001), "0.000001"},
      {Json(1.5e-7), "1.5e-7"},
      {Json(-0.0), "-0.0"},
      {Json(0.1 + 0.2), "0.30000000000000004"},
      {Json(1.2345678901234568e20), "123456789012345680000.0"},
      {Json(-1e-7), "-1e-7"},
      {Json(true), "true"},
      {Json(), "null"},
      {j("[1, 2]"), "[1, 2]"},
      {j(R"({"a":1})"), "{a: 1}"},
      {j(R"(["x", {"b": [null, 2.0]}])"), "[x, {b: [null, 2.0]}]"},
      {Json("text"), "text"},
  };
  for (const Case& c : cases) {
    // The dumped value names the failing row, since all rows share this one expectation.
    EXPECT_EQ(jsonTextForm(c.value), QString::fromLatin1(c.text)) << c.value.dump();
  }
  // JSON has no literal for these two values, so they go straight to doubleToText instead of
  // through the table.
  EXPECT_EQ(doubleToText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NaN"));
  EXPECT_EQ(doubleToText(-std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity"));
}

// Two numberings exist side by side and must not be mixed. A stored idea state of 2 is public_, as
// the golden text shows, while a sent 2 stands for local_ or intern. Sending therefore loses the
// difference between those two.
TEST(TrellanModelTest, EnumerationTables) {
  EXPECT_EQ(storedNumber(IdeaState::local_), 0);
  EXPECT_EQ(sentNumber(IdeaState::local_), 2);
  EXPECT_EQ(sentNumber(IdeaState::intern), 2);
  EXPECT_EQ(sentNumber(IdeaState::public_), 4);
  EXPECT_EQ(storedNumber(TrellanState::private_), 1);
  EXPECT_EQ(sentNumber(TrellanState::public_), 4);
  EXPECT_EQ(storedNumber(TaskStatus::cancelled), 4);
  // label gives the German display text, toString the type name with the enumerator, including its
  // trailing underscore. The escape in the literal is a capital O with umlaut.
  EXPECT_EQ(label(IdeaState::public_), QStringLiteral("\u00D6ffentlich"));
  EXPECT_EQ(label(TaskStatus::inProgress), QStringLiteral("In Arbeit"));
  EXPECT_EQ(label(IdeaStatus::parked), QStringLiteral("Geparkt"));
  EXPECT_EQ(toString(IdeaStatus::parked), QStringLiteral("IdeaStatus.parked"));
  EXPECT_EQ(toString(TrellanState::public_), QStringLiteral("TrellanState.public_"));
  EXPECT_EQ(toString(TrellanRole::mitarbeiterin), QStringLiteral("TrellanRole.mitarbeiterin"));
  EXPECT_EQ(serviceText(TrellanRole::nachhaltigkeitsmanagerin),
            QStringLiteral("Nachhaltigkeitsmanager:in"));
}

// Surrounding blanks and letter case are ignored, but the whole text must match: "Mitarbeiter"
// without ":in" gives no role. Blank or absent text also gives no role instead of an error.
TEST(TrellanModelTest, RoleFromServiceText) {
  EXPECT_EQ(trellanRoleFromApi(QStringLiteral("  MITARBEITER:IN ")), TrellanRole::mitarbeiterin);
  EXPECT_EQ(trellanRoleFromApi(QStringLiteral("administrator")), TrellanRole::administrator);
  EXPECT_EQ(trellanRoleFromApi(QStringLiteral("Mitarbeiter")), std::nullopt);
  EXPECT_EQ(trellanRoleFromApi(QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(trellanRoleFromApi(std::nullopt), std::nullopt);
}

TEST(TrellanModelTest, UserFromProfile) {
  // The outer id is the one kept, cut from 7.9 to 7; the id inside "user" is 1 and does not show
  // up in the result. A company given as a bare number is dropped here, whereas Trellan::fromJson
  // turns the same 4 into a company with that id.
  const TrellanUser user = TrellanUser::fromUserProfile(j(
      R"({"id": 7.9, "user": {"id": 1, "first_name": "Ada"}, "company": 4, "role": "Administrator"})"));
  EXPECT_EQ(user.id, 7);
  EXPECT_EQ(user.firstName, QStringLiteral("Ada"));
  EXPECT_FALSE(user.company);
  EXPECT_EQ(user.role, TrellanRole::administrator);

  // A null first name reads as empty text and an absent role as no role, so neither stops the
  // profile from loading.
  const TrellanUser other = TrellanUser::fromUserProfile(j(
      R"({"id": 2, "user": {"id": 1, "first_name": null}, "company": {"id": 5, "company_name": "C"}})"));
  EXPECT_EQ(other.firstName, QString());
  ASSERT_TRUE(other.company);
  EXPECT_EQ(other.company->id, 5);
  EXPECT_EQ(other.company->companyName, QStringLiteral("C"));
  EXPECT_FALSE(other.role);

  // These must throw: an outer or inner id given as text, a missing "user", and a "user" that is
  // not an object. Digits inside a text are not converted here, unlike in the id converters tested
  // further down.
  for (const char* bad : {R"({"id": "2", "user": {"id": 1}})", R"({"id": 2})",
                          R"({"id": 2, "user": "x"})", R"({"id": 2, "user": {"id": "1"}})"}) {
    EXPECT_THROW(TrellanUser::fromUserProfile(j(bad)), TrellanTypeError) << bad;
  }
}

TEST(TrellanModelTest, CopyWithAndDerivedValues) {
  // Designated initialisers have to follow the order in which the fields are declared, so moving a
  // field in the record can break this and the other initialisers. The second method has no id,
  // and the id 1 occurs twice; both matter for methodIds below.
  Idea idea{.id = 3,
            .title = QStringLiteral("T"),
            .ideaState = IdeaState::intern,
            .barriers = {Barrier{.id = 1, .title = QStringLiteral("b")}},
            .methods = {Method{.id = 1}, Method{}, Method{.id = 3}, Method{.id = 1}},
            .hasWritePermissions = true,
            .localGuid = QStringLiteral("3000:{g}")};
  // An empty change set must copy everything. Comparing the JSON texts covers the stored fields in
  // one step.
  const Idea same = idea.copyWith({});
  EXPECT_EQ(toJsonText(same.toJson()), toJsonText(idea.toJson()));
  EXPECT_TRUE(same.hasWritePermissions);

  // An empty text counts as a given value and clears the field. Leaving the field out of the
  // change set keeps the old value, as title and id show.
  const Idea cleared = idea.copyWith({.localGuid = QString()});
  EXPECT_EQ(cleared.localGuid, QString());
  EXPECT_EQ(cleared.title, QStringLiteral("T"));
  EXPECT_EQ(cleared.id, 3);

  // Given lists replace the old ones as a whole. localGuid is not named here, so it must come
  // through unchanged.
  const Idea changed = idea.copyWith({.id = 9,
                                      .ideaState = IdeaState::public_,
                                      .images = std::vector{IdeaImage{.id = 4}},
                                      .localPhotoPaths = QStringList{QStringLiteral("/p")},
                                      .trellanCategoryImageUrl = QStringLiteral("u")});
  EXPECT_EQ(changed.id, 9);
  EXPECT_EQ(changed.ideaState, IdeaState::public_);
  EXPECT_EQ(changed.images.size(), 1u);
  EXPECT_EQ(changed.localPhotoPaths, QStringList{QStringLiteral("/p")});
  EXPECT_EQ(changed.trellanCategoryImageUrl, QStringLiteral("u"));
  EXPECT_EQ(changed.localGuid, QStringLiteral("3000:{g}"));

  // Entries without an id are skipped, while order and duplicates stay: the ids 1, none, 3, 1 give
  // 1, 3, 1. Callers cannot take the result as a set.
  EXPECT_EQ(idea.methodIds(), (std::vector<qint64>{1, 3, 1}));
  EXPECT_EQ(idea.barrierIds(), (std::vector<qint64>{1}));
  EXPECT_TRUE(idea.supporterIds().empty());
  // Both intern and public_ count as published; local_ does not.
  EXPECT_TRUE(idea.isPublished());
  EXPECT_TRUE(idea.copyWith({.ideaState = IdeaState::public_}).isPublished());
  EXPECT_FALSE(idea.copyWith({.ideaState = IdeaState::local_}).isPublished());
}

// Every field set, with a local creation time holding microseconds and a UTC change time.
Idea fullIdea() {
  // The idea budget is the real 12.0 and the task budget the integer 12, which the stored text
  // must keep apart. The task date carries 14:30, which its stored form drops, and the year 987
  // shows the padding to four digits. Task fields left out, such as unit and the workstep, appear
  // in the golden text as null or empty text. A value changed here has to be changed there too.
  return Idea{
      .id = 11,
      .title = QStringLiteral("Solar"),
      .description = QStringLiteral("Roof"),
      .status = IdeaStatus::active,
      .ideaState = IdeaState::public_,
      .originatingIdea = 4,
      .originatingIdeaTitle = QStringLiteral("Older"),
      .budget = TrellanNumber::real(12.0),
      .scope = QStringLiteral("Site"),
      .scaleEffectivity = 5,
      .scaleDoability = 2,
      .trellan = 8,
      .userProfiles = {UserProfileSummary{.id = 17, .displayName = QStringLiteral("Eve")}},
      .potentialEffects = {PotentialEffect{.id = 3,
                                           .title = QStringLiteral("CO2"),
                                           .description = QStringLiteral("less"),
                                           .iconName = QStringLiteral("leaf"),
                                           .rating = 4}},
      .barriers = {Barrier{.id = 6, .title = QStringLiteral("Cost"), .description = {}}},
      .supporters = {Supporter{
          .id = 2, .title = QStringLiteral("Board"), .description = QStringLiteral("yes")}},
      .methods = {Method{.id = 1,
                         .title = QStringLiteral("M"),
                         .description = QStringLiteral("d"),
                         .distributor = QStringLiteral("x"),
                         .category = QStringLiteral("Mobility"),
                         .url = QStringLiteral("https://m"),
                         .unit = QStringLiteral("kg")}},
      .images = {IdeaImage{
          .id = 5, .caption = QStringLiteral("c"), .image = QStringLiteral("/i.png")}},
      .localPhotoPaths = {QStringLiteral("/tmp/a.jpg")},
      .tasks = {Task{
          .id = 21,
          .title = QStringLiteral("Buy"),
          .date = DateTime::local(987, 3, 5, 14, 30),
          .status = TaskStatus::planned,
          .state = TrellanState::public_,
          .budget = TrellanNumber::integer(12),
          .method = Method{.id = 1},
          .type = TaskType{.id = 2, .title = QStringLiteral("weekly")},
          .users = {3, 5},
          .taskUsers = {TaskUser{.id = 9,
                                 .userProfile = 3,
                                 .displayName = QStringLiteral("A"),
                                 .isDone = true,
                                 .doneAt = DateTime::utc(2024, 1, 2, 3, 4, 5)}},
          .completed = true,
          .createdBy = UserProfileSummary{.id = 17, .displayName = QStringLiteral("Eve")}}},
      .hasWritePermissions = true,
      .trellanCategoryImageUrl = QStringLiteral("/c.png"),
      .firstPotentialEffectIcon = QStringLiteral("leaf"),
      .localGuid = QStringLiteral("3000:{g}"),
      .createdAt = DateTime::local(2024, 3, 5, 10, 15, 30, 123, 456),
      .updatedAt = DateTime::utc(2024, 3, 6, 8, 0, 0, 5),
      .createdBy = UserProfileSummary{.id = 17, .displayName = QStringLiteral("Eve")},
  };
}

TEST(TrellanModelTest, GoldenIdeaTexts) {
  // Comparing the whole text pins key names, key order and the choice between null and empty text.
  // A creator is written as its bare id 17, so the name "Eve" is lost there, while user_profiles
  // keeps it. Local times have no suffix and UTC times end in Z; the fraction has six digits when
  // microseconds are set and three otherwise. The adjacent raw literals join into one text, so any
  // stray character between the brackets counts.
  EXPECT_EQ(
      toJsonText(fullIdea().toJson()),
      QStringLiteral(
          R"({"id":11,"title":"Solar","description":"Roof","status":1,"idea_state":2,)"
          R"("originating_idea":4,"originating_idea_title":"Older","budget":12.0,"scope":"Site",)"
          R"("scale_effectivity":5,"scale_doability":2,"trellan":8,)"
          R"("user_profiles":[{"userprofile_id":17,"display_name":"Eve"}],)"
          R"("potential_effect":[{"id":3,"title":"CO2","description":"less","icon_name":"leaf","rating":4}],)"
          R"("barriers":[{"id":6,"title":"Cost","description":""}],)"
          R"("supporters":[{"id":2,"title":"Board","description":"yes"}],)"
          R"("methods":[{"id":1,"title":"M","description":"d","distributor":"x","category":"Mobility","url":"https://m","unit":"kg"}],)"
          R"("images":[{"id":5,"caption":"c","image":"/i.png"}],"local_photo_paths":["/tmp/a.jpg"],)"
          R"("tasks":[{"id":21,"title":"Buy","description":"","date":"0987-03-05","status":1,"state":2,)"
          R"("control_method":"","additional_info":"","budget":12,"unit":null,"trellan":null,)"
          R"("trellan_display_name":"","idea":null,"idea_display_name":"","workstep":null,)"
          R"("workstep_display_name":"",)"
          R"("method":{"id":1,"title":"","description":"","distributor":"","category":"","url":"","unit":""},)"
          R"("type":{"id":2,"title":"weekly","description":""},"users":[3,5],)"
          R"("task_users":[{"id":9,"user_profile":3,"display_name":"A","is_done":true,"done_at":"2024-01-02T03:04:05.000Z"}],)"
          R"("completed":true,"completed_at":null,"has_write_permissions":false,"created_at":null,)"
          R"("updated_at":null,"created_by":17}],)"
          R"("has_write_permissions":true,"trellan_category_image_url":"/c.png",)"
          R"("first_potential_effect_icon":"leaf","local_guid":"3000:{g}",)"
          R"("created_at":"2024-03-05T10:15:30.123456","updated_at":"2024-03-06T08:00:00.005Z",)"
          R"("created_by":17})"));
  // An idea with nothing set still writes every key: numbers, dates and the creator as null, texts
  // as "", lists as []. Status and state are written as their defaults, 2 and 0, never as null.
  EXPECT_EQ(
      toJsonText(Idea{}.toJson()),
      QStringLiteral(
          R"({"id":null,"title":"","description":"","status":2,"idea_state":0,)"
          R"("originating_idea":null,"originating_idea_title":"","budget":null,"scope":"",)"
          R"("scale_effectivity":null,"scale_doability":null,"trellan":null,"user_profiles":[],)"
          R"("potential_effect":[],"barriers":[],"supporters":[],"methods":[],"images":[],)"
          R"("local_photo_paths":[],"tasks":[],"has_write_permissions":false,)"
          R"("trellan_category_image_url":"","first_potential_effect_icon":"","local_guid":"",)"
          R"("created_at":null,"updated_at":null,"created_by":null})"));
}

TEST(TrellanModelTest, IdeaRoundTripChangesOnlyCreatorsAndTaskTimes) {
  const Idea original = fullIdea();
  // Storing and reading back is not lossless, and this test fixes exactly which values may change.
  const Idea back = Idea::fromJson(original.toJson());
  // Stops the test before the optional is dereferenced in the next line.
  ASSERT_TRUE(back.createdBy);
  // Only the id was stored, so the reader makes up a display name from it.
  EXPECT_EQ(back.createdBy->displayName, QStringLiteral("Profil #17"));
  EXPECT_EQ(back.tasks.at(0).createdBy->displayName, QStringLiteral("Profil #17"));
  // The time 14:30 is gone, and the day comes back as local midnight rather than UTC, which could
  // otherwise shift it to another day.
  EXPECT_EQ(back.tasks.at(0).date, DateTime::local(987, 3, 5));
  EXPECT_FALSE(back.tasks.at(0).date->isUtc());
  EXPECT_TRUE(back.updatedAt->isUtc());
  EXPECT_FALSE(back.createdAt->isUtc());
  EXPECT_EQ(back.createdAt, original.createdAt);
  // The number kind has to survive reading, or the next save would write 12 where 12.0 stood.
  EXPECT_EQ(back.budget, TrellanNumber::real(12.0));
  EXPECT_EQ(back.tasks.at(0).budget, TrellanNumber::integer(12));
  // With creators and the task date set as they read back, the texts are equal.
  Idea expected = original;
  expected.createdBy->displayName = QStringLiteral("Profil #17");
  expected.tasks[0].createdBy->displayName = QStringLiteral("Profil #17");
  expected.tasks[0].date = DateTime::local(987, 3, 5);
  // This comparison catches a change in any stored field that the checks above do not name.
  EXPECT_EQ(toJsonText(back.toJson()), toJsonText(expected.toJson()));
}

TEST(TrellanModelTest, StoredFormReadingRules) {
  // Defaults of a bare idea.
  const Idea bare = Idea::fromJson(j("{}"));
  EXPECT_EQ(bare.localGuid, QString());
  EXPECT_EQ(bare.status, IdeaStatus::parked);
  EXPECT_EQ(bare.ideaState, IdeaState::local_);

  struct Bad {
    const char* json;
    const char* message;
  };
  // The message names the innermost key at fault: a bad method inside a task reports "method", not
  // "tasks". For a list with a wrong element it names the list and the kind of that element, so
  // the 4 after a valid barrier reports "found a number". Enumerations list their allowed numbers
  // instead, and the text "1" is refused although the number 1 would do. A summary without an id
  // reports "id", even though the stored key is userprofile_id.
  const std::vector<Bad> ideaErrors = {
      {R"({"status": 7})", "`7` is not one of the supported values: 1, 2, 3"},
      {R"({"status": 2.5})", "`2.5` is not one of the supported values: 1, 2, 3"},
      {R"({"idea_state": "1"})", "`1` is not one of the supported values: 0, 1, 2"},
      {R"({"title": 3})", R"("title": expected a text, found a number)"},
      {R"({"barriers": [{"id": 1, "title": "a"}, 4]})",
       R"("barriers": expected a list of objects, found a number)"},
      {R"({"barriers": [{"id": 1}]})", R"("title": expected a text, found nothing)"},
      {R"({"barriers": "x"})", R"("barriers": expected a list, found a text)"},
      {R"({"local_photo_paths": [1]})",
       R"("local_photo_paths": expected a list of texts, found a number)"},
      {R"({"has_write_permissions": "true"})",
       R"("has_write_permissions": expected a boolean, found a text)"},
      {R"({"budget": "12"})", R"("budget": expected a number, found a text)"},
      {R"({"tasks": [{"method": 3}]})", R"("method": expected an object, found a number)"},
      {R"({"tasks": [{"task_users": [{"id": 1}]}]})",
       R"("user_profile": expected a number, found nothing)"},
      {R"({"user_profiles": [{"display_name": "x"}]})",
       R"("id": expected a number, found nothing)"},
  };
  for (const Bad& bad : ideaErrors) {
    EXPECT_EQ(errorOf([&] { Idea::fromJson(j(bad.json)); }), QString::fromUtf8(bad.message))
        << bad.json;
  }
  // An unknown enumeration number and a value of the wrong kind raise different error types, so
  // callers can tell them apart. A list in place of the whole idea counts as the wrong kind.
  EXPECT_THROW(Idea::fromJson(j(R"({"status": 7})")), TrellanArgumentError);
  EXPECT_THROW(Idea::fromJson(j(R"({"title": 3})")), TrellanTypeError);
  EXPECT_THROW(Idea::fromJson(j("[]")), TrellanTypeError);
  // Task status allows 0 to 4, while idea status allows only 1 to 3.
  EXPECT_EQ(errorOf([] { Task::fromJson(j(R"({"status": 9})")); }),
            QStringLiteral("`9` is not one of the supported values: 0, 1, 2, 3, 4"));

  // 2.0 counts as 2; reals are truncated by the integer rule; numbers keep their kind.
  const Idea numbers = Idea::fromJson(
      j(R"({"status": 2.0, "idea_state": 1, "scale_effectivity": 4.9, "budget": 12, "created_at": 5,
            "updated_at": "not a date", "originating_idea": "12"})"));
  EXPECT_EQ(numbers.status, IdeaStatus::parked);
  EXPECT_EQ(numbers.ideaState, IdeaState::intern);
  // 4.9 is cut to 4, not rounded to 5.
  EXPECT_EQ(numbers.scaleEffectivity, 4);
  EXPECT_EQ(numbers.budget, TrellanNumber::integer(12));
  // Unreadable dates give an empty value instead of an error, whether the input is a number or a
  // text that is no date.
  EXPECT_FALSE(numbers.createdAt);
  EXPECT_FALSE(numbers.updatedAt);
  // This id accepts digits in a text, whereas budget refuses "12" in the table above.
  EXPECT_EQ(numbers.originatingIdea, 12);

  // A zoned text reads as UTC, an unzoned one as local time, a date alone as local midnight.
  const Task dated = Task::fromJson(j(
      R"({"date": "2024-03-05", "created_at": "2024-03-05T10:00:00+01:00", "updated_at": "2024-03-05T10:00:00"})"));
  EXPECT_EQ(dated.date, DateTime::local(2024, 3, 5));
  EXPECT_TRUE(dated.createdAt->isUtc());
  // 10:00 at an offset of +01:00 is 09:00 UTC; the original offset is not kept.
  EXPECT_EQ(dated.createdAt, DateTime::utc(2024, 3, 5, 9));
  EXPECT_FALSE(dated.updatedAt->isUtc());
  // Writing a task date drops the time of day, here 14:30.
  EXPECT_EQ(toJsonText(Task{.date = DateTime::local(2024, 3, 5, 14, 30)}.toJson()["date"]),
            QStringLiteral("\"2024-03-05\""));
}

TEST(TrellanModelTest, ProgrammeListsAndReferences) {
  // Programme lists are read leniently. A value that is not a list, like "x" for ideas, gives an
  // empty list, and elements that are not objects are skipped, where Idea::fromJson would throw
  // for its barriers.
  const Trellan t = Trellan::fromJson(j(R"({
      "title": "P", "ideas": "x", "tasks": [{"id": "12", "description": "d"}, 3, {"id": "ab", "status": 4}],
      "worksteps": [{"id": 1, "display_name": "One"}, 5, {"id": 2, "title": "Two", "display_name": "x"}],
      "current_workstep": 5, "company": 4, "user_profiles": [{"userprofile_id": "9"}, "x"],
      "potential_effects": [{"id": 3}, 7], "created_by": "17"})"));
  EXPECT_TRUE(t.ideas.empty());
  // The 3 between the two objects is skipped. The size is asserted because the lines below index
  // into the list.
  ASSERT_EQ(t.tasks.size(), 2u);
  EXPECT_EQ(t.tasks[0].id, 12);
  // Without a title the summary falls back to the description.
  EXPECT_EQ(t.tasks[0].title, QStringLiteral("d"));
  EXPECT_EQ(t.tasks[0].status, 0);
  // An unreadable id such as "ab" leaves the id empty but keeps the entry and its status.
  EXPECT_EQ(t.tasks[1].id, std::nullopt);
  EXPECT_EQ(t.tasks[1].status, 4);
  ASSERT_EQ(t.worksteps.size(), 2u);
  // display_name is used only when the title is missing; the second workstep has both, and its
  // title wins.
  EXPECT_EQ(t.worksteps[0].title, QStringLiteral("One"));
  EXPECT_EQ(t.worksteps[1].title, QStringLiteral("Two"));
  ASSERT_TRUE(t.currentWorkstep);
  // A bare number is a reference: the id is set and the title stays unset rather than empty.
  EXPECT_EQ(t.currentWorkstep->id, 5);
  EXPECT_FALSE(t.currentWorkstep->title);
  ASSERT_TRUE(t.company);
  EXPECT_EQ(t.company->id, 4);
  EXPECT_EQ(t.company->companyName, QString());
  ASSERT_EQ(t.userProfiles.size(), 1u);
  EXPECT_EQ(t.userProfiles[0].id, 9);
  EXPECT_EQ(t.userProfiles[0].displayName, QStringLiteral("Profil #9"));
  EXPECT_EQ(t.potentialEffects.size(), 1u);
  EXPECT_EQ(t.createdBy->id, 17);
  EXPECT_EQ(t.createdBy->displayName, QStringLiteral("Profil #17"));
  EXPECT_THROW(Trellan::fromJson(j("{}")), TrellanTypeError);  // the title is required

  // Idea summaries default to status 2.
  const Trellan withIdeas = Trellan::fromJson(j(R"({"title": "P", "ideas": [{"id": 1}]})"));
  EXPECT_EQ(withIdeas.ideas.at(0).status, 2);
  // The summary writes just these three keys.
  EXPECT_EQ(toJsonText(withIdeas.ideas.at(0).toJson()),
            QStringLiteral(R"({"id":1,"title":"","status":2})"));
}

TEST(TrellanModelTest, IdAndProfileConverters) {
  // Numbers, numeric texts and objects with an id all count; "x" and null are left out without an
  // error, so the result may be shorter than the input.
  EXPECT_EQ(_idListFromJson(j(R"([3, "4", {"id": 5}, "x", null])")),
            (std::vector<qint64>{3, 4, 5}));
  // A single value outside a list is treated as a list of one.
  EXPECT_EQ(_idListFromJson(j(R"("6")")), (std::vector<qint64>{6}));
  EXPECT_TRUE(_idListFromJson(j(R"("x")")).empty());
  EXPECT_EQ(Task::fromJson(j(R"({"users": [3, "4", {"id": 5}, "x", null]})")).users,
            (std::vector<qint64>{3, 4, 5}));
  // A real is not taken as an id here, not even 3.0, although a profile reference below cuts 17.8
  // to 17.
  EXPECT_EQ(_idFromJson(j("3.0")), std::nullopt);

  struct Ref {
    const char* json;
    std::optional<qint64> id;
    const char* name;
  };
  // A reference may be a number, a numeric text or an object; null, true and "x" give none. Names
  // are trimmed and joined from first and last name, an email stands in when both are missing, and
  // without any name the id supplies "Profil #9". An object whose id cannot be read still gives a
  // profile, with id 0, so 0 is not a real reference.
  const std::vector<Ref> refs = {
      {"null", std::nullopt, ""},
      {"17", 17, "Profil #17"},
      {"17.8", 17, "Profil #17"},
      {R"("17")", 17, "Profil #17"},
      {R"("x")", std::nullopt, ""},
      {"true", std::nullopt, ""},
      {R"({"id": 4, "user": {"first_name": " A ", "last_name": ""}})", 4, "A"},
      {R"({"id": 4, "user": {"first_name": "A", "last_name": "B"}})", 4, "A B"},
      {R"({"id": 4, "user": {"email": " e@x "}})", 4, "e@x"},
      {R"({"id": 4, "display_name": " Dee "})", 4, "Dee"},
      {R"({"userprofile_id": "9"})", 9, "Profil #9"},
      {R"({"userprofile_id": "q", "display_name": "N"})", 0, "N"},
  };
  for (const Ref& ref : refs) {
    const auto profile = userProfileRefFromJson(j(ref.json));
    EXPECT_EQ(profile.has_value(), ref.id.has_value()) << ref.json;
    // Rows that expect no profile stop here, so the empty name in them is never compared.
    if (profile && ref.id) {
      EXPECT_EQ(profile->id, *ref.id) << ref.json;
      EXPECT_EQ(profile->displayName, QString::fromUtf8(ref.name)) << ref.json;
    }
  }
  // Here a number is accepted as title and turned into its text form, while an idea with a numeric
  // title throws.
  EXPECT_EQ(TaskType::fromJson(j(R"({"id": 2, "title": 3.0, "description": true})")).title,
            QStringLiteral("3.0"));
  // The id is required for a task type.
  EXPECT_THROW(TaskType::fromJson(j(R"({"title": "x"})")), TrellanTypeError);
}

}  // namespace
}  // namespace mervo::trellan::trellan_model_test
