#include "api/grpc/network_module.h"

#include "functions/library_module.h"
#include "support/elf_needed.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace mervo::network_module_test {
namespace {

QString libraryPath() {
  return test::loadedFileOf(reinterpret_cast<void*>(&loadedNetworkModule));
}

// gRPC and what it pulls in (abseil is not gRPC's alone: only gRPC's own names count here).
bool isNetworkStack(const QString& name) {
  static const QStringList prefixes = {
      QStringLiteral("libgrpc"), QStringLiteral("libgpr"),   QStringLiteral("libupb"),
      QStringLiteral("libre2"),  QStringLiteral("libcares"), QStringLiteral("libaddress_sorting")};
  return test::startsWithAny(name, prefixes);
}

// Loading the library must not load gRPC: only the module needs it.
TEST(NetworkModuleTest, OnlyTheModuleNeedsGrpc) {
  const QString library = libraryPath();
  ASSERT_FALSE(library.isEmpty());
  const QStringList ours = test::neededLibraries(library);
  ASSERT_FALSE(ours.isEmpty()) << library.toStdString();
  for (const QString& name : ours) EXPECT_FALSE(isNetworkStack(name)) << name.toStdString();

  const QString module =
      QFileInfo(library).absoluteDir().filePath(QStringLiteral("libmervo_network.so"));
  const QStringList its = test::neededLibraries(module);
  EXPECT_TRUE(its.contains(QStringLiteral("libgrpc++.so.1.51"))) << its.join(' ').toStdString();
}

// The built module loads on its own beside the library and fills its whole table.
TEST(NetworkModuleTest, TheBuiltModuleHasEveryEntry) {
  const OpenedModule opened =
      openModuleBesideLibrary("libmervo_network.so", "mervo_network_module");
  ASSERT_NE(opened.entry, nullptr) << opened.error.toStdString();
  using Entry = const NetworkModule* (*)();
  const NetworkModule* module = reinterpret_cast<Entry>(opened.entry)();
  ASSERT_NE(module, nullptr);
  const auto* slots = reinterpret_cast<void* const*>(module);
  for (std::size_t i = 0; i < sizeof(NetworkModule) / sizeof(void*); ++i) {
    EXPECT_NE(slots[i], nullptr) << "entry " << i;
  }
  // Only its entry is exported: its code binds inside it, beside the copy this program links.
  const QString path =
      QFileInfo(libraryPath()).absoluteDir().filePath(QStringLiteral("libmervo_network.so"));
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN5mervo6detail14cancelAllCallsEv"), nullptr);
  EXPECT_EQ(dlsym(handle, "mervo_network_module"), opened.entry);
  dlclose(handle);  // the count taken by the look-up; the module stays (RTLD_NODELETE)
}

// A program that links the module's code gets that code's table, loaded once, also through the
// awaited load.
TEST(NetworkModuleTest, LinkedCodeIsTheModule) {
  QString error;
  const NetworkModule* module = networkModule(&error);
  ASSERT_NE(module, nullptr) << error.toStdString();
  EXPECT_EQ(module, mervo_network_module());
  EXPECT_EQ(networkModule(), module);
  EXPECT_EQ(loadedNetworkModule(), module);
  EXPECT_EQ(test::runTask(loadNetworkModule()), std::optional<bool>(true));
}

}  // namespace
}  // namespace mervo::network_module_test
