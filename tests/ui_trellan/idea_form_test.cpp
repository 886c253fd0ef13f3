// The idea form in its three modes against the module server and a temporary drafts store: the
// reference load, checks, the built idea, leaving, and the save, publish and update flows.
#include "database/providers/trellan_db_provider.h"
#include "state/application_state.h"
#include "state/state_services.h"
#include "support/fake_state_services.h"
#include "support/store_fixture.h"
#include "support/ui/ui_fixture.h"
#include "trellan_ui_fixture.h"
#include "ui/home/home_page.h"
#include "ui/shared/circular_progress.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/add_idea_widget.h"
#include "ui/trellan/button_spinner.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/idea_list_presenter.h"
#include "ui/trellan/idea_list_widget.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/widgets/alert_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace mervo::trellan::test_ui {
namespace {

using test::HttpTestAnswer;
using test::HttpTestRequest;
using Handler = std::function<std::optional<HttpTestAnswer>(const HttpTestRequest&)>;

// Each test works on one form at a time: open() pushes it and replaces form and result, so p(),
// closed() and resultIdea() speak of the latest one. TwoColumnIdeasTest builds on the same set-up.
class IdeaFormTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    signIn();
    // Drafts live in the store of the open account, so this has to succeed before a form saves or
    // drafts() reads.
    ASSERT_TRUE(env.openCurrentAccount(test::newAccountGuid()));
    makeUi(500, 900);
    showHome(new QWidget());
    snacks = std::make_unique<SnackRecorder>(&ui->window);
    server.list("trellans") = {Json{{"id", 1}, {"title", "Erstes"}},
                               Json{{"id", 2}, {"title", "Zweites"}}};
    server.list("barriers") = {Json{{"id", 3}, {"title", "Kosten"}}};
    server.list("user-profiles") = {Json{{"id", 5}, {"display_name", "Ada"}}};
  }
  void TearDown() override {
    // removeRouteOf takes the page away without the leave question, which maybePop would raise on
    // a changed form. form is null when the test already closed it. The recorder was given the
    // window's address and therefore goes before the base class tears down.
    if (form) ui->navigator.removeRouteOf(form);
    settle();
    snacks.reset();
    TrellanUiTest::TearDown();
  }
  AddIdeaWidget* open(std::optional<qint64> trellanId = std::nullopt, IdeaPtr idea = nullptr) {
    form = new AddIdeaWidget(trellanId, std::move(idea));
    // The route builder captures a guarded copy and not the member, so a later open() that
    // reassigns form cannot change what this route returns.
    QPointer<AddIdeaWidget> page = form;
    auto push = ui->navigator.push(
        kAddIdeaRoute, [page](const QVariant&) { return page.data(); }, RouteOptions{});
    result = std::make_unique<test::PendingTask<QVariant>>(std::move(push));
    // A plain EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
    // The reference lists have to be in before entries, defaults or the dirty state mean anything.
    EXPECT_TRUE(test::waitUntil([&] { return !form->presenter()->_loading; }));
    settle();
    return form;
  }
  // Valid while the form is open. Closing the page destroys it and clears form, so tests copy what
  // they still need, such as photo paths, before they close it.
  AddIdeaPresenter& p() { return *form->presenter(); }
  void fillRequired() {
    p()._titleController.setText(QStringLiteral("Zisterne"));
    p()._descriptionController.setText(QStringLiteral("Regenwasser sammeln"));
  }
  // Writes a real file, since the tests check on disk whether photos are kept or deleted. The
  // content is not a decodable picture.
  QString photo(const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg bytes");
    return path;
  }
  std::vector<IdeaPtr> drafts() {
    return test::runTask(TrellanDbProvider::instance().loadIdeas())
        ->value_or(std::vector<IdeaPtr>());
  }
  bool closed() const { return result && result->done(); }
  IdeaPtr resultIdea() { return result->result().value<IdeaPtr>(); }
  // Compares the whole line, with or without a final slash: "DELETE
  // /api/trellan/ideas/50/images/5" also matches with a slash at the end, while a longer path,
  // such as the images below an idea, is not counted for the idea itself.
  int callsTo(const QByteArray& line) const {
    int count = 0;
    for (const QByteArray& call : server.calls())
      count += call == line || call == line + "/" ? 1 : 0;
    return count;
  }

  test::StoreEnvironment env;
  QPointer<AddIdeaWidget> form;
  std::unique_ptr<test::PendingTask<QVariant>> result;
  std::unique_ptr<SnackRecorder> snacks;
};

