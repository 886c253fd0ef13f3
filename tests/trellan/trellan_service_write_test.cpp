// The service's writes of ideas, images and tasks, read back from the server's journal.
#include "trellan/trellan_service_fixture.h"

#include <QFile>

namespace mervo::trellan::trellan_service_write_test {
namespace {

using test::HttpTestAnswer;

// An idea with one of each relation, as the idea form hands it over.
Idea formIdea() {
  // The relations are chosen for their gaps: effect 3 and the barrier have no description, effect
  // 4 has no rating, and the second method has no id. The payload tests depend on how these gaps
  // are filled or left out.
  return Idea{.title = QStringLiteral("Solar roof"),
              .status = IdeaStatus::active,
              .ideaState = IdeaState::public_,
              .budget = TrellanNumber::real(12.5),
              .scope = QStringLiteral("Site"),
              .scaleEffectivity = 4,
              .trellan = 8,
              .potentialEffects = {PotentialEffect{.id = 3, .description = {}, .rating = 2},
                                   PotentialEffect{.id = 4, .description = QStringLiteral("more")}},
              .barriers = {Barrier{.id = 6, .title = QStringLiteral("Cost")}},
              .supporters = {Supporter{
                  .id = 2, .title = QStringLiteral("Board"), .description = QStringLiteral("yes")}},
              .methods = {Method{.id = 1}, Method{}},
              .localGuid = QStringLiteral("3000:{draft}")};
}

TEST_F(TrellanServiceTest, IdeaPayloadBytes) {
  const Idea idea = formIdea();
  // Byte equality fixes the order of the keys as well. An empty description of the idea is sent as
  // null, but in a relation as "-". Effect 4 has no "rating" key, the method without an id
  // disappears, and the budget 12.5 travels as the text "12.5".
  EXPECT_EQ(
      toJsonBytes(TrellanService::_buildIdeaPayload(idea, {5, 9})),
      QByteArray(R"({"title":"Solar roof","description":null,"trellan":8,"status":1,"state":4,)"
                 R"("budget":"12.5","scope":"Site","scale_effectivity":4,"scale_doability":null,)"
                 R"("user_profiles":[{"userprofile_id":5},{"userprofile_id":9}],)"
                 R"("methods":[{"method_id":1}],)"
                 R"("potential_effects":[{"potential_effect_id":3,"description":"-","rating":2},)"
                 R"({"potential_effect_id":4,"description":"more"}],)"
                 R"("barriers":[{"barrier_id":6,"description":"-"}],)"
                 R"("supporters":[{"supporter_id":2,"description":"yes"}]})"));
  // Drafts and internal ideas send state 2; no profiles, no "user_profiles"; integral budgets.
  Idea local = Idea{.title = QStringLiteral("t"),
                    .description = QStringLiteral("d"),
                    .budget = TrellanNumber::real(1500.0)};
  const Json payload = TrellanService::_buildIdeaPayload(local, {});
  EXPECT_EQ(payload["state"], 2);
  EXPECT_FALSE(payload.contains("user_profiles"));
  // A real number keeps its decimal place even when it is whole, so 1500.0 becomes "1500.0", while
  // the integer 12 below becomes "12".
  EXPECT_EQ(payload["budget"], "1500.0");
  EXPECT_EQ(payload["description"], "d");
  local.ideaState = IdeaState::intern;
  local.budget = TrellanNumber::integer(12);
  EXPECT_EQ(TrellanService::_buildIdeaPayload(local, {})["state"], 2);
  EXPECT_EQ(TrellanService::_buildIdeaPayload(local, {})["budget"], "12");

  // What reaches the server is exactly these bytes.
  auth().setToken(QString::fromLatin1(server.token));
  // Profiles 5 and 9 are passed beside the idea, not inside it, and end up under "user_profiles".
  const IdeaPtr created = *test::runTask(TrellanService().createIdea(formIdea(), {5, 9}));
  EXPECT_EQ(server.main.journal().first().body,
            toJsonBytes(TrellanService::_buildIdeaPayload(formIdea(), {5, 9})));
  EXPECT_EQ(server.main.journal().first().header("Authorization"), "Token " + server.token);
  EXPECT_EQ(server.main.journal().size(), 1);  // nothing dropped, no relations step
  EXPECT_EQ(created->title, QStringLiteral("Solar roof"));
  EXPECT_EQ(created->ideaState, IdeaState::public_);
  // The returned idea is built from the server's answer. The local guid is not part of the
  // payload, so it cannot come back.
  EXPECT_EQ(created->localGuid, QString());
  // No debug line holds the idea's text.
  for (const QString& line : debugLines)
    EXPECT_FALSE(line.contains(QStringLiteral("Solar"))) << line.toStdString();
  EXPECT_TRUE(debugLines.first().startsWith(QStringLiteral("[createIdea] POST response: (")));
}

// When the server refuses a create with a many-to-many error, the service tries again with fewer
// relations, up to three POSTs. If a reduced one succeeds, a PUT adds the relations to the new
// idea.
TEST_F(TrellanServiceTest, CreateIdeaVariants) {
  // Variant 2 accepted: the relations follow in a PUT of plain id lists.
  server.manyToManyFailures = 1;
  const IdeaPtr second = *test::runTask(TrellanService().createIdea(formIdea(), {}));
  // The full POST that is refused, the second POST without methods, and the PUT for the relations.
  ASSERT_EQ(server.calls().size(), 3);
  EXPECT_TRUE(parseJson(server.main.journal()[0].body).contains("methods"));
  EXPECT_FALSE(parseJson(server.main.journal()[1].body).contains("methods"));
  EXPECT_TRUE(parseJson(server.main.journal()[1].body).contains("barriers"));
  EXPECT_EQ(server.calls()[2], "PUT /api/trellan/ideas/100/");
  // All four relations are sent again as bare ids, including the barriers that the second POST
  // already held. The method without an id is left out here too.
  EXPECT_EQ(server.main.journal()[2].body,
            R"({"methods":[1],"potential_effects":[3,4],"barriers":[6],"supporters":[2]})");
  EXPECT_EQ(second->id, 100);
  EXPECT_EQ(second->methodIds(), std::vector<qint64>{1});  // the server's copy after the PUT

  // Three refusals: the last answer's status and excerpt.
  server.main.clearJournal();
  // One refusal for each of the three variants, so none is left to try and the last error reaches
  // the caller.
  server.manyToManyFailures = 3;
  // The text is 20 + 900 = 920 bytes long, more than the 800 that the exception keeps, so the cut
  // is tested as well.
  server.manyToManyText = "Error: many to many " + QByteArray(900, 'x');
  const ApiException three = apiFailure(TrellanService().createIdea(formIdea(), {}));
  EXPECT_EQ(server.main.journal().size(), 3);
  EXPECT_EQ(three.statusCode(), 500);
  EXPECT_EQ(three.method(), QStringLiteral("POST"));
  EXPECT_EQ(three.message(), QStringLiteral("request failed"));
  EXPECT_EQ(three.body(), QString::fromLatin1(server.manyToManyText.left(800)));

  // Neither status leads to another variant, so one request is made. Even 200 is refused: a create
  // has to be answered with 201.
  for (const int status : {400, 200}) {
    SCOPED_TRACE(status);
    server.main.clearJournal();
    server.createStatus = status;
    const ApiException refused = apiFailure(TrellanService().createIdea(formIdea(), {}));
    EXPECT_EQ(refused.statusCode(), status);
    EXPECT_EQ(server.main.journal().size(), 1);
  }
  // Back to the server's normal answer, so that the forced status does not reach the steps below.
  server.createStatus.reset();

  // A transport failure ends it at once.
  server.main.clearJournal();
  // More drops than the two requests allowed below, so that a resend meets a drop again and not a
  // working server.
  for (int i = 0; i < 3; ++i)
    server.main.script.push_back(HttpTestAnswer::withMode(HttpTestAnswer::Mode::drop));
  // Status 0 means that no HTTP answer arrived. The service does not go on to a smaller variant
  // after that.
  EXPECT_EQ(apiFailure(TrellanService().createIdea(formIdea(), {})).statusCode(), 0);
  EXPECT_LE(server.main.journal().size(), 2);  // Qt's own resend of a dropped connection
  // Removes the drops that were not used.
  server.main.script.clear();
}

TEST_F(TrellanServiceTest, CreatedIdeaWithoutIdTakesTheLocation) {
  server.createWithoutId = true;
  // One refusal leads to the reduced POST and so to the relations step. That step needs the new
  // id, which the answer's body lacks here; it is taken from the Location header.
  server.manyToManyFailures = 1;
  // The cache gets the result first.
  server.list("ideas") = {Json{{"id", 1}, {"title", "old"}}};
  // The cache must hold a list before the create, so that the new idea has something to be added
  // to.
  test::runTask(TrellanService().loadIdeas());
  server.main.clearJournal();
  const IdeaPtr created = *test::runTask(TrellanService().createIdea(formIdea(), {}));
  ASSERT_EQ(server.calls().size(), 3);
  EXPECT_EQ(server.calls()[2], "PUT /api/trellan/ideas/100/");
  EXPECT_EQ(created->id, 100);  // the relations answer is the server's copy
  // The new idea goes to the front of the one cached before: 1 + 1 = 2.
  ASSERT_EQ(TrellanService::cachedIdeas()->size(), 2u);
  EXPECT_EQ(TrellanService::cachedIdeas()->front(), created);

  // The id is the last part of the path, with or without a slash at the end. Text that is not a
  // number, a blank header and a missing one all give no id.
  EXPECT_EQ(
      TrellanService::_idFromLocationHeader(QStringLiteral("https://h/api/trellan/ideas/57/")), 57);
  EXPECT_EQ(TrellanService::_idFromLocationHeader(QStringLiteral("/ideas/57")), 57);
  EXPECT_EQ(TrellanService::_idFromLocationHeader(QStringLiteral("/ideas/x/")), std::nullopt);
  EXPECT_EQ(TrellanService::_idFromLocationHeader(QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(TrellanService::_idFromLocationHeader(std::nullopt), std::nullopt);

  // Without any id no relations are sent.
  server.main.clearJournal();
  // The refusal is recognised with hyphens as well as in the spelling with spaces.
  server.main.script.push_back(HttpTestAnswer::json(500, "many-to-many"));
  server.main.script.push_back(HttpTestAnswer::json(201, R"({"title": "no id"})"));
  const IdeaPtr anonymous = *test::runTask(TrellanService().createIdea(formIdea(), {}));
  EXPECT_FALSE(anonymous->id);
  // Two POSTs and no PUT: the relations have no address to go to. The create still succeeds and
  // returns an idea without an id.
  EXPECT_EQ(server.main.journal().size(), 2);
}

TEST_F(TrellanServiceTest, UpdateIdeaPaths) {
  server.ideas[42] = j(R"({"id": 42, "title": "before"})");
  server.list("ideas") = {Json{{"id", 42}, {"title", "before"}}, Json{{"id", 43}}};
  test::runTask(TrellanService().loadIdeas());
  // Holds on to the list as it was handed out before the update, to check later that the update
  // does not change it.
  const auto cachedBefore = TrellanService::cachedIdeas();
  Idea idea = formIdea();
  idea.id = 42;

  server.main.clearJournal();
  // The path with the slash answers 405, which sends the update on to the path without it.
  server.slashPutStatus = 405;
  const IdeaPtr updated = *test::runTask(TrellanService().updateIdea(idea, {}));
  EXPECT_EQ(server.calls(),
            (QList<QByteArray>{"PUT /api/trellan/ideas/42/", "PUT /api/trellan/ideas/42"}));
  EXPECT_EQ(updated->title, QStringLiteral("Solar roof"));
  // The updated idea takes the place of the old one with the same id, 42, at the front. This
  // happens in a new list, so holders of the old one still see "before".
  EXPECT_EQ(TrellanService::cachedIdeas()->front(), updated);
  EXPECT_EQ(cachedBefore->front()->title, QStringLiteral("before"));  // handed out lists stay
  for (const QString& line : debugLines) EXPECT_FALSE(line.contains(QStringLiteral("Solar")));
  // One line for each of the two PUTs, and none of them shows the idea's title.
  EXPECT_EQ(debugLines.size(), 2);

  // A redirect answer is treated like the 405: the same update is sent to the other path.
  for (const int status : {301, 308}) {
    server.main.clearJournal();
    server.slashPutStatus = status;
    test::runTask(TrellanService().updateIdea(idea, {}));
    EXPECT_EQ(server.main.journal().size(), 2) << status;
  }

  // 404 on both paths: no excerpt.
  server.main.clearJournal();
  server.slashPutStatus.reset();
  // Both paths are scripted to fail, because the server itself knows idea 42 and would accept the
  // second PUT.
  server.main.script = {HttpTestAnswer::json(404, "gone"), HttpTestAnswer::json(404, "gone")};
  const ApiException missing = apiFailure(TrellanService().updateIdea(idea, {}));
  EXPECT_EQ(missing.statusCode(), 404);
  EXPECT_EQ(missing.method(), QStringLiteral("PUT"));
  // The answer's text "gone" is left out for a 404, whereas the 400 further down keeps its text.
  EXPECT_FALSE(missing.body());
  EXPECT_EQ(server.main.journal().size(), 2);

  // Many-to-many on the first path uses its variants, then the second path's.
  server.main.clearJournal();
  // Refusals 1 to 3 use up the variants on the path with the slash, and refusal 4 meets the full
  // payload on the other path. The fifth PUT, with the reduced payload, succeeds, and the sixth
  // sends the relations to the path with the slash.
  server.manyToManyFailures = 4;
  test::runTask(TrellanService().updateIdea(idea, {}));
  EXPECT_EQ(server.calls(),
            (QList<QByteArray>{"PUT /api/trellan/ideas/42/", "PUT /api/trellan/ideas/42/",
                               "PUT /api/trellan/ideas/42/", "PUT /api/trellan/ideas/42",
                               "PUT /api/trellan/ideas/42", "PUT /api/trellan/ideas/42/"}));

  // A 400 throws at once with its excerpt.
  server.main.clearJournal();
  // Unlike 404, 405 or a redirect, a 400 does not lead to the second path, so one request is made.
  server.main.script = {HttpTestAnswer::json(400, "bad")};
  const ApiException bad = apiFailure(TrellanService().updateIdea(idea, {}));
  EXPECT_EQ(bad.statusCode(), 400);
  EXPECT_EQ(bad.body(), QStringLiteral("bad"));
  EXPECT_EQ(server.main.journal().size(), 1);

  // Without an id nothing is sent.
  server.main.clearJournal();
  // An id of 0 counts as no id. Both are refused before a request is built, as the empty journal
  // shows.
  for (const std::optional<qint64> id : {std::optional<qint64>(0), std::optional<qint64>()}) {
    idea.id = id;
    try {
      test::runTask(TrellanService().updateIdea(idea, {}));
      ADD_FAILURE() << "no error";
    } catch (const TrellanArgumentError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("idea.id is required for PUT"));
    }
  }
  EXPECT_TRUE(server.main.journal().isEmpty());
}

TEST_F(TrellanServiceTest, ImageUploadsAndDeletes) {
  const QString path = dir.filePath(QStringLiteral("a.jpg"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(3000, 'p'));
  file.close();

  // The blank path is skipped and the space before the other is trimmed, so one file is uploaded
  // out of two entries.
  const auto images = *test::runTask(
      TrellanService().uploadIdeaImages(5, {QStringLiteral("  "), QStringLiteral(" ") + path}));
  ASSERT_EQ(server.uploads.size(), 1u);
  EXPECT_EQ(server.uploads[0].field, "images");
  EXPECT_EQ(server.uploads[0].fileName, "a.jpg");
  // The part is sent with this general type although the file name ends in .jpg.
  EXPECT_EQ(server.uploads[0].contentType, "application/octet-stream");
  EXPECT_EQ(server.uploads[0].size, 3000);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].image, QStringLiteral("/media/ideas/5/a.jpg"));
  EXPECT_EQ(server.calls().last(), "POST /api/trellan/ideas/5/images/");

  // An unreadable file fails before anything is sent.
  server.main.clearJournal();
  // The first file is readable and the second is missing. Nothing is sent, so all files have to be
  // opened before the request starts.
  EXPECT_THROW(test::runTask(TrellanService().uploadIdeaImages(
                   5, {path, dir.filePath(QStringLiteral("gone.jpg"))})),
               TrellanFileError);
  EXPECT_TRUE(server.main.journal().isEmpty());
  // No parts at all still sends the request.
  EXPECT_TRUE(test::runTask(TrellanService().uploadIdeaImages(5, {}))->empty());
  // An empty list of paths is no reason to skip the request: the server gets one POST and its
  // empty list is returned.
  EXPECT_EQ(server.main.journal().size(), 1);

  server.main.script.push_back(HttpTestAnswer::json(201, R"({"id": 1})"));
  const ApiException object = apiFailure(TrellanService().uploadIdeaImages(5, {path}));
  EXPECT_TRUE(object.message().startsWith(QStringLiteral("unexpected response type: ")));
  // The upload error keeps the real status, 201, while the reads report a body of the wrong shape
  // with status 0.
  EXPECT_EQ(object.statusCode(), 201);
  server.main.script.push_back(HttpTestAnswer::json(413, "too large"));
  EXPECT_EQ(apiFailure(TrellanService().uploadIdeaImages(5, {path})).statusCode(), 413);

  // Deletes: success, then a missing image through the path-retry routine.
  const qint64 imageId = server.images[5].front()["id"].get<qint64>();
  // The image id comes from the first upload, the one the server handled itself and stored. It has
  // to exist at this point.
  EXPECT_TRUE(test::runVoidTask(TrellanService().deleteIdeaImage(5, imageId)));
  EXPECT_EQ(server.calls().last(),
            "DELETE /api/trellan/ideas/5/images/" + QByteArray::number(imageId) + "/");
  test::LogCapture logs;
  // The same id again: the server has dropped the image, so the second delete fails with 404,
  // after one log line for the whole attempt.
  EXPECT_EQ(apiFailure(TrellanService().deleteIdeaImage(5, imageId)).statusCode(), 404);
  EXPECT_EQ(logs.count(LogLevel::Fine,
                       QStringLiteral("Failed to delete image %1 for idea 5: ").arg(imageId)),
            1);
}

// The date has a time of day, 14:30, on purpose: the payload carries the day alone.
Task formTask() {
  return Task{.title = QStringLiteral("Buy"),
              .date = DateTime::local(2024, 3, 5, 14, 30),
              .status = TaskStatus::planned,
              .state = TrellanState::public_,
              .budget = TrellanNumber::real(7.5),
              .trellan = 8,
              .method = Method{.id = 1},
              .type = TaskType{.id = 2}};
}

TEST_F(TrellanServiceTest, TaskPayloadAndCreate) {
  // Method and type shrink to their ids 1 and 2, and the date to "2024-03-05". Missing texts
  // differ by field: the description is null, but "control_method" and "additional_info" are empty
  // strings.
  EXPECT_EQ(
      toJsonBytes(TrellanService::_buildTaskPayload(formTask())),
      QByteArray(R"({"title":"Buy","description":null,"status":1,"state":4,"control_method":"",)"
                 R"("additional_info":"","budget":"7.5","unit":null,"trellan":8,"idea":null,)"
                 R"("workstep":null,"method":1,"type":2,"date":"2024-03-05"})"));
  // A task without a date still sends the key, with null as its value.
  EXPECT_EQ(TrellanService::_buildTaskPayload(Task{})["date"], Json());
  EXPECT_EQ(TrellanService::_buildTaskPayload(Task{})["state"], 2);

  // Without users: one request, no reload.
  test::runTask(TrellanService().createTask(formTask(), {}));
  EXPECT_EQ(server.calls(), QList<QByteArray>{"POST /api/trellan/tasks/"});

  server.main.clearJournal();
  // With users the task is created first, because its id 101 is part of the path for adding them.
  // Each user takes a POST of its own, and a final GET fetches the task with its users.
  const TaskPtr created = *test::runTask(TrellanService().createTask(formTask(), {3, 5}));
  EXPECT_EQ(
      server.calls(),
      (QList<QByteArray>{"POST /api/trellan/tasks/", "POST /api/trellan/tasks/101/users/",
                         "POST /api/trellan/tasks/101/users/", "GET /api/trellan/tasks/101/"}));
  EXPECT_EQ(server.main.journal()[1].body, R"({"user_profile":3})");
  EXPECT_EQ(server.main.journal()[2].body, R"({"user_profile":5})");
  ASSERT_EQ(created->taskUsers.size(), 2u);  // the reloaded task
  // The time of day is gone after the round trip, as it was never sent.
  EXPECT_EQ(created->date, DateTime::local(2024, 3, 5));

  // A failing addition goes to the debug console without the answer's excerpt.
  server.main.clearJournal();
  // The first answer creates task 7, the second makes the addition of user 3 fail.
  server.main.script = {test::jsonAnswer(201, Json{{"id", 7}, {"title", "x"}}),
                        HttpTestAnswer::json(500, "SECRET-EXCERPT")};
  // The server did not create task 7 itself, so it needs a copy here for the reload after the
  // additions.
  server.tasks[7] = Json{{"id", 7}, {"task_users", Json::array()}};
  const TaskPtr partly = *test::runTask(TrellanService().createTask(formTask(), {3}));
  // The failed addition does not fail the create: the task exists on the server, so it is returned
  // without that user.
  EXPECT_EQ(partly->id, 7);
  ASSERT_FALSE(debugLines.isEmpty());
  EXPECT_TRUE(
      debugLines.last().startsWith(QStringLiteral("Failed to add task-user 3 to task 7: POST ")));
  EXPECT_FALSE(debugLines.last().contains(QStringLiteral("SECRET")));

  // Status 200 with an array: the task is refused for the shape of its answer, with a format error
  // and not an ApiException.
  server.main.script = {HttpTestAnswer::json(200, "[]")};
  EXPECT_THROW(test::runTask(TrellanService().createTask(formTask(), {})), TrellanFormatError);
}

TEST_F(TrellanServiceTest, UpdateTaskSyncsUsers) {
  // User entries have ids of their own: entry 91 stands for profile 3 and entry 92 for profile 5.
  // Deletes use the entry's id, additions the profile's.
  server.tasks[9] = j(R"({"id": 9, "title": "T", "task_users": [
      {"id": 91, "user_profile": 3}, {"id": 92, "user_profile": 5}]})");
  server.list("tasks") = {Json{{"id", 9}}, Json{{"id", 10}}};
  test::runTask(TrellanService().loadTasks());
  Task task = formTask();
  task.id = 9;

