// The feed screens: the feed list (search field, pinned tiles, rows with their swipe actions),
// the feed selector and the feed information page. Feeds are switched off in this build, so
// nothing opens them and their rows show only what a feed carries here.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace mervo {

class AsyncMutex;
class CustomTextEntryWidget;
class Feed;
class TextEditingController;

// What the feed screens ask of FeedManager and the bottom bar; the default is the real ones.
class FeedScreenServices {
 public:
  virtual ~FeedScreenServices() = default;
  virtual void selectFeedsTab();
  virtual QCoro::Task<bool> loadAvailableFeeds();
  virtual QCoro::Task<bool> checkForNewFeedMessages(bool force);
  virtual QCoro::Task<> refreshFeeds(bool force);
  virtual QCoro::Task<> initialize();
  virtual QCoro::Task<> saveFeed(std::shared_ptr<Feed> feed);
  virtual QCoro::Task<> unpinFeed(std::shared_ptr<Feed> feed);

  static std::shared_ptr<FeedScreenServices> current();
  // For tests; null restores the default.
  static void install(std::shared_ptr<FeedScreenServices> services);
};

class FeedListWidget : public QWidget {
  Q_OBJECT

 public:
  FeedListWidget(std::function<void(QString)> onSelected, std::optional<QString> selectedId,
                 QWidget* parent = nullptr);
  ~FeedListWidget() override;
  // Pull to refresh.
  QCoro::Task<> refresh();
  int redraws() const { return _redraws; }
  const QString& searchText() const;
  CustomTextEntryWidget* searchField() const { return _search; }
  bool canSubscribeToNewFeeds() const;
  QCoro::Task<> _togglePin(std::shared_ptr<Feed> feed);
  // Moves the pinned feed at `from` to `to` and saves every pinned feed's new position.
  QCoro::Task<> _reorderPinned(int from, int to);
  QCoro::Task<> _editSubscriptions();

 private:
  void initState();
  void _stateChanged();
  QWidget* _appBar();
  void _body();
  QWidget* _searchWidget();
  QWidget* _feedWidget(const std::shared_ptr<Feed>& feed, QObject* scope);
  QWidget* _pinnedFeedsWidget(const std::vector<std::shared_ptr<Feed>>& pinned);
  QCoro::Task<> _showPinnedFeedOptions(std::shared_ptr<Feed> feed);
  void _confirm(const QString& message, const QString& title);
  void clearFeed(const std::shared_ptr<Feed>& feed);
  void unsubscribeFromFeed(const std::shared_ptr<Feed>& feed);

  std::function<void(QString)> _onSelected;
  std::optional<QString> _selectedId;
  TextEditingController* _controller;
  CustomTextEntryWidget* _search = nullptr;
  QWidget* _searchBox = nullptr;
  QVBoxLayout* _list = nullptr;
  std::unique_ptr<AsyncMutex> _reorderLock;
  std::vector<std::shared_ptr<Feed>> _pinnedOrder;
  int _redraws = 0;
};

class FeedSelectorWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FeedSelectorWidget(std::function<void()> onChanged = nullptr, QWidget* parent = nullptr);
  bool loading() const { return _loading; }
  bool refreshing() const { return _refreshing; }
  int redraws() const { return _redraws; }
  QCoro::Task<> _refreshFeeds(bool force = false);
  QCoro::Task<> _onFeedSelected(std::shared_ptr<Feed> feed);

 private:
  void redraw();
  void _body();
  QWidget* _searchWidget();

  std::function<void()> _onChanged;
  TextEditingController* _controller;
  QWidget* _searchBox = nullptr;
  QVBoxLayout* _content = nullptr;
  bool _loading = false;
  bool _refreshing = false;
  int _redraws = 0;
};

class FeedInfoWidget : public QWidget {
  Q_OBJECT

 public:
  FeedInfoWidget(std::shared_ptr<Feed> feed, std::function<void()> onChanged,
                 QWidget* parent = nullptr);
  int sectionCount() const { return int(_sections.size()); }

 private:
  std::shared_ptr<Feed> _feed;
  std::function<void()> _onChanged;
  std::vector<QWidget*> _sections;
};

}  // namespace mervo
