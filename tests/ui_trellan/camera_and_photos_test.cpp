// The camera sheet over the scripted camera layer, and the photo grid with its preview.
#include "support/fake_camera_backend.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/trellan_camera_capture_sheet.h"
#include "ui/trellan/trellan_photo_grid.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QTemporaryDir>

namespace mervo::trellan::test_ui {
namespace {

// Tests the camera sheet and the photo grid through real widgets, with a fake camera layer in
// place of the hardware. The camera tests set the fake's camera list, failures and scripted
// captures first, then open a sheet, wait on its state and read back what the fake recorded as
// opened and released. Gates in the fake hold a start or a capture midway, so the states in
// between can be checked. The grid tests compare cell arithmetic with the tiles built from it,
// then open previews on the fixture's navigator.
CameraDescription camera(const char* id, CameraLensDirection lens) {
  return CameraDescription{QString::fromLatin1(id), QString::fromLatin1(id), lens};
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { CameraBackend::setInstanceForTests(&backend); }
  void TearDown() override {
    // Events still queued by the test body run while the fake is installed, so a late release is
    // recorded there. Clearing the instance first would take the fake away from them. The fake is
    // a member and outlives this call.
    test::UiFixture::processEvents();
    CameraBackend::setInstanceForTests(nullptr);
  }
  test::FakeCameraBackend backend;
};

TEST_F(CameraTest, ChoosesTheFirstBackCameraElseTheFirst) {
  test::UiFixture ui(Brightness::dark, 400, 700);
  struct Case {
    std::vector<CameraDescription> cameras;
    const char* opened;
  };
  const Case cases[] = {
      {{camera("front", CameraLensDirection::front)}, "front"},
      {{camera("front", CameraLensDirection::front), camera("back1", CameraLensDirection::back),
        camera("back2", CameraLensDirection::back)},
       "back1"},
      {{camera("ext", CameraLensDirection::external), camera("front", CameraLensDirection::front)},
       "ext"},
  };
  for (const Case& c : cases) {
    backend.cameras = c.cameras;
    // Cleared for each case, so the size check counts the cameras of one sheet alone. The release
    // list is left to grow and is compared with the three cases after the loop.
    backend.opened.clear();
    TrellanCameraCaptureSheet sheet;
    // The sheet opens its camera asynchronously: reading the fake right after construction could
    // find nothing opened yet.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.state()->initialising(); }));
    ASSERT_EQ(backend.opened.size(), 1u);
    EXPECT_EQ(backend.opened[0], QString::fromLatin1(c.opened));
  }
  EXPECT_EQ(backend.presets.back(), CameraResolutionPreset::medium);
  EXPECT_FALSE(backend.audio.back());
  // Each sheet freed its camera when it closed.
  EXPECT_EQ(backend.releasedIds.size(), 3u);
  EXPECT_EQ(backend.liveControllers, 0);
}

TEST_F(CameraTest, TextsWithoutCameraAndAfterAFailedStart) {
  test::UiFixture ui(Brightness::dark, 400, 700);
  {
    // The fake has no cameras yet, so this sheet fails without opening one. The block ends its
    // life before the second sheet starts.
    TrellanCameraCaptureSheet sheet;
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.state()->initialising(); }));
    EXPECT_EQ(sheet.contentLabel()->text(),
              QStringLiteral("Kamera konnte nicht gestartet werden.\nKeine Kamera verfügbar."));
    EXPECT_FALSE(sheet.shutter()->shutterEnabled());
    EXPECT_EQ(sheet.closeButton()->toolTip(), QStringLiteral("Schließen"));
  }
  backend.cameras = {camera("back", CameraLensDirection::back)};
  // The backend's own message becomes the second line of the label, in place of the text for a
  // missing camera.
  backend.initFailure = QStringLiteral("busy");
  TrellanCameraCaptureSheet sheet;
  ASSERT_TRUE(test::waitUntil([&] { return !sheet.state()->initialising(); }));
  EXPECT_EQ(sheet.contentLabel()->text(),
            QStringLiteral("Kamera konnte nicht gestartet werden.\nbusy"));
  EXPECT_FALSE(sheet.shutter()->shutterEnabled());
  // A failed start must still give its camera back. The count is one because the first sheet had
  // no camera to release.
  EXPECT_EQ(backend.releasedIds.size(), 1u);
}

