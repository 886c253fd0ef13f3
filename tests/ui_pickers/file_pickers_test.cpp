/*
 * Tests the choice of files and of a profile picture, with a fake open dialog in place of the
 * system's. The fake returns a preset answer, can raise errors and records each request, so the
 * tests check both what was asked and what came back. The profile picture flow goes on from there:
 * a veil covers the page, the cropper opens above it, and the confirmed square reaches the
 * callback as a JPEG. That flow waits for a click in the cropper, so its tests start it as a
 * pending task, press a button and only then wait for its end.
 */
#include "application/screen_wiring.h"
#include "config/mdm_controller.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/company_info.h"
#include "state/application_state.h"
#include "support/fake_file_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/pickers/file_picker.h"
#include "ui/pickers/image_cropper.h"
#include "ui/pickers/pfp_picker.h"
#include "ui/pickers/picker_screens.h"
#include "ui/settings/settings_ports.h"
#include "ui/shared/circular_progress.h"
#include "ui/widgets/alert_dialog.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::file_pickers_test {
namespace {

// Holds the fake dialog for one test, so recorded requests start at zero each time and can be
// addressed by the order of the calls.
class FilePickerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The controller is shared by the whole process: a camera ban left in it would reach later
    // tests.
    MdmController::instance().setCompanyConfig(std::nullopt, std::nullopt, std::nullopt);
  }
  test::FixedOpenDialog dialog;
};

TEST_F(FilePickerTest, ACancelReturnsNothingAndTheLockScreenFlagIsSetOnlyWhileTheDialogIsOpen) {
  bool flagWhileOpen = false;
  // Read from inside the dialog's own callback, the one moment at which the flag has to be set.
  dialog.onOpen = [&] { flagWhileOpen = ApplicationState::instance().lockScreenSuppressed(); };
  const auto picked = test::runTask(FilePicker::pickFile());
  // Two levels of optional: the outer one says that the task finished, the inner one is the path
  // and is empty after a cancel.
  ASSERT_TRUE(picked);
  EXPECT_FALSE(*picked);
  EXPECT_TRUE(flagWhileOpen);
  EXPECT_FALSE(ApplicationState::instance().lockScreenSuppressed());
}

TEST_F(FilePickerTest, TheRequestsNameTheirTypeAndExtensions) {
  // The answer stays the same for all four calls below; only the recorded requests differ, at
  // index 0 to 3.
  dialog.answer = QStringList{QStringLiteral("/home/u/backup.zip")};
  EXPECT_EQ(test::runTask(FilePicker::pickArchive()).value(), QStringLiteral("/home/u/backup.zip"));
  ASSERT_EQ(dialog.requests.size(), 1U);
  EXPECT_FALSE(dialog.requests[0].allowMultiple);
  EXPECT_EQ(dialog.requests[0].type, OpenFileType::custom);
  EXPECT_EQ(dialog.requests[0].extensions, QStringList{QStringLiteral("zip")});

  // A list of extensions turns the type any into custom. The list is split at the commas and the
  // spaces are trimmed, so " jpg , png" becomes jpg and png.
  const std::optional<QString> spaced = QStringLiteral(" jpg , png");
  test::runTask(FilePicker::pickFile(OpenFileType::any, spaced));
  EXPECT_EQ(dialog.requests[1].type, OpenFileType::custom);
  EXPECT_EQ(dialog.requests[1].extensions, (QStringList{"jpg", "png"}));

  test::runTask(FilePicker::pickImage());
  EXPECT_EQ(dialog.requests[2].type, OpenFileType::image);
  EXPECT_TRUE(dialog.requests[2].extensions.contains(QStringLiteral("png")));
  EXPECT_TRUE(dialog.requests[2].extensions.contains(QStringLiteral("heic")));

  test::runTask(FilePicker::pickMultiFile());
  EXPECT_TRUE(dialog.requests[3].allowMultiple);
  EXPECT_EQ(dialog.requests[3].type, OpenFileType::any);
  EXPECT_TRUE(dialog.requests[3].extensions.isEmpty());
}

