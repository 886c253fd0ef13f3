#include "support/case_reset.h"
#include "support/rsa_pool.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Offscreen, unless a check that needs a real display names its platform.
  const QByteArray platform = qgetenv("MERVO_TEST_QPA");
  qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
  // As the program does: the web views, loaded later with the media module, share contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  mervo::test::installCaseResets();
  mervo::test::installRsaPool();
  return RUN_ALL_TESTS();
}
