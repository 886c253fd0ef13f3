/*
 * Builds the choices of the programme field, checks the two required texts and decides whether a
 * form may be left. The app bar's back and a system back on a dirty form both go through
 * _requestPop, which runs the question as a detached coroutine. That coroutine closes the page
 * only after consent. It holds the presenter through a QPointer, since the presenter may be
 * destroyed while the dialog is open.
 */
#include "ui/trellan/trellan_form_presenter.h"

#include "functions/async.h"
#include "ui/kernel/snack_bar.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <QWidget>

#include <algorithm>
#include <chrono>

namespace mervo::trellan {

std::vector<_IdTitle> trellanOptionsFor(const SharedList<Trellan>& trellans,
                                        std::optional<qint64> chosen) {
  std::vector<_IdTitle> options;
  if (trellans) {
    for (const TrellanPtr& trellan : *trellans) {
      if (trellan && trellan->id) options.push_back({*trellan->id, trellan->title});
    }
  }
  // An empty or null list counts as lacking the choice too. With ids 3 and 5 and a chosen 7 the
  // options read 7, 3, 5; with a chosen 5 nothing is added.
  if (chosen && std::none_of(options.begin(), options.end(),
                             [&](const _IdTitle& option) { return option.id == *chosen; })) {
    options.insert(options.begin(),
                   {*chosen, QStringLiteral("Trellan #") + QString::number(*chosen)});
  }
  return options;
}

std::optional<QString> TrellanFormPresenter::titleError() const {
  if (_titleController.text().trimmed().isEmpty())
    return QStringLiteral("Bezeichnung erforderlich");
  return std::nullopt;
}

std::optional<QString> TrellanFormPresenter::descriptionError() const {
  if (_descriptionController.text().trimmed().isEmpty()) {
    return QStringLiteral("Beschreibung erforderlich");
  }
  return std::nullopt;
}

QString TrellanFormPresenter::emptyReferenceDataText() {
  return QStringLiteral(
      "Referenzdaten sind leer. Wahrscheinlich wurden die neuen Assets noch "
      "nicht ins Bundle übernommen.\nTipp: App vollständig neu starten.");
}

void TrellanFormPresenter::beginLoading() {
  _loading = true;
  _loadError.reset();
  rebuild();
}

void TrellanFormPresenter::markSubmitAttempted() {
  // Later save attempts end here, so only the first one causes a rebuild.
  if (_submitAttempted) return;
  _submitAttempted = true;
  rebuild();
}

void TrellanFormPresenter::snack(const QString& text) {
  if (_page) SnackBar::show(_page, text, std::chrono::seconds(4));
}

void TrellanFormPresenter::closePage(QVariant result) {
  Navigator* navigator = Navigator::root();
  if (_page && navigator) navigator->removeRouteOf(_page, std::move(result));
}

QCoro::Task<bool> TrellanFormPresenter::_onWillPop(QPointer<TrellanFormPresenter> self) {
  // A presenter that is gone also answers true, so the caller must check its pointer again before
  // acting.
  if (!self || !self->_isDirty()) co_return true;
  // Turns true only when the default button is reported; any other end of the dialog keeps the
  // inputs.
  bool discard = false;
  AlertOptions options;
  options.alternateButtonTitle = QStringLiteral("Abbrechen");
  options.barrierDismissible = true;
  auto dialog = showAlertDialog(
      QStringLiteral("Verwerfen"),
      QStringLiteral("Es sind ungespeicherte Eingaben vorhanden. Beim Zurückgehen gehen diese "
                     "verloren."),
      [&discard](AlertDialogButton button) {
        discard = button == AlertDialogButton::defaultButton;
      },
      QStringLiteral("Eingaben verwerfen?"), options);
  co_await std::move(dialog);
  co_return discard;
}

void TrellanFormPresenter::_requestPop() {
  // While one question is open, further back requests are dropped instead of stacking dialogs.
  if (_popping) return;
  _popping = true;
  runDetached(runRequestPop(QPointer<TrellanFormPresenter>(this)),
              QStringLiteral("TrellanForm._requestPop"));
}

QCoro::Task<> TrellanFormPresenter::runRequestPop(QPointer<TrellanFormPresenter> self) {
  auto ask = _onWillPop(self);
  const bool leave = co_await std::move(ask);
  if (!self) co_return;
  // Cleared before the answer is looked at, so a user who stays can be asked again at the next
  // back.
  self->_popping = false;
  if (!leave) co_return;
  self->beforeLeaving();
  self->closePage(QVariant());
}

bool TrellanFormPresenter::allowSystemBack() {
  if (!_isDirty()) return true;
  _requestPop();
  return false;
}

}  // namespace mervo::trellan
