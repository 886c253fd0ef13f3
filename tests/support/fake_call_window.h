// A call window that records what it was asked and lets a test play the page's requests.
#pragma once

#include "platform/call_window.h"

#include <memory>
#include <vector>

namespace mervo::test {

class FakeCallWindowFactory : public CallWindowFactory {
 public:
  struct Window;

  class Handle : public CallWindow {
   public:
    explicit Handle(std::shared_ptr<Window> window) : _window(std::move(window)) {}
    void close() override;

   private:
    std::shared_ptr<Window> _window;
  };

  struct Window {
    CallWindowRequest request;
    std::function<void()> onClosed;
    bool open = true;
    int closeRequests = 0;

    // The user closes the window, or the window reports its closing after close().
    void closedByUser() {
      if (!open) return;
      open = false;
      // Last: the handle may be gone once the callback returns.
      if (auto callback = std::exchange(onClosed, nullptr)) callback();
    }
    bool grants(const QString& origin, CallWindowFeature feature) const {
      return request.allowFeature && request.allowFeature(QUrl(origin), feature);
    }
    bool follows(const QString& target, bool isMainFrame = true) const {
      return request.allowNavigation && request.allowNavigation(QUrl(target), isMainFrame);
    }
  };

  std::vector<std::shared_ptr<Window>> windows;

  std::unique_ptr<CallWindow> open(CallWindowRequest request,
                                   std::function<void()> onClosed) override {
    auto window = std::make_shared<Window>();
    window->request = std::move(request);
    window->onClosed = std::move(onClosed);
    windows.push_back(window);
    return std::make_unique<Handle>(window);
  }
};

inline void FakeCallWindowFactory::Handle::close() {
  auto window = _window;  // this handle may be destroyed by the callback
  ++window->closeRequests;
  window->closedByUser();
}

}  // namespace mervo::test
