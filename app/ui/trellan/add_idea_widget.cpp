#include "ui/trellan/add_idea_widget.h"

#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/blur_icon_button.h"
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
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// Keeps a line edit and a controller in step both ways.
void bindLine(QLineEdit* edit, TextEditingController* controller) {
  edit->setText(controller->text());
  QObject::connect(edit, &QLineEdit::textEdited, controller,
                   [controller](const QString& text) { controller->setText(text); });
  QObject::connect(controller, &TextEditingController::textChanged, edit,
                   [edit](const QString& text) {
                     if (edit->text() != text) edit->setText(text);
                   });
}

void bindPlain(QPlainTextEdit* edit, TextEditingController* controller) {
  edit->setPlainText(controller->text());
  QObject::connect(edit, &QPlainTextEdit::textChanged, controller, [edit, controller] {
    if (controller->text() != edit->toPlainText()) controller->setText(edit->toPlainText());
  });
  QObject::connect(controller, &TextEditingController::textChanged, edit,
                   [edit](const QString& text) {
                     if (edit->toPlainText() != text) edit->setPlainText(text);
                   });
}

QLabel* formLabel(const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  return textLabel(text, theme.text.labelLarge(), QFont::Medium, theme.onSurfaceVariant, parent);
}

QPushButton* formButton(const QString& text, bool filled, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* button = new QPushButton(text, parent);
  button->setMinimumHeight(48);
  const QColor fill = filled ? theme.schemePrimary : theme.schemePrimaryContainer;
  const QColor ink = filled ? theme.onPrimary : theme.schemeOnSurface;
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                     " font-weight: 600; padding: 0 12px; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb),
               theme.disabledButtonFill().name(QColor::HexArgb),
               theme.disabledButtonText().name(QColor::HexArgb)));
  return button;
}
}  // namespace

AddIdeaWidget::AddIdeaWidget(std::optional<qint64> trellanId, IdeaPtr idea, QWidget* parent)
    : QWidget(parent), _presenter(new AddIdeaPresenter(trellanId, std::move(idea), this)) {
  setObjectName(QStringLiteral("addIdeaWidget"));
  _presenter->setPage(this);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.pageBackground);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setFixedHeight(56);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 10, 0);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("backButton"));
  back->setAutoRaise(true);
  back->setIcon(outlinedQIcon(QStringLiteral("arrow_back"), theme.schemeOnSurface, 24));
  back->setIconSize(QSize(24, 24));
  connect(back, &QToolButton::clicked, this, [this] { _presenter->_requestPop(); });
  barRow->addWidget(back);
  _title = textLabel(_presenter->pageTitle(), theme.text.titleLarge(), QFont::DemiBold,
                     theme.schemeOnSurface, bar);
  _title->setObjectName(QStringLiteral("pageTitle"));
  barRow->addWidget(_title, 1);
  if (_presenter->mode() == AddIdeaMode::draft) {
    OvBlurIconButtonOptions options;
    options.icon = QStringLiteral("delete");
    options.tooltip = QStringLiteral("Löschen");
    QColor red = QColor::fromRgba(0xFFF44336);
    options.iconColor = red;
    red.setAlphaF(0.15);
    options.backgroundColor = red;
    options.borderWidth = 1;
    options.blurSigma = 14;
    options.iconSize = 22;
    options.size = 40;
    options.onPressed = [this] { _presenter->_deleteLocalIdea(); };
    auto* remove = new OvBlurIconButton(options, bar);
    remove->setObjectName(QStringLiteral("deleteButton"));
    _delete = remove;
    barRow->addWidget(remove);
  }
  column->addWidget(bar);

  auto* body = new QWidget(this);
  _stack = new QStackedLayout(body);
  _progress = new QWidget(body);
  auto* progressColumn = new QVBoxLayout(_progress);
  progressColumn->addWidget(new CircularProgress(36, 4, _progress), 0, Qt::AlignCenter);
  _stack->addWidget(_progress);
  auto* scroll = new QScrollArea(body);
  scroll->setObjectName(QStringLiteral("formScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _formHost = new QWidget(scroll);
  _formColumn = new QVBoxLayout(_formHost);
  _formColumn->setContentsMargins(16, 8, 16, 16);
  scroll->setWidget(_formHost);
  _stack->addWidget(scroll);
  column->addWidget(body, 1);

  // The buttons stay at the bottom: there is no on-screen keyboard to lift them over.
  auto* buttons = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(16, 8, 16, 12);
  buttonRow->setSpacing(12);
  const bool published = _presenter->mode() == AddIdeaMode::published;
  QString saveText = QStringLiteral("Idee speichern");
  if (_presenter->mode() == AddIdeaMode::draft) saveText = QStringLiteral("Entwurf speichern");
  if (published) saveText = QStringLiteral("Änderungen speichern");
  _save = formButton(saveText, true, buttons);
  _save->setObjectName(QStringLiteral("saveButton"));
  connect(_save, &QPushButton::clicked, this, [this, published] {
    if (published) {
      _presenter->_updateRemote();
    } else {
      _presenter->_saveLocally();
    }
  });
  buttonRow->addWidget(_save, 1);
  if (!published) {
    _upload = formButton(QStringLiteral("Hochladen"), false, buttons);
    _upload->setObjectName(QStringLiteral("uploadButton"));
    connect(_upload, &QPushButton::clicked, this, [this] { _presenter->_publishIdea(); });
    buttonRow->addWidget(_upload, 1);
  }
  column->addWidget(buttons);

  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  // After the first save attempt each field is checked as it changes.
  for (TextEditingController* controller :
       {&_presenter->_titleController, &_presenter->_descriptionController,
        &_presenter->_effectivityController, &_presenter->_doabilityController}) {
    connect(controller, &TextEditingController::textChanged, this, [this] {
      if (_presenter->_submitAttempted) draw();
    });
  }
  _presenter->start();
  draw();
}

QLineEdit* AddIdeaWidget::lineField(const QString& label, TextEditingController* controller,
                                    const QString& name, QVBoxLayout* column) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* box = new QWidget(_form);
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(0, 0, 0, 10);
  boxColumn->setSpacing(4);
  boxColumn->addWidget(formLabel(label, box));
  auto* edit = new QLineEdit(box);
  edit->setObjectName(name + QStringLiteral("Field"));
  edit->setMinimumHeight(40);
  bindLine(edit, controller);
  boxColumn->addWidget(edit);
  auto* error = textLabel(QString(), theme.text.bodySmall(), QFont::Normal, theme.errorColor, box);
  error->setObjectName(name + QStringLiteral("Error"));
  error->hide();
  boxColumn->addWidget(error);
  _errors[name] = error;
  column->addWidget(box);
  return edit;
}

