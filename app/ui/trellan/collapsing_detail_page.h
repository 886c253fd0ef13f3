// The frame of the module's details pages: a scrolling page under a picture header that
// collapses to a 56-high bar, a large page title that hands over to the bar's small title as it
// slides under the bar, the back pill in the one-column layout and an optional action.
#pragma once

#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/trellan_detail_presenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mervo::trellan {

// The header's expansion e: (height − 56) / (expanded − 56), clamped to 0..1.
double headerExpansion(double height, double expandedHeight);
// The small title's opacity for a page title `top` and `height` (its part under the bar, eased);
// none when it differs from `current` by no more than 0.01 or the title has no height.
std::optional<double> titleFade(double top, double height, double current);

// A bold section heading of the idea and task pages: 18 above, 8 below.
QWidget* detailSectionHeading(const QString& text, QWidget* parent);

class CollapsingDetailPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCollapsedHeight = 56;

  QScrollArea* scrollArea() const { return _scroll; }
  QWidget* header() const { return _header; }
  QWidget* pageTitle() const { return _titleBox; }
  OvBlurIconButton* backPill() const { return _pill; }
  QWidget* sheet() const { return _sheet; }
  double expandedHeight() const { return _expandedHeight; }

  void _scheduleTitleMeasure();
  void _updateTitleOpacityFromHeroTitle();

  // How far the header is stretched by a pull beyond the top (0 unless the page stretches).
  int stretch() const { return _stretch; }
  // A pull of `distance` pixels beyond the top (what a drag or the wheel adds), and its end.
  void pullBeyondTop(int distance);
  void releaseStretch();

 protected:
  CollapsingDetailPage(double expandedHeight, QWidget* parent);

  // Drops the page and starts a new one: the header picture of `imageUrl` (blank: the gradient),
  // then in the sheet the large title. Returns the sheet's column for the rest.
  QVBoxLayout* beginSheet(const QString& imageUrl, const QString& title, int titleBottomGap = 0);
  void endSheet();
  // A widget at the bar's right end, 10 from the edge (replaces the earlier one; null: none).
  void setHeaderAction(QWidget* action);
  // A widget over the picture, from 28 below the top to 24 above the bottom of the open
  // header, moving with it and drawn at the header's expansion as opacity.
  void setHeaderOverlay(QWidget* overlay);
  // A bar under the page (null: none).
  void setBottomArea(QWidget* area);
  // Whether a pull beyond the top stretches the header (its picture zoomed and blurred, the
  // small title faded); off unless set.
  void setStretches(bool stretches) { _stretches = stretches; }

  // The presenter that keeps the small title's opacity (the page's own child); each of its
  // rebuilds calls presenterRebuilt.
  void watchPresenter(DetailPagePresenter* presenter);
  // By default only the titles are repainted.
  virtual void presenterRebuilt() { drawTitles(); }
  // The idea and task pages' common start: the description ("Beschreibung fehlt." when empty),
  // "Übersicht" with its rows, and "Verknüpfungen" with the links that have a value.
  void addDescriptionAndRows(QVBoxLayout* column, const QString& description,
                             const std::vector<TrellanDetailPresenter::RowGroup>& overview,
                             const std::vector<DetailDataRowData>& links);
  // The edit button at the bar's end while `canEdit` (a press runs `onEdit`); none otherwise.
  void showEditAction(bool canEdit, std::function<void()> onEdit);
  QWidget* editAction() const { return _edit; }
  // Whether the page is to be built anew for `signature`: not when it was built for it last
  // (then only the titles are repainted). `previous` receives the signature built before.
  bool buildsFor(const QString& signature, QString* previous = nullptr);
  // Repaints both titles for the current opacity.
  void drawTitles();

  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutHeader();
  void fitContentHeight();
  // Wheel and drag beyond the top of the scroll view; true when taken as a pull.
  bool pullEvent(QEvent* event);

  double titleOpacity() const { return _titles ? _titles->titleOpacity() : 0; }

  double _expandedHeight;
  QPointer<DetailPagePresenter> _titles;
  QPointer<QWidget> _edit;
  QString _builtFor;
  QScrollArea* _scroll;
  QWidget* _content;
  QWidget* _sheet = nullptr;
  QVBoxLayout* _contentLayout;
  QWidget* _header;
  QWidget* _headerBackground = nullptr;
  QWidget* _headerFront;
  QLabel* _headerTitle;
  QPointer<OvBlurIconButton> _pill;
  QPointer<QWidget> _action;
  QPointer<QWidget> _overlay;
  QPointer<QWidget> _bottom;
  QPointer<QWidget> _titleBox;
  QLabel* _pageTitle = nullptr;
  QString _title;
  bool _measurePending = false;
  QPointer<QWidget> _spacer;
  QPointer<QWidget> _headerImage;
  bool _stretches = false;
  int _stretch = 0;
  bool _dragging = false;
  int _dragY = 0;
  quint64 _wheelGeneration = 0;
};

// A details page over its own presenter of `Data`: the home shell's next selection goes to the
// presenter, and a new record measures the titles again. The page's constructor ends by
// drawing its first state (presenterRebuilt).
template <class DetailsPresenter, class Data>
class DetailPageOf : public CollapsingDetailPage {
 public:
  DetailsPresenter* presenter() const { return _presenter; }
  // The home shell's next selection for this screen.
  void setData(Data data) {
    if (_presenter->setData(std::move(data))) _scheduleTitleMeasure();
  }

 protected:
  DetailPageOf(Data data, const char* objectName, QWidget* parent)
      : CollapsingDetailPage(DetailsPresenter::kExpandedHeight, parent),
        _presenter(new DetailsPresenter(std::move(data), this)) {
    setObjectName(QString::fromLatin1(objectName));
    watchPresenter(_presenter);
  }

  DetailsPresenter* const _presenter;
};

}  // namespace mervo::trellan
