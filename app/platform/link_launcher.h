// Opening a link: in the system's application for its scheme, or in a web view inside the
// client; the save-file dialog that asks where a file goes, and the open dialogs that choose
// existing files.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace mervo {

class CallWindowFactory;

class LinkLauncher {
 public:
  virtual ~LinkLauncher() = default;
  virtual void openExternal(const QUrl& url) = 0;
  virtual void openInApplication(const QUrl& url) = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static LinkLauncher& instance();
  static void setInstanceForTests(LinkLauncher* launcher);
};

// The desktop's launcher over these: the web-view windows (null where the build has none) and
// the system's opener of a URL (false when nothing took it). The platform's layer is this over
// the calls' windows and the desktop services.
std::unique_ptr<LinkLauncher> createDesktopLinkLauncher(
    std::function<std::shared_ptr<CallWindowFactory>()> webViews,
    std::function<bool(const QUrl&)> openSystem);

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The path the user chose for a file of that name; nothing when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseTarget(QString suggestedName) = 0;

  static SaveFileDialog& instance();
  static void setInstanceForTests(SaveFileDialog* dialog);
};

// The platform's own failure to show an open dialog (as opposed to any other error).
class FileDialogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class OpenFileType { any, image, custom };

struct OpenFileRequest {
  bool allowMultiple = false;
  OpenFileType type = OpenFileType::any;
  // The allowed extensions without dots ("zip"); for any type none.
  QStringList extensions;
};

class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;
  // The chosen files in the dialog's order (an entry without a path is empty); nothing when
  // cancelled. May throw FileDialogError.
  virtual QCoro::Task<std::optional<QStringList>> chooseFiles(OpenFileRequest request) = 0;

  static OpenFileDialog& instance();
  static void setInstanceForTests(OpenFileDialog* dialog);
};

}  // namespace mervo
