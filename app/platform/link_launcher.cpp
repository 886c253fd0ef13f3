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

class DesktopOpenFileDialog final : public OpenFileDialog {
 public:
  QCoro::Task<std::optional<QStringList>> chooseFiles(OpenFileRequest request) override {
    QString filter;
    if (request.type != OpenFileType::any && !request.extensions.isEmpty()) {
      QStringList patterns;
      for (const QString& extension : request.extensions) {
        patterns << QStringLiteral("*.") + extension;
      }
      filter = patterns.join(QLatin1Char(' '));
    }
    QStringList paths;
    if (request.allowMultiple) {
      paths = QFileDialog::getOpenFileNames(nullptr, QString(), QDir::homePath(), filter);
    } else {
      const QString path =
          QFileDialog::getOpenFileName(nullptr, QString(), QDir::homePath(), filter);
      if (!path.isEmpty()) paths << path;
    }
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths;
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

OpenFileDialog*& installedOpenDialog() {
  static OpenFileDialog* dialog = nullptr;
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

OpenFileDialog& OpenFileDialog::instance() {
  if (installedOpenDialog()) return *installedOpenDialog();
  static DesktopOpenFileDialog platform;
  return platform;
}

void OpenFileDialog::setInstanceForTests(OpenFileDialog* dialog) {
  installedOpenDialog() = dialog;
}

}  // namespace mervo
