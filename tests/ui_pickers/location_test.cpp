/*
 * Checks the location picker and viewer from the map arithmetic up to the drawn page. The
 * projection and the PickedData value are tested on their own; the other tests open a
 * LocationWidget against a loopback server that plays both the tile host and the address lookup.
 * LocationPageTest swaps the process-wide services for fakes before each test and takes them out
 * afterwards, and its server handler reads the fixture's fields on every request, so a test steers
 * later answers by changing a field. Network results are waited for with waitUntil, while
 * animations and the press timer move only as a test calls ui->advance. The last test writes
 * pictures of the page in both themes.
 */
#include "config/globals.h"
#include "functions/async.h"
#include "middleware/preferences/preferences_manager.h"
#include "platform/location_service.h"
#include "platform/location_service_positioning.h"
#include "platform/permission_service.h"
#include "support/fake_core_platform.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/test_paths.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/location/location_viewer.h"
#include "ui/location/location_widget.h"
#include "ui/location/tile_map.h"
#include "ui/location/web_mercator.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

namespace mervo::location_test {
namespace {

using web_mercator::Camera;
using web_mercator::TileIndex;

// ---- the projection

TEST(WebMercator, CoordinatesFallIntoTheKnownTiles) {
  // Munich's centre, Greenwich, Sydney and New York, from the tile formula with asinh(tan).
  const struct {
    LatLng point;
    int zoom;
    TileIndex tile;
  } cases[] = {
      {kMunich, 15, {17437, 11371, 15}},
      {kMunich, 16, {34875, 22743, 16}},
      {kMunich, 17, {69750, 45487, 17}},
      {kMunich, 18, {139500, 90975, 18}},
      {kMunich, 19, {279001, 181950, 19}},
      {{51.4778, -0.0015}, 15, {16383, 10900, 15}},
      {{-33.8568, 151.2153}, 17, {120591, 78650, 17}},
      {{40.6892, -74.0445}, 19, {154308, 197167, 19}},
  };
  // Each zoom level splits a tile in two along both axes, so an index doubles and gains 0 or 1:
  // Munich's x runs 17437, 34875, 69750, 139500, 279001. The point just west of Greenwich must
  // give 16383 and not 16384, which fails if the index is rounded instead of floored.
  for (const auto& row : cases) {
    const TileIndex tile = web_mercator::tileOf(row.point, row.zoom);
    EXPECT_EQ(tile.x, row.tile.x) << row.zoom;
    EXPECT_EQ(tile.y, row.tile.y) << row.zoom;
  }
}

// The viewport is 800 by 600, so the camera's centre has to land on (400, 300) at every zoom,
// fractional ones included. The other points go from screen to coordinate and back, which catches
// an error in either direction unless both share it.
TEST(WebMercator, ScreenAndCoordinateRoundTrip) {
  for (const double zoom : {15.0, 17.0, 18.5, 20.0}) {
    const Camera camera{kMunich, zoom, QSizeF(800, 600)};
    EXPECT_EQ(camera.latLngToScreen(kMunich), QPointF(400, 300));
    for (const QPointF screen : {QPointF(0, 0), QPointF(799, 10), QPointF(123.5, 456.25)}) {
      const LatLng back = camera.screenToLatLng(screen);
      const QPointF again = camera.latLngToScreen(back);
      EXPECT_NEAR(again.x(), screen.x(), 1e-6);
      EXPECT_NEAR(again.y(), screen.y(), 1e-6);
    }
    // One zoom step doubles the distance on the screen.
    const LatLng east{kMunich.latitude, kMunich.longitude + 0.001};
    const Camera closer{kMunich, zoom + 1, QSizeF(800, 600)};
    // Both cameras put their centre at x 400, so subtracting it leaves the distance from the
    // centre, which is the part that a zoom step scales.
    EXPECT_NEAR(closer.latLngToScreen(east).x() - 400, 2 * (camera.latLngToScreen(east).x() - 400),
                1e-6);
  }
}

TEST(WebMercator, Zoom20DrawsZoom19TilesAtTwiceTheirSize) {
  // Tiles are asked for at zoom 19 at the deepest, so a camera at zoom 20 stretches them: 256 *
  // 2^(20 - 19) = 512 pixels on the screen. At zoom 17 the factor is 1 and a tile keeps its 256
  // pixels.
  const auto deep = web_mercator::visibleTiles(Camera{kMunich, 20, QSizeF(800, 600)});
  ASSERT_FALSE(deep.empty());
  for (const auto& placed : deep) {
    EXPECT_EQ(placed.tile.zoom, 19);
    EXPECT_DOUBLE_EQ(placed.screen.width(), 512);
  }
  const auto plain = web_mercator::visibleTiles(Camera{kMunich, 17, QSizeF(800, 600)});
  for (const auto& placed : plain) {
    EXPECT_EQ(placed.tile.zoom, 17);
    EXPECT_DOUBLE_EQ(placed.screen.width(), 256);
  }
  // The tiles cover the viewport, and the centre's tile holds the centre.
  QRectF covered;
  // The |= operator grows one bounding rectangle, so the check after the loop is about the outer
  // extent of the tiles. They may reach past the viewport but must not stop short of it.
  for (const auto& placed : plain) covered |= placed.screen;
  EXPECT_TRUE(covered.contains(QRectF(0, 0, 800, 600)));
  const TileIndex centre = web_mercator::tileOf(kMunich, 17);
  for (const auto& placed : plain) {
    if (placed.tile == centre) {
      EXPECT_TRUE(placed.screen.contains(QPointF(400, 300)));
    }
  }
}

TEST(WebMercator, AGlideRunsOnTheStraightLineAndMeasuresItsLengthInViews) {
  const Camera from{kMunich, 17, QSizeF(800, 600)};
  // Panning by a negative offset drags the picture left and up, which moves the centre right and
  // down. It ends at screen point (800, 600) of the starting camera.
  Camera to = from.panned(QPointF(-400, -300));  // half a diagonal away
  to.zoom = 18;
  // The distance is sqrt(400² + 300²) = 500 pixels and the viewport's diagonal is 1000, hence 0.5.
  // It is measured at the zoom of the first camera; at zoom 18 the same way would be 1000 pixels
  // long and give 1.
  EXPECT_NEAR(web_mercator::screensApart(from, to), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(web_mercator::screensApart(from, from), 0);
  const struct {
    double t;
    double zoom;
  } cases[] = {{0, 17}, {0.25, 17.25}, {0.5, 17.5}, {1, 18}};
  // At t = 0.25 the zoom is 17.25 and the centre lies at (500, 375) as seen by the starting
  // camera, a quarter of the way to (800, 600).
  for (const auto& row : cases) {
    SCOPED_TRACE(row.t);
    const Camera camera = web_mercator::between(from, to, row.t);
    EXPECT_DOUBLE_EQ(camera.zoom, row.zoom);
    // The centre goes its share of the way on the screen of the start.
    const QPointF at = from.latLngToScreen(camera.center);
    EXPECT_NEAR(at.x(), 400 + 400 * row.t, 1e-6);
    EXPECT_NEAR(at.y(), 300 + 300 * row.t, 1e-6);
  }
}

TEST(PickedDataValue, EqualityIgnoresTheImageAndTheTextNamesTheFields) {
  const PickedData a{kMunich, QStringLiteral("Marienplatz"), QByteArray("jpeg")};
  const PickedData b{kMunich, QStringLiteral("Marienplatz"), std::nullopt};
  EXPECT_EQ(a, b);
  // Qt's hash containers need equal values to have equal hashes. As equality leaves out the image,
  // the hash has to leave it out too.
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_FALSE(a == (PickedData{kMunich, QStringLiteral("Other"), std::nullopt}));
  EXPECT_FALSE(a == (PickedData{{kMunich.latitude, 11.5}, QStringLiteral("Marienplatz"), {}}));
  EXPECT_EQ(b.text(), QStringLiteral("PickedData{latLong: LatLng(latitude:48.137568805070494, "
                                     "longitude:11.574842690868369), address: Marienplatz }"));
}

// ---- the page against the loopback servers

QByteArray tilePng() {
  // The picture is a background with a horizontal band, a white vertical line and a grey frame, so
  // neighbouring tiles show their seams in the screenshots. It has the 256 pixels per side that
  // the projection assumes for a tile.
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(QColor(0xF2, 0xEF, 0xE9));
  QPainter painter(&tile);
  painter.setPen(QPen(QColor(0xAA, 0xD3, 0xDF), 10));
  painter.drawLine(0, 128, 256, 128);
  painter.setPen(QPen(Qt::white, 6));
  painter.drawLine(128, 0, 128, 256);
  painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
  // A rectangle drawn with a one-pixel pen covers one pixel more than its given width and height,
  // so 255 keeps the right and bottom lines inside the image.
  painter.drawRect(0, 0, 255, 255);
  // Painting has to be finished before the image is encoded below.
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  tile.save(&buffer, "PNG");
  return png;
}

// With its default fields the service is enabled but has no position, so the page stays on its
// default point. Setting position supplies one, and setting fail makes the check for the service
// itself throw.
class FakeLocation : public LocationService {
 public:
  bool fail = false;
  std::optional<GeoPosition> position;
  QCoro::Task<bool> serviceEnabled() override {
    // The co_return below makes this function a coroutine, so the exception is kept in the task
    // and reaches the caller where it awaits the result, not where it makes the call.
    if (fail) throw PermissionError("no location plug-in");
    co_return true;
  }
  QCoro::Task<> setHighAccuracy() override { co_return; }
  QCoro::Task<GeoPosition> currentPosition() override {
    if (!position) throw PositionError("no fix");
    const GeoPosition here = *position;
    co_return here;
  }
};

// Grants everything at once, so what a page does in these tests depends on FakeLocation and not on
// the state of permissions on the machine.
class GrantingPermissions : public PermissionService {
 public:
  QCoro::Task<PermissionStatus> status(QString) override { co_return PermissionStatus::granted; }
  QCoro::Task<PermissionStatus> request(QString) override { co_return PermissionStatus::granted; }
  QCoro::Task<bool> openAppSettings(QString) override { co_return true; }
};

// Selects the address lookup's answer: a name with a licence, a licence with a null name, or an
// HTML body that cannot be parsed as JSON.
enum class Reverse { valid, nameless, notJson };

// Owns the server, the fakes and the window of one test. The services hold plain pointers to
// members of this object, so TearDown has to clear them while the members still live.
class LocationPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
    ASSERT_TRUE(test::runVoidTask(PreferencesManager::instance().initialize()));
    LocationService::setInstanceForTests(&location);
    PermissionService::setInstanceForTests(&permissions);
    // Tiles and addresses come from the same server, so the handler below tells them apart by
    // path: what starts with /tile/ gets a picture, anything else is treated as an address lookup.
    location_hosts::setForTests(server.baseUrl(), server.baseUrl());
    server.handler =
        [this](const test::HttpTestRequest& request) -> std::optional<test::HttpTestAnswer> {
      if (request.path().startsWith("/tile/")) {
        if (holdTiles) return test::HttpTestAnswer::withMode(test::HttpTestAnswer::Mode::noAnswer);
        test::HttpTestAnswer tile;
        tile.contentType = "image/png";
        tile.body = tiles;
        return tile;
      }
      // The request target holds only path and query. A dummy scheme and host are put in front so
      // that QUrl can parse it; nothing connects to that host.
      const QUrlQuery query(QUrl::fromEncoded("http://h" + request.target));
      const QString lat = query.queryItemValue(QStringLiteral("lat"));
      test::HttpTestAnswer answer;
      // The key is the latitude exactly as written in the query, for example "48.12". A latitude
      // without an entry is answered without delay.
      answer.delayMs = delays.value(lat, 0);
      if (hold) answer.mode = test::HttpTestAnswer::Mode::holdBody;
      switch (reverse) {
        case Reverse::valid:
          // The name repeats the latitude that was asked for, so a test can tell from the shown
          // text which request it belongs to: lat=48.1 gives "Place at 48.1".
          answer.body = "{\"display_name\": \"Place at " + lat.toUtf8() +
                        "\", \"licence\": \"Tiles by the fixture\"}";
          break;
        case Reverse::nameless:
          answer.body = "{\"licence\": \"Tiles by the fixture\", \"display_name\": null}";
          break;
        case Reverse::notJson:
          answer.contentType = "text/html";
          answer.body = "<html>busy</html>";
          break;
      }
      return answer;
    };
  }
  // The page goes first, while the fakes and hosts it may still use are in place. The lookup and
  // device state are reset even when the test never went offline, because they are shared by the
  // whole process and would carry over into the next test.
  void TearDown() override {
    ui.reset();
    location_hosts::setForTests(std::nullopt, std::nullopt);
    LocationService::setInstanceForTests(nullptr);
    PermissionService::setInstanceForTests(nullptr);
    PreferencesManager::instance().resetForTests(QString());
    HostLookup::setInstanceForTests(nullptr);
    DeviceState::resetForTests();
  }

