// The separate web-view window in which a call's conference page runs. The window asks its
// opener before it grants a device or follows a main-frame navigation.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace mervo {

enum class CallWindowFeature { microphone, camera, cameraAndMicrophone, other };

struct CallWindowRequest {
  int width = 1280;
  int height = 720;
  QString title;
  QString applicationName;  // for the user agent
  // Already percent-encoded; it holds the room password, so it is never logged.
  QString address;
  // Where the view keeps its own browser data; empty for none.
  QString storagePath;
  std::function<bool(const QUrl& securityOrigin, CallWindowFeature feature)> allowFeature;
  std::function<bool(const QUrl& target, bool isMainFrame)> allowNavigation;
};

// An open window. It reports its closing once, through the callback given when it was opened;
// the handle may be destroyed inside that callback.
class CallWindow {
 public:
  virtual ~CallWindow() = default;
  // Asks the window to close.
  virtual void close() = 0;
};

class CallWindowFactory {
 public:
  virtual ~CallWindowFactory() = default;
  virtual std::unique_ptr<CallWindow> open(CallWindowRequest request,
                                           std::function<void()> onClosed) = 0;
};

// The platform's web-view windows; null in a build without a web view.
std::shared_ptr<CallWindowFactory> createPlatformCallWindowFactory();
// Whether this build has call windows, without loading their libraries.
bool platformHasCallWindows();

// The factory calls use: the platform's, unless a test installed another (null restores it).
std::shared_ptr<CallWindowFactory> callWindowFactory();
void setCallWindowFactoryForTests(std::shared_ptr<CallWindowFactory> factory);

}  // namespace mervo