// The optional card opens and closes by its header, shows which it will do, and keeps its state
// in the page's storage across the form's rebuild after a reload; its drop-downs stand as tall
// as the text fields.
TEST_F(IdeaFormTest, OptionalCardStateOutlivesAReload) {
  open(1);
  auto* header = form->findChild<RoundedTile*>(QStringLiteral("optionalFieldsHeader"));
  ASSERT_TRUE(header);
  // Looks the icon up afresh on each call, because the reload further down rebuilds the form's
  // content and a kept pointer could dangle.
  const auto sign = [&](const char* glyph) {
    auto* icon = form->findChild<QWidget*>(QStringLiteral("icon_") + QLatin1String(glyph));
    return icon && icon->isVisibleTo(form);
  };
  EXPECT_FALSE(form->optionalSectionOpen());
  EXPECT_TRUE(sign("expand_more"));
  EXPECT_FALSE(sign("expand_less"));
  header->tap();
  settle();
  EXPECT_TRUE(form->optionalSection()->isVisibleTo(form));
  EXPECT_TRUE(sign("expand_less"));
  EXPECT_TRUE(form->property("trellan_add_idea_optional_fields").toBool());

  p()._loadReferenceData();
  ASSERT_TRUE(test::waitUntil([&] { return !p()._loading; }));
  settle();
  EXPECT_TRUE(form->optionalSectionOpen());
  EXPECT_TRUE(form->optionalSection()->isVisibleTo(form));
  EXPECT_TRUE(sign("expand_less"));

  auto* title = form->findChild<QLineEdit*>(QStringLiteral("titleField"));
  auto* status = form->findChild<QWidget*>(QStringLiteral("statusField"))
                     ->findChild<QWidget*>(QStringLiteral("dropdownFace"));
  ASSERT_TRUE(title && status);
  EXPECT_GE(status->height(), 44);
  EXPECT_GE(status->height(), title->height());
}

