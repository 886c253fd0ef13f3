// The selection of the contact picker without a window: an insertion-ordered set of GUIDs,
// single or multiple, and the state of the app bar's button.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mervo {

enum class SelectionTapOutcome {
  // The selection changed: tell onSelectionChanged (when given) and redraw.
  changed,
  // Single selection with onContactsSelected: hand the selection over, no redraw.
  handOver,
};

enum class SelectionButtonAction { none, skip, action };

struct SelectionButton {
  QString label;
  bool enabled = false;
  SelectionButtonAction action = SelectionButtonAction::none;
};

class ContactSelection {
 public:
  ContactSelection(bool multiSelect, QStringList preselected);

  bool multiSelect() const { return _multi; }
  // In the order the GUIDs were added.
  const QStringList& selected() const { return _selected; }
  bool contains(const QString& guid) const { return _selected.contains(guid); }
  bool isEmpty() const { return _selected.isEmpty(); }

  // Adds what is not selected yet (at every redraw).
  void addPreselected(const QStringList& guids);
  // A tap on a row: a selected GUID goes; else, in single selection after emptying, it comes.
  SelectionTapOutcome tap(const QString& guid, bool hasOnContactsSelected);

  // The text button of the app bar in multiple selection.
  SelectionButton button(bool hasOnSkip, const std::optional<QString>& actionTitle) const;

 private:
  bool _multi;
  QStringList _selected;
};

}  // namespace mervo
