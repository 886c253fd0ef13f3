// Screenshots of the module's forms, sheets, dialogs, login and celebration over the realistic
// module data, both themes.
#include "support/fake_camera_backend.h"
#include "trellan_shots_fixture.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/add_idea_widget.h"
#include "ui/trellan/add_task_presenter.h"
#include "ui/trellan/add_task_widget.h"
#include "ui/trellan/task_details_widget.h"
#include "ui/trellan/trellan_auth_gate.h"
#include "ui/trellan/trellan_auth_gate_presenter.h"
#include "ui/trellan/trellan_camera_capture_sheet.h"
#include "ui/trellan/trellan_login_presenter.h"
#include "ui/trellan/trellan_login_screen.h"
#include "ui/trellan/trellan_multi_select_form_field.h"
#include "ui/trellan/trellan_photo_grid.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/vector_animation_view.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mervo::trellan::test_ui {
namespace {

// Drives the module's forms, sheets, dialogs, login gate and celebration into chosen states and
// takes a screenshot of each in the light and the dark theme. A test builds a fresh window per
// theme, shows a page or pushes a form, lets it settle, checks that the wanted state is really on
// screen and only then shoots. Slow answers are scripted on the test server to keep passing states
// in view. Routes pushed by the helpers stay open, their tasks held by the fixture, until they are
// popped.
class FormsShotsTest : public TrellanShotsTest {
 protected:
  // Closes what a test left open, from the top down to the home route, before the base class tears
  // down. Each pop settles before the next so that one route has finished closing when the
  // following one is looked at. The loop also ends when nothing more can be popped, as in tests
  // that never showed a home route.
  void TearDown() override {
    if (ui) {
      while (ui->navigator.currentRouteName() != test::kHomeRoute && ui->navigator.canPop()) {
        ui->navigator.pop();
        settle();
      }
    }
    TrellanShotsTest::TearDown();
  }
  template <typename Form>
  Form* push(const QString& route, Form* form) {
    // The route may delete the form while the builder and the wait below still hold on to it. The
    // guarded pointer turns null then, so the wait fails instead of reading a deleted page.
    QPointer<Form> page = form;
    auto pushed = ui->navigator.push(
        route, [page](const QVariant&) { return page.data(); }, RouteOptions{});
    // The push task lasts as long as its route. Awaiting it here would block until the page is
    // popped, so it is stored and the helper waits for the end of loading instead. That wait is
    // why a form needs a presenter with a `_loading` flag.
    results.push_back(std::make_unique<test::PendingTask<QVariant>>(std::move(pushed)));
    EXPECT_TRUE(test::waitUntil([&] { return page && !page->presenter()->_loading; }));
    settle();
    return form;
  }
  // A photo as the camera leaves it.
  QString photoFile(const QString& name, unsigned seed) {
    // The seed varies the picture, so two photos in one form can be told apart. The file is closed
    // when the function returns, so its content is complete before a form reads the path.
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::RealisticAccount::picture(800, 600, seed));
    return path;
  }
  AddIdeaWidget* newIdeaWithPhotos() {
    showHome(new QWidget());
    auto* form = push(kAddIdeaRoute, new AddIdeaWidget(1, nullptr));
    form->presenter()->_titleController.setText(QStringLiteral("Licht im Lager nach Bedarf"));
    form->presenter()->_descriptionController.setText(QStringLiteral(
        "Die Hallenbeleuchtung brennt auch in leeren Gängen. Sensoren je Gang schalten nur dort "
        "Licht, wo gearbeitet wird."));
    // Photos enter through the presenter's handler for captured pictures, without a camera sheet.
    // Each call runs to its end before the next, which keeps the order of the two fixed.
    test::runVoidTask(form->presenter()->_handleCapturedPhoto(photoFile("gang.png", 21)));
    test::runVoidTask(form->presenter()->_handleCapturedPhoto(photoFile("regal.png", 22)));
    settle();
    return form;
  }
  static void scrollToEnd(QWidget* page) {
    auto* area = page->findChild<QScrollArea*>();
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(area);
    // The maximum comes from the finished layout. Call this after settling: with a section that
    // has just been opened and not laid out, the end would still be the old one.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
  }

  void cameraShots(Brightness brightness);

  std::vector<std::unique_ptr<test::PendingTask<QVariant>>> results;
};