TEST_F(IdeaFormTest, ModesAfterTheReferenceLoad) {
  struct Case {
    IdeaState* state;  // null: a new idea
    const char* title;
    const char* save;
    bool upload;
    bool remove;
    const char* trellanLabel;
    bool noneEntry;
  };
  IdeaState draft = IdeaState::local_;
  IdeaState published = IdeaState::intern;
  // Rows: a new idea, a local draft, a published idea. The published one offers neither upload nor
  // delete, and its programme list lacks the "Keine Auswahl" entry, so the list gives no way to
  // clear the programme.
  const Case cases[] = {
      {nullptr, "Neue Idee", "Idee speichern", true, false, "Trellan (optional)", true},
      {&draft, "Idee bearbeiten", "Entwurf speichern", true, true, "Trellan (optional)", true},
      {&published, "Idee bearbeiten", "Änderungen speichern", false, false, "Trellan", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    IdeaPtr idea;
    if (c.state) {
      idea = std::make_shared<const Idea>(
          Idea{.id = 8, .title = QStringLiteral("T"), .ideaState = *c.state});
    }
    open(std::nullopt, idea);
    EXPECT_EQ(form->titleLabel()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(form->saveButton()->text(), QString::fromUtf8(c.save));
    EXPECT_EQ(form->uploadButton() != nullptr, c.upload);
    EXPECT_EQ(form->deleteButton() != nullptr, c.remove);
    EXPECT_EQ(p().trellanLabel(), QString::fromUtf8(c.trellanLabel));
    const auto entries = p().trellanEntries();
    EXPECT_EQ(entries.front().second == QStringLiteral("Keine Auswahl"), c.noneEntry);
    // The first programme becomes the default without making the form dirty.
    EXPECT_EQ(p()._trellanId, std::optional<qint64>(1));
    EXPECT_FALSE(p()._isDirty());
    EXPECT_FALSE(form->optionalSectionOpen());
    ui->navigator.removeRouteOf(form);
    settle();
  }
  // A programme missing from the list comes first after "Keine Auswahl", chosen.
  open(42);
  // Expected order here: "Keine Auswahl", then "Trellan #42", then the two programmes of the list.
  // The id passed to open() wins over the default of the first programme and counts as the
  // starting value, so the form is not dirty yet.
  const auto entries = p().trellanEntries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[1].second, QStringLiteral("Trellan #42"));
  EXPECT_EQ(p()._trellanId, std::optional<qint64>(42));
  EXPECT_FALSE(p()._isDirty());
  // Without a programme "Hochladen" is disabled, and a draft can still be saved.
  p().setTrellanId(std::nullopt);
  EXPECT_FALSE(form->uploadButton()->isEnabled());
  EXPECT_TRUE(p()._isDirty());
  fillRequired();
  form->saveButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  ASSERT_EQ(drafts().size(), 1u);
  EXPECT_FALSE(drafts()[0]->trellan);
  EXPECT_EQ(drafts()[0]->title, QStringLiteral("Zisterne"));
  EXPECT_EQ(snacks->texts.last(), QStringLiteral("Idee lokal gespeichert"));
}

TEST_F(IdeaFormTest, BudgetsScalesAndTheBuiltIdea) {
  open();
  fillRequired();
  struct BudgetCase {
    const char* text;
    bool valid;
    double value;
  };
  // A comma is read as the decimal sign (12,5 gives 12.5) and negative amounts pass. A point
  // combined with a comma is refused, so no grouping of thousands. Empty text is valid and is
  // excluded from the amount check below by testing its first character.
  const BudgetCase budgets[] = {
      {"12,5", true, 12.5}, {"-3", true, -3}, {"1.234,5", false, 0}, {"", true, 0}};
  for (const BudgetCase& c : budgets) {
    SCOPED_TRACE(c.text);
    snacks->texts.clear();
    p()._budgetController.setText(QString::fromUtf8(c.text));
    EXPECT_EQ(p()._validateBudget(), c.valid);
    const Idea built = p()._buildIdeaFromForm(IdeaState::local_, std::nullopt);
    if (c.valid && *c.text) {
      ASSERT_TRUE(built.budget);
      EXPECT_DOUBLE_EQ(built.budget->toDouble(), c.value);
    }
    if (!c.valid) {
      EXPECT_EQ(snacks->texts, QStringList{"Budget ist ungültig"});
    }
  }
  struct ScaleCase {
    const char* text;
    bool valid;
    std::optional<qint64> stored;
  };
  // Valid are whole numbers from 1 to 5 with spaces around them allowed, so " 4 " is stored as 4,
  // and empty text, which stores nothing. The stored column is compared for valid texts alone.
  const ScaleCase scales[] = {{"0", false, 0},  {"6", false, 6},  {"2.5", false, {}},
                              {"x", false, {}}, {" 4 ", true, 4}, {"", true, {}}};
  for (const ScaleCase& c : scales) {
    SCOPED_TRACE(c.text);
    const auto message = AddIdeaPresenter::_validateScale(QString::fromUtf8(c.text));
    EXPECT_EQ(!message, c.valid);
    if (message) {
      EXPECT_EQ(*message, QStringLiteral("Wert 1–5"));
    }
    p()._doabilityController.setText(QString::fromUtf8(c.text));
    if (c.valid) {
      EXPECT_EQ(p()._buildIdeaFromForm(IdeaState::local_, std::nullopt).scaleDoability, c.stored);
    }
  }
  // The built idea: ids ascending, no assigned users, a full temporary guid.
  p()._barrierIds = {9, 3};
  // Ids 9 and 3 come out as 3 and 9. The description is kept per id and not per position, so it
  // must follow entry 3 to the front.
  p()._barrierDescriptions[3] = QStringLiteral("teuer");
  // A chosen user is set so that the check below means something: the built idea must still have
  // no user profiles.
  p()._userIds = {5};
  const Idea built = p()._buildIdeaFromForm(IdeaState::local_, std::nullopt);
  ASSERT_EQ(built.barriers.size(), 2u);
  EXPECT_EQ(built.barriers[0].id, std::optional<qint64>(3));
  EXPECT_EQ(built.barriers[0].description, QStringLiteral("teuer"));
  EXPECT_TRUE(built.userProfiles.empty());
  EXPECT_TRUE(built.localGuid.contains(QStringLiteral(":{")) && built.localGuid.endsWith('}'))
      << built.localGuid.toStdString();

  // A wrong scale in the collapsed section blocks the save.
  p()._doabilityController.setText(QStringLiteral("6"));
  // With the budget empty and the required texts filled, the scale of 6 is the one wrong input
  // left.
  p()._budgetController.clear();
  snacks->texts.clear();
  form->saveButton()->click();
  settle();
  EXPECT_EQ(snacks->texts, QStringList{"Bitte Pflichtfelder ausfüllen."});
  // The save does not open the section by itself; the field error is set all the same and is read
  // through fieldError.
  EXPECT_FALSE(form->optionalSectionOpen());
  EXPECT_EQ(form->fieldError(QStringLiteral("doability")), QStringLiteral("Wert 1–5"));
  EXPECT_TRUE(drafts().empty());
  // Cleared again, the message goes as the text changes.
  p()._doabilityController.setText(QStringLiteral("3"));
  EXPECT_EQ(form->fieldError(QStringLiteral("doability")), QString());

  // A stored budget of 1500.0 is shown as it was written.
  ui->navigator.removeRouteOf(form);
  settle();
  open(std::nullopt, std::make_shared<const Idea>(Idea{.title = QStringLiteral("B"),
                                                       .budget = TrellanNumber::real(1500.0),
                                                       .localGuid = QStringLiteral("g")}));
  // The trailing .0 must survive, because the budget was stored as a real number; whole number
  // formatting would turn it into 1500.
  EXPECT_EQ(p()._budgetController.text(), QStringLiteral("1500.0"));
}

TEST_F(IdeaFormTest, LeavingAsksOnlyWhenInputsChanged) {
  Idea draft{.title = QStringLiteral("T"),
             .description = QStringLiteral("D"),
             .localGuid = QStringLiteral("g")};
  // Barrier 3 is also in the server's list, so the choice itself stays unchanged and the
  // description is the single difference tested.
  draft.barriers = {Barrier{.id = 3, .description = QStringLiteral("alt")}};
  open(std::nullopt, std::make_shared<const Idea>(draft));
  // A changed description of a chosen entry alone leaves without a question.
  p()._barrierDescriptions[3] = QStringLiteral("neu");
  EXPECT_FALSE(p()._isDirty());
  EXPECT_TRUE(ui->navigator.maybePop());
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));

  // Two photos taken, then "Verwerfen": both files go.
  open();
  const QString first = photo(QStringLiteral("one.jpg"));
  const QString second = photo(QStringLiteral("two.png"));
  test::runVoidTask(p()._handleCapturedPhoto(first));
  test::runVoidTask(p()._handleCapturedPhoto(second));
  ASSERT_EQ(p()._localPhotoPaths.size(), 2);
  // Copied, because the form and its presenter are gone when the files are checked again after the
  // close.
  const QStringList stored = p()._localPhotoPaths;
  // two.png was taken last and sits at the front, still with its own extension.
  EXPECT_TRUE(stored[0].endsWith(QStringLiteral(".png")));  // newest first
  for (const QString& path : stored) {
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  }
  EXPECT_TRUE(p()._isDirty());
  // The back action is refused and asks.
  EXPECT_FALSE(ui->navigator.maybePop());
  settle();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title,
            QStringLiteral("Eingaben verwerfen?"));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  // An invalid variant tells the opener that nothing was saved, in contrast to the idea that
  // publishing or updating returns.
  EXPECT_FALSE(result->result().isValid());
  for (const QString& path : stored) {
    EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  }
}