  // The route builder writes the new page through a reference to a local variable, so it has to
  // run before this method returns. The config is captured by value. The navigator's fixture keeps
  // the page, and the returned pointer is good only until ui is reset.
  LocationWidget* open(LocationWidgetConfig config, Brightness brightness = Brightness::light) {
    ui.reset();  // the old theme goes before the new one comes
    ui = std::make_unique<test::UiFixture>(brightness, 1000, 800);
    LocationWidget* page = nullptr;
    runDetached(ui->navigator.push(
                    QStringLiteral("/location"),
                    [&page, config](const QVariant&) {
                      page = new LocationWidget(config);
                      return page;
                    },
                    RouteOptions{}),
                QStringLiteral("location"));
    test::UiFixture::processEvents();
    return page;
  }
  // Opens the page for picking: a callback is set and no location is given. Without arguments the
  // pick goes nowhere and an image is captured.
  LocationWidget* openPicker(
      std::function<void(PickedData)> onPicked = [](PickedData) {}, bool capture = true) {
    LocationWidgetConfig config;
    config.title = QStringLiteral("Select location to send");
    config.pickButtonText = QStringLiteral("Send selected location");
    config.onPicked = std::move(onPicked);
    config.captureImage = capture;
    return open(config);
  }
  // Gives false when the wait runs out, so callers assert it. The offline tests do not use it,
  // since their page has no map to become ready.
  static bool ready(LocationWidget* page) {
    return test::waitUntil([page] { return page->presenter()->_mapReady; });
  }
  // Full targets, query included, in the order of the server's journal. The journal covers the
  // whole test and is not emptied when another page opens.
  QList<QByteArray> reverseTargets() const {
    QList<QByteArray> targets;
    for (const auto& request : server.journal()) {
      if (request.path() == "/reverse") targets << request.target;
    }
    return targets;
  }
  // The count is the total since the test began, not the number of new requests. It is reached
  // when a request arrives, which says nothing about its answer, and further requests also satisfy
  // it; tests that need an exact number compare the size afterwards.
  bool waitForReverse(int count) {
    return test::waitUntil([this, count] { return reverseTargets().size() >= count; });
  }
  // The presenter is done with `count` answers for the pin (its closing log line, written
  // whatever the answer held).
  bool waitForShownPlaces(int count) {
    // Counts over the whole test, so after a second long press the caller waits for 2.
    return test::waitUntil([this, count] {
      return logs.messages().filter(QStringLiteral("showSelectedLocation: = ")).size() >= count;
    });
  }
  // Runs the event loop for about 100 ms, 20 times 5. It is meant for checks that something did
  // not happen, where there is no condition to wait for.
  static void settle() {
    // Answers of the loopback server come within a few event-loop passes.
    for (int i = 0; i < 20; ++i) {
      QTest::qWait(5);
    }
  }
  // The failing lookup has to be installed before the connectivity check that uses it, and the old
  // device state dropped in between. Call this before opening a page, so that the page finds the
  // device offline while it is built.
  static void goOffline() {
    auto lookup = std::make_shared<test::FakeHostLookup>();
    lookup->standing = test::FakeHostLookup::failure();
    HostLookup::setInstanceForTests(lookup);
    DeviceState::resetForTests();
    test::runTask(
        DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
  }

  test::LogCapture logs;
  QTemporaryDir dir;
  FakeLocation location;
  GrantingPermissions permissions;
  test::HttpTestServer server;
  // The body of every tile answer; a test can put bytes here that are no picture.
  QByteArray tiles = tilePng();
  Reverse reverse = Reverse::valid;
  // Latitude text to delay in milliseconds, for making answers arrive in another order than their
  // requests.
  QHash<QString, int> delays;
  // Holds back the bodies of address answers until releaseHeldBodies is called. Tiles are not
  // affected.
  bool hold = false;
  // Leaves tile requests without an answer, so they stay pending on the map.
  bool holdTiles = false;
  // Declared last and therefore destroyed first, before the server and the fakes.
  std::unique_ptr<test::UiFixture> ui;
};

// The platform's layer over Qt Positioning, its NMEA source reading a recorded position.
TEST_F(LocationPageTest, ThePickerCentresOnThePositionOfThePositioningSource) {
  const auto recorded = createPositioningLocationService(
      QStringLiteral("nmea"), {{QStringLiteral("nmea.source"),
                                test::testDataDir() + QStringLiteral("/location/berlin.nmea")}});
  LocationService::setInstanceForTests(recorded.get());
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  ASSERT_TRUE(test::waitUntil([page] { return page->presenter()->_center.has_value(); }));
  const LatLng centre = page->map()->camera().center;
  EXPECT_NEAR(centre.latitude, 52.520008, 1e-6);
  EXPECT_NEAR(centre.longitude, 13.404953, 1e-6);
  ASSERT_TRUE(waitForReverse(1));
  // The service is owned by a local variable that dies when this body ends, before TearDown runs.
  // The page and the global pointer therefore have to let go of it here.
  ui.reset();
  LocationService::setInstanceForTests(nullptr);
}

TEST_F(LocationPageTest, APositionGivesOneRequestWithTheQueryByteForByteAndOnlyTheUserAgent) {
  location.position = GeoPosition{52.520008, 13.404954};
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  ASSERT_TRUE(waitForReverse(1));
  ASSERT_TRUE(test::waitUntil([page] { return !page->presenter()->_displayName.isEmpty(); }));
  EXPECT_EQ(page->nameCard()->text(), QStringLiteral("Place at 52.520008"));
  EXPECT_EQ(page->licence()->text(), QStringLiteral("Tiles by the fixture"));
  // The pin and the map stand on the position.
  const LatLng centre = page->map()->camera().center;
  EXPECT_EQ(centre, (LatLng{52.520008, 13.404954}));
  // The journal holds tile and address requests alike, so both are held to the same user agent and
  // the same short list of headers. A header outside the list fails the test.
  for (const auto& request : server.journal()) {
    EXPECT_EQ(request.header("User-Agent").value_or(QByteArray()), Globals::userAgent().toUtf8());
    for (const auto& [name, value] : request.headers) {
      // The network stack's own headers and ours.
      EXPECT_TRUE(QList<QByteArray>(
                      {"host", "user-agent", "connection", "accept-encoding", "accept-language"})
                      .contains(name.toLower()))
          << name.constData();
    }
  }
  // The tiles came from the tile path.
  EXPECT_TRUE(std::any_of(server.journal().begin(), server.journal().end(),
                          [](const auto& r) { return r.path().startsWith("/tile/17/"); }));
  // A later request of a long press: the position's was the only one before it.
  page->presenter()->_mapLongPressed({48.5, 11.5});
  ASSERT_TRUE(waitForReverse(2));
  // The whole lists are compared, so an extra, missing or reordered request fails. Coordinates go
  // out in their short form, 48.5 and not 48.500000, and zoom is the map's starting zoom.
  EXPECT_EQ(reverseTargets(), (QList<QByteArray>{"/reverse?format=json&lat=52.520008&lon=13.404954"
                                                 "&zoom=17&addressdetails=1",
                                                 "/reverse?format=json&lat=48.5&lon=11.5"
                                                 "&zoom=17&addressdetails=1"}));
}

TEST_F(LocationPageTest, ANamelessStartAnswerAsksToMoveAndTakesTheLicence) {
  location.position = GeoPosition{48.2, 11.6};
  reverse = Reverse::nameless;
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  ASSERT_TRUE(test::waitUntil(
      [page] { return page->nameCard()->text() == QStringLiteral("MOVE TO CURRENT POSITION"); }));
  EXPECT_EQ(page->licence()->text(), QStringLiteral("Tiles by the fixture"));
  // A long press that gets no name keeps the one shown.
  page->presenter()->_mapLongPressed({48.21, 11.61});
  // The expected text is already on the screen, so waiting for it would succeed before the answer
  // came. The log line shows that the answer was handled.
  ASSERT_TRUE(waitForShownPlaces(1));
  EXPECT_EQ(page->nameCard()->text(), QStringLiteral("MOVE TO CURRENT POSITION"));
}

TEST_F(LocationPageTest, WithoutAPositionTheDefaultAttributionStaysAndNoRequestGoes) {
  tiles = "not a picture";  // and a tile that fails is not asked for again on every frame
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  settle();
  const auto tileRequests = [this] {
    return std::count_if(server.journal().begin(), server.journal().end(),
                         [](const auto& r) { return r.path().startsWith("/tile/"); });
  };
  const auto firstRound = tileRequests();
  EXPECT_GT(firstRound, 0);
  // update() only schedules a paint, while repaint() paints at once. If painting asked again for
  // tiles that had failed, the count below would rise.
  page->map()->update();
  page->map()->repaint();
  settle();
  EXPECT_EQ(tileRequests(), firstRound);
  EXPECT_TRUE(reverseTargets().isEmpty());
  EXPECT_EQ(page->licence()->text(), QStringLiteral("Data © OpenStreetMap contributors"));
  EXPECT_TRUE(page->nameCard()->text().isEmpty());
}

TEST_F(LocationPageTest, LongPressesKeepTheOldNameOnBadAnswersAndTheLastAnswerWins) {
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  LocationPresenter* p = page->presenter();
  p->_mapLongPressed({48.1, 11.5});
  ASSERT_TRUE(test::waitUntil([p] { return p->_displayName == "Place at 48.1"; }));
  EXPECT_TRUE(p->_pinOffset);

  reverse = Reverse::notJson;
  p->_mapLongPressed({48.11, 11.5});
  // Two answers by now: the one for 48.1 and this unreadable one. The pin moves to the new point
  // although the name stays behind.
  ASSERT_TRUE(waitForShownPlaces(2));
  EXPECT_EQ(p->_displayName, QStringLiteral("Place at 48.1"));
  EXPECT_EQ(p->_selectedLocation, (LatLng{48.11, 11.5}));

  // The first request is answered last: its name stays.
  reverse = Reverse::valid;
  delays = {{QStringLiteral("48.12"), 400}, {QStringLiteral("48.13"), 50}};
  p->_mapLongPressed({48.12, 11.5});
  p->_mapLongPressed({48.13, 11.5});
  // Both waits are needed in this order. The answer for 48.13 comes after about 50 ms and shows
  // its name, then the one for 48.12 replaces it after about 400 ms. The pin follows the last
  // press, not the last answer.
  ASSERT_TRUE(test::waitUntil([p] { return p->_displayName == "Place at 48.13"; }));
  ASSERT_TRUE(test::waitUntil([p] { return p->_displayName == "Place at 48.12"; }));
  EXPECT_EQ(p->_selectedLocation, (LatLng{48.13, 11.5}));

  // Pressing the pinned point again asks nothing.
  const int asked = int(reverseTargets().size());
  p->_mapLongPressed({48.13, 11.5});
  // A later press elsewhere: its request is the only one after those.
  p->_mapLongPressed({48.14, 11.5});
  ASSERT_TRUE(waitForReverse(asked + 1));
  EXPECT_EQ(reverseTargets().size(), asked + 1);
  EXPECT_TRUE(reverseTargets().constLast().contains("lat=48.14&"));
}

TEST_F(LocationPageTest, AHeldPressOnTheMapMovesThePinThere) {
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  TileMap* map = page->map();
  const QPoint at(map->width() / 2 + 100, map->height() / 2 - 50);
  // Taken before the press, so the expectation does not depend on anything the press changes. The
  // point is off the centre because the centre is already selected.
  const LatLng expected = map->screenToLatLng(at);
  QTest::mousePress(map, Qt::LeftButton, {}, at);
  // After 450 ms the press must not count yet, and after 550 ms in total it must. The time comes
  // from the fixture, so a slow machine does not turn the first check into a long press.
  ui->advance(std::chrono::milliseconds(450));
  EXPECT_EQ(page->presenter()->_selectedLocation, kMunich);
  ui->advance(std::chrono::milliseconds(100));
  QTest::mouseRelease(map, Qt::LeftButton, {}, at);
  EXPECT_EQ(page->presenter()->_selectedLocation, expected);
  ASSERT_TRUE(waitForReverse(1));
  ASSERT_TRUE(test::waitUntil([page] { return page->presenter()->_pinOffset.has_value(); }));
  EXPECT_NEAR(page->presenter()->_pinOffset->x(), at.x(), 0.5);
  // The pin's top left corner stands 20 pixels left of the point and 56 above it. The point is in
  // map coordinates, so the map's own position is added to compare it with the pin's.
  EXPECT_EQ(page->pin()->pos(), QPoint(at.x() - 20, at.y() - 56) + map->pos());
}

TEST_F(LocationPageTest, InShowingModeALongPressDoesNothing) {
  LocationWidgetConfig config;
  config.location = LatLng{48.14, 11.58};
  config.title = QStringLiteral("Somewhere");
  // A position is on offer, so an unset _center below means that the page left it aside, not that
  // there was none.
  location.position = GeoPosition{50, 10};
  LocationWidget* page = open(config);
  ASSERT_TRUE(ready(page));
  ASSERT_TRUE(test::waitUntil([page] { return !page->presenter()->_displayName.isEmpty(); }));
  page->presenter()->_mapLongPressed({48.2, 11.7});
  EXPECT_EQ(page->presenter()->_selectedLocation, (LatLng{48.14, 11.58}));
  // The position is fetched and not used.
  EXPECT_FALSE(page->presenter()->_center);
  EXPECT_FALSE(page->pickButton());
  // The centre button's request after the press: the shown place's was the only one before.
  page->presenter()->centerPressed();
  ASSERT_TRUE(waitForReverse(2));
  EXPECT_EQ(reverseTargets().size(), 2);
  EXPECT_TRUE(reverseTargets().constLast().contains("lat=48.137568805070494&"));
}

TEST_F(LocationPageTest, TheZoomButtonsStopAtTheMapsRangeAndTheCentreReturnsToTheDefault) {
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  LocationPresenter* p = page->presenter();
  // The map starts at zoom 17, so three clicks reach 20 and the five below go down to 15. Each
  // click is preceded by a check that the button is enabled, because click() on a disabled button
  // does nothing and the loop would hide a range that ends too early.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(page->zoomInButton()->isEnabled());
    page->zoomInButton()->click();
  }
  EXPECT_EQ(p->_zoom, 20);
  EXPECT_FALSE(page->zoomInButton()->isEnabled());
  EXPECT_EQ(page->map()->camera().zoom, 20);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(page->zoomOutButton()->isEnabled());
    page->zoomOutButton()->click();
  }
  EXPECT_EQ(p->_zoom, 15);
  EXPECT_FALSE(page->zoomOutButton()->isEnabled());
  EXPECT_TRUE(page->zoomInButton()->isEnabled());
  EXPECT_EQ(page->map()->camera().zoom, 15);

