#include "ui/feeds/feed_widgets.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/feed_manager.h"
#include "ui/home/bottom_bar_state.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger feedListLogger(QStringLiteral("FeedListWidget"));
const Logger feedSelectorLogger(QStringLiteral("FeedSelectorWidget"));
const Logger feedInfoLogger(QStringLiteral("FeedInfoWidget"));

std::shared_ptr<FeedScreenServices>& installedFeedServices() {
  static std::shared_ptr<FeedScreenServices> services;
  return services;
}

}  // namespace

void FeedScreenServices::selectFeedsTab() {
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::feeds);
}

QCoro::Task<bool> FeedScreenServices::loadAvailableFeeds() {
  auto loading = FeedManager::instance().loadAvailableFeeds();
  const bool loaded = co_await std::move(loading);
  co_return loaded;
}

QCoro::Task<bool> FeedScreenServices::checkForNewFeedMessages(bool force) {
  auto checking = FeedManager::instance().checkForNewFeedMessages(force);
  const bool found = co_await std::move(checking);
  co_return found;
}

QCoro::Task<> FeedScreenServices::refreshFeeds(bool force) {
  auto refreshing = FeedManager::instance().refreshFeeds(force);
  co_await std::move(refreshing);
}

std::shared_ptr<FeedScreenServices> FeedScreenServices::current() {
  if (!installedFeedServices()) installedFeedServices() = std::make_shared<FeedScreenServices>();
  return installedFeedServices();
}

void FeedScreenServices::install(std::shared_ptr<FeedScreenServices> services) {
  installedFeedServices() = std::move(services);
}

FeedListWidget::FeedListWidget(std::function<void(QString)> onSelected,
                               std::optional<QString> selectedId, QWidget* parent)
    : QWidget(parent),
      _onSelected(std::move(onSelected)),
      _selectedId(std::move(selectedId)),
      _controller(new TextEditingController(QString(), this)) {
  setObjectName(QStringLiteral("feedListWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_searchWidget());
  layout->addStretch();
  initState();
}

const QString& FeedListWidget::searchText() const {
  return _controller->text();
}

void FeedListWidget::initState() {
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  services->selectFeedsTab();
  auto run = [](QPointer<FeedListWidget> self,
                std::shared_ptr<FeedScreenServices> services) -> QCoro::Task<> {
    auto loading = services->loadAvailableFeeds();
    const bool loaded = co_await std::move(loading);
    if (loaded && self) self->_stateChanged();
  };
  runDetached(run(this, services), QStringLiteral("loadAvailableFeeds"));
  auto check = [](QPointer<FeedListWidget> self,
                  std::shared_ptr<FeedScreenServices> services) -> QCoro::Task<> {
    auto checking = services->checkForNewFeedMessages(false);
    co_await std::move(checking);
    if (self) self->_stateChanged();
  };
  runDetached(check(this, services), QStringLiteral("checkForNewFeedMessages"));
  feedListLogger.fine(QStringLiteral("================= FEED LIST WIDGET INITIATED ==========="));
}

QCoro::Task<> FeedListWidget::refresh() {
  QPointer<FeedListWidget> self = this;
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  auto checking = services->checkForNewFeedMessages(true);
  const bool found = co_await std::move(checking);
  if (found && self) self->_stateChanged();
}

void FeedListWidget::_stateChanged() {
  feedListLogger.fine(QStringLiteral("----------==========> _stateChanged called for instance ") +
                      QString::number(quintptr(this), 16) + QStringLiteral("!"));
  ++_redraws;
  update();
}

QWidget* FeedListWidget::_searchWidget() {
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("feedSearch"));
  box->setFixedHeight(42);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  box->setStyleSheet(QStringLiteral("#feedSearch { border-bottom: 0.3px solid %1; }")
                         .arg(theme.dividerColor.name()));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  CustomTextEntryOptions options;
  options.controller = _controller;
  options.hintText = l10n::S::current()->search();
  options.prefixIcon = PlatformIcons::icon(QStringLiteral("search"));
  QPointer<FeedListWidget> self = this;
  options.onChanged = [self](QString) {
    if (self) self->_stateChanged();
  };
  _search = new CustomTextEntryWidget(std::move(options));
  layout->addWidget(_search);
  return box;
}

FeedSelectorWidget::FeedSelectorWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("feedSelectorWidget"));
  feedSelectorLogger.fine(
      QStringLiteral("================= FEED Selector WIDGET INITIATED ==========="));
  _loading = true;
  auto run = [](QPointer<FeedSelectorWidget> self,
                std::shared_ptr<FeedScreenServices> services) -> QCoro::Task<> {
    auto loading = services->loadAvailableFeeds();
    const bool loaded = co_await std::move(loading);
    if (!self) co_return;
    self->_loading = false;
    self->redraw();
    if (loaded) {
      self->redraw();
      co_return;
    }
    auto refreshing = self->_refreshFeeds(false);
    co_await std::move(refreshing);
  };
  runDetached(run(this, FeedScreenServices::current()), QStringLiteral("loadAvailableFeeds"));
}

QCoro::Task<> FeedSelectorWidget::_refreshFeeds(bool force) {
  QPointer<FeedSelectorWidget> self = this;
  std::shared_ptr<FeedScreenServices> services = FeedScreenServices::current();
  _refreshing = true;
  redraw();
  auto refreshing = services->refreshFeeds(force);
  co_await std::move(refreshing);
  if (!self) co_return;
  _refreshing = false;
  redraw();
}

void FeedSelectorWidget::redraw() {
  ++_redraws;
  update();
}

FeedInfoWidget::FeedInfoWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("feedInfoWidget"));
  feedInfoLogger.info(QStringLiteral("initState: Will clear sections"));
  _sections.clear();
}

}  // namespace mervo