TEST_F(IdeaFormTest, PublishingADraftWithTwoPhotos) {
  open();
  fillRequired();
  test::runVoidTask(p()._handleCapturedPhoto(photo(QStringLiteral("a.jpg"))));
  test::runVoidTask(p()._handleCapturedPhoto(photo(QStringLiteral("b.jpg"))));
  // Saved as a draft first, so the publishing that follows starts from a stored draft and stored
  // photo files, both of which it has to clean up.
  form->saveButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  ASSERT_EQ(drafts().size(), 1u);
  const IdeaPtr draft = drafts()[0];
  EXPECT_EQ(draft->localPhotoPaths.size(), 2);

  int notified = 0;
  ChangeSubscription listener(&IdeaListNotifier::instance(), [&] { ++notified; });
  open(std::nullopt, draft);
  // Cleared after open(), so the requests of the reference load are not among the calls counted
  // below.
  server.main.clearJournal();
  // A double tap creates the idea once.
  form->uploadButton()->click();
  // The busy button shows the progress circle in place of its label.
  EXPECT_TRUE(form->busySpinner()->circle()->isVisibleTo(form));
  EXPECT_EQ(form->uploadButton()->text(), QString());
  EXPECT_TRUE(form->saveButton()->text() == QStringLiteral("Entwurf speichern"));
  // The test runs no events between the two clicks, so the second one comes while the first upload
  // is still under way.
  form->uploadButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
  listener.stop();
  EXPECT_EQ(callsTo("POST /api/trellan/ideas/"), 1);
  const QList<QByteArray> calls = server.calls();
  // Creating the idea, one upload request and one read of the images: both photos travel in the
  // single POST, which is why two uploads stand against three calls.
  ASSERT_EQ(calls.size(), 3) << calls.join('\n').toStdString();
  EXPECT_TRUE(calls[1].startsWith("POST") && calls[1].contains("/images"));
  EXPECT_TRUE(calls[2].startsWith("GET") && calls[2].contains("/images"));
  EXPECT_EQ(server.uploads.size(), 2u);
  EXPECT_TRUE(drafts().empty());
  for (const QString& path : draft->localPhotoPaths) {
    EXPECT_FALSE(QFile::exists(path));
  }
  const IdeaPtr published = resultIdea();
  ASSERT_TRUE(published);
  EXPECT_TRUE(published->localGuid.isEmpty());
  EXPECT_TRUE(published->localPhotoPaths.isEmpty());
  EXPECT_EQ(published->images.size(), 2u);
  EXPECT_EQ(published->ideaState, IdeaState::intern);
  // The list is told once for the whole publishing, not separately for the deleted draft and the
  // new idea.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(snacks->texts.last(), QStringLiteral("Idee veröffentlicht"));
}