void AddIdeaWidget::setOptionalSectionOpen(bool open) {
  _optionalOpen = open;
  if (_optionalBody) _optionalBody->setVisible(open);
}

void AddIdeaWidget::buildForm() {
  delete _form;
  _errors.clear();
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  AddIdeaPresenter& p = *_presenter;
  _form = new QWidget(_formHost);
  _form->setObjectName(QStringLiteral("ideaForm"));
  auto* column = new QVBoxLayout(_form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _banner = new QWidget(_form);
  auto* bannerColumn = new QVBoxLayout(_banner);
  bannerColumn->setContentsMargins(0, 0, 0, 12);
  _loadError =
      textLabel(QString(), theme.text.bodyMedium, QFont::Normal, theme.errorColor, _banner);
  _loadError->setObjectName(QStringLiteral("loadError"));
  _loadError->setWordWrap(true);
  bannerColumn->addWidget(_loadError);
  auto* reload = new QPushButton(outlinedQIcon(QStringLiteral("refresh"), theme.schemePrimary, 18),
                                 QStringLiteral("Neu laden"), _banner);
  reload->setObjectName(QStringLiteral("reloadButton"));
  connect(reload, &QPushButton::clicked, this, [this] { _presenter->_loadReferenceData(); });
  bannerColumn->addWidget(reload, 0, Qt::AlignLeft);
  column->addWidget(_banner);

  lineField(QStringLiteral("Bezeichnung *"), &p._titleController, QStringLiteral("title"), column);
  {
    auto* box = new QWidget(_form);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 10);
    boxColumn->setSpacing(4);
    boxColumn->addWidget(formLabel(QStringLiteral("Beschreibung *"), box));
    auto* edit = new QPlainTextEdit(box);
    edit->setObjectName(QStringLiteral("descriptionField"));
    edit->setFixedHeight(3 * edit->fontMetrics().lineSpacing() + 16);
    bindPlain(edit, &p._descriptionController);
    boxColumn->addWidget(edit);
    auto* error =
        textLabel(QString(), theme.text.bodySmall(), QFont::Normal, theme.errorColor, box);
    error->setObjectName(QStringLiteral("descriptionError"));
    error->hide();
    boxColumn->addWidget(error);
    _errors[QStringLiteral("description")] = error;
    column->addWidget(box);
  }

  SafeDropdownFormField::Options status;
  status.label = QStringLiteral("Status *");
  for (IdeaStatus value : {IdeaStatus::active, IdeaStatus::parked, IdeaStatus::obsolete}) {
    status.items.push_back({QVariant(static_cast<int>(value)), ideaStatusText(value)});
  }
  status.value = QVariant(static_cast<int>(p._status));
  status.onChanged = [this](QVariant value) {
    _presenter->setStatus(value.isValid() ? static_cast<IdeaStatus>(value.toInt())
                                          : IdeaStatus::parked);
  };
  auto* statusField = new SafeDropdownFormField(status, _form);
  statusField->setObjectName(QStringLiteral("statusField"));
  column->addWidget(statusField);
  column->addSpacing(10);

  SafeDropdownFormField::Options trellan;
  trellan.label = p.trellanLabel();
  trellan.isExpanded = true;
  for (const auto& [value, text] : p.trellanEntries()) trellan.items.push_back({value, text});
  trellan.value = p._trellanId ? QVariant(*p._trellanId) : QVariant();
  trellan.onChanged = [this](QVariant value) {
    _presenter->setTrellanId(value.isValid() && !value.isNull()
                                 ? std::optional<qint64>(value.toLongLong())
                                 : std::nullopt);
  };
  _trellanField = new SafeDropdownFormField(trellan, _form);
  _trellanField->setObjectName(QStringLiteral("trellanField"));
  column->addWidget(_trellanField);

  // The optional section: a card whose body stays in the form while collapsed.
  auto* card = new RoundedTile(theme.cardBackground, 12, _form);
  card->setObjectName(QStringLiteral("optionalFieldsCard"));
  card->setOutline(theme.dividerColor, 1);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(12, 8, 12, 8);
  auto* header = new QToolButton(card);
  header->setObjectName(QStringLiteral("optionalFieldsHeader"));
  header->setAutoRaise(true);
  header->setToolButtonStyle(Qt::ToolButtonTextOnly);
  header->setText(
      QStringLiteral("Optionale Angaben\nBudget, Scope, Skalen, Barrieren, Unterstützer, …"));
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(header, &QToolButton::clicked, this, [this] { setOptionalSectionOpen(!_optionalOpen); });
  cardColumn->addWidget(header);
  _optionalBody = new QWidget(card);
  _optionalBody->setObjectName(QStringLiteral("optionalFields"));
  auto* optional = new QVBoxLayout(_optionalBody);
  optional->setContentsMargins(0, 8, 0, 0);
  QLineEdit* budget = lineField(QStringLiteral("Budget (z. B. 12.34)"), &p._budgetController,
                                QStringLiteral("budget"), optional);
  budget->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,\\-]*")), budget));
  lineField(QStringLiteral("Handlungsfeld"), &p._scopeController, QStringLiteral("scope"),
            optional);
  auto* scales = new QHBoxLayout();
  scales->setSpacing(12);
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  lineField(QStringLiteral("Wirksamkeit (1-5)"), &p._effectivityController,
            QStringLiteral("effectivity"), left);
  lineField(QStringLiteral("Machbarkeit (1-5)"), &p._doabilityController,
            QStringLiteral("doability"), right);
  scales->addLayout(left, 1);
  scales->addLayout(right, 1);
  optional->addLayout(scales);

  const auto addMulti = [&](const QString& title, std::vector<MultiSelectItem> items, IdSet* ids,
                            DescriptionMap* descriptions, RatingMap* ratings, bool search,
                            const QString& name) {
    TrellanMultiSelectOptions options;
    options.title = title;
    options.items = std::move(items);
    options.initialValue = *ids;
    options.showSearchBar = search;
    options.onChanged = [this, ids](IdSet value) {
      *ids = std::move(value);
      _presenter->rebuild();
    };
    if (descriptions) {
      options.withCustomDescription = true;
      options.initialDescriptions = *descriptions;
      options.onDescriptionsChanged = [descriptions](DescriptionMap value) {
        *descriptions = std::move(value);
      };
    }
    if (ratings) {
      options.withRating = true;
      options.initialRatings = *ratings;
      options.onRatingsChanged = [ratings](RatingMap value) { *ratings = std::move(value); };
    }
    auto* field = new TrellanMultiSelectFormField(options, _optionalBody);
    field->setObjectName(name);
    optional->addWidget(field);
    optional->addSpacing(10);
  };
  std::vector<MultiSelectItem> effects, barriers, supporters, methods, users;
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
  addMulti(QStringLiteral("Zugewiesene Nutzer (mehrfach)"), users, &p._userIds, nullptr, nullptr,
           true, QStringLiteral("usersField"));
  cardColumn->addWidget(_optionalBody);
  _optionalBody->setVisible(_optionalOpen);
  column->addSpacing(12);
  column->addWidget(card);
  column->addSpacing(16);

  _gridHolder = new QWidget(_form);
  _gridHolder->setObjectName(QStringLiteral("photoGridHolder"));
  auto* gridColumn = new QVBoxLayout(_gridHolder);
  gridColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_gridHolder);
  column->addStretch();
  _formColumn->addWidget(_form);
  _grid = nullptr;
}

