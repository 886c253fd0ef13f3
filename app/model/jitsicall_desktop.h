// One audio or video call on this desktop client: the conference page of the call server,
// opened for the invitation's room in a separate 1280x720 web-view window.
#pragma once

#include "platform/call_window.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

// The owner that hears when the call ends (the call manager).
class JitsiCallDelegate {
 public:
  virtual ~JitsiCallDelegate() = default;
  virtual void onConferenceTerminated() = 0;
  virtual void onClosed() = 0;
};

class JitsiCall {
 public:
  JitsiCall(QString room, QString password, QString server, QString title,
            JitsiCallDelegate* delegate);
  virtual ~JitsiCall() = default;

  QString room;
  QString password;  // part of the page address, never logged
  QString server;    // "https://" + host as the invitation names it
  QString title;
  JitsiCallDelegate* delegate;  // must outlive the call's window
};

class DesktopJitsiCall : public JitsiCall {
 public:
  DesktopJitsiCall(QString room, QString password, QString server, QString title,
                   JitsiCallDelegate* delegate,
                   std::shared_ptr<CallWindowFactory> windows = callWindowFactory());
  ~DesktopJitsiCall() override;

  // Opens the window for the call; completes once the page was asked to load. Only an https
  // server is opened, and only its origin gets the camera and microphone.
  QCoro::Task<> startCall();
  // Closes an open window; the delegate then hears of the end once.
  QCoro::Task<> hangUp();

  bool hasWindow() const { return _window != nullptr; }

  // The page address for an account (values percent-encoded as query components).
  static QString conferenceAddress(const QString& server, const QString& appName,
                                   const QString& room, const QString& password,
                                   const QString& displayName, const QString& accountId);

 private:
  void windowClosed();

  std::shared_ptr<CallWindowFactory> _windows;
  std::unique_ptr<CallWindow> _window;
  bool _closeReported = false;
};

}  // namespace mervo
