// The module home: the counts of programmes, tasks and ideas (loaded at start from the caches,
// forced with a profile refresh on a pull) and the fixed activity feed.
#pragma once

#include "ui/kernel/frame_scheduler.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace mervo::trellan {

struct _HomeData {
  int trellanCount = 0;
  int taskCount = 0;
  int ideaCount = 0;
};

struct _ActivityItem {
  QString icon;
  QColor color;
  QString text;
  QString timeLabel;
};

const std::array<_ActivityItem, 9>& _activities();

class TrellanHomePresenter : public Presenter {
  Q_OBJECT

 public:
  explicit TrellanHomePresenter(QObject* parent = nullptr);

  // The first load: neither forced nor with a profile refresh.
  void start();
  // The pull: the next load is forced and refreshes the profile first.
  void _refresh();

  // The counts the chips show: those of the last successful load, none after a failure.
  const std::optional<_HomeData>& shownData() const { return _shown; }
  bool loading() const { return _loading; }
  bool forceReload() const { return _forceReload; }
  // The company name of the signed-in user; none when there is no user, company or name.
  static std::optional<QString> companyName();

 private:
  void startLoad();
  static QCoro::Task<> _loadData(QPointer<TrellanHomePresenter> self, quint64 generation,
                                 bool force);

  std::optional<_HomeData> _shown;
  bool _loading = false;
  bool _forceReload = false;
  quint64 _generation = 0;
};

}  // namespace mervo::trellan