  // Away from the default by a long press, the centre button goes back and asks its address.
  p->_mapLongPressed({48.2, 11.7});
  ASSERT_TRUE(waitForReverse(1));
  ASSERT_TRUE(test::waitUntil([page] { return page->centerButton()->isVisible(); }));
  page->centerButton()->click();
  EXPECT_EQ(p->_selectedLocation, kMunich);
  EXPECT_EQ(page->map()->camera().center, kMunich);
  ASSERT_TRUE(waitForReverse(2));
  // The query carries the zoom at the time of the request, here the 15 that the zoom-out clicks
  // left.
  EXPECT_EQ(reverseTargets().last(),
            QByteArray("/reverse?format=json&lat=48.137568805070494&lon=11.574842690868369"
                       "&zoom=15&addressdetails=1"));
}

TEST_F(LocationPageTest, AMoveNearbyGlidesThereAndAFarOneJumps) {
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  TileMap* map = page->map();
  // Lets a glide begun while the page opened come to its end, so that the starting camera is at
  // rest.
  ui->advance(TileMap::kMoveDuration);
  const Camera start = map->shownCamera();
  const QPointF middle(start.viewport.width() / 2, start.viewport.height() / 2);
  const LatLng near = map->screenToLatLng(middle + QPointF(300, 0));
  // During a glide the map has two cameras. camera() and latLngToScreen answer for the target at
  // once, while shownCamera() and screenToLatLng follow what is drawn at that moment.
  map->move(near, 18);
  // The page's pin goes where the point will be; the drawn map follows.
  EXPECT_EQ(map->camera().center, near);
  EXPECT_EQ(map->camera().zoom, 18);
  EXPECT_EQ(map->latLngToScreen(near), middle);
  ASSERT_TRUE(map->isGliding());
  EXPECT_EQ(map->shownCamera().center, start.center);
  // Halfway in time a linear glide from 17 to 18 would stand at exactly 17.5, so a larger value
  // shows the easing.
  ui->advance(TileMap::kMoveDuration / 2);
  EXPECT_GT(map->shownCamera().zoom, 17.5);  // eased: quick at first
  EXPECT_LT(map->shownCamera().zoom, 18);
  // A long press names the point under the finger on the map as drawn.
  EXPECT_NE(map->screenToLatLng(middle), near);
  ui->advance(TileMap::kMoveDuration);
  EXPECT_FALSE(map->isGliding());
  EXPECT_EQ(map->shownCamera().center, near);
  EXPECT_EQ(map->shownCamera().zoom, 18);

  const LatLng berlin{52.520008, 13.404954};
  // Berlin is many screens away from Munich, so the drawn camera has to be there at once, without
  // any time being advanced.
  map->move(berlin, 17);
  EXPECT_FALSE(map->isGliding());
  EXPECT_EQ(map->shownCamera().center, berlin);
  EXPECT_EQ(map->shownCamera().zoom, 17);
}

