/*
 * Builds the bar at the top of an attachment page: a back button, two title lines and two slots at
 * the right edge. The constructor lays everything out once, and a slot without a control gets a
 * blank widget of fixed size, so the layout does not shift. The background colour is looked up at
 * each paint instead, so a changed theme shows with the next repaint.
 */
#include "ui/media/viewer_title_bar.h"

#include "functions/date_texts.h"
#include "functions/date_time.h"
#include "model/chat_message.h"
#include "model/files.h"
#include "ui/messages/widget_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {
namespace {

// Created without a parent; whoever places it must give it one, through a layout or setParent.
QWidget* emptySlot(const QString& name) {
  auto* slot = new QWidget();
  slot->setObjectName(name);
  slot->setFixedSize(int(PlatformIcons::kDefaultSize) + 12, int(PlatformIcons::kDefaultSize));
  return slot;
}

}  // namespace

QString viewerDateText(const ChatMessage* message) {
  const DateTime date = message && message->sendDate ? *message->sendDate : DateTime::nowUtc();
  return QLatin1Char('(') + nicelyFormattedDateTimeLong(date) + QLatin1Char(')');
}

ViewerTitleBar::ViewerTitleBar(const QString& title, const QString& subtitle,
                               std::shared_ptr<FileData> fileData, QWidget* parent,
                               const QString& leadingIcon)
    : QWidget(parent), _titleText(title), _subtitleText(subtitle) {
  setObjectName(QStringLiteral("viewerTitleBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 0, 4);
  row->setSpacing(8);
  auto* back = new QToolButton(this);
  back->setObjectName(QStringLiteral("backButton"));
  ui_functions::makeFlatRoundButton(back, this);
  back->setIcon(PlatformIcons::qicon(leadingIcon, palette().color(QPalette::WindowText), 32));
  back->setIconSize(QSize(32, 32));
  connect(back, &QToolButton::clicked, this, [] {
    // The navigator is looked up at the click, not when the bar is built; without one the click
    // does nothing.
    if (Navigator* navigator = Navigator::root()) navigator->pop();
  });
  row->addWidget(back);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  auto* titleLabel = new QLabel(this);
  titleLabel->setObjectName(QStringLiteral("viewerTitle"));
  QFont titleFont = titleLabel->font();
  setLogicalPixelSize(titleFont, PlatformTheme::instance().themeOf(this).text.titleMedium());
  titleLabel->setFont(titleFont);
  // The font must be set before this, since the text is measured with it. Only the label is cut at
  // 600 pixels: the tooltip and title() keep the full text.
  titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, 600));
  titleLabel->setToolTip(title);
  auto* subtitleLabel = new QLabel(subtitle, this);
  subtitleLabel->setObjectName(QStringLiteral("viewerSubtitle"));
  QFont small = subtitleLabel->font();
  setLogicalPixelSize(small, PlatformTheme::instance().themeOf(this).text.bodySmall());
  subtitleLabel->setFont(small);
  titles->addWidget(titleLabel);
  titles->addWidget(subtitleLabel);
  // The stretch gives the titles all spare width, which pushes the slots to the right edge.
  row->addLayout(titles, 1);
  QWidget* context = Navigator::root() ? Navigator::root()->currentWidget() : nullptr;
  if (!context) context = this;
  _share = fileData
               ? widget_functions::ovShareButton(context, fileData, QStringLiteral("shareAnchor"))
               : nullptr;
  // Covers both a missing file and a share function that returns no button, so shareSlot() is
  // never null after construction.
  if (!_share) _share = emptySlot(QStringLiteral("shareSlot"));
  _share->setParent(this);
  row->addWidget(_share);
  row->addWidget(emptySlot(QStringLiteral("saveSlot")));
}

void ViewerTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto color = PlatformTheme::instance().chatStreamAppBarColor(this);
  painter.fillRect(rect(), color ? *color : palette().color(QPalette::Window));
}

}  // namespace mervo