TEST_F(FilePickerTest, EntriesWithoutAPathAreAbsentAndPickFileTakesTheFirst) {
  // The null entry keeps its place as an empty optional, so the result still has two elements and
  // the second path stays at index 1.
  dialog.answer = QStringList{QString(), QStringLiteral("/b.txt")};
  const auto files = test::runTask(FilePicker::pickMultiFile()).value();
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2);
  EXPECT_FALSE(files->at(0));
  EXPECT_EQ(files->at(1), QStringLiteral("/b.txt"));
  // The first entry is the answer, even when it has no path.
  EXPECT_FALSE(test::runTask(FilePicker::pickFile()).value());
  // An empty list reads as a cancel: the result is absent and not a list of length zero.
  dialog.answer = QStringList{};
  EXPECT_FALSE(test::runTask(FilePicker::pickMultiFile()).value());
}

TEST_F(FilePickerTest, DialogErrorsAreLoggedAndReadAsACancel) {
  test::LogCapture logs;
  dialog.platformError = QStringLiteral("no portal");
  EXPECT_FALSE(test::runTask(FilePicker::pickFile()).value());
  // The platform's message follows the fixed text directly, without a space, so the expected
  // string has none either.
  EXPECT_TRUE(logs.contains(QStringLiteral("FilePicker: Unsupported operationno portal")));
  EXPECT_FALSE(ApplicationState::instance().lockScreenSuppressed());

  // Takes the first error away, so that the second half tests only an ordinary exception thrown
  // while the dialog is open.
  dialog.platformError.clear();
  dialog.onOpen = [] { throw std::runtime_error("broken"); };
  EXPECT_FALSE(test::runTask(FilePicker::pickFile()).value());
  EXPECT_TRUE(logs.contains(QStringLiteral("FilePicker: Exception = broken")));
  // The flag has to be cleared on the failing paths too, or the lock screen would stay suppressed
  // after an error.
  EXPECT_FALSE(ApplicationState::instance().lockScreenSuppressed());
}