TEST_F(LocationPageTest, TileRequestsThatLeftTheViewAreCancelledAndAskedAgainOnTheirReturn) {
  // Set before the page opens, so that its very first tile requests already stay unanswered.
  holdTiles = true;
  LocationWidget* page = openPicker();
  ASSERT_TRUE(ready(page));
  TileMap* map = page->map();
  ui->advance(TileMap::kMoveDuration);
  const auto tileTargets = [this] {
    QList<QByteArray> targets;
    for (const auto& request : server.journal()) {
      if (request.path().startsWith("/tile/")) targets << request.target;
    }
    return targets;
  };
  ASSERT_TRUE(test::waitUntil([&] { return !tileTargets().isEmpty(); }));
  const auto visibleCount = [map] {
    return int(web_mercator::visibleTiles(map->shownCamera()).size());
  };
  // No tile has been answered, so each visible one must be pending. If requests for the old view
  // were kept after a move, the later counts would exceed the number of visible tiles.
  EXPECT_EQ(map->pendingTiles(), visibleCount());

  // Far away: only the new view's tiles are waited for.
  map->move({52.520008, 13.404954}, 17);
  test::UiFixture::processEvents();
  EXPECT_EQ(map->pendingTiles(), visibleCount());
  // Back again: a cancelled tile is no failed one, it is asked for once more.
  map->move(kMunich, 17);
  test::UiFixture::processEvents();
  EXPECT_EQ(map->pendingTiles(), visibleCount());
  ASSERT_TRUE(test::waitUntil([&] {
    // The list is kept in a variable because each call builds a new one, and begin and end have to
    // come from the same list.
    const QList<QByteArray> targets = tileTargets();
    return std::any_of(targets.begin(), targets.end(),
                       [&](const QByteArray& target) { return targets.count(target) > 1; });
  }));
}

