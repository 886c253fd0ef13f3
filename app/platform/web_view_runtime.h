// Whether the runtime that web views need is installed: the Qt WebEngine helper process and
// the resources it loads.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// Where Qt WebEngine looks for them.
struct WebViewRuntimeLocations {
  QString helperProcess;    // the QtWebEngineProcess program
  QString resourcesFolder;  // the folder with qtwebengine_resources.pak
};

// As Qt WebEngine finds them: its environment variables, else Qt's installation folders, else
// the program's own folder.
WebViewRuntimeLocations webViewRuntimeLocations();
// The helper is an executable file and the resources are there.
bool webViewRuntimePresent(const WebViewRuntimeLocations& locations);

// False in a build without Qt WebEngine, else the probe of the locations above, at each call.
QCoro::Task<bool> isWebViewRuntimeAvailable();
// Forces the answer (nullopt: the platform decides); for tests.
void setWebViewRuntimeAvailableForTests(std::optional<bool> available);

}  // namespace mervo
