/*
 * Draws the idea form and passes the user's input to its presenter, which holds the state. The
 * constructor sets up what depends on the mode: the delete button, the button texts and whether
 * there is an upload button. buildFields() creates the inputs from the presenter's current values
 * and wires their changes back to it. draw() can run again and again: it updates messages, buttons
 * and the photo grid from the presenter without building the fields anew. The object names given
 * to the text fields are the keys under which draw() sets their messages.
 */
#include "ui/trellan/add_idea_widget.h"

#include "ui/theme/platform_theme.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/button_spinner.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_multi_select_form_field.h"
#include "ui/trellan/trellan_photo_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan {

AddIdeaWidget::AddIdeaWidget(std::optional<qint64> trellanId, IdeaPtr idea, QWidget* parent)
    : TrellanFormPageOf(new AddIdeaPresenter(trellanId, std::move(idea)), "addIdeaWidget", parent) {
  // Only a local draft gets the delete button: a new idea has nothing stored yet, and this form
  // does not delete published ones.
  if (_presenter->mode() == AddIdeaMode::draft) {
    OvBlurIconButtonOptions options;
    options.icon = QStringLiteral("delete");
    options.tooltip = QStringLiteral("Löschen");
    QColor red = QColor::fromRgba(0xFFF44336);
    // Taken before the alpha is lowered on the next line; the other way round the icon would be as
    // faint as its background.
    options.iconColor = red;
    red.setAlphaF(0.15);
    options.backgroundColor = red;
    options.borderWidth = 1;
    options.blurSigma = 14;
    options.iconSize = 22;
    options.size = 40;
    options.onPressed = [this] { _presenter->_deleteLocalIdea(); };
    auto* remove = new OvBlurIconButton(options, this);
    remove->setObjectName(QStringLiteral("deleteButton"));
    _delete = remove;
    appBarRow()->addWidget(remove);
  }

  QWidget* buttons = bottomRow()->parentWidget();
  // Decided once and captured by value below. That holds because the presenter does not replace
  // its idea after construction, so the mode stays the same while the form is open.
  const bool published = _presenter->mode() == AddIdeaMode::published;
  QString saveText = QStringLiteral("Idee speichern");
  if (_presenter->mode() == AddIdeaMode::draft) saveText = QStringLiteral("Entwurf speichern");
  if (published) saveText = QStringLiteral("Änderungen speichern");
  _save = formButton(saveText, true, buttons);
  _save->setObjectName(QStringLiteral("saveButton"));
  // One button serves all modes: a published idea is updated on the server, a new idea or a draft
  // goes to the local store.
  connect(_save, &QPushButton::clicked, this, [this, published] {
    if (published) {
      _presenter->_updateRemote();
    } else {
      _presenter->_saveLocally();
    }
  });
  bottomRow()->addWidget(_save, 1);
  // In published mode _upload stays null, which is why it is tested before each use further down.
  if (!published) {
    _upload = formButton(QStringLiteral("Hochladen"), false, buttons);
    _upload->setObjectName(QStringLiteral("uploadButton"));
    connect(_upload, &QPushButton::clicked, this, [this] { _presenter->_publishIdea(); });
    bottomRow()->addWidget(_upload, 1);
  }
  // The spinner goes on the button whose action sets _saving: upload for new ideas and drafts,
  // save for published ones. Saving a draft does not set it.
  _busy = new ButtonSpinner(_upload ? _upload : _save, ButtonSpinner::Place::label);

  // Comes last because draw() uses _save and _busy without testing them. The controllers listed
  // are those whose texts draw() checks for a message; budget and scope have none there.
  startForm({&_presenter->_titleController, &_presenter->_descriptionController,
             &_presenter->_effectivityController, &_presenter->_doabilityController});
}

