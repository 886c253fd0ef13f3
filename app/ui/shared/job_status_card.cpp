/*
 * Keeps the state of a run of jobs and draws it as a card. The run and its jobs are tracked apart:
 * startRun() and endRun() set the overall status, startJob() and finishJob() touch only one job
 * and the current progress, and failJob() changes both. The card therefore shows its working look
 * only after startRun(), even if a job has been started. JobStatusCard reads the model once, in
 * its constructor, and keeps no link to it, so a changed model needs a new card.
 */
#include "ui/shared/job_status_card.h"

#include "generated/l10n/l10n.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <QVBoxLayout>
#include <algorithm>

namespace mervo {

namespace {
constexpr QRgb kFailedRed = 0xFFF44336;
constexpr double kLargeMark = 48;

// The linear indicator: a track in the faint text colour, filled to the progress in the text
// colour, drawn alike in every style.
class LinearProgress : public QWidget {
 public:
  LinearProgress(int value, int total) : _value(value), _total(total) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Painting uses the fields; the dynamic properties only make the two numbers readable from
    // outside the class.
    setProperty("progressValue", value);
    setProperty("progressTotal", total);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor text = palette().color(QPalette::WindowText);
    QColor track = text;
    track.setAlphaF(0.2);
    // Half the height gives fully round ends: 3 for the fixed height of 6.
    const qreal radius = height() / 2.0;
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The track stays visible alone at zero progress, and the division below never sees a total of
    // 0.
    if (_total <= 0 || _value <= 0) return;
    // The cast avoids integer division, and the cap keeps an overshooting value inside the track.
    // On a bar 200 wide, 3 of 4 fills 150, and 5 of 4 fills the whole 200.
    const qreal share = std::min(1.0, double(_value) / _total);
    painter.setBrush(text);
    painter.drawRoundedRect(QRectF(0, 0, width() * share, height()), radius, radius);
  }

 private:
  int _value;
  int _total;
};

// Each status must assign the mark, because it is dereferenced after the switch; a new
// JobRunStatus value needs its own case here.
QWidget* overallMark(const JobRunModel& model) {
  QWidget* mark = nullptr;
  switch (model.overallStatus()) {
    case JobRunStatus::none:
      mark = PlatformIcons::icon(QStringLiteral("waiting"), std::nullopt, false, kLargeMark);
      break;
    case JobRunStatus::done:
      mark = PlatformIcons::icon(QStringLiteral("checkmark"),
                                 CustomColors::instance().accentColor(), false, kLargeMark);
      break;
    case JobRunStatus::failed:
      mark = PlatformIcons::icon(QStringLiteral("failed"), QColor::fromRgba(kFailedRed), false,
                                 kLargeMark);
      break;
    case JobRunStatus::working:
      // The total is 0 between jobs and 1 by default in startJob(), too few steps for a bar, so
      // both get the round mark. A total of 2 or more gets the linear one.
      if (model.progressTotal() <= 1) {
        mark = new CircularProgress(36, 4);
      } else {
        mark = new LinearProgress(model.progress(), model.progressTotal());
      }
      break;
  }
  mark->setObjectName(QStringLiteral("jobRunMark"));
  return mark;
}

// The icons take the default colour and size here, unlike the large overall mark. The card
// dereferences the result, so each status has to return a widget.
QWidget* rowMark(JobRunStatus status) {
  switch (status) {
    case JobRunStatus::none:
      return PlatformIcons::icon(QStringLiteral("waiting"));
    case JobRunStatus::working:
      return new CircularProgress(18, 2);
    case JobRunStatus::done:
      return PlatformIcons::icon(QStringLiteral("checkmark"));
    case JobRunStatus::failed:
      return PlatformIcons::icon(QStringLiteral("failed"));
  }
  return nullptr;
}

QString statusName(JobRunStatus status) {
  switch (status) {
    case JobRunStatus::none:
      return QStringLiteral("none");
    case JobRunStatus::working:
      return QStringLiteral("working");
    case JobRunStatus::done:
      return QStringLiteral("done");
    case JobRunStatus::failed:
      return QStringLiteral("failed");
  }
  return {};
}
}  // namespace