TEST_F(FormsShotsTest, IdeaFormWithPhotosOpenAndCollapsed) {
  for (const Brightness brightness : kBothThemes) {
    makeUi(500, 1000, brightness);
    AddIdeaWidget* form = newIdeaWithPhotos();
    EXPECT_EQ(form->photoGrid()->findChildren<QWidget*>(QStringLiteral("localPhoto")).size(), 2);
    EXPECT_TRUE(form->photoGrid()->findChild<QWidget*>(QStringLiteral("addPhotoTile")));
    // Every tile square and whole inside the grid, at this width and a wider one.
    for (const int width : {800, 500}) {
      // The wide check comes first and 500 last, so the window is back at its starting width for
      // the shots that follow.
      ui->setWidth(width);
      settle();
      for (const char* name : {"addPhotoTile", "localPhoto"}) {
        for (QWidget* cell : form->photoGrid()->findChildren<QWidget*>(QLatin1String(name))) {
          // One pixel of play, since the grid's width need not divide evenly into whole-pixel
          // cells.
          EXPECT_NEAR(cell->width(), cell->height(), 1) << name << " at " << width;
          EXPECT_TRUE(form->photoGrid()->rect().contains(cell->geometry())) << name << width;
        }
      }
    }
    EXPECT_FALSE(form->optionalSectionOpen());
    shootWindow(QStringLiteral("idea_form_collapsed"));
    form->setOptionalSectionOpen(true);
    settle();
    EXPECT_TRUE(form->optionalSection()->isVisibleTo(form));
    shootWindow(QStringLiteral("idea_form"));
    scrollToEnd(form);
    shootWindow(QStringLiteral("idea_form_end"));
    form->setOptionalSectionOpen(false);
  }
}

TEST_F(FormsShotsTest, LeaveAndDeleteQuestions) {
  // Puts an existing idea into the store. The second form of each round is opened with it, because
  // the delete button is asserted on a form for a saved idea. It is loaded once and serves both
  // themes.
  saveRealisticDraft();
  const IdeaPtr draft = test::runTask(TrellanDbProvider::instance().loadIdeas())
                            ->value_or(std::vector<IdeaPtr>())
                            .front();
  for (const Brightness brightness : kBothThemes) {
    makeUi(500, 900, brightness);
    showHome(new QWidget());
    // No photos under the dialog: its look check reads the page below as pixels only.
    auto* form = push(kAddIdeaRoute, new AddIdeaWidget(1, nullptr));
    form->presenter()->_titleController.setText(QStringLiteral("Licht im Lager nach Bedarf"));
    settle();
    // The title set above is unsaved input, so this attempt to leave raises the question and the
    // form stays underneath.
    ui->navigator.maybePop();
    settle();
    ASSERT_TRUE(AlertDialogService::instance().topAlert());
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title,
              QStringLiteral("Eingaben verwerfen?"));
    shoot(ui->navigator.currentWidget(), QStringLiteral("discard_dialog"));
    EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    settle();
    // Compares addresses only. The form may already be deleted with its route and must not be used
    // from here on.
    EXPECT_FALSE(ui->navigator.currentWidget() == form);

    auto* editing = push(kAddIdeaRoute, new AddIdeaWidget(std::nullopt, draft));
    ASSERT_TRUE(editing->deleteButton());
    static_cast<QAbstractButton*>(editing->deleteButton())->click();
    settle();
    ASSERT_TRUE(AlertDialogService::instance().topAlert());
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title, QStringLiteral("Idee löschen?"));
    shoot(ui->navigator.currentWidget(), QStringLiteral("delete_dialog"));
    AlertDialogService::instance().press(AlertDialogButton::alternateButton);
    settle();
  }
}

TEST_F(FormsShotsTest, MultiSelectSheet) {
  for (const Brightness brightness : kBothThemes) {
    makeUi(500, 900, brightness);
    showHome(new QWidget());
    auto* form = push(kAddIdeaRoute, new AddIdeaWidget(1, nullptr));
    form->setOptionalSectionOpen(true);
    settle();
    TrellanMultiSelectFormField* effects = nullptr;
    for (auto* field : form->findChildren<TrellanMultiSelectFormField*>()) {
      if (field->objectName() == QLatin1String("effectsField")) effects = field;
    }
    // Falls back to the first field when none has the name. value(0) yields null for an empty
    // list, so a form without such fields ends at the assertion below.
    if (!effects) effects = form->findChildren<TrellanMultiSelectFormField*>().value(0);
    ASSERT_TRUE(effects);
    effects->openSheet();
    settle();
    ASSERT_EQ(ui->navigator.currentRouteName(), kMultiSelectSheetRoute);
    // The route name does not say which field opened the sheet. This option's text does, and it
    // also catches a wrong pick by the fallback above.
    EXPECT_TRUE(
        shownTexts(ui->navigator.currentWidget()).contains(QStringLiteral("CO₂ einsparen")));
    shoot(ui->navigator.currentWidget(), QStringLiteral("multi_select_sheet"));
    ui->navigator.pop();
    settle();
  }
}

