/*
 * Sends links and file choices to the desktop. A link meant for the application opens in a
 * web-view window when its scheme is http or https and a window factory is at hand; otherwise it
 * goes to the system's opener like an external one. The two dialogs run Qt's static file dialogs
 * and report an empty result as nullopt. The instance() functions look first at a replaceable
 * pointer and then fall back to a function-local static made on first use.
 */
#include "platform/link_launcher.h"

#include "functions/logger.h"
#include "platform/call_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>

#include <map>

namespace mervo {
namespace {

const Logger linkLauncherLogger(QStringLiteral("LinkLauncher"));

bool isWebScheme(const QString& scheme) {
  return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// Links opened in the application get a window of the web view the calls use, without stored
// browser data or devices; only web pages load in it, other targets go to the system.
class DesktopLinkLauncher final : public LinkLauncher {
 public:
  // Neither function is called here; each is asked again for every link that needs it.
  DesktopLinkLauncher(std::function<std::shared_ptr<CallWindowFactory>()> webViews,
                      std::function<bool(const QUrl&)> openSystem)
      : _webViews(std::move(webViews)), _openSystem(std::move(openSystem)) {}

  void openExternal(const QUrl& url) override {
    if (!_openSystem(url)) {
      linkLauncherLogger.warning(QStringLiteral("openExternal: no application for ") +
                                 url.scheme());
    }
  }

  void openInApplication(const QUrl& url) override {
    // Another scheme, such as mailto, never asks for the factory, so it cannot trigger whatever
    // making one costs.
    const std::shared_ptr<CallWindowFactory> factory =
        isWebScheme(url.scheme()) ? _webViews() : nullptr;
    if (!factory) {
      linkLauncherLogger.info(QStringLiteral("openInApplication: no web view for ") + url.scheme() +
                              QStringLiteral(" links; the system opens it"));
      openExternal(url);
      return;
    }
    // Connected before the window is stored, so that a quit at any later moment finds it in the
    // map.
    watchQuit();
    CallWindowRequest request;
    request.title = url.host();
    request.applicationName = QCoreApplication::applicationName();
    // The encoded form is plain ASCII, so the Latin-1 conversion loses nothing.
    request.address = QString::fromLatin1(url.toEncoded());
    request.allowFeature = [](const QUrl&, CallWindowFeature) { return false; };
    // Holds later navigations to the scheme rule that let the first address in: a page that leads
    // to a mailto link gets false here.
    request.allowNavigation = [](const QUrl& target, bool) { return isWebScheme(target.scheme()); };
    const quint64 id = ++_lastWindow;
    // The callback knows its window by id, not by pointer. Erasing the entry destroys the window,
    // since the map is its owner. Ids start at 1 and are not reused, so a late callback cannot
    // remove a newer window.
    _windows[id] = factory->open(std::move(request), [this, id] { _windows.erase(id); });
  }

 private:
  // The windows go with the event loop, not with the static launcher after the application.
  void watchQuit() {
    // Runs for each window but connects once. Without an application object the flag stays false,
    // and the next window tries again.
    if (_watchingQuit || !QCoreApplication::instance()) return;
    _watchingQuit = true;
    // The launcher is no QObject, so the application serves as the context. The lambda holds a
    // plain `this`: the launcher has to live until the application quits.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), [this] { _windows.clear(); });
  }

  std::function<std::shared_ptr<CallWindowFactory>()> _webViews;
  std::function<bool(const QUrl&)> _openSystem;
  std::map<quint64, std::unique_ptr<CallWindow>> _windows;
  quint64 _lastWindow = 0;
  bool _watchingQuit = false;
};

class DesktopSaveFileDialog final : public SaveFileDialog {
 public:
  QCoro::Task<std::optional<QString>> chooseTarget(QString suggestedName) override {
    // The dialog blocks in an event loop of its own, so the coroutine never suspends and its task
    // is complete when the caller receives it. With the home directory /home/user, the name
    // "a.txt" is offered as /home/user/a.txt.
    const QString path =
        QFileDialog::getSaveFileName(nullptr, QString(), QDir::home().filePath(suggestedName));
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
  }
};

class DesktopOpenFileDialog final : public OpenFileDialog {
 public:
  QCoro::Task<std::optional<QStringList>> chooseFiles(OpenFileRequest request) override {
    QString filter;
    // An empty filter shows all files, also for an image or custom request that names no
    // extensions. The extensions "zip" and "pdf" become the single filter "*.zip *.pdf".
    if (request.type != OpenFileType::any && !request.extensions.isEmpty()) {
      QStringList patterns;
      for (const QString& extension : request.extensions) {
        patterns << QStringLiteral("*.") + extension;
      }
      filter = patterns.join(QLatin1Char(' '));
    }
    QStringList paths;
    // A cancelled multiple choice is an empty list, and a cancelled single choice adds nothing to
    // one, so the check below covers both.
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

// Returns the pointer by reference so that the setter can assign through it. It does not own the
// launcher: whoever installs one keeps it alive until it is replaced. The two dialog slots below
// work alike.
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
  // Built on the first call that finds nothing installed, then kept for the rest of the process.
  static const std::unique_ptr<LinkLauncher> platform =
      createDesktopLinkLauncher([] { return callWindowFactory(); },
                                [](const QUrl& url) { return QDesktopServices::openUrl(url); });
  return *platform;
}

std::unique_ptr<LinkLauncher> createDesktopLinkLauncher(
    std::function<std::shared_ptr<CallWindowFactory>()> webViews,
    std::function<bool(const QUrl&)> openSystem) {
  return std::make_unique<DesktopLinkLauncher>(std::move(webViews), std::move(openSystem));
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
