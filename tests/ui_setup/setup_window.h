// The wizard's pages pushed onto an offscreen window's navigator, and what a restore run shows.
#pragma once

#include "functions/async.h"
#include "support/ui/ui_fixture.h"

#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

namespace mervo::test {

class SetupWindow {
 protected:
  // A new window whose navigator holds an empty home page.
  void openWindow(Brightness brightness, int width, int height) {
    ui.reset();
    ui = std::make_unique<UiFixture>(brightness, width, height);
    ui->navigator.addRoute(kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.showRoute(kHomeRoute);
  }
  template <class W>
  W* show(const QString& route, std::function<W*()> build) {
    runDetached(ui->navigator.push(route, [build](const QVariant&) { return build(); }, {}),
                QStringLiteral("push"));
    UiFixture::processEvents();
    return qobject_cast<W*>(ui->navigator.currentWidget());
  }
  template <class W = QWidget>
  QList<W*> all(const QString& name) const {
    return ui->navigator.currentWidget()->findChildren<W*>(name);
  }
  // The five job rows' states, "?" for a row not shown.
  std::vector<QString> rowStatuses() const {
    std::vector<QString> statuses;
    for (int i = 0; i < 5; ++i) {
      QWidget* row = all(QStringLiteral("jobRow%1").arg(i)).value(0);
      statuses.push_back(row ? row->property("jobStatus").toString() : QString("?"));
    }
    return statuses;
  }
  QString head() const {
    auto labels = all<QLabel>("restoreHeadMessage");
    return labels.isEmpty() ? QString() : labels[0]->text();
  }

  std::unique_ptr<UiFixture> ui;
};

}  // namespace mervo::test
