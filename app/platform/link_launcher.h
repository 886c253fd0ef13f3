// Opening a link: in the system's application for its scheme, or in a web view inside the
// client; and the save-file dialog that asks where a file goes.
#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class LinkLauncher {
 public:
  virtual ~LinkLauncher() = default;
  virtual void openExternal(const QUrl& url) = 0;
  virtual void openInApplication(const QUrl& url) = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static LinkLauncher& instance();
  static void setInstanceForTests(LinkLauncher* launcher);
};

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The path the user chose for a file of that name; nothing when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseTarget(QString suggestedName) = 0;

  static SaveFileDialog& instance();
  static void setInstanceForTests(SaveFileDialog* dialog);
};

}  // namespace mervo
