/*
 * Draws the parts shared by pages that show a running job. One method sets the app bar from the
 * run's status, the other refills the body with the head, the status card, the notes and the
 * finish row.
 */
#include "ui/setup/job_run_page.h"

#include "middleware/account_manager.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/widgets/containers.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mervo {

void JobRunPage::setRunAppBar(JobRunStatus status, const QString& title,
                              std::function<void()> back) {
  QWidget* leading = nullptr;
  // In other states the arrow is left out and `back` is dropped unused.
  if (status == JobRunStatus::failed) leading = setup_page::backArrow(std::move(back));
  setAppBar(leading, title, 2);
}

void JobRunPage::fillRunBody(const Head& head, const JobRunModel& model,
                             const QList<QWidget*>& notes, QWidget* finish) {
  QVBoxLayout* column = resetBody();
  if (AccountManager::instance().currentAccount()) {
    auto* avatar =
        new AccountAvatarWidget(false, std::nullopt, std::nullopt, AccountAvatarSize::medium, true);
    avatar->setObjectName(head.avatarName);
    column->addWidget(avatar);
  } else {
    column->addWidget(setup_page::illustration());
    auto* text = setup_page::centredText(head.message);
    text->setObjectName(head.messageName);
    // Room for two lines and a small margin: a line spacing of 20 gives 44 pixels.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 4);
    column->addWidget(text);
  }
  column->addSpacing(6);
  column->addWidget(new JobStatusCard(model));
  for (QWidget* note : notes) column->addWidget(note);
  column->addSpacing(6);
  column->addWidget(new GroupedWidget({finish}));
  column->addStretch(1);
}

}  // namespace mervo
