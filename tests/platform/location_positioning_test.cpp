// The position from Qt Positioning, with its NMEA source reading a recorded file in place of the
// desktop's GeoClue 2.
#include "platform/location_service_positioning.h"
#include "support/task_helpers.h"
#include "support/test_paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::test::location_positioning_test {
namespace {

// The map holds the parameter that Qt's nmea plugin reads to find its input.
QVariantMap nmeaFile(const QString& path) {
  return {{QStringLiteral("nmea.source"), path}};
}

TEST(LocationPositioningTest, TheRecordedPositionIsTheCurrentOne) {
  const auto service = createPositioningLocationService(
      QStringLiteral("nmea"), nmeaFile(testDataDir() + QStringLiteral("/location/berlin.nmea")));
  EXPECT_EQ(runTask(service->serviceEnabled()), std::optional<bool>(true));
  const std::optional<GeoPosition> here = runTask(service->currentPosition());
  ASSERT_TRUE(here);
  // NMEA writes degrees and minutes, so the result depends on dividing the minutes by 60: 31.20048
  // minutes make 0.520008 degrees. The tolerance of 1e-6 degrees is about 11 cm of latitude.
  EXPECT_NEAR(here->latitude, 52.520008, 1e-6);
  EXPECT_NEAR(here->longitude, 13.404953, 1e-6);
}

TEST(LocationPositioningTest, WithoutASourceOrAFixThereIsNoPosition) {
  // An unknown source name does not fail at creation. It shows later, as a disabled service and a
  // PositionError.
  const auto none = createPositioningLocationService(QStringLiteral("no-such-source"));
  EXPECT_EQ(runTask(none->serviceEnabled()), std::optional<bool>(false));
  EXPECT_THROW(runTask(none->currentPosition()), PositionError);

  QTemporaryDir dir;
  const QString empty = dir.filePath(QStringLiteral("empty.nmea"));
  QFile file(empty);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A well-formed sentence that reports zero satellites in view: the source has something to read
  // but never gets a position.
  file.write("$GPGSV,1,1,00*79\r\n");
  // Closing flushes QFile's buffer, so the sentence is on disk before the service opens the path.
  file.close();
  const auto silent =
      createPositioningLocationService(QStringLiteral("nmea"), nmeaFile(empty), 300);
  // A source without a fix still counts as enabled; only asking for the position fails.
  EXPECT_EQ(runTask(silent->serviceEnabled()), std::optional<bool>(true));
  EXPECT_THROW(runTask(silent->currentPosition()), PositionError);
}

}  // namespace
}  // namespace mervo::test::location_positioning_test