TEST_F(IdeaFormTest, PublishFailures) {
  // Each replacement handler holds its own copy of the original and passes on what it does not
  // fail itself, so the reference lists keep loading. The original is put back at the end.
  const auto original = server.main.handler;
  struct Case {
    const char* name;
    Handler handler;
    QStringList snacks;
    bool closes;
  };
  const Handler failUpload =
      [original](const HttpTestRequest& request) -> std::optional<HttpTestAnswer> {
    if (request.method == "POST" && request.path().contains("/images")) {
      return HttpTestAnswer::json(500, R"({"detail": "kaputt"})");
    }
    return original(request);
  };
  const Handler withoutId =
      [original](const HttpTestRequest& request) -> std::optional<HttpTestAnswer> {
    if (request.method == "POST" && request.path().endsWith("/ideas/")) {
      return HttpTestAnswer::json(201, R"({"title": "Zisterne"})");
    }
    return original(request);
  };
  const Handler failCreate =
      [original](const HttpTestRequest& request) -> std::optional<HttpTestAnswer> {
    if (request.method == "POST" && request.path().endsWith("/ideas/")) {
      return HttpTestAnswer::json(400, R"({"title": ["odd"]})");
    }
    return original(request);
  };
  // In the first two cases the idea already exists on the server, so the form closes and its photo
  // files go even though nothing was uploaded. In the third nothing was created: the form stays
  // open with its photo, ready for another try. The snack texts listed here are compared in full
  // for "no id" alone; the failure messages of the other two contain an error text and are matched
  // by prefix.
  const Case cases[] = {
      {"upload", failUpload, {}, true},
      {"no id",
       withoutId,
       {"Idee veröffentlicht, aber Fotos konnten nicht hochgeladen werden: created idea has no id",
        "Idee veröffentlicht"},
       true},
      {"create", failCreate, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.main.handler = c.handler;
    open();
    fillRequired();
    const QString file = photo(QStringLiteral("p.jpg"));
    test::runVoidTask(p()._handleCapturedPhoto(file));
    const QString kept = p()._localPhotoPaths.first();
    snacks->texts.clear();
    form->uploadButton()->click();
    if (c.closes) {
      ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
      EXPECT_FALSE(QFile::exists(kept));
    } else {
      ASSERT_TRUE(test::waitUntil([&] { return !p()._saving; }));
      EXPECT_FALSE(closed());
      EXPECT_TRUE(QFile::exists(kept));
    }
    if (QString::fromUtf8(c.name) == QStringLiteral("upload")) {
      ASSERT_EQ(snacks->texts.size(), 2);
      EXPECT_TRUE(snacks->texts[0].startsWith(
          QStringLiteral("Idee veröffentlicht, aber Fotos konnten nicht hochgeladen werden: ")));
      EXPECT_EQ(snacks->texts[1], QStringLiteral("Idee veröffentlicht"));
    } else if (QString::fromUtf8(c.name) == QStringLiteral("create")) {
      ASSERT_EQ(snacks->texts.size(), 1);
      EXPECT_TRUE(snacks->texts[0].startsWith(QStringLiteral("Fehler beim Veröffentlichen: ")));
      ui->navigator.removeRouteOf(form);
      settle();
    } else {
      EXPECT_EQ(snacks->texts, c.snacks);
    }
  }
  server.main.handler = original;
}

TEST_F(IdeaFormTest, UpdateOutcomesAndServerImages) {
  const auto original = server.main.handler;
  const Handler failPut =
      [original](const HttpTestRequest& request) -> std::optional<HttpTestAnswer> {
    if (request.method == "PUT") return HttpTestAnswer::json(500, R"({"detail": "nein"})");
    return original(request);
  };
  struct Case {
    bool putFails;
    bool withPhoto;
    const char* snack;
  };
  // All three outcomes close the form and return idea 50. A failed PUT does not stop the photo
  // upload, so with a photo the message reports partial success, and without one it reports plain
  // failure.
  const Case cases[] = {
      {false, false, "Idee aktualisiert"},
      {true, true, "Fotos hochgeladen (Metadaten konnten nicht aktualisiert werden)"},
      {true, false, "Aktualisierung fehlgeschlagen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snack);
    // Set anew in each round, since a successful update may already have changed the stored idea.
    server.ideas[50] = Json{{"id", 50}, {"title", "Alt"}, {"description", "D"}, {"state", 1}};
    server.main.handler = c.putFails ? failPut : original;
    open(std::nullopt, std::make_shared<const Idea>(Idea{.id = 50,
                                                         .title = QStringLiteral("Alt"),
                                                         .description = QStringLiteral("D"),
                                                         .ideaState = IdeaState::intern}));
    p()._titleController.setText(QStringLiteral("Neu"));
    if (c.withPhoto) test::runVoidTask(p()._handleCapturedPhoto(photo(QStringLiteral("u.jpg"))));
    snacks->texts.clear();
    form->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return closed(); }));
    EXPECT_EQ(snacks->texts.last(), QString::fromUtf8(c.snack));
    const IdeaPtr saved = resultIdea();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, std::optional<qint64>(50));
  }
  server.main.handler = original;

  // A server image is removed at once, without a question and without making the form dirty.
  server.images[50] = {Json{{"id", 5}, {"image_url", "/media/x.png"}}};
  Idea withImage{.id = 50, .title = QStringLiteral("Alt"), .ideaState = IdeaState::intern};
  withImage.images = {IdeaImage{.id = 5, .image = QStringLiteral("/media/x.png")}};
  open(std::nullopt, std::make_shared<const Idea>(withImage));
  server.main.clearJournal();
  // Index 0 decides which image goes; the address in the entry does not match the stored one. The
  // local list shrinks at once and the DELETE follows, so the test waits for the request and then
  // for the pending count.
  p().removePhotoAt(0, PhotoEntry::network(QStringLiteral("x")));
  EXPECT_TRUE(p()._existingImages.empty());
  EXPECT_FALSE(p()._isDirty());
  ASSERT_TRUE(
      test::waitUntil([&] { return callsTo("DELETE /api/trellan/ideas/50/images/5") == 1; }));
  ASSERT_TRUE(test::waitUntil([&] { return p().pendingImageDeletions() == 0; }));
  EXPECT_TRUE(server.images[50].empty());
}

