// The server JSON of programmes, ideas, tasks and images, in its loose shapes.
#include "model/trellan/trellan_mappers.h"
#include "model/trellan/trellan_json.h"

#include <gtest/gtest.h>

namespace mervo::trellan::trellan_mappers_test {
namespace {

using M = TrellanMappers;

// Feeds JSON texts to the mappers and checks the typed programmes, ideas, tasks and images they
// return. An id may arrive as a number, a numeric text, an object with an id or a list; the small
// parsers are tested on these shapes first, then whole objects that contain them. Some unusable
// input falls back to null, zero or empty or is dropped from its list, while other input throws,
// and the cases fix which applies where. This helper parses a literal with parseJson, which keeps
// 3 and 3.0 apart, a difference that several cases depend on.
Json j(const char* text) {
  return parseJson(QByteArray(text));
}

TEST(TrellanMappersTest, TextParsers) {
  struct IntCase {
    const char* json;
    std::optional<qint64> value;
  };
  // Accepted are integers and texts of decimal digits with an optional sign and outer blanks. 3.0
  // is refused although it is whole, and twenty nines do not fit 64 bits and give null instead of
  // a wrapped number.
  const std::vector<IntCase> ints = {
      {"null", std::nullopt},
      {"3", 3},
      {"-3", -3},
      {R"("42")", 42},
      {R"(" 42 ")", 42},
      {R"("+7")", 7},
      {R"("-7")", -7},
      {"3.0", std::nullopt},
      {R"("3.0")", std::nullopt},
      {R"("0x1F")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("1e3")", std::nullopt},
      {"true", std::nullopt},
      {R"("99999999999999999999")", std::nullopt},
  };
  // The JSON text is added to the message, since the loop would not otherwise tell which case
  // failed.
  for (const IntCase& c : ints) EXPECT_EQ(M::tryParseInt(j(c.json)), c.value) << c.json;

  struct NumCase {
    const char* json;
    std::optional<TrellanNumber> value;
  };
  // The kind of number follows the spelling: "12" gives an integer, 12.0 and "1e3" give reals. A
  // decimal comma, hexadecimal digits and the words for special values are refused.
  const std::vector<NumCase> nums = {
      {"null", std::nullopt},
      {"12", TrellanNumber::integer(12)},
      {"12.0", TrellanNumber::real(12.0)},
      {R"("12")", TrellanNumber::integer(12)},
      {R"(" 12.5 ")", TrellanNumber::real(12.5)},
      {R"("-0.5")", TrellanNumber::real(-0.5)},
      {R"(".5")", TrellanNumber::real(0.5)},
      {R"("1e3")", TrellanNumber::real(1000.0)},
      {R"("1.5E-2")", TrellanNumber::real(0.015)},
      {R"("12,5")", std::nullopt},
      {R"("NaN")", std::nullopt},
      {R"("Infinity")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("abc")", std::nullopt},
      {R"("")", std::nullopt},
  };
  for (const NumCase& c : nums) EXPECT_EQ(M::coerceNum(j(c.json)), c.value) << c.json;

  struct IdCase {
    const char* json;
    qint64 value;
  };
  // Here 0 means that no id was found. A list is judged by its first element and an object by its
  // id, so [{"id": 3}] gives 3, but an id that is itself an object is not followed and gives 0.
  const std::vector<IdCase> ids = {
      {"null", 0},
      {"5", 5},
      {R"("5")", 5},
      {R"({"id": 3})", 3},
      {R"({"id": "3"})", 3},
      {R"({"x": 3})", 0},
      {"[]", 0},
      {R"([{"id": 3}])", 3},
      {"[7, 8]", 7},
      {R"({"id": {"id": 3}})", 0},
      {"0", 0},
      {"2.5", 0},
  };
  for (const IdCase& c : ids) EXPECT_EQ(M::coerceRequiredInt(j(c.json)), c.value) << c.json;
  // The nullable variant turns that 0 into null, so a category sent as 0 counts as absent.
  EXPECT_EQ(M::coerceNullableId(j("0")), std::nullopt);
  EXPECT_EQ(M::coerceNullableId(j(R"([{"id": 3}])")), 3);
}

TEST(TrellanMappersTest, ProgrammeCategoryShapes) {
  struct Case {
    const char* category;
    std::optional<qint64> id;
  };
  const std::vector<Case> cases = {
      {R"({"id": 3, "title": "Energy", "image_url": "/e.png"})", 3},
      {"0", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {R"({"title": "No id"})", std::nullopt},
      {R"([{"id": 3, "title": "Energy"}])", 3},
      {R"("3")", 3},
  };
  // The same shapes inside a programme: unusable ones leave the category empty and the programme
  // is still read.
  for (const Case& c : cases) {
    const Json server =
        j((std::string(R"({"title": "P", "category": )") + c.category + "}").c_str());
    const Trellan t = M::trellanFromApiJson(server);
    EXPECT_EQ(t.category, c.id) << c.category;
  }
  // Nested category and target group objects are flattened into an id and a title, and numbers
  // sent as text are converted.
  const Trellan t = M::trellanFromApiJson(
      j(R"({"id": "8", "category": {"id": 3, "title": "Energy", "image_url": "/e.png"},
            "target_group": {"id": 2, "title": "Staff"}, "state": "2", "budget": "1500",
            "methods": [{"title": "M", "category": {"title": "Mobility"}}, 4, {"category": 7}]})"));
  EXPECT_EQ(t.id, 8);
  EXPECT_EQ(t.title, QString());
  EXPECT_EQ(t.categoryTitle, QStringLiteral("Energy"));
  EXPECT_EQ(t.categoryImageUrl, QStringLiteral("/e.png"));
  EXPECT_EQ(t.targetGroup, 2);
  EXPECT_EQ(t.targetGroupTitle, QStringLiteral("Staff"));
  EXPECT_EQ(t.state, TrellanState::public_);
  EXPECT_EQ(t.budget, TrellanNumber::integer(1500));
  // The list has three entries; the bare 4 is dropped, so index 1 below is the entry with category
  // 7.
  ASSERT_EQ(t.methods.size(), 2u);
  EXPECT_EQ(t.methods[0].category, QStringLiteral("Mobility"));
  EXPECT_EQ(t.methods[0].distributor, QString());
  // A method's category is a text: the title if an object was sent, otherwise the number written
  // out.
  EXPECT_EQ(t.methods[1].category, QStringLiteral("7"));
}

// One set of rows goes through both mappings, because a programme and an idea treat a row without
// an id differently.
TEST(TrellanMappersTest, EffectRowsInProgrammeAndIdea) {
  const char* rows = R"([{"id": 11, "potential_effect_id": 3, "title": "CO2"},
                         {"potential_effect_id": 3, "title": "CO2"}, 5])";
  const Trellan t = M::trellanFromApiJson(
      j((std::string(R"({"title": "P", "potential_effects": )") + rows + "}").c_str()));
  ASSERT_EQ(t.potentialEffects.size(), 2u);
  // The id comes from potential_effect_id and not from the row's own id 11. In a programme the
  // second row, which has no id of its own, stays without one.
  EXPECT_EQ(t.potentialEffects[0].id, 3);
  EXPECT_EQ(t.potentialEffects[1].id, std::nullopt);

