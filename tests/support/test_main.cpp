/*
 * Runs the tests under a QCoreApplication, with case resets and the RSA pool installed first.
 */
#include "support/case_reset.h"
#include "support/rsa_pool.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  mervo::test::installCaseResets();
  mervo::test::installRsaPool();
  return RUN_ALL_TESTS();
}