TEST_F(IdeaFormTest, DeletingTheDraftClosesItsDetailsPageToo) {
  Idea draft{.title = QStringLiteral("Weg damit"), .localGuid = QStringLiteral("g-weg")};
  draft.localPhotoPaths = {photo(QStringLiteral("weg.jpg"))};
  ASSERT_TRUE(*test::runTask(TrellanDbProvider::instance().saveIdea(draft)));
  const auto shared = std::make_shared<const Idea>(draft);
  auto details = pushTrellanPage(kIdeaDetailsRoute, QVariant::fromValue(IdeaPtr(shared)));
  // A second pending task, because result will track the form: the deletion has to complete both
  // routes, the form and the details page under it.
  test::PendingTask<QVariant> detailsPage(std::move(details));
  settle();
  ASSERT_EQ(ui->navigator.currentRouteName(), kIdeaDetailsRoute);
  open(std::nullopt, shared);
  ASSERT_TRUE(form->deleteButton());
  static_cast<QAbstractButton*>(form->deleteButton())->click();
  settle();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  const AlertRequest alert = *AlertDialogService::instance().topAlert();
  EXPECT_EQ(alert.title, QStringLiteral("Idee löschen?"));
  EXPECT_EQ(alert.message, QStringLiteral("Der lokale Entwurf wird unwiderruflich gelöscht."));
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return closed() && detailsPage.done(); }));
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);
  EXPECT_TRUE(drafts().empty());
  EXPECT_FALSE(QFile::exists(draft.localPhotoPaths.first()));
}

}  // namespace
}  // namespace mervo::trellan::test_ui

