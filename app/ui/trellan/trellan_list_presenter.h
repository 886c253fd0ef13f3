// The programme list: its four states, the search over title and description, the pull, and
// opening a programme (once at a time) before handing it to the home shell.
#pragma once

#include "model/trellan/trellan.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/trellan/trellan_detail_data.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace mervo::trellan {

class TrellanListPresenter : public Presenter {
  Q_OBJECT

 public:
  enum class View { initialLoading, failed, empty, listing };

  explicit TrellanListPresenter(std::function<void(TrellanDetailData)> onTrellanSelected,
                                QObject* parent = nullptr);

  TextEditingController search;

  void start();
  void _refresh();
  // `screen`: the list, whose life bounds the opening.
  void _selectTrellan(TrellanPtr trellan, QWidget* screen);
  // The "+" of a card: the idea form for the programme; a saved idea is announced.
  void openIdeaForm(TrellanPtr trellan, QWidget* screen);

  View view() const;
  std::vector<TrellanPtr> _filter() const;
  const std::vector<TrellanPtr>& trellans() const { return _trellans; }
  const std::optional<QString>& failure() const { return _failure; }
  bool refreshing() const { return _refreshing; }
  bool opening() const { return _opening; }

 protected:
  void prepare() override;

 private:
  // The first load, or with `refresh` the pull's fresh read of the server.
  static QCoro::Task<> runLoad(QPointer<TrellanListPresenter> self, bool refresh);
  static QCoro::Task<> runSelect(QPointer<TrellanListPresenter> self, TrellanPtr trellan,
                                 QPointer<QWidget> screen);
  static QCoro::Task<> runIdeaForm(TrellanPtr trellan, QPointer<QWidget> screen);
  // The answer of a load, or its failure's text.
  void takeResult(const std::optional<std::vector<TrellanPtr>>& list,
                  const std::optional<QString>& failure);

  std::function<void(TrellanDetailData)> _onTrellanSelected;
  std::vector<TrellanPtr> _trellans;
  bool _initialLoading = true;
  bool _refreshing = false;
  std::optional<QString> _failure;
  bool _opening = false;
};

}  // namespace mervo::trellan
