// What the module's two forms share: the programme choice, snack bars on the form's page, and
// leaving the page (asked first while the inputs differ from their snapshot).
#pragma once

#include "api/trellan/trellan_service.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace mervo::trellan {

struct _IdTitle {
  qint64 id = 0;
  QString title;
};

// One entry per programme with an id, in list order; a chosen programme the list lacks comes
// first as "Trellan #" and its id.
std::vector<_IdTitle> trellanOptionsFor(const SharedList<Trellan>& trellans,
                                        std::optional<qint64> chosen);

class TrellanFormPresenter : public Presenter {
  Q_OBJECT

 public:
  // The page the form lives on: snack bars hang on it, and closing removes its route.
  void setPage(QWidget* page) { _page = page; }

  TextEditingController _titleController;
  TextEditingController _descriptionController;
  bool _submitAttempted = false;
  bool _loading = true;
  std::optional<QString> _loadError;
  bool _saving = false;

  // Loads the form's choices again (the banner's "Neu laden").
  virtual void _loadReferenceData() = 0;
  // Field messages; none when the field passes.
  std::optional<QString> titleError() const;
  std::optional<QString> descriptionError() const;
  virtual bool _isDirty() const = 0;
  // The app bar's back: asks when dirty, then closes the page without a result.
  void _requestPop();
  // A system back request: refused while dirty (and _requestPop runs instead).
  bool allowSystemBack();

 protected:
  explicit TrellanFormPresenter(QObject* parent) : Presenter(parent) {}

  // The banner's text when the loaded reference lists are empty.
  static QString emptyReferenceDataText();
  // Rebuilds in the loading state, without an error, before a load starts.
  void beginLoading();
  // Awaits the running `fetch` of the form's choices; while `self` lives, shows its failure in
  // the banner or hands the answers to `take` (which may still set an error), then draws.
  template <class Choices>
  static QCoro::Task<> loadChoices(QPointer<TrellanFormPresenter> self, QCoro::Task<Choices> fetch,
                                   std::function<void(const Choices&)> take);
  // Sets `_submitAttempted` at the first save attempt (from then on fields are checked as they
  // change).
  void markSubmitAttempted();
  void snack(const QString& text);
  // Closes the page with `result`, or nothing.
  void closePage(QVariant result);
  // Runs once the user agreed to leave, before the page closes.
  virtual void beforeLeaving() {}

 private:
  static QCoro::Task<> runRequestPop(QPointer<TrellanFormPresenter> self);
  static QCoro::Task<bool> _onWillPop(QPointer<TrellanFormPresenter> self);

  QPointer<QWidget> _page;
  bool _popping = false;
};

template <class Choices>
QCoro::Task<> TrellanFormPresenter::loadChoices(QPointer<TrellanFormPresenter> self,
                                                QCoro::Task<Choices> fetch,
                                                std::function<void(const Choices&)> take) {
  std::optional<QString> failure;
  Choices choices;
  try {
    choices = co_await std::move(fetch);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    self->_loadError = failure;
  } else {
    take(choices);
  }
  self->_loading = false;
  self->rebuild();
}

}  // namespace mervo::trellan
