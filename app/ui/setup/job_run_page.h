// What the pages that run a job as they open share (a device coupling, a restore): the start
// once the page is up, the redraw on each change of the run, the app bar with its way back after
// a failure, and the body of the account or illustration, the job's status card and the finish
// row.
#pragma once

#include "functions/async.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/setup/setup_page.h"
#include "ui/shared/job_status_card.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace mervo {

class JobRunPage : public SetupPage {
 public:
  // Shown above the card: the illustration and `message` until there is an account, then its
  // avatar.
  struct Head {
    QString message;
    QString messageName;
    QString avatarName;
  };

 protected:
  using SetupPage::SetupPage;

  // Redraws on each change of `runner`, and starts its work queued, so that the page is on
  // screen before the first job draws into it.
  template <class Runner>
  void run(Runner* runner) {
    connect(runner, &Presenter::rebuilt, this, [this] {
      if (isVisible()) draw();
    });
    QPointer<Runner> guarded(runner);
    QMetaObject::invokeMethod(
        this,
        [guarded] {
          if (guarded) runDetached(guarded->_startWork(), QStringLiteral("_startWork"));
        },
        Qt::QueuedConnection);
  }

  // The app bar of a run in `status`: `back` is offered once the run has failed.
  void setRunAppBar(JobRunStatus status, const QString& title, std::function<void()> back);
  // Fills a fresh body: the head, the job's card, `notes` under it and the finish row.
  void fillRunBody(const Head& head, const JobRunModel& model, const QList<QWidget*>& notes,
                   QWidget* finish);
};

}  // namespace mervo
