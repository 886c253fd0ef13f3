/*
 * Builds the page that shows one idea in a single column: description and rows, chip sections,
 * assigned users, photos and task cards. Building happens in presenterRebuilt, between beginSheet
 * and endSheet, and is skipped while the signature of the shown data stays the same. Taps on
 * linked records go out through openLinkedItem, while editing runs as a detached coroutine that
 * puts the saved idea back into the presenter. The callbacks hold the page through a QPointer and
 * do nothing once it is gone.
 */
#include "ui/trellan/idea_details_widget.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/flow_layout.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_photo_grid.h"
#include "ui/trellan/trellan_routes.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
QWidget* ideaHint(const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* label = textLabel(text, theme.text.bodySmall(), QFont::Normal, theme.hintColor, parent);
  label->setObjectName(QStringLiteral("hint"));
  label->setContentsMargins(0, 0, 0, 6);
  return label;
}

// The page is passed as a QPointer by value, so the coroutine's own copy turns null if the page is
// destroyed while the form is open.
QCoro::Task<> runEditIdea(QPointer<IdeaDetailsWidget> screen, AddIdeaRequest request) {
  auto push = pushTrellanPage(kAddIdeaRoute, QVariant::fromValue(request));
  const QVariant result = co_await std::move(push);
  // A form left without a saved idea gives a result that holds no IdeaPtr. The held pointer may
  // still be null, hence the second check below.
  if (!screen || !result.canConvert<IdeaPtr>()) co_return;
  const IdeaPtr saved = result.value<IdeaPtr>();
  if (saved) {
    screen->presenter()->replaceIdea(saved);
    screen->_scheduleTitleMeasure();
  }
}
}  // namespace

IdeaDetailsWidget::IdeaDetailsWidget(IdeaDetailData data, QWidget* parent)
    : DetailPageOf(std::move(data), "ideaDetailsWidget", parent) {
  // The base constructor cannot reach this class's override, so the first build is started here.
  presenterRebuilt();
}

void IdeaDetailsWidget::presenterRebuilt() {
  // A title fade only repaints the titles; new data rebuilds the page.
  const Idea& idea = *_presenter->idea();
  // The idea's address stands for its data, so another Idea object means a rebuild. URL and title
  // go into one arg() call because Qt then fills both places at once: with chained calls, a "%2F"
  // inside the URL would be read as place %2. The \x01 keeps a missing title distinct from an
  // empty one.
  const QString signature =
      QStringLiteral("%1|%2|%3")
          .arg(quintptr(&idea))
          .arg(_presenter->headerImageUrl().value_or(QString()),
               _presenter->headerTrellanTitle().value_or(QStringLiteral("\x01")));
  if (!buildsFor(signature)) return;
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  QVBoxLayout* column =
      beginSheet(_presenter->headerImageUrl().value_or(QString()), idea.title.trimmed(), 6);
  QWidget* page = sheet();
  // The row and card callbacks capture this guarded pointer instead of the bare page.
  QPointer<IdeaDetailsWidget> self(this);
  addDescriptionAndRows(column, idea.description, _presenter->overviewRows(),
                        _presenter->linkRows(
                            [self](qint64 id) {
                              if (self) self->_openTrellan(id);
                            },
                            [self](qint64 id) {
                              if (self) self->_openIdea(id);
                            }));

  const std::pair<QString, std::vector<ChipItem>> sections[] = {
      {QStringLiteral("Potenzielle Wirkungen"), _presenter->effectChips()},
      {QStringLiteral("Identifizierte Barrieren"), _presenter->barrierChips()},
      {QStringLiteral("Unterstützungsfaktoren"), _presenter->supporterChips()},
      {QStringLiteral("Methoden"), _presenter->methodChips()},
  };
  for (const auto& [title, chips] : sections) {
    // A section without chips loses its heading too, unlike photos and tasks further down, which
    // keep theirs and show a hint.
    if (chips.empty()) continue;
    column->addWidget(chipSection(this, chips, title));
  }

  if (!idea.userProfiles.empty()) {
    column->addWidget(detailSectionHeading(QStringLiteral("Zugewiesene Nutzer"), page));
    column->addWidget(userChipsRow(idea.userProfiles, page));
  }

  column->addWidget(detailSectionHeading(QStringLiteral("Fotos"), page));
  const std::vector<PhotoEntry> photos = _presenter->photos();
  if (photos.empty()) {
    column->addWidget(ideaHint(QStringLiteral("Keine Fotos vorhanden."), page));
  } else {
    TrellanPhotoGridOptions options;
    options.photos = photos;
    auto* grid = new TrellanPhotoGrid(options, page);
    grid->setObjectName(QStringLiteral("ideaPhotos"));
    column->addWidget(grid);
  }

  column->addWidget(detailSectionHeading(QStringLiteral("Aufgaben"), page));
  const auto cards = _presenter->taskCards([self](qint64 id) {
    if (self) self->_openTask(id);
  });
  if (cards.empty()) {
    column->addWidget(ideaHint(QStringLiteral("Keine Aufgaben vorhanden."), page));
  }
  for (const TrellanStatusCardData& card : cards) {
    QWidget* tile = trellanStatusCard(card, page);
    tile->setObjectName(QStringLiteral("taskCard"));
    column->addWidget(tile);
    column->addSpacing(8);
  }
  column->addSpacing(18);

  // The permission decides here about the button, and _editIdea asks for it again when it runs.
  showEditAction(_presenter->_canEdit(), [self] {
    if (self) self->_editIdea();
  });
  endSheet();
}

void IdeaDetailsWidget::_editIdea() {
  if (!_presenter->_canEdit()) return;
  const IdeaPtr idea = _presenter->idea();
  // The request carries both the programme's id and the idea, and shares ownership of the idea
  // while the form is open.
  runDetached(runEditIdea(QPointer<IdeaDetailsWidget>(this), AddIdeaRequest{idea->trellan, idea}),
              QStringLiteral("IdeaDetailsWidget._editIdea"));
}

void IdeaDetailsWidget::_openTask(qint64 id) {
  openLinkedItem(this, LinkedItem::task, id, QStringLiteral("IdeaDetailsWidget._openTask"));
}

void IdeaDetailsWidget::_openIdea(qint64 id) {
  openLinkedItem(this, LinkedItem::idea, id, QStringLiteral("IdeaDetailsWidget._openIdea"));
}

void IdeaDetailsWidget::_openTrellan(qint64 id) {
  openLinkedItem(this, LinkedItem::trellan, id, QStringLiteral("IdeaDetailsWidget._openTrellan"));
}

}  // namespace mervo::trellan
