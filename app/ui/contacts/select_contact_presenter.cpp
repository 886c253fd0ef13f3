/*
 * Keeps the picked GUIDs in order and without duplicates, and derives from them what a tap leads
 * to and what the button offers.
 */
#include "ui/contacts/select_contact_presenter.h"

#include "generated/l10n/l10n.h"

namespace mervo {

ContactSelection::ContactSelection(bool multiSelect, QStringList preselected)
    : _multi(multiSelect) {
  addPreselected(preselected);
}

void ContactSelection::addPreselected(const QStringList& guids) {
  for (const QString& guid : guids) {
    if (!_selected.contains(guid)) _selected << guid;
  }
}

// With a selected, tapping b gives b alone in single selection and a, b in multiple selection.
// Tapping a again removes it in both.
SelectionTapOutcome ContactSelection::tap(const QString& guid, bool hasOnContactsSelected) {
  if (_selected.contains(guid)) {
    _selected.removeAll(guid);
  } else {
    if (!_multi) _selected.clear();
    _selected << guid;
  }
  if (!_multi && hasOnContactsSelected) return SelectionTapOutcome::handOver;
  return SelectionTapOutcome::changed;
}

SelectionButton ContactSelection::button(bool hasOnSkip,
                                         const std::optional<QString>& actionTitle) const {
  const QString title = actionTitle.value_or(l10n::S::current()->done());
  // An empty selection offers skip if the caller allows it, else a disabled button that keeps its
  // title.
  if (_selected.isEmpty()) {
    if (hasOnSkip) return {l10n::S::current()->skip(), true, SelectionButtonAction::skip};
    return {title, false, SelectionButtonAction::none};
  }
  return {title, true, SelectionButtonAction::action};
}

}  // namespace mervo