TEST_F(CameraTest, ClosingWhileOpeningReleasesTheCamera) {
  test::UiFixture ui(Brightness::dark, 400, 700);
  backend.cameras = {camera("back", CameraLensDirection::back)};
  // With the gate closed the start stays suspended inside the backend. The wait for one waiter
  // below proves that the sheet has got that far before it is deleted.
  backend.initGate.close();
  // On the heap, so that the test picks the moment of deletion.
  auto* sheet = new TrellanCameraCaptureSheet();
  ASSERT_TRUE(test::waitUntil([&] { return backend.initGate.waiting() == 1; }));
  EXPECT_FALSE(sheet->shutter()->shutterEnabled());
  delete sheet;
  // Deleting the sheet releases nothing while the start is still held. The release follows once
  // the gate opens and the events have run, although the sheet no longer exists by then.
  EXPECT_TRUE(backend.releasedIds.empty());
  backend.initGate.open();
  test::UiFixture::processEvents();
  EXPECT_EQ(backend.releasedIds, std::vector<QString>{"back"});
  EXPECT_EQ(backend.liveControllers, 0);
}

TEST_F(CameraTest, ShutterStatesCaptureFailureAndPicture) {
  test::UiFixture ui(Brightness::dark, 400, 700);
  backend.cameras = {camera("back", CameraLensDirection::back)};
  // Captures are answered from this list in order: the first picture fails, the second yields a
  // path.
  backend.captures = {{false, QStringLiteral("disk full")}, {true, QStringLiteral("/tmp/p.jpg")}};
  auto sheetTask = showCameraCaptureSheet();
  test::PendingTask<std::optional<QString>> result(std::move(sheetTask));
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.currentRouteName(), kCameraSheetRoute);
  auto* sheet = ui.navigator.currentWidget()->findChild<TrellanCameraCaptureSheet*>();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(test::waitUntil([&] { return sheet->state()->shutterEnabled(); }));
  EXPECT_FALSE(sheet->contentLabel()->isVisible());
  // A 1280 x 720 preview in a landscape box covering the sheet.
  ASSERT_TRUE(sheet->preview());
  // The box takes the sheet's height and derives its width from the preview: a sheet 700 high
  // gives 700 * 1280 / 720, about 1244. That is far wider than the window, so the sides are
  // cropped evenly around the centre.
  const QRect box = sheet->preview()->geometry();
  EXPECT_GT(box.width(), box.height());
  EXPECT_NEAR(double(box.width()) / box.height(), 1280.0 / 720.0, 0.01);
  EXPECT_EQ(box.height(), sheet->height());
  EXPECT_EQ(box.center().x(), sheet->rect().center().x());

  // Holds the capture open; otherwise it could finish before the busy state is checked.
  backend.captureGate.close();
  sheet->shutter()->press();
  EXPECT_TRUE(sheet->shutter()->busy());
  EXPECT_FALSE(sheet->shutter()->shutterEnabled());
  sheet->shutter()->press();  // refused while one runs
  backend.captureGate.open();
  test::UiFixture::processEvents();
  EXPECT_EQ(sheet->contentLabel()->text(),
            QStringLiteral("Kamera konnte nicht gestartet werden.\ndisk full"));
  EXPECT_TRUE(sheet->shutter()->shutterEnabled());
  EXPECT_FALSE(sheet->shutter()->busy());
  // One of two scripted answers is left, so the press made during the running capture did not take
  // one.
  EXPECT_EQ(backend.captures.size(), 1u);
  // After a failed capture the sheet stays open and can be used again. This press takes the second
  // answer, and its path ends the sheet's task.
  sheet->shutter()->press();
  ASSERT_TRUE(result.wait());
  EXPECT_EQ(result.result(), QStringLiteral("/tmp/p.jpg"));
  test::UiFixture::processEvents();
  EXPECT_EQ(backend.liveControllers, 0);
}

