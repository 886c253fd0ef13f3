// Fakes of the platform layers the file functions and the attachment manager use: the
// connection kinds, the link launcher, the save dialog and the wake lock. Each installs
// itself for its lifetime.
#pragma once

#include "platform/connectivity.h"
#include "platform/link_launcher.h"
#include "platform/wake_lock.h"

#include <QStringList>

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