TEST_F(LocationPageTest, APickReturnsTheCentreAsASmallJpegOnceHoweverOftenThePressComes) {
  QList<PickedData> picked;
  LocationWidget* page = openPicker([&picked](PickedData data) { picked << data; });
  ASSERT_TRUE(ready(page));
  page->presenter()->_mapLongPressed({48.1, 11.5});
  ASSERT_TRUE(test::waitUntil([page] { return page->presenter()->_pinOffset.has_value(); }));

  // Switched on after the long press was answered, so only the request made by the pick is held
  // and the page stays in its processing state.
  hold = true;
  page->pickButton()->click();
  ASSERT_TRUE(waitForReverse(2));
  EXPECT_TRUE(page->processingIndicator()->isVisible());
  // A second press while the first pick waits must neither send another request nor, once the body
  // is released, call the callback again. The settle() before each count gives such an extra time
  // to show up.
  page->pickButton()->click();
  settle();
  EXPECT_EQ(reverseTargets().size(), 2);
  server.releaseHeldBodies();
  ASSERT_TRUE(test::waitUntil([&picked] { return !picked.isEmpty(); }));
  settle();
  ASSERT_EQ(picked.size(), 1);
  EXPECT_FALSE(page->processingIndicator()->isVisible());
  EXPECT_EQ(picked[0].latLong, (LatLng{48.1, 11.5}));
  EXPECT_EQ(picked[0].address, QStringLiteral("Place at 48.1"));
  ASSERT_TRUE(picked[0].image);
  QImage image;
  ASSERT_TRUE(image.loadFromData(*picked[0].image, "JPEG"));
  // The picture is decoded to check its real size: it has to fit into 200 by 150 pixels, whatever
  // the size of the map.
  EXPECT_LE(image.width(), 200);
  EXPECT_LE(image.height(), 150);

  // A second pick of the same point and address is equal, image or not.
  hold = false;
  page->pickButton()->click();
  ASSERT_TRUE(test::waitUntil([&picked] { return picked.size() == 2; }));
  EXPECT_EQ(picked[0], picked[1]);
}