TEST_F(FilePickerTest, TheCameraPolicyStopsOnlyTheImagePicker) {
  // The refusal is shown as an alert, which needs a window and a navigator with a home page.
  test::UiFixture ui;
  runDetached(ui.navigator.push(
                  QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
              QStringLiteral("home"));
  MdmConfig config;
  config.disableCamera = true;
  MdmController::instance().setCompanyConfig(std::nullopt, std::nullopt, config);
  dialog.answer = QStringList{QStringLiteral("/a.png")};

  // The task stays suspended until the alert is answered, so it runs as a pending task while the
  // test presses the button.
  test::PendingTask<std::optional<PickedFile>> refused(ImagePicker::pickImage());
  test::UiFixture::processEvents();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  EXPECT_TRUE(dialog.requests.empty());
  ASSERT_TRUE(AlertDialogService::instance().press(kAlertDefaultButton));
  ASSERT_TRUE(refused.wait());
  EXPECT_FALSE(refused.result());
  // Still no request after the alert was closed: the refusal ends the call and does not merely
  // delay the dialog.
  EXPECT_TRUE(dialog.requests.empty());

  // FilePicker's own image choice ignores the camera policy. The count of 1 also proves that the
  // refused call never opened the dialog.
  EXPECT_EQ(test::runTask(FilePicker::pickImage()).value(), QStringLiteral("/a.png"));
  EXPECT_EQ(dialog.requests.size(), 1U);
}

TEST_F(FilePickerTest, TheInstalledPortsOpenThePickers) {
  installPickerScreens();
  ASSERT_TRUE(SettingsImagePicker::current());
  ASSERT_TRUE(StorageDurationPickers::current());
  // The cast checks which implementation was installed, not just that there is one.
  EXPECT_TRUE(dynamic_cast<PfpPickerPort*>(ProfilePicturePicker::current()));
  dialog.answer = QStringList{QStringLiteral("/bg.jpg")};
  EXPECT_EQ(test::runTask(SettingsImagePicker::current()->pickImage(nullptr)).value(),
            QStringLiteral("/bg.jpg"));
  EXPECT_EQ(dialog.requests.at(0).type, OpenFileType::image);
  // The ports are global, so they are removed again; the checks below show that they read as null
  // afterwards.
  uninstallPickerScreens();
  EXPECT_FALSE(SettingsImagePicker::current());
  EXPECT_FALSE(ProfilePicturePicker::current());
}

// ---- the profile picture

TEST(PfpCropper, TheFrameStaysSquareAndInsideThePicture) {
  QImage image(1000, 500, QImage::Format_RGB32);
  image.fill(Qt::gray);
  ImageCropArea area(image);
  // The first frame is the largest centred square: the side is the height of 500, and (1000 - 500)
  // / 2 leaves 250 on the left.
  EXPECT_EQ(area.cropRect(), QRect(250, 0, 500, 500));
  // The side is the shorter one asked for, at most 500 and at least 16, and the square is then
  // moved inside the picture. The first case asks for 600, gets 500, and so x goes from 800 back
  // to 1000 - 500 = 500 and y from -10 to 0. The second takes 200 from 200 by 300. The third keeps
  // its side and moves up to y = 500 - 100 = 400.
  const struct {
    QRect asked;
    QRect kept;
  } cases[] = {{{800, -10, 600, 600}, {500, 0, 500, 500}},
               {{-20, 100, 200, 300}, {0, 100, 200, 200}},
               {{400, 450, 100, 100}, {400, 400, 100, 100}},
               {{10, 10, 2, 2}, {10, 10, 16, 16}}};
  for (const auto& row : cases) {
    area.setCropRect(row.asked);
    EXPECT_EQ(area.cropRect(), row.kept);
  }
  area.setCropRect({100, 100, 200, 200});
  // The crop is cut from the picture's own pixels, before the widget has been given any particular
  // size.
  EXPECT_EQ(area.croppedImage().size(), QSize(200, 200));
  // A drag inside the frame moves it by the picture's pixels: the picture is shown at half size.
  area.resize(500, 500);
  const QPoint inside(100, 200);
  QTest::mousePress(&area, Qt::LeftButton, {}, inside);
  // 50 pixels on the widget are 100 in the picture, so the frame's x goes from 100 to 200 while
  // its y and side stay the same.
  QTest::mouseMove(&area, inside + QPoint(50, 0));
  QTest::mouseRelease(&area, Qt::LeftButton, {}, inside + QPoint(50, 0));
  EXPECT_EQ(area.cropRect(), QRect(200, 100, 200, 200));
}

// Naming the format makes other encodings fail to load. The size returned then is invalid and
// equals none of the expected ones.
QSize jpegSize(const QByteArray& bytes) {
  QImage image;
  if (!image.loadFromData(bytes, "JPEG")) return {};
  return image.size();
}

// The scale is 400 divided by the longer side, and it enlarges as well: 300 by 300 grows to 400 by
// 400, while 1000 by 500 shrinks by 0.4 to 400 by 200.
TEST(PfpPicture, TheLongerSideBecomes400) {
  const struct {
    QSize crop;
    QSize expected;
  } cases[] = {{{1200, 1200}, {400, 400}},
               {{300, 300}, {400, 400}},
               {{1000, 500}, {400, 200}},
               {{500, 1000}, {200, 400}}};
  for (const auto& row : cases) {
    QImage crop(row.crop, QImage::Format_RGB32);
    crop.fill(Qt::darkCyan);
    const auto bytes = pfp_picker::profilePictureBytes(crop);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(jpegSize(*bytes), row.expected) << row.crop.width() << "x" << row.crop.height();
  }
  test::LogCapture logs;
  // A null image gives no bytes and leaves a line in the log, where a caller could otherwise
  // mistake it for an empty picture.
  EXPECT_FALSE(pfp_picker::profilePictureBytes(QImage()));
  EXPECT_TRUE(logs.contains(QStringLiteral("pickPfp: image == null")));
}

// pickPfp has no result of its own, so this wraps it in a task that yields true when it ends. The
// tests can then hold it as a PendingTask<bool> and work the cropper in the meantime.
QCoro::Task<bool> runPfp(QWidget* context, std::function<void(QByteArray)> onResult) {
  auto picking = pfp_picker::pickPfp(context, std::move(onResult));
  co_await std::move(picking);
  co_return true;
}

// Adds a window with a home page and a directory for pictures, which the whole flow from dialog to
// callback needs.
class PfpFlowTest : public FilePickerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    runDetached(
        ui.navigator.push(
            QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
        QStringLiteral("home"));
    test::UiFixture::processEvents();
  }
  // The file is named after the width alone, so two pictures of the same width in one test would
  // overwrite each other.
  QString picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const QString path = dir.filePath(QStringLiteral("%1.png").arg(size.width()));
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // Looks only in the topmost route and returns null if the button is not there, so callers check
  // it first or wait for the cropper's route.
  QPushButton* cropperButton(const char* name) {
    QWidget* top = ui.navigator.currentWidget();
    return top ? top->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
  }

  // Members are destroyed in reverse order: the interface goes first, then the directory with the
  // pictures it may have opened.
  QTemporaryDir dir;
  test::UiFixture ui;
};

