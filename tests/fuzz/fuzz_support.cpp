/*
 * Holds what the fuzz targets share: the table that maps names to target functions, filled by
 * Registration objects, the one-time process setup, a scratch directory and the exit for a failed
 * check. setUp creates the fake services that signInWithRsaKeys reaches through services(), so it
 * has to run first.
 */
#include "fuzz_target.h"

#include "support/fake_model_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace mervo::fuzz {

// The map is built on first use, so a Registration constructed during static initialisation in
// another source file finds it ready.
std::map<std::string, TargetFunction>& targets() {
  static std::map<std::string, TargetFunction> registered;
  return registered;
}

Registration::Registration(const char* name, TargetFunction function) {
  targets()[name] = function;
}

namespace {

test::FakeModelServices*& services() {
  static test::FakeModelServices* installed = nullptr;
  return installed;
}

}  // namespace

void setUp() {
  static const bool done = [] {
    // The regression test runs inside the test main, which has made the application already.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "mervo_fuzz";
      static char* argv[] = {name, nullptr};
      static QCoreApplication application(argc, argv);
    }
    // Kept for the life of the process, never torn down after the application object.
    services() = new test::FakeModelServices();
    services()->signIn();
    return true;
  }();
  (void)done;
}

void signInWithRsaKeys() {
  // The initialiser of a static runs once, so later calls keep the same key pair and skip the slow
  // generation.
  static const bool done = [] {
    auto rsa = std::make_shared<RsaCrypto>();
    rsa->generateNewKeyPair();
    services()->signIn(QStringLiteral("0:{11111111-1111-4111-8111-111111111111}"), rsa);
    return true;
  }();
  (void)done;
}

QString workDirectory() {
  static const std::unique_ptr<QTemporaryDir> directory = std::make_unique<QTemporaryDir>();
  return directory->path();
}

QString writeWorkFile(const QString& relativePath, const QByteArray& bytes) {
  const QString path = workDirectory() + QLatin1Char('/') + relativePath;
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(__FILE__, __LINE__, "write");
  file.write(bytes);
  return path;
}

void fail(const char* file, int line, const char* what) {
  // The message goes out first, because abort ends the process at once, which a fuzzer records as
  // a crash.
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace mervo::fuzz