// Takes its values from the presenter at the time of the call, so the selectable lists have to be
// loaded by then to appear in the fields.
void AddIdeaWidget::buildFields(QVBoxLayout* column) {
  AddIdeaPresenter& p = *_presenter;
  QWidget* owner = form();
  lineField(QStringLiteral("Bezeichnung *"), &p._titleController, QStringLiteral("title"), column,
            owner);
  areaField(QStringLiteral("Beschreibung *"), &p._descriptionController,
            QStringLiteral("description"), column, owner);

  SafeDropdownFormField::Options status;
  status.label = QStringLiteral("Status *");
  for (IdeaStatus value : {IdeaStatus::active, IdeaStatus::parked, IdeaStatus::obsolete}) {
    status.items.push_back({QVariant(static_cast<int>(value)), ideaStatusText(value)});
  }
  status.value = QVariant(static_cast<int>(p._status));
  // An empty value falls back to parked, the same status a new idea starts with.
  status.onChanged = [this](QVariant value) {
    _presenter->setStatus(value.isValid() ? static_cast<IdeaStatus>(value.toInt())
                                          : IdeaStatus::parked);
  };
  auto* statusField = new SafeDropdownFormField(status, owner);
  statusField->setObjectName(QStringLiteral("statusField"));
  column->addWidget(statusField);
  column->addSpacing(10);

  SafeDropdownFormField::Options trellan;
  trellan.label = p.trellanLabel();
  trellan.isExpanded = true;
  for (const auto& [value, text] : p.trellanEntries()) trellan.items.push_back({value, text});
  // An empty QVariant selects the "Keine Auswahl" entry, where the mode offers one.
  trellan.value = p._trellanId ? QVariant(*p._trellanId) : QVariant();
  // The reverse of the step above: an invalid or null value becomes nullopt, anything else the id.
  trellan.onChanged = [this](QVariant value) {
    _presenter->setTrellanId(value.isValid() && !value.isNull()
                                 ? std::optional<qint64>(value.toLongLong())
                                 : std::nullopt);
  };
  addTrellanField(new SafeDropdownFormField(trellan, owner), column);

  column->addSpacing(12);
  QVBoxLayout* optional =
      addOptionalSection(QStringLiteral("Optionale Angaben"),
                         QStringLiteral("Budget, Scope, Skalen, Barrieren, Unterstützer, …"),
                         QByteArrayLiteral("trellan_add_idea_optional_fields"), column);
  // Parent for the optional inputs, so that they belong to the collapsible section and not
  // directly to the form.
  QWidget* optionalBody = optionalSection();
  QLineEdit* budget = lineField(QStringLiteral("Budget (z. B. 12.34)"), &p._budgetController,
                                QStringLiteral("budget"), optional, optionalBody);
  // Limits only which characters can be typed. Text such as "1-2,," still gets through here and is
  // caught by _validateBudget() on submitting.
  budget->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,\\-]*")), budget));
  lineField(QStringLiteral("Handlungsfeld"), &p._scopeController, QStringLiteral("scope"), optional,
            optionalBody);
  auto* scales = new QHBoxLayout();
  scales->setSpacing(12);
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  lineField(QStringLiteral("Wirksamkeit (1-5)"), &p._effectivityController,
            QStringLiteral("effectivity"), left, optionalBody);
  lineField(QStringLiteral("Machbarkeit (1-5)"), &p._doabilityController,
            QStringLiteral("doability"), right, optionalBody);
  // Equal stretch gives the two scales the same width.
  scales->addLayout(left, 1);
  scales->addLayout(right, 1);
  optional->addLayout(scales);

  // Builds one multi-select field. The pointers say where its choices go, and a null pointer for
  // descriptions or ratings leaves that part out. The callbacks keep these pointers after
  // buildFields() has returned, so they must point to members of the presenter and not to locals
  // of this function.
  const auto addMulti = [&](const QString& title, std::vector<MultiSelectItem> items, IdSet* ids,
                            DescriptionMap* descriptions, RatingMap* ratings, bool search,
                            const QString& name) {
    TrellanMultiSelectOptions options;
    options.title = title;
    options.items = std::move(items);
    options.initialValue = *ids;
    options.showSearchBar = search;
    // Captures `ids` by value, that is the pointer itself; a reference to the parameter would
    // dangle as soon as addMulti returns.
    options.onChanged = [this, ids](IdSet value) {
      *ids = std::move(value);
      _presenter->rebuild();
    };
    if (descriptions) {
      options.withCustomDescription = true;
      options.initialDescriptions = *descriptions;
      // Only stores the texts; unlike a change of the choice it asks for no rebuild.
      options.onDescriptionsChanged = [descriptions](DescriptionMap value) {
        *descriptions = std::move(value);
      };
    }
    if (ratings) {
      options.withRating = true;
      options.initialRatings = *ratings;
      options.onRatingsChanged = [ratings](RatingMap value) { *ratings = std::move(value); };
    }
    auto* field = new TrellanMultiSelectFormField(options, optionalBody);
    field->setObjectName(name);
    optional->addWidget(field);
    optional->addSpacing(10);
  };
  std::vector<MultiSelectItem> effects, barriers, supporters, methods, users;
  // Entries without an id are left out here and in the loops below, because the choice is stored
  // by id.
  for (const auto& e : p._potentialEffects) {
    if (e.id) effects.push_back({*e.id, e.title, e.description, e.iconName});
  }
  for (const auto& b : p._barriers) {
    if (b.id) barriers.push_back({*b.id, b.title, b.description, QString()});
  }
  for (const auto& s : p._supporters) {
    if (s.id) supporters.push_back({*s.id, s.title, s.description, QString()});
  }
  for (const auto& m : p._methods) {
    if (m.id) methods.push_back({*m.id, m.title, m.description, QString()});
  }
  for (const auto& u : p._users) users.push_back({u.id, u.displayName, QString(), QString()});
  addMulti(QStringLiteral("Potenzielle Wirkungen (mehrfach)"), effects, &p._potentialEffectIds,
           &p._potentialEffectDescriptions, &p._potentialEffectRatings, false,
           QStringLiteral("effectsField"));
  addMulti(QStringLiteral("Identifizierte Barrieren (mehrfach)"), barriers, &p._barrierIds,
           &p._barrierDescriptions, nullptr, false, QStringLiteral("barriersField"));
  addMulti(QStringLiteral("Unterstützungsfaktoren (mehrfach)"), supporters, &p._supporterIds,
           &p._supporterDescriptions, nullptr, false, QStringLiteral("supportersField"));
  addMulti(QStringLiteral("Methoden (mehrfach)"), methods, &p._methodIds, nullptr, nullptr, false,
           QStringLiteral("methodsField"));
  // The one field with a search bar.
  addMulti(QStringLiteral("Zugewiesene Nutzer (mehrfach)"), users, &p._userIds, nullptr, nullptr,
           true, QStringLiteral("usersField"));
  column->addSpacing(16);

  // A holder of its own lets draw() exchange the grid without disturbing the fields around it.
  _gridHolder = new QWidget(owner);
  _gridHolder->setObjectName(QStringLiteral("photoGridHolder"));
  auto* gridColumn = new QVBoxLayout(_gridHolder);
  gridColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_gridHolder);
  // Makes draw() put a grid into the new holder even if the photos are the same as at the last
  // drawing.
  _grid = nullptr;
}

