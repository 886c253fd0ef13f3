// The configuration screen ("/configuration"): shown while the client configuration is missing.
#pragma once

#include "ui/home/configuration_presenter.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace mervo {

class ConfigurationWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ConfigurationWidget(QWidget* parent = nullptr,
                               ConfigurationPresenter* presenter = nullptr);

  ConfigurationPresenter* presenter() const { return _presenter; }
  QLabel* firstLine() const { return _firstLine; }
  QToolButton* retryButton() const { return _retry; }
  QWidget* errorIcon() const { return _error; }
  QWidget* progress() const { return _progress; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();

  ConfigurationPresenter* _presenter;
  QLabel* _firstLine;
  QStackedLayout* _states;
  QWidget* _empty;
  QWidget* _error;
  QToolButton* _retry;
  QWidget* _progress;
};

}  // namespace mervo
