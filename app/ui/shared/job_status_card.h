// A run of jobs one after the other (a restore, a coupling transfer): the status of each job, the
// current one with its progress, the run's overall status; and the card that shows it.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace mervo {

enum class JobRunStatus { none, working, done, failed };

struct JobSpec {
  QString rowText;
  QString title;  // while it runs
};

class JobRunModel {
 public:
  // `current`: the job named current before any starts.
  explicit JobRunModel(std::vector<JobSpec> jobs, std::optional<int> current = std::nullopt);

  int jobCount() const { return static_cast<int>(_jobs.size()); }
  const JobSpec& job(int index) const { return _jobs.at(index); }
  JobRunStatus status(int index) const { return _status.at(index); }
  std::optional<int> currentJob() const { return _current; }
  JobRunStatus overallStatus() const { return _overall; }
  int progress() const { return _progress; }
  int progressTotal() const { return _total; }
  const std::optional<QString>& counter(int index) const { return _counters.at(index); }
  const std::optional<QString>& warning(int index) const { return _warnings.at(index); }

  void startRun() { _overall = JobRunStatus::working; }
  // Working, current, the progress at 0 of `total`.
  void startJob(int index, int total = 1);
  void finishJob(int index);
  // The run fails with it.
  void failJob(int index);
  void endRun() { _overall = JobRunStatus::done; }
  void setProgress(int progress) { _progress = progress; }
  void setCounter(int index, std::optional<QString> text) { _counters.at(index) = std::move(text); }
  void setWarning(int index, std::optional<QString> text) { _warnings.at(index) = std::move(text); }

  // "Working on" while working, else "Synchronization status".
  QString caption() const;
  // The current job's title, else "Done".
  QString currentTitle() const;

 private:
  std::vector<JobSpec> _jobs;
  std::vector<JobRunStatus> _status;
  std::vector<std::optional<QString>> _counters;
  std::vector<std::optional<QString>> _warnings;
  std::optional<int> _current;
  JobRunStatus _overall = JobRunStatus::none;
  int _progress = 0;
  int _total = 0;
};

// The card: the caption, the current job's title while working, the overall mark (waiting,
// checkmark, failed, or the progress), and a row per job with its mark.
class JobStatusCard : public QWidget {
  Q_OBJECT

 public:
  explicit JobStatusCard(const JobRunModel& model, QWidget* parent = nullptr);
};

}  // namespace mervo