TEST_F(LocationPageTest, WithoutCaptureAPickHasNoImage) {
  QList<PickedData> picked;
  LocationWidget* page = openPicker([&picked](PickedData data) { picked << data; }, false);
  ASSERT_TRUE(ready(page));
  page->pickButton()->click();
  ASSERT_TRUE(test::waitUntil([&picked] { return !picked.isEmpty(); }));
  EXPECT_FALSE(picked[0].image);
  EXPECT_EQ(picked[0].latLong, kMunich);
  EXPECT_EQ(picked[0].address, QStringLiteral("Place at 48.137568805070494"));
}

TEST_F(LocationPageTest, OfflineThePinIsCentredAndAPickReturnsTheCoordinateWithoutAnImage) {
  goOffline();
  // The rest of the test means nothing if the device still counts as online, so this stops it
  // early.
  ASSERT_FALSE(DeviceState::instance().online());
  location.position = GeoPosition{48.2, 11.6};
  QList<PickedData> picked;
  LocationWidget* page = openPicker([&picked](PickedData data) { picked << data; });
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->map());
  EXPECT_FALSE(page->nameCard());
  EXPECT_FALSE(page->zoomInButton());
  ASSERT_TRUE(page->findChild<QWidget*>(QStringLiteral("locationNoNetwork")));
  const QWidget* body = page->findChild<QWidget*>(QStringLiteral("locationBody"));
  // The pin is 40 pixels wide and centred in the body: a body 1000 wide would put it at x 480. Its
  // top is 40 pixels above the middle.
  EXPECT_EQ(page->pin()->x(), (body->width() - 40) / 2);
  EXPECT_EQ(page->pin()->y(), body->height() / 2 - 40);
  // The position moved the pin without a request: there is no map to move.
  EXPECT_EQ(page->presenter()->_selectedLocation, (LatLng{48.2, 11.6}));
  EXPECT_TRUE(reverseTargets().isEmpty());

  // Being offline is only simulated through the host lookup; the loopback server can still be
  // reached. An unreadable answer stands in for the failed request, and the pick must still come
  // back, with an empty address.
  reverse = Reverse::notJson;  // the geocoder is out of reach too
  page->pickButton()->click();
  ASSERT_TRUE(test::waitUntil([&picked] { return !picked.isEmpty(); }));
  EXPECT_EQ(picked[0].latLong, (LatLng{48.2, 11.6}));
  EXPECT_TRUE(picked[0].address.isEmpty());
  EXPECT_FALSE(picked[0].image);
}