TEST_F(PfpFlowTest, ASquareCropBecomesA400PixelJpegBehindTheVeil) {
  // One picture larger than the 400 target and one smaller, so both shrinking and enlarging pass
  // through the full flow.
  const QSize sides[] = {{1200, 1200}, {300, 300}};
  for (const QSize side : sides) {
    dialog.answer = QStringList{picture(side)};
    std::optional<QByteArray> result;
    int calls = 0;
    test::PendingTask<bool> flow(runPfp(nullptr, [&](QByteArray bytes) {
      ++calls;
      result = bytes;
    }));
    // Loading the picture and opening the cropper take several turns of the event loop; the
    // buttons exist only once this route is on top.
    ASSERT_TRUE(
        test::waitUntil([&] { return ui.navigator.currentRouteName() == kImageCropperRoute; }));
    // The veil stays in the stack under the cropper, and it must be gone once the flow has ended.
    EXPECT_TRUE(ui.navigator.routeNames().contains(kPfpVeilRoute));
    ASSERT_TRUE(cropperButton("imageCropperDone"));
    cropperButton("imageCropperDone")->click();
    ASSERT_TRUE(flow.wait());
    // Counts the calls because a second one with the same bytes would not show in the result.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(jpegSize(*result), QSize(400, 400));
    EXPECT_FALSE(ui.navigator.routeNames().contains(kPfpVeilRoute));
  }
}