namespace mervo::trellan::test_ui {
namespace {

// The two-column home page with the ideas tab: the details column and the drafts it shows.
class TwoColumnIdeasTest : public IdeaFormTest {
 protected:
  void SetUp() override {
    IdeaFormTest::SetUp();
    ApplicationState::resetForTests();
    // The services and the enabled preference are in place before HomePage is created, so its
    // first look at the application already finds both.
    StateServices::setInstance(&services);
    test::runTask(PreferencesManager::instance().setBool(QStringLiteral("trellanEnabled"), true));
    // Replaces the narrow 500 pixel ui of the base class. At 1100 the home page shows two columns,
    // which the tests depend on; the recorder is made anew because the old one was bound to the
    // previous window.
    makeUi(1100, 800);
    snacks = std::make_unique<SnackRecorder>(&ui->window);
    home = new HomePage();
    showHome(home);
    ASSERT_TRUE(test::waitUntil([&] { return home->presenter()->view() == HomeView::working; }));
    BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::ideas);
    settle();
    ASSERT_TRUE(home->presenter()->twoColumns());
  }
  void TearDown() override {
    // The list column's loads (each after its 100 ms on the stepped clock) end before the
    // server goes.
    test::waitUntil([&] {
      // Waiting alone does not move the stepped clock, so each poll advances it by the 100 ms that
      // a load needs. A missing home page, column or list counts as finished.
      ui->advance(std::chrono::milliseconds(100));
      auto* list =
          home && home->listColumn() ? home->listColumn()->findChild<IdeaListWidget*>() : nullptr;
      return !list || !list->presenter()->loading();
    });
    IdeaFormTest::TearDown();
    // Done after the base class, since pages may still use the services while it closes them; the
    // global pointer must not outlive the member it refers to.
    StateServices::setInstance(nullptr);
    ApplicationState::resetForTests();
  }
  IdeaPtr savedDraft(const QString& guid) {
    Idea draft{.title = QStringLiteral("Entwurf ") + guid,
               .description = QStringLiteral("D"),
               .trellan = 1,
               .localGuid = guid};
    EXPECT_TRUE(*test::runTask(TrellanDbProvider::instance().saveIdea(draft)));
    return std::make_shared<const Idea>(draft);
  }
  // Null when the column shows something else, such as the placeholder, so callers assert it
  // before use.
  IdeaDetailsWidget* shownDetails() const {
    return qobject_cast<IdeaDetailsWidget*>(home->detailsColumn());
  }
  // The form the details column's edit button opens.
  AddIdeaWidget* editShown() {
    static_cast<QAbstractButton*>(shownDetails()->editButton())->click();
    settle();
    auto* opened = qobject_cast<AddIdeaWidget*>(ui->navigator.currentWidget());
    // The null test comes first, so a page of another type fails the check without being waited
    // on; the callers then stop at their own assertion.
    EXPECT_TRUE(opened && test::waitUntil([&] { return !opened->presenter()->_loading; }));
    return opened;
  }