TEST_F(LocationPageTest, WithoutTheServiceTheWarningShowsAndThePinStays) {
  location.fail = true;
  // The position would move the pin if it were used. The check for the service throws, and the pin
  // has to stay on the default point.
  location.position = GeoPosition{50, 10};
  LocationWidget* page = openPicker();
  auto* warning = page->findChild<QLabel*>(QStringLiteral("locationServiceWarning"));
  ASSERT_TRUE(warning);
  ASSERT_TRUE(test::waitUntil([page] { return !page->presenter()->_serviceEnabled; }));
  test::UiFixture::processEvents();
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->text(), QStringLiteral("Location service off / disabled"));
  EXPECT_EQ(page->presenter()->_selectedLocation, kMunich);
}

// ---- the viewer

TEST_F(LocationPageTest, TheViewerShowsAOneLineTitleAndTheDefaultPointNamesNothing) {
  EXPECT_EQ(location_viewer::oneLineAddress(QStringLiteral("Marienplatz 1\n80331 München")),
            QStringLiteral("Marienplatz 1, 80331 München"));
  // The viewer opens over an existing page, so a plain home widget is pushed first. That makes the
  // depth 2 once the viewer is up.
  ui = std::make_unique<test::UiFixture>(Brightness::light, 1000, 800);
  runDetached(ui->navigator.push(
                  QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
              QStringLiteral("home"));
  test::UiFixture::processEvents();
  location_viewer::previewLocation(nullptr, QStringLiteral("Marienplatz 1\n80331 München"),
                                   kMunich.latitude, kMunich.longitude);
  test::UiFixture::processEvents();
  EXPECT_EQ(ui->navigator.depth(), 2);
  auto* page = ui->navigator.currentWidget()->findChild<LocationWidget*>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("locationTitle"))->text(),
            QStringLiteral("Marienplatz 1, 80331 München"));
  EXPECT_FALSE(page->pickButton());
  ASSERT_TRUE(ready(page));
  // Time for an address request to arrive, if the page sent one for the default point, before the
  // checks that there was none.
  settle();
  EXPECT_TRUE(page->nameCard()->text().isEmpty());
  EXPECT_TRUE(reverseTargets().isEmpty());
}

