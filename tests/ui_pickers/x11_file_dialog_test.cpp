// The platform's file-open dialog on a real X display, as a user sees it: a grab of the root
// window must show the dialog's contents, not a black rectangle. Runs only under the xcb
// platform (scripts/check-file-dialog-x11 starts it under Xvfb); elsewhere it is skipped.
#include "platform/link_launcher.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

namespace mervo::x11_file_dialog_test {
namespace {

TEST(X11FileDialogTest, TheOpenDialogShowsItsContentsInARootWindowGrab) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display (scripts/check-file-dialog-x11)";
  test::UiFixture ui(Brightness::light, 1000, 700);
  QImage seen;
  QRect at;
  int tries = 0;
  // While the dialog runs its own loop: wait until it is up and drawn, grab the screen, close it.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || ++tries < 10) return;
    at = dialog->frameGeometry();
    seen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(dialog->geometry());
    dialog->reject();
    poll.stop();
  });
  poll.start(100);
  OpenFileRequest request;
  request.allowMultiple = true;
  const auto chosen = test::runTask(OpenFileDialog::instance().chooseFiles(request));
  ASSERT_FALSE(seen.isNull()) << "no dialog came up";
  // A drawn dialog holds its labels, fields and list: many colours, little black.
  QSet<QRgb> colours;
  qint64 black = 0;
  for (int y = 0; y < seen.height(); y += 2) {
    for (int x = 0; x < seen.width(); x += 2) {
      const QRgb c = seen.pixel(x, y) & 0xFFFFFF;
      colours.insert(c);
      if (c == 0) ++black;
    }
  }
  const double blackShare = double(black) / double((seen.width() / 2) * (seen.height() / 2));
  seen.save(QStringLiteral("screenshots/x11_file_dialog.png"));
  EXPECT_GT(colours.size(), 8) << "at " << at.x() << "," << at.y();
  EXPECT_LT(blackShare, 0.5);
}

}  // namespace
}  // namespace mervo::x11_file_dialog_test
