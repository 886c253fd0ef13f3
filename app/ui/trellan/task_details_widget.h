// One task under a collapsing header with its budget, state and date; the edit button for
// writers, the complete button for assignees of an open task, and the celebration after it.
#pragma once

#include "ui/trellan/button_spinner.h"
#include "ui/trellan/collapsing_detail_page.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/task_details_presenter.h"

#include <qcoro/qcorotask.h>

#include <memory>

class QPushButton;

namespace mervo {
class ClockTimer;
class VectorAnimationView;
}  // namespace mervo

namespace mervo::trellan {

inline const QString kTaskCompletedRoute = QStringLiteral("TaskCompletedWidget");

// Budget, open or done, and the date, in white over the header picture.
QWidget* _HeroIconRow(const QString& budgetLabel, const QString& dateLabel, bool isCompleted,
                      QWidget* parent = nullptr);

// The firework (played at two thirds of its speed, 125 up, hidden when done) behind the trophy,
// both driven by the injectable clock.
class _FireworkAnimation : public QWidget {
  Q_OBJECT

 public:
  explicit _FireworkAnimation(QWidget* parent = nullptr);
  ~_FireworkAnimation() override;

  VectorAnimationView* firework() const { return _firework; }
  VectorAnimationView* trophy() const { return _trophy; }
  bool fireworkDone() const { return _fireworkDone; }
  // The firework's run: 1.5 times the file's own length.
  qint64 fireworkDurationMs() const { return _fireworkMs; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void tick();

  VectorAnimationView* _firework;
  VectorAnimationView* _trophy;
  std::unique_ptr<ClockTimer> _controller;
  qint64 _startMs = 0;
  qint64 _fireworkMs = 0;
  qint64 _trophyMs = 0;
  bool _fireworkDone = false;
};

class TaskCompletedWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TaskCompletedWidget(std::function<void()> onDone, QWidget* parent = nullptr);
  _FireworkAnimation* animation() const { return _animation; }
  QPushButton* doneButton() const { return _done; }

  // Shown as a dialog on the root navigator (a tap outside does nothing); ends when closed.
  static QCoro::Task<> show();

 private:
  _FireworkAnimation* _animation;
  QPushButton* _done;
};

class TaskDetailsWidget : public DetailPageOf<TaskDetailsPresenter, TaskDetailData> {
  Q_OBJECT

 public:
  explicit TaskDetailsWidget(TaskDetailData data, QWidget* parent = nullptr);

  QWidget* editButton() const { return editAction(); }
  QPushButton* completeButton() const { return _complete; }
  ButtonSpinner* completeSpinner() const { return _completeSpinner; }

  void _openTrellan(qint64 id);
  void _openIdea(qint64 id);

 protected:
  // Rebuilds the page for new data; a title fade only repaints the titles.
  void presenterRebuilt() override;

 private:
  QPointer<QPushButton> _complete;
  QPointer<ButtonSpinner> _completeSpinner;
};

}  // namespace mervo::trellan
