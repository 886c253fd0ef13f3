/*
 * Locates the Qt WebEngine helper process and resource pack, and answers whether both are there.
 * The locations are worked out first and then checked on disk; the asynchronous query chains these
 * two steps, unless an answer was forced or the build has no call windows. The forced answer is
 * the only state kept between calls: a probe's result is not stored, so a later query looks at the
 * disk again.
 */
#include "platform/web_view_runtime.h"

#include "platform/call_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace mervo {

namespace {

std::optional<bool>& forced() {
  static std::optional<bool> value;
  return value;
}

#ifdef _WIN32
const QString kHelperName = QStringLiteral("QtWebEngineProcess.exe");
#else
const QString kHelperName = QStringLiteral("QtWebEngineProcess");
#endif
const QString kResourcesFile = QStringLiteral("qtwebengine_resources.pak");

// The first candidate that exists, else the first one (which then reports as missing).
QString firstExisting(const QStringList& candidates, const QString& file) {
  // With an empty `file` the candidate itself must exist; otherwise `file` must exist inside it,
  // yet the folder is what is returned.
  for (const QString& candidate : candidates) {
    if (QFileInfo::exists(file.isEmpty() ? candidate : QDir(candidate).filePath(file))) {
      return candidate;
    }
  }
  return candidates.value(0);
}

}  // namespace

WebViewRuntimeLocations webViewRuntimeLocations() {
  const QString programFolder = QCoreApplication::applicationDirPath();
  WebViewRuntimeLocations locations;
  locations.helperProcess = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  // A value from the environment is taken as it stands: if it names nothing, the presence check
  // fails instead of trying Qt's folders.
  if (locations.helperProcess.isEmpty()) {
    locations.helperProcess = firstExisting(
        {QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(kHelperName),
         QDir(programFolder).filePath(kHelperName)},
        QString());
  }
  locations.resourcesFolder = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
  if (locations.resourcesFolder.isEmpty()) {
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    locations.resourcesFolder = firstExisting(
        {QDir(data).filePath(QStringLiteral("resources")), data, programFolder}, kResourcesFile);
  }
  return locations;
}

bool webViewRuntimePresent(const WebViewRuntimeLocations& locations) {
  const QFileInfo helper(locations.helperProcess);
  // A folder can also count as executable, hence the separate test for a file.
  if (!helper.isFile() || !helper.isExecutable()) return false;
  return QFileInfo(QDir(locations.resourcesFolder).filePath(kResourcesFile)).isFile();
}

QCoro::Task<bool> isWebViewRuntimeAvailable() {
  if (forced()) co_return *forced();
  // Web views are built on Qt WebEngine; without it in this build there is none to find.
  if (!platformHasCallWindows()) co_return false;
  co_return webViewRuntimePresent(webViewRuntimeLocations());
}

void setWebViewRuntimeAvailableForTests(std::optional<bool> available) {
  forced() = available;
}

}  // namespace mervo