TEST_F(CameraTest, CloseButtonReturnsNothing) {
  test::UiFixture ui(Brightness::dark, 400, 700);
  backend.cameras = {camera("back", CameraLensDirection::back)};
  auto sheetTask = showCameraCaptureSheet();
  test::PendingTask<std::optional<QString>> result(std::move(sheetTask));
  test::UiFixture::processEvents();
  auto* sheet = ui.navigator.currentWidget()->findChild<TrellanCameraCaptureSheet*>();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(test::waitUntil([&] { return sheet->state()->shutterEnabled(); }));
  sheet->closeButton()->click();
  ASSERT_TRUE(result.wait());
  // The optional is empty, which is how a caller tells closing from a picture.
  EXPECT_FALSE(result.result());
}

TEST(CameraPreviewBoxTest, CoversAndCrops) {
  // Without a known preview size the box is a square on the longer side: 700 by 700, starting at
  // (400 - 700) / 2 = -150.
  const QRectF unknown = TrellanCameraCaptureSheet::previewBox(std::nullopt, QSizeF(400, 700));
  EXPECT_EQ(unknown, QRectF(-150, 0, 700, 700));
  const QRectF portrait = TrellanCameraCaptureSheet::previewBox(QSize(720, 1280), QSizeF(400, 700));
  // Here the width decides: 720 / 1280 is 0.5625, narrower than 400 / 700 at about 0.571. The
  // smallest covering box is thus 400 by about 711, cropped at top and bottom.
  EXPECT_NEAR(portrait.width() / portrait.height(), 720.0 / 1280.0, 1e-9);
  EXPECT_GE(portrait.width(), 400);
  EXPECT_GE(portrait.height(), 700);
}

// ---- photo grid

