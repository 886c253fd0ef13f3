#include "ui/account/account_app_bar.h"

#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>

namespace mervo {

AccountAppBar::AccountAppBar(QWidget* leading, const QString& title, const QList<QWidget*>& actions,
                             QWidget* parent)
    : QWidget(parent), _title(new QLabel(title, this)) {
  setObjectName(QStringLiteral("appBar"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  if (theme.appBarBackground) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, *theme.appBarBackground);
    palette.setColor(QPalette::WindowText, theme.appBarForeground);
    setPalette(palette);
  }
  setMinimumHeight(56);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 8, 4);
  // Without a leading element the title keeps the place it has beside one (the width of the
  // back button's placeholder), in line with the titles of the other pages.
  if (leading) {
    row->addWidget(leading);
  } else {
    row->addSpacing(int(PlatformIcons::kDefaultSize));
  }
  _title->setObjectName(QStringLiteral("appBarTitle"));
  QFont font = theme.font();
  setLogicalPixelSize(font, theme.text.titleLarge() - 2);
  _title->setFont(font);
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(_title, 1);
  for (QWidget* action : actions) row->addWidget(action);
}

void closeRouteOf(QWidget* page) {
  Navigator* navigator = Navigator::root();
  if (!navigator || !page) return;
  QWidget* top = navigator->currentWidget();
  if (top && (top == page || top->isAncestorOf(page))) navigator->pop();
}

}  // namespace mervo