  test::FakeStateServices services;
  QPointer<HomePage> home;
};

TEST_F(TwoColumnIdeasTest, DeletedDraftLeavesSelectAnIdeaAndAPublishedOneStays) {
  home->presenter()->_selectIdea(IdeaDetailData{savedDraft(QStringLiteral("g-eins"))});
  settle();
  ASSERT_TRUE(shownDetails());
  // A change elsewhere keeps a draft the store still holds.
  IdeaListNotifier::instance().notify();
  settle();
  ASSERT_TRUE(shownDetails());

  AddIdeaWidget* editing = editShown();
  ASSERT_TRUE(editing && editing->deleteButton());
  static_cast<QAbstractButton*>(editing->deleteButton())->click();
  settle();
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  // Deleting in the form has to reach the column as well: the shown draft is no longer in the
  // store, so the placeholder takes its place.
  ASSERT_TRUE(test::waitUntil(
      [&] { return home->presenter()->details().kind == HomeDetails::Kind::placeholder; }));
  EXPECT_EQ(home->presenter()->details().message, QStringLiteral("Select an idea"));
  settle();
  EXPECT_EQ(home->detailsColumn()->objectName(), QStringLiteral("emptyScaffold"));
  EXPECT_EQ(ui->navigator.currentRouteName(), test::kHomeRoute);

  // Publishing the shown draft puts the returned idea in the column, where it stays.
  home->presenter()->_selectIdea(IdeaDetailData{savedDraft(QStringLiteral("g-zwei"))});
  settle();
  editing = editShown();
  ASSERT_TRUE(editing && editing->uploadButton());
  editing->uploadButton()->click();
  ASSERT_TRUE(
      test::waitUntil([&] { return ui->navigator.currentRouteName() == test::kHomeRoute; }));
  // A draft has no id, so the appearance of one shows that the published idea has replaced it in
  // the column.
  ASSERT_TRUE(
      test::waitUntil([&] { return shownDetails() && shownDetails()->presenter()->idea()->id; }));
  // Gives late notifications time to arrive: the draft is now missing from the store, and a
  // reaction to that must not clear the column.
  settle(20);
  EXPECT_EQ(home->presenter()->details().kind, HomeDetails::Kind::idea);
  ASSERT_TRUE(shownDetails());
  EXPECT_NE(shownDetails()->presenter()->idea()->ideaState, IdeaState::local_);
  EXPECT_TRUE(drafts().empty());
}

}  // namespace
}  // namespace mervo::trellan::test_ui