TEST_F(FormsShotsTest, TaskFormOfARunningTask) {
  // A load without a result becomes null here and stops the test at the assertion, before any form
  // is opened with it.
  const TaskPtr task =
      test::runTask(TrellanService().loadTaskById(kRealisticBusyTask)).value_or(nullptr);
  ASSERT_TRUE(task);
  for (const Brightness brightness : kBothThemes) {
    makeUi(500, 1000, brightness);
    showHome(new QWidget());
    // Opened with an existing task, so the form must come up filled in; the title and the status
    // field checked below show that it did.
    auto* form = push(kAddTaskRoute, new AddTaskWidget(std::nullopt, task));
    form->setOptionalSectionOpen(true);
    settle();
    EXPECT_EQ(form->presenter()->_titleController.text(), QStringLiteral("Zählerstände erfassen"));
    EXPECT_TRUE(form->statusField()->isVisibleTo(form));
    shootWindow(QStringLiteral("task_form"));
    scrollToEnd(form);
    shootWindow(QStringLiteral("task_form_end"));
  }
}

TEST_F(FormsShotsTest, LoginChecksBusyAndRefusal) {
  // Starts from a cleared login state. No login in this test succeeds, so the second theme finds
  // the same state again.
  TrellanAuthState::resetForTests();
  for (const Brightness brightness : kBothThemes) {
    makeUi(480, 640, brightness);
    auto* screen = new TrellanLoginScreen();
    ui->pages->addWidget(screen);
    ui->pages->setCurrentWidget(screen);
    settle();
    shoot(screen, QStringLiteral("login"));
    // Both fields are still empty, so this one click must set both errors.
    screen->loginButton()->click();
    settle();
    EXPECT_TRUE(screen->presenter()->usernameError().has_value());
    EXPECT_TRUE(screen->presenter()->passwordError().has_value());
    shoot(screen, QStringLiteral("login_checks"));

    screen->presenter()->username.setText(QStringLiteral("eva.lindqvist"));
    screen->presenter()->password.setText(QStringLiteral("falsch"));
    screen->loginButton()->click();
    // The refusal comes from the server, after the click has returned. Settling alone need not be
    // enough, so the test waits for the text.
    ASSERT_TRUE(test::waitUntil([&] { return screen->presenter()->errorText().has_value(); }));
    settle();
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    shoot(screen, QStringLiteral("login_refused"));

    // An answer that takes its time: the button turns busy until it comes.
    test::HttpTestAnswer slow =
        test::HttpTestAnswer::json(400, R"({"non_field_errors": ["Unable to log in."]})");
    // Long enough for settling and the shot to happen while the request is under way. Much
    // shorter, and the busy state could be over before it is drawn.
    slow.delayMs = 1500;
    // Queued before the click, so that it is there when the login request arrives.
    server.main.script.push_back(slow);
    screen->loginButton()->click();
    settle();
    EXPECT_TRUE(screen->presenter()->busy());
    shoot(screen, QStringLiteral("login_busy"));
    // Lets the answer arrive before the next round replaces the window and this screen with it.
    EXPECT_TRUE(test::waitUntil([&] { return !screen->presenter()->busy(); }));
  }
}

// With a stored token the gate checks it against the user's profile first: a slow answer
// shows the progress while it runs.
TEST_F(FormsShotsTest, GateChecking) {
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::trellans);
  for (const Brightness brightness : kBothThemes) {
    makeUi(460, 760, brightness);
    test::HttpTestAnswer slow = test::jsonAnswer(200, server.profile);
    slow.delayMs = 1500;
    // Must be queued before the gate is shown, since the gate's check sends the request that takes
    // it.
    server.main.script.push_back(slow);
    auto* page = new QWidget();
    auto* gate = new TrellanAuthGate([] { return new QWidget(); }, [] {}, page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gate);
    showHome(page);
    ASSERT_TRUE(gate->presenter()->checking());
    EXPECT_TRUE(gate->findChild<QWidget*>(QStringLiteral("gateProgress"))->isVisibleTo(gate));
    shootWindow(QStringLiteral("gate_checking"));
    // Once the profile has arrived the token counts as valid, and the gate shows the widget made
    // by its first callback.
    ASSERT_TRUE(test::waitUntil([&] { return !gate->presenter()->checking(); }));
    settle();
    EXPECT_TRUE(gate->showsChild());
  }
}