  server.main.clearJournal();
  // From profiles {3, 5} to {5, 7}: 7 is added, 5 stays untouched, and 3 is removed through its
  // entry 91. The addition comes first, and the task is reloaded after each of the two steps.
  const TaskPtr updated = *test::runTask(TrellanService().updateTask(task, {5, 7}));
  EXPECT_EQ(server.calls(),
            (QList<QByteArray>{"PUT /api/trellan/tasks/9/", "POST /api/trellan/tasks/9/users/",
                               "GET /api/trellan/tasks/9/", "DELETE /api/trellan/tasks/9/users/91/",
                               "GET /api/trellan/tasks/9/"}));
  std::vector<qint64> profiles;
  for (const TaskUser& u : updated->taskUsers) profiles.push_back(u.userProfile);
  EXPECT_EQ(profiles, (std::vector<qint64>{5, 7}));
  EXPECT_EQ(TrellanService::cachedTasks()->front(), updated);

  // Equal sets in another order: one PUT only.
  server.main.clearJournal();
  // The users are compared as sets. {7, 5} equals the {5, 7} already assigned, so no addition,
  // delete or reload follows.
  test::runTask(TrellanService().updateTask(task, {7, 5}));
  EXPECT_EQ(server.calls(), QList<QByteArray>{"PUT /api/trellan/tasks/9/"});