TEST_F(PfpFlowTest, ACancelledCropperOrDialogCallsNothingAndTakesTheVeilAway) {
  dialog.answer = QStringList{picture({640, 480})};
  int calls = 0;
  auto onResult = [&](QByteArray) { ++calls; };
  test::PendingTask<bool> flow(runPfp(nullptr, onResult));
  ASSERT_TRUE(
      test::waitUntil([&] { return ui.navigator.currentRouteName() == kImageCropperRoute; }));
  // The veil fades in over 50 ms; its spinner grows over 100 ms (in frames of 16 ms).
  auto* veil = ui.window.findChild<PfpVeil*>();
  ASSERT_TRUE(veil);
  EXPECT_EQ(veil->opacity(), 0);
  // Four frames of 16 ms: past the 50 ms of the fade, so the opacity is 1, and 64 of the 100 ms
  // for the spinner, so its scale is 0.64.
  ui.advance(std::chrono::milliseconds(64));
  EXPECT_EQ(veil->opacity(), 1);
  EXPECT_NEAR(veil->spinnerScale(), 0.64, 0.01);
  // Three more frames make 112 ms, past the 100, and the scale stops at exactly 1.
  ui.advance(std::chrono::milliseconds(48));
  EXPECT_EQ(veil->spinnerScale(), 1);
  // Grown, it goes on turning while the veil is up.
  const int angle = veil->spinnerAngle();
  // Two steps turn it by twice the step's angle; the remainder keeps the expected value below 360
  // should the turn pass a full circle.
  ui.advance(2 * kTurningArcStep);
  EXPECT_EQ(veil->spinnerAngle(), (angle + 2 * kTurningArcStepDegrees) % 360);
  cropperButton("imageCropperCancel")->click();
  ASSERT_TRUE(flow.wait());
  EXPECT_EQ(calls, 0);
  // Only the home page is left, so the cropper and the veil were both removed.
  EXPECT_EQ(ui.navigator.routeNames(), QStringList{QStringLiteral("/")});

  // A file that is no picture, and a cancelled dialog, end alike.
  const QString text = dir.filePath(QStringLiteral("note.png"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  // Closing writes out the buffered bytes before the picker reads the file.
  file.close();
  // The second answer is an empty optional, the cancelled dialog. Neither case needs a click in
  // the cropper, so the flow can simply be run to its end.
  for (const std::optional<QStringList>& answer :
       {std::optional<QStringList>(QStringList{text}), std::optional<QStringList>()}) {
    dialog.answer = answer;
    ASSERT_TRUE(test::runVoidTask(pfp_picker::pickPfp(nullptr, onResult)));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ui.navigator.routeNames(), QStringList{QStringLiteral("/")});
  }
}

// Built on FilePickerTest and not on PfpFlowTest, because each pass makes its own interface with
// its own brightness.
TEST_F(FilePickerTest, CropperScreenshots) {
  test::ScopedRealisticAccount realistic;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A holiday photograph, wider than high.
  const QString path = dir.filePath(QStringLiteral("portrait.png"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(test::RealisticAccount::picture(900, 600, 5));
  out.close();
  dialog.answer = QStringList{path};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 1000, 800);
    // Filled in by the page builder below, which captures it by reference, and then passed to the
    // flow as its context widget.
    QLabel* home = nullptr;
    runDetached(ui.navigator.push(
                    QStringLiteral("/"),
                    [&home](const QVariant&) {
                      home = new QLabel(QStringLiteral("Profile"));
                      home->setAlignment(Qt::AlignCenter);
                      return home;
                    },
                    RouteOptions{}),
                QStringLiteral("home"));
    test::UiFixture::processEvents();
    // No callback is given: the flow ends with Cancel, which does not call it.
    test::PendingTask<bool> flow(runPfp(home, nullptr));
    ASSERT_TRUE(
        test::waitUntil([&ui] { return ui.navigator.currentRouteName() == kImageCropperRoute; }));
    // Longer than the veil's 50 ms fade and the spinner's 100 ms growth, so neither is caught
    // halfway in the picture.
    ui.advance(std::chrono::milliseconds(200));
    const QString suffix = brightness == Brightness::light ? "light" : "dark";
    QWidget* cropper = ui.navigator.currentWidget();
    EXPECT_TRUE(test::shownTexts(cropper).contains(l10n::S::current()->setProfileImage()));
    // The picture fills the area: no empty panel above or below it.
    auto* area = cropper->findChild<ImageCropArea*>();
    ASSERT_TRUE(area);
    // The area takes the 3 to 2 shape of the photograph: 900 by 600 scaled to a width of 480 gives
    // a height of 320.
    EXPECT_EQ(area->size(), QSize(480, 320));
    EXPECT_EQ(area->pictureArea(), QRectF(0, 0, 480, 320));
    EXPECT_FALSE(test::writeGrab(cropper, "pickers/pfp_cropper_" + suffix).isEmpty());
    ui.navigator.currentWidget()
        ->findChild<QPushButton*>(QStringLiteral("imageCropperCancel"))
        ->click();
    // The flow must end before this pass's interface is destroyed, as it still has routes to take
    // off the navigator.
    ASSERT_TRUE(flow.wait());
  }
}

}  // namespace
}  // namespace mervo::file_pickers_test
