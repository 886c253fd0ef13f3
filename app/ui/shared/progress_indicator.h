// The record of the progress indicators that may ask whether to keep waiting, and the indicator
// that shows a progress view instead of a list screen's body while a probe reports loading.
#pragma once

#include "functions/change_notifier.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace mervo {

enum class IndicatorGroup { none };
enum class IndicatorState {
  instantiated,
  askingUser,
  stayButtonPressed,
  hideButtonPressed,
  auxButtonPressed
};

QString indicatorGroupText(IndicatorGroup group);  // "IndicatorGroup.none"
QString indicatorStateText(IndicatorState state);  // "IndicatorState.instantiated", ...

class ProgressIndicatorState : public ChangeNotifier {
 public:
  static ProgressIndicatorState& instance();

  const QMap<IndicatorGroup, IndicatorState>& groups() const { return _groups; }
  void removeGroup(IndicatorGroup group, bool notify);

  static void resetForTests();

 private:
  ProgressIndicatorState();
  void _notifyListeners(const QString& reason);

  QMap<IndicatorGroup, IndicatorState> _groups;
};

struct FlexibleProgressIndicatorOptions {
  // The question whether to keep waiting; the group `none` asks nothing, so these have no effect.
  std::optional<std::chrono::milliseconds> askDelay;
  std::function<void(IndicatorState)> onIndicatorStateChanged;
  QString askTitle;
  QString askMessage;
  QString stayButtonText;
  QString hideButtonText;

  QWidget* progressView = nullptr;
  // Must outlive the indicator.
  std::vector<ChangeNotifier*> providers;
  std::function<bool()> providerProbe;
  QWidget* trailingWidget = nullptr;
  bool alwaysShowChild = false;
};

class FlexibleProgressIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit FlexibleProgressIndicator(FlexibleProgressIndicatorOptions options,
                                     QWidget* parent = nullptr);
  ~FlexibleProgressIndicator() override;

  IndicatorState indicatorState() const { return _indicatorState; }
  bool showsProgressView() const;
  int redraws() const { return _redraws; }

  void _initListeners();
  void _providerStateChanged();

 private:
  void build();
  void _stateChanged();
  void _refresh();
  QString stateLogText() const;

  FlexibleProgressIndicatorOptions _options;
  QWidget* _trailingWidget;
  std::function<bool()> _providerProbe;
  IndicatorGroup _myIndicatorGroup = IndicatorGroup::none;
  IndicatorState _indicatorState = IndicatorState::instantiated;
  bool _hideProgressIndicator = false;
  bool _askingUser = false;
  bool _inProgress = false;
  bool _lastProgressState = false;
  bool _listenersRegistered = false;
  std::vector<ChangeSubscription> _listeningTo;
  ProgressIndicatorState* _progressIndicatorState;
  QStackedLayout* _stack;
  QWidget* _progressHolder;
  int _redraws = 0;
};

}  // namespace mervo
