/*
 * Shows the search form and runs the search behind it. An edit in the form calls back into
 * AddContactWidget, which hands the value to its ContactSearchCriteria, waits for the validation
 * and then redraws the form through SearchContactWidget::update(). The form keeps no verdict of
 * its own: it is told whether to enable Search and whether to show the progress instead. A search
 * ends either in a message, with the page still open, or in the contact editor after the page has
 * closed. The coroutines can outlast the page, so after a wait they reach it through a QPointer.
 */
#include "ui/contacts/add_contact_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "model/contact.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/edit_contact_widget.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/shared/circular_progress.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger addContactLogger(QStringLiteral("AddContactWidget"));

QCoro::Task<> showNotFound() {
  const auto s = l10n::S::current();
  auto showing =
      showAlertDialog(s->dismiss(), s->noContactsFoundMessage(), nullptr, s->noEntriesFound());
  co_await std::move(showing);
}

// Takes the focus from the focused field on a press beside the fields.
class FocusDroppingPage : public QWidget {
 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
  }
};

}  // namespace

SearchContactWidget::SearchContactWidget(
    bool isSearching, std::function<void(AccountIdentificationOption)> onOptionChanged,
    std::function<void(QString)> onEmailOrAccountIdChanged,
    std::function<void(QString, QString)> onPhoneChanged,
    AccountIdentificationOption selectedOption, bool searchEnabled, std::function<void()> onSearch,
    QList<AccountIdentificationOption> options, QWidget* parent)
    : QWidget(parent),
      _onOptionChanged(std::move(onOptionChanged)),
      _onEmailOrAccountIdChanged(std::move(onEmailOrAccountIdChanged)),
      _onPhoneChanged(std::move(onPhoneChanged)),
      _onSearch(std::move(onSearch)),
      _options(std::move(options)),
      _selected(selectedOption) {
  setObjectName(QStringLiteral("SearchContactWidget"));
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(12, 12, 12, 12);
  _layout->setSpacing(12);
  // The chooser, the entry and the button (or the progress) sit at indexes 0 to 2.
  _layout->addWidget(new QWidget);
  _layout->addWidget(new QWidget);
  _search = ui_functions::elevatedButton(l10n::S::current()->search(), [this] {
    if (_onSearch) _onSearch();
  });
  _search->setObjectName(QStringLiteral("addContactSearch"));
  _progress = new CircularProgress;
  _progress->setObjectName(QStringLiteral("addContactProgress"));
  _layout->addWidget(_search, 0, Qt::AlignHCenter);
  _layout->addWidget(_progress, 0, Qt::AlignHCenter);
  _layout->addStretch(1);
  // Replaces the two empty widgets above, which exist so that indexes 0 and 1 hold something to
  // swap. The update() after it finds the option unchanged and just sets the button and the
  // progress.
  buildEntry();
  update(isSearching, selectedOption, searchEnabled);
}

void SearchContactWidget::buildEntry() {
  const auto s = l10n::S::current();
  auto* chooser =
      new AccountIdentificationOptionWidget(_onOptionChanged, _selected, s->findUsing(), _options);
  QWidget* entry = nullptr;
  switch (_selected) {
    case AccountIdentificationOption::phone:
      // The preselected code is reported with the number, so Search works without a country.
      entry = new PhoneEntryWidget(_onPhoneChanged, QString(),
                                   QString::fromLatin1(ContactSearchCriteria::kInitialDialCode));
      break;
    case AccountIdentificationOption::email:
      entry = new EmailEntryWidget(_onEmailOrAccountIdChanged);
      break;
    default:
      entry = new AccountIdEntryWidget(_onEmailOrAccountIdChanged);
      break;
  }
  for (auto [index, widget] : {std::pair<int, QWidget*>{0, chooser}, {1, entry}}) {
    // replaceWidget() hands back the old layout item, which is then ours to delete, but leaves the
    // old widget alive. That widget goes by deleteLater() because the old chooser's own callback
    // can lead here, through optionChanged() and redraw(), and must be able to return.
    QLayoutItem* old = _layout->replaceWidget(_layout->itemAt(index)->widget(), widget);
    if (old) {
      old->widget()->deleteLater();
      delete old;
    }
  }
  _chooser = chooser;
  _entry = entry;
}