// The other vectors are sized from _jobs, not from the parameter, which has been moved from by
// then. This relies on _jobs being declared first in the class.
JobRunModel::JobRunModel(std::vector<JobSpec> jobs, std::optional<int> current)
    : _jobs(std::move(jobs)),
      _status(_jobs.size(), JobRunStatus::none),
      _counters(_jobs.size()),
      _warnings(_jobs.size()),
      _current(current) {}

// An index out of range throws from at() before the current job or the progress changes. Other
// jobs keep their status, so the one before has to be finished or failed separately.
void JobRunModel::startJob(int index, int total) {
  _status.at(index) = JobRunStatus::working;
  _current = index;
  _total = total;
  _progress = 0;
}

// Leaves no current job, so currentTitle() gives the "done" text until the next startJob(). The
// overall status stays working until endRun().
void JobRunModel::finishJob(int index) {
  _status.at(index) = JobRunStatus::done;
  _current.reset();
  _total = 0;
  _progress = 0;
}

// With the overall status off working, the card drops its title row and shows the red mark. A
// later startRun() or endRun() would replace the failed status.
void JobRunModel::failJob(int index) {
  _status.at(index) = JobRunStatus::failed;
  _current.reset();
  _total = 0;
  _progress = 0;
  _overall = JobRunStatus::failed;
}

QString JobRunModel::caption() const {
  const auto s = l10n::S::current();
  return _overall == JobRunStatus::working ? s->couplingWorkingOn() : s->couplingSyncStatus();
}

QString JobRunModel::currentTitle() const {
  return _current ? _jobs.at(*_current).title : l10n::S::current()->done();
}

JobStatusCard::JobStatusCard(const JobRunModel& model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("jobStatusCard"));
  QList<QWidget*> rows;
  if (model.overallStatus() == JobRunStatus::working) {
    auto* title = new QLabel(model.currentTitle());
    title->setObjectName(QStringLiteral("currentJobTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(16, 8, 16, 0);
    rows << title;
  }
  auto* progress = new QWidget;
  auto* progressLayout = new QHBoxLayout(progress);
  // The linear indicator spans the row; the marks stand in its middle.
  const bool linear = model.overallStatus() == JobRunStatus::working && model.progressTotal() > 1;
  // The flag repeats the condition in overallMark() and must stay in step with it, so that the
  // layout fits the widget returned. A bar gets stretch 1 and side margins of 16; a round mark or
  // icon gets no stretch and is centred.
  progressLayout->setContentsMargins(linear ? 16 : 0, 8, linear ? 16 : 0, 8);
  progressLayout->addWidget(overallMark(model), linear ? 1 : 0,
                            linear ? Qt::AlignVCenter : Qt::AlignCenter);
  rows << progress;
  for (int i = 0; i < model.jobCount(); ++i) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("jobRow%1").arg(i));
    row->setProperty("jobStatus", statusName(model.status(i)));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 6, 12, 6);
    auto* line = new QHBoxLayout;
    auto* text = new QLabel(model.job(i).rowText);
    text->setWordWrap(true);
    // The stretch gives the text all spare width, which pushes the counter and the mark to the end
    // of the row.
    line->addWidget(text, 1);
    // Only an unset counter leaves the label out; a set but empty string still creates one. The
    // warning below works the same way.
    if (const auto& counter = model.counter(i)) {
      auto* count = new QLabel(*counter);
      count->setObjectName(QStringLiteral("jobCounter"));
      line->addWidget(count);
    }
    QWidget* mark = rowMark(model.status(i));
    mark->setObjectName(QStringLiteral("jobRowMark"));
    line->addWidget(mark);
    layout->addLayout(line);
    if (const auto& warning = model.warning(i)) {
      auto* warn = new QLabel(*warning);
      warn->setObjectName(QStringLiteral("jobWarning"));
      warn->setWordWrap(true);
      layout->addWidget(warn);
    }
    rows << row;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new GroupedWidget(rows, model.caption()));
}

}  // namespace mervo