bool AddIdeaWidget::allowBack() {
  return _presenter->allowSystemBack();
}

QString AddIdeaWidget::fieldError(const QString& field) const {
  auto found = _errors.find(field);
  if (found == _errors.end() || found->second->isHidden()) return {};
  return found->second->text();
}

void AddIdeaWidget::draw() {
  AddIdeaPresenter& p = *_presenter;
  if (p._loading) {
    _stack->setCurrentWidget(_progress);
    _formBuilt = false;
  } else {
    if (!_formBuilt) {
      buildForm();
      _formBuilt = true;
    }
    _stack->setCurrentIndex(1);
  }
  if (_form) {
    _banner->setVisible(p._loadError.has_value());
    _loadError->setText(
        QStringLiteral("Konnte Referenzdaten nicht laden. Offline-Daten werden verwendet.\n") +
        p._loadError.value_or(QString()));
    const auto showError = [this](const QString& name, std::optional<QString> message) {
      QLabel* label = _errors[name];
      label->setText(message.value_or(QString()));
      label->setVisible(_presenter->_submitAttempted && message.has_value());
    };
    showError(QStringLiteral("title"), p.titleError());
    showError(QStringLiteral("description"), p.descriptionError());
    showError(QStringLiteral("effectivity"),
              AddIdeaPresenter::_validateScale(p._effectivityController.text()));
    showError(QStringLiteral("doability"),
              AddIdeaPresenter::_validateScale(p._doabilityController.text()));
    // The grid is made again only when the photos changed.
    QStringList photoKeys;
    for (const PhotoEntry& entry : p.gridPhotos()) {
      photoKeys << entry.url.value_or(QString()) + QLatin1Char('|') +
                       entry.path.value_or(QString());
    }
    if (!_grid || photoKeys != _gridKeys) {
      _gridKeys = photoKeys;
      // A removal comes from a button of the old grid: it goes once that click is done.
      if (_grid) {
        _grid->hide();
        _grid->deleteLater();
      }
      TrellanPhotoGridOptions options;
      options.photos = p.gridPhotos();
      options.showAddTile = true;
      options.allowRemove = true;
      options.onAddPhoto = [this] { _presenter->_openCameraSheet(); };
      options.onRemovePhoto = [this](int position, PhotoEntry entry) {
        _presenter->removePhotoAt(position, entry);
      };
      _grid = new TrellanPhotoGrid(options, _gridHolder);
      _grid->setObjectName(QStringLiteral("ideaFormPhotos"));
      _gridHolder->layout()->addWidget(_grid);
    }
  }
  _save->setEnabled(!p._saving);
  if (_upload) _upload->setEnabled(p.canUpload());
  if (p._saving) {
    QPushButton* busy = _upload && p.mode() != AddIdeaMode::published ? _upload : _save;
    busy->setText(QStringLiteral("…"));
  } else {
    if (_upload) _upload->setText(QStringLiteral("Hochladen"));
    if (p.mode() == AddIdeaMode::published) _save->setText(QStringLiteral("Änderungen speichern"));
  }
}

}  // namespace mervo::trellan
