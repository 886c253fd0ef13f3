#include "ui/home/configuration_widget.h"

#include "generated/l10n/l10n.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

ConfigurationWidget::ConfigurationWidget(QWidget* parent, ConfigurationPresenter* presenter)
    : QWidget(parent), _presenter(presenter ? presenter : new ConfigurationPresenter(this)) {
  if (presenter) presenter->setParent(this);
  setObjectName(QStringLiteral("configurationWidget"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(40, 40, 40, 40);
  column->addStretch();
  _firstLine = new QLabel(this);
  _firstLine->setObjectName(QStringLiteral("configurationTitle"));
  _firstLine->setAlignment(Qt::AlignCenter);
  _firstLine->setWordWrap(true);
  QFont font = _firstLine->font();
  setLogicalPixelSize(font, PlatformTheme::instance().themeOf(this).text.titleLarge());
  _firstLine->setFont(font);
  column->addWidget(_firstLine);
  column->addWidget(new QLabel(QString(), this));

  auto* holder = new QWidget(this);
  _states = new QStackedLayout(holder);
  _empty = new QLabel(QString(), holder);
  _error = PlatformIcons::icon(QStringLiteral("error"), std::nullopt, false, 48, holder);
  _error->setObjectName(QStringLiteral("configurationErrorIcon"));
  _retry = new QToolButton(holder);
  _retry->setObjectName(QStringLiteral("configurationRetryButton"));
  _retry->setAutoRaise(true);
  _retry->setIconSize(QSize(48, 48));
  _progress = new CircularProgress(36, 4, holder);
  for (QWidget* state : {_empty, _error, static_cast<QWidget*>(_retry), _progress}) {
    auto* cell = new QWidget(holder);
    auto* centre = new QVBoxLayout(cell);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(state, 0, Qt::AlignCenter);
    _states->addWidget(cell);
  }
  column->addWidget(holder);
  column->addStretch();
  connect(_retry, &QToolButton::clicked, _presenter, &ConfigurationPresenter::retry);
  connect(_presenter, &Presenter::rebuilt, this, &ConfigurationWidget::draw);
  _presenter->rebuild();
}

void ConfigurationWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _presenter->redraw();
}

void ConfigurationWidget::draw() {
  const auto s = l10n::S::current();
  const ConfigurationPresenter& p = *_presenter;
  QString first = s->retrievingConfigurationFromServer();
  QWidget* shown = _empty;
  switch (p.view()) {
    case ConfigurationPresenter::View::complete:
      break;
    case ConfigurationPresenter::View::error:
      first = p.notAuthorized() ? s->configurationErrorApplicationNotAuthorized()
                                : s->configurationErrorIllegalServer();
      shown = _error;
      break;
    case ConfigurationPresenter::View::retry:
      _retry->setIcon(PlatformIcons::qicon(
          QStringLiteral("retry"), PlatformTheme::instance().themeOf(this).appBarForeground, 48));
      shown = _retry;
      break;
    case ConfigurationPresenter::View::checking:
      shown = _progress;
      break;
  }
  _firstLine->setText(first);
  _states->setCurrentWidget(shown->parentWidget());
}

}  // namespace mervo
