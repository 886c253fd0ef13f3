/*
 * Draws the cards of the ideas tab; the surrounding list, its loading and the opening of a record
 * come from ItemListScreen and the presenter. A card runs from left to right: clipped programme
 * picture, title with description, status badge with visibility, and a coloured stripe for own or
 * assigned ideas. The helpers above the widget's methods choose the picture's shape and the
 * visibility's icon, text and colour. The constructor has to end with begin(), because the cards
 * are made by this class's makeCard.
 */
#include "ui/trellan/idea_list_widget.h"

#include "ui/trellan/trellan_status_card.h"

#include "api/trellan/trellan_service.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/idea_list_presenter.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_list_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
const FilteredListLook kIdeaListLook{"ideaListWidget", QStringLiteral("lightbulb"),
                                     QStringLiteral("Keine Ideen vorhanden"), 80, false};
}  // namespace

namespace {
constexpr int kIdeaCardImageWidth = 88;

// Clips the card's picture to the card's rounded left corners.
class IdeaCardImageClip : public QWidget {
 public:
  IdeaCardImageClip(QWidget* image, QWidget* parent) : QWidget(parent), _image(image) {
    // The picture is created without a parent; from here on it belongs to the clip and is deleted
    // with it.
    image->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    _image->setGeometry(rect());
    QPainterPath path;
    // The rounded rectangle reaches 12 pixels past the right edge, so its right corners fall
    // outside the widget and that side stays straight. At a width of 88 it ends at 100, and its
    // right curves begin at 89.
    path.addRoundedRect(QRectF(0, 0, width() + 12.0, height()), 11, 11);
    // The mask is in the widget's own coordinates and does not follow its size, so it is made anew
    // on every resize.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

 private:
  QWidget* _image;
};

struct IdeaVisibility {
  QString icon;
  QString label;
  QColor color;
};

IdeaVisibility ideaVisibility(IdeaState state, const MervoTheme& theme) {
  switch (state) {
    case IdeaState::intern:
      return {QStringLiteral("lock"), QStringLiteral("Intern"), QColor::fromRgba(0xFFFF9800)};
    case IdeaState::public_:
      return {QStringLiteral("public"), QStringLiteral("Öffentlich"), QColor::fromRgba(0xFF4CAF50)};
    case IdeaState::local_:
      break;
  }
  // Local ideas end here, and so would a value outside the enumerators.
  return {QStringLiteral("smartphone"), QStringLiteral("Lokaler Entwurf"), theme.hintColor};
}

}  // namespace

QColor IdeaListWidget::statusColor(IdeaStatus status) {
  switch (status) {
    case IdeaStatus::active:
      return QColor::fromRgba(0xFF4CAF50);
    case IdeaStatus::parked:
      return QColor::fromRgba(0xFFFF9800);
    case IdeaStatus::obsolete:
      break;
  }
  // Red stands for obsolete ideas and for any value outside the enumerators.
  return QColor::fromRgba(0xFFF44336);
}

IdeaListWidget::IdeaListWidget(std::function<void(IdeaDetailData)> onIdeaSelected, QWidget* parent)
    : ItemListScreen(std::move(onIdeaSelected), kIdeaListLook, parent) {
  // During the base constructor makeCard is still pure virtual, so the cards cannot be started
  // from there.
  begin();
}

QWidget* IdeaListWidget::makeCard(const IdeaPtr& idea, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  RoundedTile* card = openingCard("ideaCard", idea, parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  const QString url = TrellanService().normalizeImageUrl(idea->trellanCategoryImageUrl);
  std::optional<QString> effect;
  // An empty icon name is passed on as no value at all, not as an empty string.
  if (!idea->firstPotentialEffectIcon.isEmpty()) effect = idea->firstPotentialEffectIcon;
  auto* image = new TrellanHeaderImage(url, effect);
  image->setObjectName(QStringLiteral("ideaCardImage"));
  auto* clip = new IdeaCardImageClip(image, card);
  clip->setFixedWidth(kIdeaCardImageWidth);
  row->addWidget(clip);

  auto* middle = new QVBoxLayout();
  middle->setContentsMargins(12, 12, 12, 12);
  middle->setSpacing(4);
  auto* title =
      textLabel(idea->title, theme.text.bodyMedium, QFont::Bold, theme.schemeOnSurface, card);
  title->setObjectName(QStringLiteral("ideaCardTitle"));
  title->setWordWrap(true);
  // Room for two lines plus 2 pixels: with a line spacing of 18 the limit is 38, and further lines
  // are cut off.
  title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 2);
  // With the Ignored policy a long title does not push the card wider; the label takes the width
  // the row leaves it.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  middle->addWidget(title);
  if (!idea->description.isEmpty()) {
    auto* description =
        textLabel(QString(), theme.text.bodySmall(), QFont::Normal, theme.hintColor, card);
    description->setObjectName(QStringLiteral("ideaCardDescription"));
    // The label is made empty first because its own font is needed to measure the text. Line
    // breaks become blanks to keep the description on one line, and the cut comes at 180 pixels
    // whatever the card's width. The replacement works on a copy, as the idea is const.
    description->setText(description->fontMetrics().elidedText(
        QString(idea->description).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight,
        180));
    description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    middle->addWidget(description);
  }
  middle->addStretch();
  // The stretch of 1 gives the middle column the width left over by the picture and the end
  // column.
  row->addLayout(middle, 1);

  auto* end = new QVBoxLayout();
  end->setContentsMargins(0, 12, 10, 12);
  end->setSpacing(6);
  end->addWidget(solidBadge(ideaStatusText(idea->status), statusColor(idea->status), card), 0,
                 Qt::AlignRight);
  IdeaVisibility visibility = ideaVisibility(idea->ideaState, theme);
  // The visibility colour is passed through readableInk with the card's background before the icon
  // and text use it; the badge above takes its status colour directly.
  visibility.color = readableInk(visibility.color, theme.cardBackground);
  auto* line = new QHBoxLayout();
  line->setSpacing(4);
  line->addStretch();
  line->addWidget(outlinedIcon(visibility.icon, visibility.color, 14, card));
  auto* label =
      textLabel(visibility.label, theme.text.labelSmall(), QFont::DemiBold, visibility.color, card);
  label->setObjectName(QStringLiteral("ideaCardVisibility"));
  line->addWidget(label);
  end->addLayout(line);
  end->addStretch();
  row->addLayout(end);

  // Own is tested before assigned, as in the list's sort order, so an idea that is both gets the
  // primary colour.
  if (IdeaListPresenter::_isOwnIdea(*idea)) {
    row->addWidget(cardEndStripe(theme.schemePrimary, 12, card));
  } else if (IdeaListPresenter::_isAssignedToIdea(*idea)) {
    row->addWidget(cardEndStripe(QColor::fromRgba(0xFF8BC34A), 12, card));
  }
  card->setMinimumHeight(88);
  return card;
}

}  // namespace mervo::trellan