// Without a stored token the gate's check ends before anything is drawn; the login comes.
TEST_F(FormsShotsTest, GatePrompting) {
  // One logout serves both themes: the login screen is only photographed and never submitted.
  TrellanAuthState::instance().logout();
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::trellans);
  settle();
  for (const Brightness brightness : kBothThemes) {
    makeUi(460, 760, brightness);
    auto* page = new QWidget();
    auto* gate = new TrellanAuthGate([] { return new QWidget(); }, [] {}, page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gate);
    // The page is registered and pushed by hand here. The gate then puts the login route on top by
    // itself, and prompting() tells when it has.
    ui->navigator.addRoute(test::kHomeRoute, [page](const QVariant&) { return page; });
    results.push_back(
        std::make_unique<test::PendingTask<QVariant>>(ui->navigator.pushNamed(test::kHomeRoute)));
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return gate->presenter()->prompting(); }));
    settle();
    // The login is now the top route, so the shot below takes that one and not the gate's page.
    EXPECT_EQ(ui->navigator.currentRouteName(), kTrellanLoginRoute);
    shoot(ui->navigator.currentWidget(), QStringLiteral("gate_prompting"));
  }
}

// The live sheet and the one whose camera failed, in the theme of `brightness`.
void FormsShotsTest::cameraShots(Brightness brightness) {
  test::FakeCameraBackend backend;
  CameraBackend::setInstanceForTests(&backend);
  backend.cameras = {CameraDescription{QStringLiteral("back"), QStringLiteral("Rückkamera"),
                                       CameraLensDirection::back}};
  backend.previewPicture = QImage::fromData(test::RealisticAccount::picture(1280, 720, 31), "PNG");
  // The camera's sheet is black with a white shutter in both themes, as a viewfinder is.
  test::GrabOptions blackSheet;
  // The exception covers a single look rule and is handed to the camera shots alone; the other
  // rules still apply to them.
  blackSheet.waivers << test::LookWaiver{
      test::LookRule::themeBand, QStringLiteral("*"),
      QStringLiteral("a viewfinder looks the same in both themes")};
  // The order matters: the failure is set on the shared backend and never taken back, so the live
  // sheet has to come first.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "live");
    makeUi(400, 700, brightness);
    if (fails) {
      backend.initFailure = QStringLiteral("Die Kamera wird von einem anderen Programm benutzt.");
    }
    auto shown = showCameraCaptureSheet();
    test::PendingTask<std::optional<QString>> result(std::move(shown));
    settle();
    auto* sheet = ui->navigator.currentWidget()->findChild<TrellanCameraCaptureSheet*>();
    ASSERT_TRUE(sheet);
    // Waits for the end of the start rather than for an enabled shutter, which a failed camera
    // would never give.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->state()->initialising(); }));
    settle();
    if (fails) {
      EXPECT_EQ(sheet->contentLabel()->text(),
                QStringLiteral("Kamera konnte nicht gestartet werden.\nDie Kamera wird von einem "
                               "anderen Programm benutzt."));
    } else {
      EXPECT_TRUE(sheet->state()->shutterEnabled());
      EXPECT_FALSE(sheet->contentLabel()->isVisible());
    }
    shoot(ui->navigator.currentWidget(),
          fails ? QStringLiteral("camera_error") : QStringLiteral("camera"), blackSheet);
    sheet->closeButton()->click();
    // The sheet has to be finished before the next round replaces the window, and before the local
    // backend is uninstalled at the end.
    EXPECT_TRUE(result.wait());
  }
  CameraBackend::setInstanceForTests(nullptr);
}

TEST_F(FormsShotsTest, CameraLight) {
  cameraShots(Brightness::light);
}

TEST_F(FormsShotsTest, CameraDark) {
  cameraShots(Brightness::dark);
}

TEST_F(FormsShotsTest, Celebration) {
  for (const Brightness brightness : kBothThemes) {
    makeUi(420, 760, brightness);
    showHome(new QWidget());
    auto shown = TaskCompletedWidget::show();
    settle();
    ASSERT_EQ(ui->navigator.currentRouteName(), kTaskCompletedRoute);
    // Moves the fixture's clock 700 ms into the celebration, so the shot shows the card with its
    // button and a drawn trophy frame instead of the opening moment.
    ui->advance(std::chrono::milliseconds(700));
    auto* card = ui->navigator.currentWidget()->findChild<TaskCompletedWidget*>();
    // findChild() looks only at descendants, so the cast covers the case where the route's widget
    // is the card itself.
    if (!card) card = qobject_cast<TaskCompletedWidget*>(ui->navigator.currentWidget());
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->doneButton()->isVisibleTo(card));
    EXPECT_FALSE(card->animation()->trophy()->frameImage().isNull());
    shoot(ui->navigator.currentWidget(), QStringLiteral("celebration"));
    card->doneButton()->click();
    settle();
  }
}

}  // namespace
}  // namespace mervo::trellan::test_ui