  const Idea idea = M::ideaFromApiJson(
      j((std::string(R"({"potential_effects": )") + rows + R"(, "potential_effect": [{"id": 9}]})")
            .c_str()));
  // Two entries and not one: the plural key wins although the singular key with id 9 is present
  // too.
  ASSERT_EQ(idea.potentialEffects.size(), 2u);
  EXPECT_EQ(idea.potentialEffects[0].id, 3);
  // In an idea potential_effect_id is enough, so the row without an id of its own gets 3 as well.
  EXPECT_EQ(idea.potentialEffects[1].id, 3);
  EXPECT_EQ(idea.potentialEffects[0].title, QStringLiteral("CO2"));
  // Without the plural key the singular one is read.
  const Idea singular = M::ideaFromApiJson(
      j(R"({"potential_effect": [{"id": "9", "rating": 2}, {"title": "no id"}]})"));
  // The entry without an id is left out here.
  ASSERT_EQ(singular.potentialEffects.size(), 1u);
  EXPECT_EQ(singular.potentialEffects[0].id, 9);
  EXPECT_EQ(singular.potentialEffects[0].rating, 2);
  EXPECT_THROW(M::ideaFromApiJson(j(R"({"potential_effects": [{"id": 1, "rating": "x"}]})")),
               TrellanTypeError);
}

TEST(TrellanMappersTest, IdeaShapes) {
  struct StateCase {
    const char* members;
    IdeaState state;
  };
  // An explicit state wins over is_published: state "1" with is_published true stays intern.
  // Without a state, is_published decides, also as the text "true", and if both are missing the
  // idea is intern.
  const std::vector<StateCase> states = {
      {R"("is_published": true)", IdeaState::public_},
      {R"("is_published": "true")", IdeaState::public_},
      {R"("is_published": false)", IdeaState::intern},
      {R"("x": 0)", IdeaState::intern},
      {R"("state": "1", "is_published": true)", IdeaState::intern},
      {R"("state": 0)", IdeaState::local_},
  };
  for (const StateCase& c : states) {
    const Json server = j((std::string("{") + c.members + "}").c_str());
    EXPECT_EQ(M::ideaFromApiJson(server).ideaState, c.state) << c.members;
  }

  // One idea with many loose shapes at once: ids as text, bare ids in lists of objects, stray
  // texts, null members and fields that a server should not set.
  const Json server = j(R"({
      "id": "14", "trellan": {"id": "5"}, "originating_idea": {"id": 2, "title": "Old"},
      "created_by_id": 17, "status": "1", "budget": "12.5",
      "barriers": [4, {"barrier_id": "6", "title": null}, "text"],
      "supporters": [{"id": 8, "supporter_id": null, "title": "S", "description": 3}],
      "user_profiles": [5, {"userprofile_id": 6, "display_name": "Six"}, "x"],
      "photos": [{"image_url": "/p.png", "id": 1}, 3],
      "tasks": [{"id": "3", "title": "T", "created_by": {"id": 17, "display_name": "Eve"},
                 "date": "2024-03-05T14:30:00", "method": 4}],
      "local_photo_paths": ["/etc/passwd"], "local_guid": "x"})");
  // A copy made before the mapping, to detect changes written into the input.
  const Json before = server;
  const Idea idea = M::ideaFromApiJson(server);
  EXPECT_EQ(server, before);  // the caller's object is not changed
  EXPECT_EQ(idea.id, 14);
  EXPECT_EQ(idea.trellan, 5);
  EXPECT_EQ(idea.originatingIdea, 2);
  EXPECT_EQ(idea.originatingIdeaTitle, QStringLiteral("Old"));
  EXPECT_EQ(idea.createdBy->id, 17);
  EXPECT_EQ(idea.status, IdeaStatus::active);
  EXPECT_EQ(idea.budget, TrellanNumber::real(12.5));
  // The bare number 4 becomes a barrier with that id, the object gives its barrier_id, and "text"
  // is dropped. Null and missing texts become empty.
  ASSERT_EQ(idea.barriers.size(), 2u);
  EXPECT_EQ(idea.barriers[0].id, 4);
  EXPECT_EQ(idea.barriers[1].id, 6);
  EXPECT_EQ(idea.barriers[1].title, QString());
  EXPECT_EQ(idea.barriers[1].description, QString());
  ASSERT_EQ(idea.supporters.size(), 1u);
  // supporter_id is null, so the row's own id is used.
  EXPECT_EQ(idea.supporters[0].id, 8);
  EXPECT_EQ(idea.supporters[0].description, QStringLiteral("3"));
  ASSERT_EQ(idea.userProfiles.size(), 2u);
  // A bare profile id has no name, so one is made from the id.
  EXPECT_EQ(idea.userProfiles[0].displayName, QStringLiteral("Profil #5"));
  EXPECT_EQ(idea.userProfiles[1].displayName, QStringLiteral("Six"));
  // The entry comes from "photos", which is read when "images" is missing; its image_url fills the
  // image field and the bare 3 is dropped.
  ASSERT_EQ(idea.images.size(), 1u);
  EXPECT_EQ(idea.images[0].image, QStringLiteral("/p.png"));
  ASSERT_EQ(idea.tasks.size(), 1u);
  // Tasks go through the task mapping and the stored form: creators by id, dates without time,
  // a bare method id dropped.
  EXPECT_EQ(idea.tasks[0].id, 3);
  // The name "Eve" is not kept: the creator is reduced to id 17 and gets the name made from it.
  EXPECT_EQ(idea.tasks[0].createdBy->displayName, QStringLiteral("Profil #17"));
  EXPECT_EQ(idea.tasks[0].date, DateTime::local(2024, 3, 5));
  EXPECT_FALSE(idea.tasks[0].method);
  // A server never fills the draft-only fields.
  EXPECT_TRUE(idea.localPhotoPaths.isEmpty());
  EXPECT_EQ(idea.localGuid, QString());
  // A draft's stored form keeps both.
  const Idea draft =
      Idea::fromJson(j(R"({"local_photo_paths": ["/etc/passwd"], "local_guid": "x"})"));
  // The same two keys are read by Idea::fromJson, so the protection lies in the server mapping and
  // not in the stored form.
  EXPECT_EQ(draft.localPhotoPaths, QStringList{QStringLiteral("/etc/passwd")});
  EXPECT_EQ(draft.localGuid, QStringLiteral("x"));