void AddIdeaWidget::draw() {
  AddIdeaPresenter& p = *_presenter;
  showBody(p._loading);
  // There may be no form yet, for example while loading. The buttons further down exist from the
  // constructor on and are updated in any case.
  if (form()) {
    showLoadError(
        QStringLiteral("Konnte Referenzdaten nicht laden. Offline-Daten werden verwendet."),
        p._loadError);
    // Messages are worked out on each drawing and passed together with _submitAttempted, so a
    // field corrected by the user loses its message at the next one.
    showFieldError(QStringLiteral("title"), p.titleError(), p._submitAttempted);
    showFieldError(QStringLiteral("description"), p.descriptionError(), p._submitAttempted);
    showFieldError(QStringLiteral("effectivity"),
                   AddIdeaPresenter::_validateScale(p._effectivityController.text()),
                   p._submitAttempted);
    showFieldError(QStringLiteral("doability"),
                   AddIdeaPresenter::_validateScale(p._doabilityController.text()),
                   p._submitAttempted);
    // The grid is made again only when the photos changed.
    QStringList photoKeys;
    for (const PhotoEntry& entry : p.gridPhotos()) {
      // The separator keeps the two parts apart: url "a" without a path gives "a|", path "a"
      // without a url gives "|a".
      photoKeys << entry.url.value_or(QString()) + QLatin1Char('|') +
                       entry.path.value_or(QString());
    }
    // Without this comparison each rebuild, such as one from ticking a barrier, would create the
    // grid and its pictures again.
    if (!_grid || photoKeys != _gridKeys) {
      _gridKeys = photoKeys;
      // A removal comes from a button of the old grid: it goes once that click is done.
      if (_grid) {
        // deleteLater() acts only when control is back in the event loop; until then the old grid
        // would be visible beside the new one.
        _grid->hide();
        _grid->deleteLater();
      }
      TrellanPhotoGridOptions options;
      options.photos = p.gridPhotos();
      options.showAddTile = true;
      options.allowRemove = true;
      options.onAddPhoto = [this] { _presenter->_openCameraSheet(); };
      // The position counts in the order of gridPhotos(), from which this grid was filled;
      // removePhotoAt() tells server and local photos apart by it.
      options.onRemovePhoto = [this](int position, PhotoEntry entry) {
        _presenter->removePhotoAt(position, entry);
      };
      _grid = new TrellanPhotoGrid(options, _gridHolder);
      _grid->setObjectName(QStringLiteral("ideaFormPhotos"));
      _gridHolder->layout()->addWidget(_grid);
    }
  }
  _save->setEnabled(!p._saving);
  _busy->setBusy(p._saving);
  // Besides a running request, a missing trellan also disables uploading, whereas saving a draft
  // works without one.
  if (_upload) _upload->setEnabled(p.canUpload());
}

}  // namespace mervo::trellan
