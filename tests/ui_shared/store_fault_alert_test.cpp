// The store's write faults reach the user as one alert over the open screen, told again only
// after a write succeeded.
#include "ui/shared/store_fault_alert.h"
#include "database/store_write_faults.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "support/ui/ui_fixture.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace mervo::store_fault_alert_test {
namespace {

const Logger storeFaultAlertTestLogger(QStringLiteral("StoreFaultAlertTest"));

TEST(StoreFaultAlertTest, AFullDiskAndAReadOnlyFolderEachShowTheirAlertOnce) {
  test::UiFixture ui;
  // The alert needs an open screen to appear over, so a first page is pushed and given time to
  // open.
  runDetached(ui.navigator.push(
                  QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
              QStringLiteral("home"));
  test::UiFixture::processEvents();
  // The fault state is process-wide; starting from a reset keeps faults from elsewhere from
  // silencing the first alert.
  StoreWriteFaults::resetForTests();
  StoreWriteFaults::setReporter(makeStoreFaultAlert());
  StoreWriteFaults& faults = StoreWriteFaults::instance();
  AlertDialogService& alerts = AlertDialogService::instance();
  const l10n::S& s = *l10n::S::current();

  // Three failures in a row, of which the first raises the alert and the other two add none.
  for (int i = 0; i < 3; ++i) {
    faults.writeFailed(storeFaultAlertTestLogger, QStringLiteral("full"), SQLITE_FULL);
  }
  test::UiFixture::processEvents();
  ASSERT_EQ(alerts.openAlerts().size(), 1);
  EXPECT_EQ(alerts.topAlert()->title, s.storeWriteFailedTitle());
  // The message follows the SQLite result code: SQLITE_FULL gives this one, SQLITE_READONLY the
  // one further down.
  EXPECT_EQ(alerts.topAlert()->message, s.storeFullMessage());
  // Closed here so that the next count of one can mean the new alert alone.
  ASSERT_TRUE(alerts.press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();

  // Without a success in between, the read-only failure would count as more of the same trouble
  // and stay silent.
  faults.writeSucceeded();
  faults.writeFailed(storeFaultAlertTestLogger, QStringLiteral("read-only"), SQLITE_READONLY);
  test::UiFixture::processEvents();
  ASSERT_EQ(alerts.openAlerts().size(), 1);
  EXPECT_EQ(alerts.topAlert()->message, s.storeNotWritableMessage());
  ASSERT_TRUE(alerts.press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  // Also drops the reporter installed above.
  StoreWriteFaults::resetForTests();
}

}  // namespace
}  // namespace mervo::store_fault_alert_test