// ---- screenshots

TEST_F(LocationPageTest, Screenshots) {
  test::ScopedRealisticAccount realistic;
  // The tiles are the tile server's pictures, light in either theme.
  test::GrabOptions map;
  for (const char* object : {"tileMap", "locationZoomColumn"})
    map.waivers << test::LookWaiver{test::LookRule::themeBand, object,
                                    "the map tiles are light in both themes"};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    const QString suffix = brightness == Brightness::light ? "light" : "dark";
    location.position = GeoPosition{48.1395, 11.5760};
    LocationWidgetConfig config;
    config.title = QStringLiteral("Select location to send");
    config.pickButtonText = QStringLiteral("Send selected location");
    config.onPicked = [](PickedData) {};
    config.captureImage = true;
    LocationWidget* page = open(config, brightness);
    ASSERT_TRUE(ready(page));
    ui->advance(TileMap::kMoveDuration);
    // No pending tiles is also true before the first tile is asked for, so at least one cached
    // tile is required as well. Otherwise the picture could show an empty map.
    ASSERT_TRUE(test::waitUntil([page] {
      return !page->presenter()->_displayName.isEmpty() && page->map()->pendingTiles() == 0 &&
             page->map()->cachedTiles() > 0;
    }));
    test::UiFixture::processEvents();
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("locationTitle"))->text(),
              "Select location to send");
    EXPECT_EQ(page->pickButton()->text(), "Send selected location");
    EXPECT_TRUE(test::shownTexts(page).contains(page->presenter()->_displayName));
    EXPECT_FALSE(test::writeGrab(page, "pickers/location_picker_" + suffix, map).isEmpty());

    // A pick waiting for the address: the spinner over the map.
    hold = true;
    // The journal keeps growing through both themes, so the wait is for one more than the requests
    // seen so far.
    const int asked = int(reverseTargets().size());
    page->pickButton()->click();
    ASSERT_TRUE(waitForReverse(asked + 1));
    ASSERT_TRUE(page->processingIndicator()->isVisible());
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(page, "pickers/location_processing_" + suffix, map).isEmpty());
    server.releaseHeldBodies();
    // The spinner has to be gone before hold is cleared and the page closed, so the pick ends
    // while its page still exists.
    ASSERT_TRUE(test::waitUntil([page] { return !page->processingIndicator()->isVisible(); }));
    hold = false;
    ui.reset();

    // No location service: the warning under the title, the pin on the default point.
    location.fail = true;
    page = open(config, brightness);
    ASSERT_TRUE(test::waitUntil([page] { return !page->presenter()->_serviceEnabled; }));
    ASSERT_TRUE(ready(page));
    ui->advance(TileMap::kMoveDuration);
    ASSERT_TRUE(test::waitUntil([page] { return page->map()->pendingTiles() == 0; }));
    test::UiFixture::processEvents();
    EXPECT_TRUE(test::shownTexts(page).contains("Location service off / disabled"));
    EXPECT_FALSE(test::writeGrab(page, "pickers/location_service_off_" + suffix, map).isEmpty());
    // Back to a working service for the viewer below and for the dark round.
    location.fail = false;

    // The viewer sheet over a page.
    ui.reset();
    ui = std::make_unique<test::UiFixture>(brightness, 1000, 800);
    runDetached(
        ui->navigator.push(
            QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
        QStringLiteral("home"));
    test::UiFixture::processEvents();
    // Unlike the default point, these coordinates make the viewer ask for an address, so the wait
    // below can expect a name.
    location_viewer::previewLocation(nullptr, QStringLiteral("Marienplatz 1\n80331 München"),
                                     48.1374, 11.5755);
    test::UiFixture::processEvents();
    auto* viewer = ui->navigator.currentWidget()->findChild<LocationWidget*>();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(ready(viewer));
    ui->advance(TileMap::kMoveDuration);
    ASSERT_TRUE(test::waitUntil([viewer] {
      return !viewer->presenter()->_displayName.isEmpty() && viewer->map()->pendingTiles() == 0;
    }));
    test::UiFixture::processEvents();
    // The navigator's current widget is grabbed and not just the page, so that the viewer's
    // surroundings are in the picture.
    EXPECT_FALSE(
        test::writeGrab(ui->navigator.currentWidget(), "pickers/location_viewer_" + suffix, map)
            .isEmpty());
    ui.reset();
  }
  // Comes after the online pictures, because the device stays offline until TearDown. These pages
  // have no map, so nothing here waits for one.
  goOffline();
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    const QString suffix = brightness == Brightness::light ? "light" : "dark";
    LocationWidgetConfig config;
    config.title = QStringLiteral("Select location to send");
    config.onPicked = [](PickedData) {};
    LocationWidget* page = open(config, brightness);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(page, "pickers/location_offline_" + suffix, map).isEmpty());
    ui.reset();
  }
}

}  // namespace
}  // namespace mervo::location_test