  server.main.clearJournal();
  server.taskPutStatus = 403;
  test::LogCapture logs;
  const ApiException refused = apiFailure(TrellanService().updateTask(task, {}));
  EXPECT_EQ(refused.statusCode(), 403);
  EXPECT_EQ(refused.message(), QStringLiteral("request failed"));
  // A 403 stops the update at the PUT; the users are not synced afterwards.
  EXPECT_EQ(server.main.journal().size(), 1);
  EXPECT_EQ(logs.count(LogLevel::Fine, QStringLiteral("Failed to update task 9: PUT ")), 1);

  // An id of 0 is refused as an argument error, as with ideas.
  task.id = 0;
  EXPECT_THROW(test::runTask(TrellanService().updateTask(task, {})), TrellanArgumentError);
}

TEST_F(TrellanServiceTest, CompleteTask) {
  server.tasks[9] = j(R"({"id": 9, "title": "T"})");
  server.list("tasks") = {Json{{"id", 9}}};
  test::runTask(TrellanService().loadTasks());
  // Keeps the cached list from before, to compare it after the failed and the successful
  // completion.
  const auto before = TrellanService::cachedTasks();

  // An array where the completed task belongs, with status 200, so it is the shape of the body
  // that fails.
  server.main.script = {HttpTestAnswer::json(200, "[]")};
  try {
    test::runTask(TrellanService().completeTask(9));
    ADD_FAILURE() << "no error";
  } catch (const TrellanFormatError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Unexpected response format"));
  }
  // A failed completion must leave the cache as it was; the task is replaced only after its answer
  // has been read.
  EXPECT_EQ(TrellanService::cachedTasks(), before);
  // The request has no data to send but still carries an empty JSON object as its body.
  EXPECT_EQ(server.main.journal().last().body, "{}");

  const TaskPtr done = *test::runTask(TrellanService().completeTask(9));
  EXPECT_TRUE(done->completed);
  EXPECT_EQ(TrellanService::cachedTasks()->front(), done);
  // The completed task went into a new cached list, so the list handed out earlier still shows it
  // as open.
  EXPECT_FALSE(before->front()->completed);
}

}  // namespace
}  // namespace mervo::trellan::trellan_service_write_test