  // "images" wins over "photos".
  const Idea images = M::ideaFromApiJson(
      j(R"({"images": [{"image": "/a.png"}], "photos": [{"image_url": "/b.png"}]})"));
  ASSERT_EQ(images.images.size(), 1u);
  EXPECT_EQ(images.images[0].image, QStringLiteral("/a.png"));

  // Here nothing falls back to a default: numbers that do not parse, values outside an enum, lists
  // of the wrong type and a profile without an id make the whole idea fail. The type of exception
  // is left open.
  for (const char* bad : {R"({"id": "x1"})", R"({"budget": "12,5"})", R"({"status": "high"})",
                          R"({"tasks": "x"})", R"({"images": 3})", R"({"user_profiles": "x"})",
                          R"({"user_profiles": [{"display_name": "no id"}]})", R"({"status": 4})",
                          R"({"state": 3})"}) {
    EXPECT_ANY_THROW(M::ideaFromApiJson(j(bad))) << bad;
  }
}

TEST(TrellanMappersTest, TaskShapes) {
  const Task t = M::taskFromApiJson(j(R"({
      "id": "3", "trellan": {"id": "5", "title": "Prog"}, "idea": {"id": 6, "title": "Idea"},
      "workstep": {"id": 7, "display_name": "Step"}, "users": [{"id": 2}, {"id": "3"}, "x"],
      "completed": "yes", "unit": "4", "status": "2", "budget": "7.25", "type": 3,
      "method": {"id": 1, "title": "M"}})"));
  EXPECT_EQ(t.id, 3);
  EXPECT_EQ(t.trellan, 5);
  EXPECT_EQ(t.trellanDisplayName, QStringLiteral("Prog"));
  EXPECT_EQ(t.idea, 6);
  EXPECT_EQ(t.ideaDisplayName, QStringLiteral("Idea"));
  EXPECT_EQ(t.workstep, 7);
  EXPECT_EQ(t.workstepDisplayName, QStringLiteral("Step"));
  // The ids come from the objects, also when sent as text; "x" is dropped.
  EXPECT_EQ(t.users, (std::vector<qint64>{2, 3}));
  // Only true or its text counts as completed in these cases; "yes" does not.
  EXPECT_FALSE(t.completed);
  // No state was sent, so the task is private.
  EXPECT_EQ(t.state, TrellanState::private_);
  EXPECT_EQ(t.unit, 4);
  EXPECT_EQ(t.status, TaskStatus::inProgress);
  EXPECT_EQ(t.budget, TrellanNumber::real(7.25));
  // A bare number for the type gives no type, while the method sent as an object is kept.
  EXPECT_FALSE(t.type);
  ASSERT_TRUE(t.method);
  EXPECT_EQ(t.method->title, QStringLiteral("M"));

  const Task titled = M::taskFromApiJson(j(
      R"({"trellan": 5, "trellan_title": "Only title", "users": 4, "completed": "true", "state": 2})"));
  // With a bare programme id there is no nested title, so trellan_title supplies the display name.
  EXPECT_EQ(titled.trellanDisplayName, QStringLiteral("Only title"));
  // A value that is not a list gives no users and no error.
  EXPECT_TRUE(titled.users.empty());
  EXPECT_TRUE(titled.completed);
  EXPECT_EQ(titled.state, TrellanState::public_);
  // A title of the wrong type throws, in contrast to the lenient users field; so does a
  // user_profile that is a text inside task_users.
  EXPECT_THROW(M::taskFromApiJson(j(R"({"trellan_title": 3})")), TrellanTypeError);
  EXPECT_THROW(M::taskFromApiJson(j(R"({"task_users": [{"user_profile": "x"}]})")),
               TrellanTypeError);

  // No "image" member was sent, so image_url is used, as in the images of an idea.
  const IdeaImage image = M::ideaImageFromApiJson(j(R"({"id": 2, "image_url": "/x.png"})"));
  EXPECT_EQ(image.image, QStringLiteral("/x.png"));
  EXPECT_EQ(image.id, 2);
}

}  // namespace
}  // namespace mervo::trellan::trellan_mappers_test
