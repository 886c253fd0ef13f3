// Fakes of the platform layers the file functions and the attachment manager use: the
// connection kinds, the link launcher, the save and open dialogs and the wake lock. Each installs
// itself for its lifetime.
#pragma once

#include "platform/connectivity.h"
#include "platform/link_launcher.h"
#include "platform/wake_lock.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace mervo::test {

class FakeConnectivity : public Connectivity {
 public:
  FakeConnectivity() { Connectivity::setInstanceForTests(this); }
  ~FakeConnectivity() override { Connectivity::setInstanceForTests(nullptr); }
  std::vector<ConnectivityResult> checkConnectivity() override { return kinds; }
  // A wired desktop.
  std::vector<ConnectivityResult> kinds{ConnectivityResult::ethernet};
};

class RecordingLauncher : public LinkLauncher {
 public:
  RecordingLauncher() { LinkLauncher::setInstanceForTests(this); }
  ~RecordingLauncher() override { LinkLauncher::setInstanceForTests(nullptr); }
  void openExternal(const QUrl& url) override { opened << "external " + url.toString(); }
  void openInApplication(const QUrl& url) override { opened << "inApp " + url.toString(); }
  QStringList opened;
};

class FixedSaveDialog : public SaveFileDialog {
 public:
  FixedSaveDialog() { SaveFileDialog::setInstanceForTests(this); }
  ~FixedSaveDialog() override { SaveFileDialog::setInstanceForTests(nullptr); }
  QCoro::Task<std::optional<QString>> chooseTarget(QString suggestedName) override {
    suggested << suggestedName;
    const std::optional<QString> chosen = answer;
    co_return chosen;
  }
  QStringList suggested;
  std::optional<QString> answer;  // nothing: cancelled
};

class FixedOpenDialog : public OpenFileDialog {
 public:
  FixedOpenDialog() { OpenFileDialog::setInstanceForTests(this); }
  ~FixedOpenDialog() override { OpenFileDialog::setInstanceForTests(nullptr); }
  QCoro::Task<std::optional<QStringList>> chooseFiles(OpenFileRequest request) override {
    requests.push_back(request);
    if (onOpen) onOpen();
    if (!platformError.isEmpty()) throw FileDialogError(platformError.toStdString());
    const std::optional<QStringList> chosen = answer;
    co_return chosen;
  }
  std::vector<OpenFileRequest> requests;
  std::optional<QStringList> answer;  // nothing: cancelled
  QString platformError;              // thrown as FileDialogError when set
  std::function<void()> onOpen;       // sees the state while the dialog is open
};

class CountingWakeLock : public WakeLock {
 public:
  CountingWakeLock() { WakeLock::setInstanceForTests(this); }
  ~CountingWakeLock() override { WakeLock::setInstanceForTests(nullptr); }
  void enable() override { ++enabled; }
  void disable() override { ++disabled; }
  int enabled = 0;
  int disabled = 0;
};

}  // namespace mervo::test