TEST(PhotoGridTest, CellsPositionsAndTiles) {
  EXPECT_EQ(TrellanPhotoGrid::cellCount(0, true), 1);
  EXPECT_EQ(TrellanPhotoGrid::cellCount(0, false), 0);
  EXPECT_EQ(TrellanPhotoGrid::cellCount(4, true), 5);
  // The add tile takes cell 0 and has no photo, so the photos behind it shift by one: cell 3 is
  // photo 2. Without the tile, cell and photo index agree.
  EXPECT_EQ(TrellanPhotoGrid::photoIndexForCell(0, true), std::nullopt);
  EXPECT_EQ(TrellanPhotoGrid::photoIndexForCell(3, true), 2);
  EXPECT_EQ(TrellanPhotoGrid::photoIndexForCell(3, false), 3);

  test::UiFixture ui(Brightness::light, 400, 600);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("p.png"));
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(file));
  // Has both an address and a file. The grid is expected to build a network tile for it below, so
  // the address wins.
  PhotoEntry both{QStringLiteral("http://127.0.0.1:9/x.png"), file};
  EXPECT_TRUE(both.isNetwork());
  // An address or path made of blanks counts as none.
  EXPECT_FALSE(PhotoEntry::network(QStringLiteral("  ")).isNetwork());
  EXPECT_FALSE(PhotoEntry::local(QStringLiteral(" ")).isLocal());

  std::vector<std::pair<int, QString>> removed;
  TrellanPhotoGridOptions options;
  // One photo for each kind of tile, in the order of the names compared below: a readable file, an
  // address, an empty entry and a file that does not exist.
  options.photos = {PhotoEntry::local(file), both, PhotoEntry{},
                    PhotoEntry::local(dir.filePath(QStringLiteral("gone.png")))};
  options.showAddTile = true;
  options.allowRemove = true;
  int adds = 0;
  options.onAddPhoto = [&adds] { ++adds; };
  options.onRemovePhoto = [&removed](int position, PhotoEntry entry) {
    removed.emplace_back(position, entry.path.value_or(QString()));
  };
  auto* grid = new TrellanPhotoGrid(options);
  ui.pages->addWidget(grid);
  ui.pages->setCurrentWidget(grid);
  test::UiFixture::processEvents();
  const auto& cells = grid->cells();
  ASSERT_EQ(cells.size(), 5u);
  QStringList kinds;
  for (QWidget* cell : cells) kinds << cell->objectName();
  EXPECT_EQ(kinds, (QStringList{"addPhotoTile", "localPhoto", "networkPhoto", "placeholderPhoto",
                                "missingPhoto"}));
  // Square cells, 8 apart.
  EXPECT_EQ(cells[1]->width(), cells[1]->height());
  // QRect::right() is x + width - 1, hence the extra 1. A cell at 0 that is 100 wide has its right
  // at 99; with the next at 108 the gap is 108 - 99 - 1 = 8.
  EXPECT_EQ(cells[2]->x() - cells[1]->geometry().right() - 1, 8);
  // The fourth cell's remove button reports position 2.
  auto* remove = cells[3]->findChild<OvBlurIconButton*>(QStringLiteral("removePhoto"));
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->toolTip(), QStringLiteral("Foto entfernen"));
  EXPECT_EQ(remove->size(), QSize(28, 28));
  remove->click();
  ASSERT_EQ(removed.size(), 1u);
  // The position counts photos, not cells, so the caller can use it as an index into its own list
  // even when the add tile is shown.
  EXPECT_EQ(removed[0].first, 2);

  // The grid of the idea details: no add tile, no remove buttons.
  TrellanPhotoGridOptions details;
  details.photos = options.photos;
  TrellanPhotoGrid shown(details);
  EXPECT_EQ(shown.cells().size(), 4u);
  EXPECT_FALSE(shown.findChild<OvBlurIconButton*>());
}

TEST(PhotoGridTest, PreviewsPickTheirSource) {
  test::UiFixture ui(Brightness::light, 400, 600);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("p.png"));
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(file));
  // A local file: fitted, zoom limited.
  _openPreview(PhotoEntry::local(file));
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.currentRouteName(), kPhotoPreviewRoute);
  auto* view = ui.navigator.currentWidget()->findChild<PhotoPreviewView*>();
  ASSERT_TRUE(view && view->hasImage());
  // Both requests lie far outside the range, and zoom() returns the limit it stopped at.
  EXPECT_DOUBLE_EQ(view->zoom(100), PhotoPreviewView::kMaxScale);
  EXPECT_DOUBLE_EQ(view->zoom(0.0001), PhotoPreviewView::kMinScale);
  // The route's widget is itself the barrier, so it is cast; findChild() would search only below
  // it.
  auto* barrier = qobject_cast<DialogBarrier*>(ui.navigator.currentWidget());
  ASSERT_TRUE(barrier);
  EXPECT_TRUE(barrier->tapBarrier());
  test::UiFixture::processEvents();
  // A missing file: the failure text.
  _openPreview(PhotoEntry::local(dir.filePath(QStringLiteral("gone.png"))));
  test::UiFixture::processEvents();
  auto* failure =
      ui.navigator.currentWidget()->findChild<QLabel*>(QStringLiteral("previewFailure"));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->isVisible());
  EXPECT_EQ(failure->text(), QStringLiteral("Bild konnte nicht geladen werden."));
  ui.navigator.pop();
  test::UiFixture::processEvents();
  // Neither address nor path: nothing opens.
  const int depth = ui.navigator.depth();
  _openPreview(PhotoEntry{});
  test::UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), depth);
}

}  // namespace
}  // namespace mervo::trellan::test_ui
