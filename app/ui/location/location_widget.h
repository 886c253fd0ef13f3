// The location page: a street map with a pin, in picking mode (long presses move the pin, a
// button hands the place to the caller) or showing mode (zoom and re-centring only).
#pragma once

#include "ui/location/location_presenter.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace mervo {

class CircularProgress;
class TileMap;

class LocationWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPinSize = 40;
  static constexpr int kNoNetworkIconSize = 92;
  static constexpr int kNameCardWidth = 300;
  static constexpr int kNameCardLines = 10;
  static constexpr int kZoomButtonSize = 48;

  explicit LocationWidget(LocationWidgetConfig config, QWidget* parent = nullptr);
  ~LocationWidget() override;

  LocationPresenter* presenter() const { return _presenter; }
  // As much room as there is: a sheet gives it all.
  QSize sizeHint() const override { return {600, 4000}; }
  // None offline.
  TileMap* map() const { return _map; }
  QWidget* pin() const { return _pin; }
  QLabel* nameCard() const { return _nameCard; }
  QLabel* licence() const { return _licenceLabel; }
  QToolButton* zoomInButton() const { return _zoomIn; }
  QToolButton* zoomOutButton() const { return _zoomOut; }
  QToolButton* centerButton() const { return _centerButton; }
  QPushButton* pickButton() const { return _pickButton; }
  QWidget* processingIndicator() const { return _processing; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class MapAdapter;
  void refresh();
  void placeLayers();
  QToolButton* zoomButton(const QString& icon, const QString& name);

  LocationPresenter* _presenter;
  std::unique_ptr<MapAdapter> _adapter;
  QWidget* _body = nullptr;
  TileMap* _map = nullptr;
  QWidget* _noNetwork = nullptr;
  QLabel* _licenceLabel = nullptr;
  QWidget* _nameFrame = nullptr;
  QLabel* _nameCard = nullptr;
  QWidget* _pin = nullptr;
  QWidget* _zoomColumn = nullptr;
  QToolButton* _zoomIn = nullptr;
  QToolButton* _zoomOut = nullptr;
  QToolButton* _centerButton = nullptr;
  QPushButton* _pickButton = nullptr;
  QWidget* _processing = nullptr;
  QLabel* _warning = nullptr;
};

// The picking page: captureImage set, no location.
LocationWidget* locationPicker(QString title, std::optional<QString> pickButtonText,
                               std::function<void(PickedData)> onPicked);

}  // namespace mervo
