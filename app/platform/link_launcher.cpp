#include "platform/link_launcher.h"

#include "functions/logger.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>

namespace mervo {
namespace {

const Logger linkLauncherLogger(QStringLiteral("LinkLauncher"));

class DesktopLinkLauncher final : public LinkLauncher {
 public:
  void openExternal(const QUrl& url) override {
    if (!QDesktopServices::openUrl(url)) {
      linkLauncherLogger.warning(QStringLiteral("openExternal: no application for ") +
                                 url.scheme());
    }
  }
  // The desktop has no web view for links of its own yet: the system browser serves.
  void openInApplication(const QUrl& url) override { openExternal(url); }
};

class DesktopSaveFileDialog final : public SaveFileDialog {
 public:
  QCoro::Task<std::optional<QString>> chooseTarget(QString suggestedName) override {
    const QString path = QFileDialog::getSaveFileName(
        nullptr, QString(), QDir::home().filePath(suggestedName));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
  }
};

LinkLauncher*& installedLauncher() {
  static LinkLauncher* launcher = nullptr;
  return launcher;
}

SaveFileDialog*& installedDialog() {
  static SaveFileDialog* dialog = nullptr;
  return dialog;
}

}  // namespace

LinkLauncher& LinkLauncher::instance() {
  if (installedLauncher()) return *installedLauncher();
  static DesktopLinkLauncher platform;
  return platform;
}

void LinkLauncher::setInstanceForTests(LinkLauncher* launcher) {
  installedLauncher() = launcher;
}

SaveFileDialog& SaveFileDialog::instance() {
  if (installedDialog()) return *installedDialog();
  static DesktopSaveFileDialog platform;
  return platform;
}

void SaveFileDialog::setInstanceForTests(SaveFileDialog* dialog) {
  installedDialog() = dialog;
}

}  // namespace mervo