void SearchContactWidget::update(bool isSearching, AccountIdentificationOption selectedOption,
                                 bool searchEnabled) {
  // An edit ends in a redraw once it is validated, so rebuilding for an unchanged option would
  // throw away the entry being typed in. _selected is set first because buildEntry() reads it.
  if (selectedOption != _selected) {
    _selected = selectedOption;
    buildEntry();
  }
  _search->setVisible(!isSearching);
  _search->setEnabled(searchEnabled);
  _progress->setVisible(isSearching);
}

AddContactWidget::AddContactWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AddContactWidget"));
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new AccountAppBar(ui_functions::backButton(this, true),
                                      l10n::S::current()->addContact(), {}));
  auto* page = new FocusDroppingPage;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  QPointer<AddContactWidget> self(this);
  _form = new SearchContactWidget(
      false,
      [self](AccountIdentificationOption option) {
        if (self) self->optionChanged(option);
      },
      [self](QString text) {
        if (self) self->emailOrAccountIdChanged(text);
      },
      [self](QString code, QString number) {
        if (self) self->phoneChanged(code, number);
      },
      _criteria.option(), false,
      [self] {
        if (self)
          runDetached(self->performSearch(), QStringLiteral("AddContactWidget._performSearch"));
      },
      {AccountIdentificationOption::accountID, AccountIdentificationOption::phone,
       AccountIdentificationOption::email});
  pageLayout->addWidget(_form);
  layout->addWidget(page, 1);
}

void AddContactWidget::redraw() {
  _form->update(_searching, _criteria.option(), _criteria.valid());
}

// Static, with the page as a QPointer: a phone check may end after the page has closed, and then
// there is nothing to redraw.
QCoro::Task<> AddContactWidget::validated(QPointer<AddContactWidget> self,
                                          QCoro::Task<> validation) {
  co_await std::move(validation);
  if (self) self->redraw();
}

void AddContactWidget::optionChanged(AccountIdentificationOption option) {
  // QCoro tasks start at once, so the criteria have stored the new option before validated() is
  // entered. For account ID and e-mail the redraw also follows before this returns; for phone it
  // waits for the check.
  runDetached(validated(this, _criteria.optionChanged(option)),
              QStringLiteral("AddContactWidget._accountIdentificationOptionChanged"));
}

void AddContactWidget::emailOrAccountIdChanged(const QString& text) {
  runDetached(validated(this, _criteria.emailOrAccountIdChanged(text)),
              QStringLiteral("AddContactWidget._emailAccountIDChanged"));
}

void AddContactWidget::phoneChanged(const QString& dialCode, const QString& number) {
  runDetached(validated(this, _criteria.phoneChanged(dialCode, number)),
              QStringLiteral("AddContactWidget._phoneChanged"));
}

QCoro::Task<> AddContactWidget::performSearch() {
  // The button alone is not enough of a guard: it keeps its last state until a validation ends,
  // while valid() is already false during a pending phone check. _searching stops a second search
  // during the first.
  if (!_criteria.valid() || _searching) co_return;
  QPointer<AddContactWidget> self(this);
  _searching = true;
  redraw();
  const UserSearchQuery query = _criteria.query();
  const std::shared_ptr<Contact> found = co_await ContactManager::instance().findUserOnServer(
      query.phoneNumber, query.email, query.id);
  if (!self) co_return;
  // Reset before either outcome, so that after a miss the page can search again.
  self->_searching = false;
  self->redraw();
  const auto account = AccountManager::instance().currentAccount();
  // The user's own account counts as not found: entering one's own account ID finds a contact with
  // the current account's guid and shows the message. Without a current account only a missing
  // contact does.
  if (!found || (account && found->guid() == account->guid())) {
    co_await showNotFound();
    co_return;
  }
  // The editor opens over what lies beneath once this page's sheet has closed.
  closeRouteOf(self);
  QWidget* context = Navigator::root() ? Navigator::root()->currentWidget() : nullptr;
  auto editing = showEditContactSheet(context, found, false);
  co_await std::move(editing);
}

QCoro::Task<> showAddContactSheet(QWidget* context) {
  const QColor shade = contactSheetShade(context);
  // The page needs no navigator from the builder, since performSearch() closes it with
  // closeRouteOf().
  DialogBuilder builder = [](Navigator*) -> QWidget* { return new AddContactWidget; };
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(builder, context, shade);
  co_await std::move(sheet);
}

}  // namespace mervo
