// The feed screens' start-up and refresh: the feed list (with its search field), the feed
// selector and the feed information page. Feeds are switched off in this build, so their rows
// and pages show nothing more.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class CustomTextEntryWidget;
class TextEditingController;

// What the feed screens ask of FeedManager and the bottom bar; the default is the real ones.
class FeedScreenServices {
 public:
  virtual ~FeedScreenServices() = default;
  virtual void selectFeedsTab();
  virtual QCoro::Task<bool> loadAvailableFeeds();
  virtual QCoro::Task<bool> checkForNewFeedMessages(bool force);
  virtual QCoro::Task<> refreshFeeds(bool force);

  static std::shared_ptr<FeedScreenServices> current();
  // For tests; null restores the default.
  static void install(std::shared_ptr<FeedScreenServices> services);
};

class FeedListWidget : public QWidget {
  Q_OBJECT

 public:
  FeedListWidget(std::function<void(QString)> onSelected, std::optional<QString> selectedId,
                 QWidget* parent = nullptr);
  // Pull to refresh.
  QCoro::Task<> refresh();
  int redraws() const { return _redraws; }
  const QString& searchText() const;
  CustomTextEntryWidget* searchField() const { return _search; }

 private:
  void initState();
  void _stateChanged();
  QWidget* _searchWidget();

  std::function<void(QString)> _onSelected;
  std::optional<QString> _selectedId;
  TextEditingController* _controller;
  CustomTextEntryWidget* _search = nullptr;
  int _redraws = 0;
};

class FeedSelectorWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FeedSelectorWidget(QWidget* parent = nullptr);
  bool loading() const { return _loading; }
  bool refreshing() const { return _refreshing; }
  int redraws() const { return _redraws; }
  QCoro::Task<> _refreshFeeds(bool force = false);

 private:
  void redraw();

  bool _loading = false;
  bool _refreshing = false;
  int _redraws = 0;
};

class FeedInfoWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FeedInfoWidget(QWidget* parent = nullptr);
  int sectionCount() const { return int(_sections.size()); }

 private:
  std::vector<QWidget*> _sections;
};

}  // namespace mervo
