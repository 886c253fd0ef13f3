// The shared page for choosing one or several contacts: optional header rows, the search field,
// an add-contact row and the contacts of one filter type.
#pragma once

#include "middleware/contact_manager.h"
#include "ui/contacts/select_contact_presenter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace mervo {

class ContactListEntryWidget;
class ContactSearchField;
class SlidableAutoCloseScope;

struct SelectContactOptions {
  std::optional<QString> title;
  // Owned by the page once handed over.
  QList<QWidget*> headerWidgets;
  bool multiSelect = false;
  bool showAddContact = false;
  // Single selection: called on every tap; true closes the page.
  std::function<QCoro::Task<bool>(QStringList)> onContactsSelected;
  // Offered as "Skip" while nothing is selected; true closes the page.
  std::function<QCoro::Task<bool>()> onSkip;
  QStringList excludedGuids;
  QStringList preselectedGuids;
  std::optional<QString> actionTitle;
  FilterContactType filterType = FilterContactType::all;
  bool withBlockAction = false;
  bool embedded = false;
  bool denseRows = false;
  std::function<void(QStringList)> onSelectionChanged;
  bool trustOnAvatar = false;
  // Run after the page has closed.
  std::function<void()> onAction;
};

class SelectContactWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SelectContactWidget(SelectContactOptions options, QWidget* parent = nullptr);
  ~SelectContactWidget() override;

  const ContactSelection& selection() const { return _selection; }
  // The GUIDs of the listed rows, in their order.
  QStringList listedGuids() const;
  const std::vector<ContactListEntryWidget*>& rows() const { return _rows; }
  QPushButton* actionButton() const { return _actionButton; }
  QWidget* addContactRow() const { return _addContactRow; }
  ContactSearchField* searchField() const { return _search; }
  int draws() const { return _draws; }

  // A tap on the row of the GUID.
  void onContactSelected(const QString& guid);
  void redraw();

 private:
  void build();
  void buildAppBar();
  QWidget* buildAddContactRow();
  void close();
  QCoro::Task<> handOver(QStringList guids);
  QCoro::Task<> performSkip();
  void performMultiSelectAction();

  SelectContactOptions _options;
  ContactSelection _selection;
  QVBoxLayout* _layout = nullptr;
  QWidget* _appBar = nullptr;
  QPushButton* _actionButton = nullptr;
  ContactSearchField* _search = nullptr;
  QWidget* _addContactRow = nullptr;
  QWidget* _list = nullptr;
  SlidableAutoCloseScope* _autoClose = nullptr;
  QVBoxLayout* _listLayout = nullptr;
  std::vector<ContactListEntryWidget*> _rows;
  bool _closed = false;
  int _draws = 0;
};

// The add-contact page in its floating sheet (the shade of the picker and the contact card).
QColor contactSheetShade(const QWidget* context);

}  // namespace mervo
