#include "support/ui/look_check.h"
#include "ui/kernel/picture_mark.h"

#include "ui/kernel/stand_in.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <cmath>
#include <functional>
#include <vector>

namespace mervo::test {
namespace {

// Undoes the sRGB curve, as the contrast formula needs light amounts rather than stored values.
// Channel values up to 10 take the straight part, since 10 / 255 is about 0.0392; above that the
// power applies.
double linearChannel(int value) {
  const double s = value / 255.0;
  return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminanceOf(QRgb c) {
  return 0.2126 * linearChannel(qRed(c)) + 0.7152 * linearChannel(qGreen(c)) +
         0.0722 * linearChannel(qBlue(c));
}

// Tells greys from colours: a pure grey gives 0, and 0xF44336 gives 244 - 54 = 190.
int chromaOf(QRgb c) {
  const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
  const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
  return high - low;
}

// The name goes into the finding's text, which waivers and the known list match, so renaming an
// object can bring back a finding that was excused. A widget without a name is called by its class
// and the nearest named ancestor, as in "QLabel in header".
QString nameOf(const QWidget* widget) {
  if (!widget->objectName().isEmpty()) return widget->objectName();
  QString name = QString::fromLatin1(widget->metaObject()->className());
  for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (!up->objectName().isEmpty()) return name + QStringLiteral(" in ") + up->objectName();
  }
  return name;
}

// What of `widget` is drawn in the grab of `root`, in root's coordinates: its rectangle clipped
// by every ancestor up to the root, less what a later sibling of it or of an ancestor lies over
// across its whole width from its top or bottom (a page scrolled under a header) or across its
// whole height from a side; empty when hidden.
QRect shownRect(const QWidget* widget, const QWidget* root) {
  if (widget != root && !widget->isVisibleTo(root)) return {};
  QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
  // Each step up clips by the parent first and then takes off the siblings drawn over this branch.
  // Children later in the parent's list lie higher, hence the start behind the branch's own place.
  for (const QWidget* up = widget; up && up != root; up = up->parentWidget()) {
    const QWidget* parent = up->parentWidget();
    if (!parent) break;
    shown &= QRect(parent->mapTo(root, QPoint(0, 0)), parent->size());
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(up)) + 1; i < siblings.size(); ++i) {
      const auto* sibling = qobject_cast<const QWidget*>(siblings[i]);
      // A layer that lets the pointer through (a fade, a shade) is seen through too.
      if (!sibling || sibling->isWindow() || !sibling->isVisibleTo(root) || shown.isEmpty() ||
          sibling->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        continue;
      }
      const QRect over(sibling->mapTo(root, QPoint(0, 0)), sibling->size());
      // Only a cover across the full width or height is taken off, since what is left is then
      // still a rectangle. One in the middle or over a corner leaves the area as it is.
      if (over.left() <= shown.left() && over.right() >= shown.right()) {
        if (over.top() <= shown.top() && over.bottom() >= shown.top()) {
          // QRect counts its last row as inside, hence the one: with rows 0 to 99 shown and a
          // header over rows 0 to 39, the area starts at 40.
          shown.setTop(over.bottom() + 1);
        } else if (over.bottom() >= shown.bottom() && over.top() <= shown.bottom()) {
          shown.setBottom(over.top() - 1);
        }
      } else if (over.top() <= shown.top() && over.bottom() >= shown.bottom()) {
        // Across its whole height from a side (a floating button over a row's end).
        if (over.left() <= shown.left() && over.right() >= shown.left()) {
          shown.setLeft(over.right() + 1);
        } else if (over.right() >= shown.right() && over.left() <= shown.right()) {
          shown.setRight(over.left() - 1);
        }
      }
    }
  }
  // A cover over all of it pushes one edge past the other, and that invalid rectangle is returned
  // as empty.
  return shown.isValid() ? shown : QRect();
}

// Whether a later (higher) sibling of the widget or of an ancestor lies over all of it, as a
// dialog's barrier lies over the page under it: what it covers is not what the user reads.
bool coveredOver(const QWidget* widget, const QWidget* root) {
  for (const QWidget* up = widget; up && up != root; up = up->parentWidget()) {
    const QWidget* parent = up->parentWidget();
    if (!parent) break;
    const QObjectList& siblings = parent->children();
    const qsizetype at = siblings.indexOf(const_cast<QWidget*>(up));
    for (qsizetype i = at + 1; i < siblings.size(); ++i) {
      const auto* sibling = qobject_cast<const QWidget*>(siblings[i]);
      if (!sibling || sibling->isWindow() || !sibling->isVisibleTo(root)) continue;
      // Both are children of the same parent, so their geometries compare without mapping. One
      // sibling has to hold the whole branch; two that cover it together don't count.
      if (sibling->geometry().contains(up->geometry())) return true;
    }
  }
  return false;
}

// Looks for an ancestor that is the viewport of a scroll area. Content in there may run past the
// grab's edge as a matter of course, so checkLook spares it the outside rule.
bool insideScrolledContent(const QWidget* widget, const QWidget* root) {
  for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
    if (area && area->viewport() == up) return true;
  }
  return false;
}

QString visibleText(const QWidget* widget) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    // A label with a picture or a film shows no text, even if one was set before.
    if (!label->pixmap().isNull() || label->movie()) return {};
    text = label->text();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    text = button->text();
  }
  // Text of blanks only counts as none; other text is returned untrimmed, because its blanks take
  // up room as well.
  return text.trimmed().isEmpty() ? QString() : text;
}

// A text of emoji only is drawn in the emoji's own colours: pictures, not text to read.
bool emojiOnly(const QString& text) {
  // Goes by whole code points, as many emoji need two UTF-16 units. The joiners and variation
  // marks inside an emoji pass too. An empty text would give true, so the caller asks for text
  // first.
  for (const char32_t c : text.toUcs4()) {
    const bool emoji = c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F || c == 0x200D ||
                       c == 0x20E3 || (c >= 0x2190 && c <= 0x21FF) || c == 0x2B50 || c == 0x2B55 ||
                       c == 0x3030 || c == 0x303D || QChar::isSpace(c);
    if (!emoji) return false;
  }
  return true;
}

// Labels and the toolkit's own buttons draw their text where the check looks for it; a class
// of the application may paint it elsewhere.
bool toolkitClass(const QWidget* widget) {
  // Compares the exact class name because a cast would accept subclasses too. A subclass that has
  // no Q_OBJECT of its own still reports its base's name and so counts as the toolkit's.
  const QLatin1StringView name(widget->metaObject()->className());
  return name == QLatin1StringView("QLabel") || name == QLatin1StringView("QPushButton") ||
         name == QLatin1StringView("QToolButton") || name == QLatin1StringView("QCheckBox") ||
         name == QLatin1StringView("QRadioButton");
}

// Follows the label's own choice: automatic format is rich only when the text looks like markup.
bool isRich(const QLabel* label) {
  return label->textFormat() == Qt::RichText ||
         (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The label's margin lies inside its contents rectangle and is taken off all four sides.
QRect labelContents(const QLabel* label) {
  const int m = label->margin();
  return label->contentsRect().adjusted(m, m, -m, -m);
}

// The rectangle the label's text needs, laid out in its contents as the label lays it out.
QRect labelTextRect(const QLabel* label) {
  const QRect contents = labelContents(label);
  if (isRich(label)) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    // A text document adds a margin of its own by default, which would make the text seem larger
    // than the label draws it.
    document.setDocumentMargin(0);
    document.setHtml(label->text());
    // The width is fixed only for a wrapping label. Without wrapping the ideal width is used
    // below, so that a line too long for the label shows as too wide.
    if (label->wordWrap()) document.setTextWidth(contents.width());
    const QSizeF size(label->wordWrap() ? document.size().width() : document.idealWidth(),
                      document.size().height());
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), size.toSize(),
                               contents);
  }
  const QFontMetrics metrics(label->font());
  int flags = int(label->alignment());
  if (label->wordWrap()) flags |= Qt::TextWordWrap;
  // Laid out in an unbounded height so that a wrap past the label's height shows.
  const QRect room(contents.left(), contents.top(), contents.width(), 1 << 20);
  // Only the size of this result is used. The vertical flags are left out here and applied in the
  // next line, where the text is placed in the label's real contents.
  QRect needed = metrics.boundingRect(room, flags & ~Qt::AlignVertical_Mask, label->text());
  return QStyle::alignedRect(label->layoutDirection(), label->alignment(), needed.size(), contents);
}

QRect buttonContents(const QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<const QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
  // Tool buttons don't ask the style; their room is the button less 2 px on each side.
  if (qobject_cast<const QToolButton*>(button)) return button->rect().adjusted(2, 2, -2, -2);
  const QRect contents = button->style()->subElementRect(element, &option, button);
  // A style may answer with no valid rectangle, and then the whole button is the room.
  return contents.isValid() ? contents : button->rect();
}

// The text's rectangle in the widget's coordinates, and the room it was given.
struct TextPlace {
  QRect text;
  QRect room;
};

// The widget must be a label or a button, as the cast below isn't checked. The callers see to that
// by asking only for widgets that visibleText gave a text for.
TextPlace textPlace(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    return {labelTextRect(label), labelContents(label)};
  }
  const auto* button = static_cast<const QAbstractButton*>(widget);
  const QRect room = buttonContents(button);
  const QFontMetrics metrics(button->font());
  QString text = button->text();
  // The sign marks a shortcut key and isn't drawn itself: "&Save" is measured as "Save".
  text.remove(QLatin1Char('&'));
  int width = metrics.horizontalAdvance(text);
  // An icon stands beside the text with a gap of 4 px, so a 24 px icon and 60 px of text need 88
  // px.
  if (!button->icon().isNull()) width += button->iconSize().width() + 4;
  const QSize size(width, metrics.height());
  // A sheet may set the text to one side (a field drawn as a button).
  Qt::Alignment align = Qt::AlignCenter;
  // Without blanks, "text-align: left" and "text-align:left" read the same. Only the button's own
  // sheet is looked at, not those of its ancestors.
  const QString sheet = button->styleSheet().simplified().remove(QLatin1Char(' '));
  if (sheet.contains(QLatin1String("text-align:left"))) align = Qt::AlignLeft | Qt::AlignVCenter;
  if (sheet.contains(QLatin1String("text-align:right"))) align = Qt::AlignRight | Qt::AlignVCenter;
  return {QStyle::alignedRect(button->layoutDirection(), align, size, room), room};
}

// A widget that carries this property with any mode but none shortens its text itself, so the cut
// rule leaves it alone. A widget without the property gives an invalid value and is checked.
bool elidesByDesign(const QWidget* widget) {
  const QVariant mode = widget->property("textElideMode");
  return mode.isValid() && mode.toInt() != Qt::ElideNone;
}

std::optional<QString> cutText(const QWidget* widget) {
  if (elidesByDesign(widget)) return std::nullopt;
  const TextPlace place = textPlace(widget);
  constexpr int kSlack = 1;
  // In a room of 100 px a text of 101 px passes and one of 102 px is reported.
  if (place.text.width() > place.room.width() + kSlack) {
    return QStringLiteral("text needs %1 px, has %2 px")
        .arg(place.text.width())
        .arg(place.room.width());
  }
  // A label as high as one line may lose the descenders' last pixels without losing a letter.
  const QFontMetrics metrics(widget->font());
  // Half the descent, but at least 2 px. With a descent of 6 the slack is 3, so a text 20 px high
  // passes in 17 px of room and is reported in 16.
  const int slack = std::max(2, metrics.descent() / 2);
  if (place.text.height() > place.room.height() + slack) {
    return QStringLiteral("text needs %1 px of height, has %2 px")
        .arg(place.text.height())
        .arg(place.room.height());
  }
  return std::nullopt;
}

struct Sample {
  QRgb background = 0;
  QRgb ink = 0;
  // Black on white reaches this ratio, the highest there is, so a sample that was never taken
  // can't look like poor contrast.
  double ratio = 21;
  bool valid = false;
};

// The colour drawn most (the background) and the colour that stands out most from it (the
// text) in `area` of the image.
Sample sampleContrast(const QImage& image, QRect area) {
  // Keeps the scan lines and columns below inside the image. Less than 3 px either way is too
  // little to judge and leaves the sample invalid.
  area &= image.rect();
  Sample sample;
  if (area.width() < 3 || area.height() < 3) return sample;
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Reads each pixel as four bytes, so the image must have a 32-bit format; checkLook converts
    // it before.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    // The alpha byte is set to one value so that equal colours are counted together whatever it
    // held.
    for (int x = area.left(); x <= area.right(); ++x) ++counts[line[x] | 0xFF000000u];
  }
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      sample.background = it.key();
    }
  }
  double best = 1;
  // In an area of one colour nothing beats the starting ratio of 1, and the ink stays equal to the
  // background.
  sample.ink = sample.background;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    // The softened edges of letters lie between the two colours, so the largest ratio comes from
    // the letters' full colour. A few pixels of it are enough, however rare they are in the area.
    const double ratio = contrastRatio(sample.background, it.key());
    if (ratio > best) {
      best = ratio;
      sample.ink = it.key();
    }
  }
  sample.ratio = best;
  sample.valid = true;
  return sample;
}

QString hex(QRgb c) {
  // The upper case is meant for the digits but changes the prefix too, which is then put back. The
  // comparison with the given colour pairs relies on this exact form.
  return QStringLiteral("0x%1")
      .arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// Gathers the sheets of the widget and of all its ancestors as one text, to be searched for a
// class name. A sheet set on the application isn't among them.
QString styleSheetsOver(const QWidget* widget) {
  QString sheets;
  for (const QWidget* up = widget; up; up = up->parentWidget()) sheets += up->styleSheet();
  return sheets;
}

// Names the stock look a widget still has, or gives nothing when it was styled or isn't one of the
// kinds known here.
std::optional<QString> toolkitForm(const QWidget* widget) {
  if (const auto* bar = qobject_cast<const QScrollBar*>(widget)) {
    // The style works out the arrow buttons from this option, so range, position and orientation
    // are copied from the bar. A bar counts as stock only when both arrows have an area; a sheet
    // that gives them no size passes.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    const QRect add = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                   QStyle::SC_ScrollBarAddLine, bar);
    const QRect sub = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                   QStyle::SC_ScrollBarSubLine, bar);
    if (add.width() > 0 && add.height() > 0 && sub.width() > 0 && sub.height() > 0) {
      return QStringLiteral("scroll bar with arrow buttons");
    }
    return std::nullopt;
  }
  struct Kind {
    bool (*is)(const QWidget*);
    const char* name;
  };
  static const Kind kinds[] = {
      {[](const QWidget* w) { return qobject_cast<const QComboBox*>(w) != nullptr; }, "QComboBox"},
      {[](const QWidget* w) { return qobject_cast<const QAbstractSpinBox*>(w) != nullptr; },
       "QSpinBox"},
      {[](const QWidget* w) { return qobject_cast<const QTabBar*>(w) != nullptr; }, "QTabBar"},
      {[](const QWidget* w) { return qobject_cast<const QCalendarWidget*>(w) != nullptr; },
       "QCalendarWidget"},
      {[](const QWidget* w) { return qobject_cast<const QProgressBar*>(w) != nullptr; },
       "QProgressBar"},
  };
  for (const Kind& kind : kinds) {
    if (!kind.is(widget)) continue;
    const QString sheets = styleSheetsOver(widget);
    const QString className = QString::fromLatin1(kind.name);
    // Any sheet of its own counts as styled. Otherwise some sheet above must name the kind or the
    // widget's own class, so a subclass can be styled under either name.
    if (widget->styleSheet().isEmpty() && !sheets.contains(className) &&
        !sheets.contains(QString::fromLatin1(widget->metaObject()->className()))) {
      return QStringLiteral("default-styled ") + className;
    }
    return std::nullopt;
  }
  if (const auto* tool = qobject_cast<const QToolButton*>(widget)) {
    const QString sheets = styleSheetsOver(widget);
    // A raised frame is accepted when the button draws flat by itself, when a sheet in reach names
    // the class, or when its own sheet sets a border.
    if (!tool->autoRaise() && !sheets.contains(QStringLiteral("QToolButton")) &&
        !tool->styleSheet().contains(QStringLiteral("border"))) {
      return QStringLiteral("framed QToolButton");
    }
  }
  return std::nullopt;
}

// Regions of neutral colours of the other theme larger than a line of text: light greys in a
// dark grab, near-blacks in a light one. Pictures are left out (labels that show one).
QList<QRect> themeBands(const QImage& image, bool dark, const QList<QRect>& pictures) {
  // Works on squares of 4 px: an image of 402 x 300 gives 100 x 75 cells, and the last 2 columns
  // of pixels aren't looked at.
  constexpr int kCell = 4;
  const int columns = image.width() / kCell;
  const int rows = image.height() / kCell;
  std::vector<char> other(std::size_t(columns * rows), 0);
  const auto otherTheme = [dark](QRgb c) {
    // A spread of more than 20 between the channels is a colour, and colours may be the same in
    // both themes.
    if (chromaOf(c) > 20) return false;
    const double l = luminanceOf(c);
    // The two limits lie far apart on purpose of the rule: mid greys between 0.03 and 0.6 belong
    // to neither side and aren't reported.
    return dark ? l >= 0.6 : l <= 0.03;
  };
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const QRect cell(column * kCell, row * kCell, kCell, kCell);
      bool inPicture = false;
      for (const QRect& picture : pictures) inPicture = inPicture || picture.intersects(cell);
      if (inPicture) continue;
      // One pixel that doesn't fit rejects the cell and ends both loops early, so text or an edge
      // breaks up a region.
      bool all = true;
      for (int y = cell.top(); all && y <= cell.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = cell.left(); all && x <= cell.right(); ++x) all = otherTheme(line[x]);
      }
      other[std::size_t(row * columns + column)] = all ? 1 : 0;
    }
  }
  QList<QRect> bands;
  std::vector<char> seen(other.size(), 0);
  std::vector<int> stack;
  for (int start = 0; start < int(other.size()); ++start) {
    if (!other[std::size_t(start)] || seen[std::size_t(start)]) continue;
    int count = 0;
    QRect box;
    // Collects all cells joined by their sides to the first one, with a list of its own instead of
    // recursion, which a large region would drive too deep. A cell is marked when it is put on the
    // list, so it is counted only once.
    stack.assign(1, start);
    seen[std::size_t(start)] = 1;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      ++count;
      const int row = at / columns;
      const int column = at % columns;
      box |= QRect(column * kCell, row * kCell, kCell, kCell);
      const int next[4][2] = {
          {row - 1, column}, {row + 1, column}, {row, column - 1}, {row, column + 1}};
      for (const auto& n : next) {
        // The column is checked as well as the row; otherwise the index would run on from the end
        // of one row into the next.
        if (n[0] < 0 || n[0] >= rows || n[1] < 0 || n[1] >= columns) continue;
        const int i = n[0] * columns + n[1];
        if (other[std::size_t(i)] && !seen[std::size_t(i)]) {
          seen[std::size_t(i)] = 1;
          stack.push_back(i);
        }
      }
    }
    // Larger than a line of text: taller than 24 px, wider than 48 px, and mostly filled.
    constexpr int kLine = 24;
    // Compares the filled area with three fifths of the box in whole numbers. A box of 48 x 24 px
    // has 72 cells and needs 44: 44 x 16 x 5 = 3520 reaches 1152 x 3 = 3456, while 43 cells give
    // 3440.
    const int filled = count * kCell * kCell;
    if (box.height() >= kLine && box.width() >= 2 * kLine &&
        filled * 5 >= box.width() * box.height() * 3) {
      bands << box;
    }
  }
  return bands;
}

}  // namespace

// These words begin each finding's text, and the patterns of the known list start with them, so a
// changed word here needs the same change there.
QString lookRuleName(LookRule rule) {
  switch (rule) {
    case LookRule::standIn:
      return QStringLiteral("stand-in");
    case LookRule::cutText:
      return QStringLiteral("cut");
    case LookRule::contrast:
      return QStringLiteral("contrast");
    case LookRule::toolkitWidget:
      return QStringLiteral("toolkit");
    case LookRule::outsideWindow:
      return QStringLiteral("outside");
    case LookRule::overlap:
      return QStringLiteral("overlap");
    case LookRule::themeBand:
      return QStringLiteral("band");
  }
  return {};
}

QString LookFinding::text() const {
  return lookRuleName(rule) + QLatin1Char(' ') + object + QStringLiteral(": ") + detail;
}

double contrastRatio(QRgb a, QRgb b) {
  const double la = luminanceOf(a);
  const double lb = luminanceOf(b);
  // The order of the colours doesn't matter, as the lighter one is put on top. Equal colours give
  // 1, and black with white gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<LookFinding> checkLook(const LookInput& input) {
  QList<LookFinding> findings;
  QWidget* root = input.root;
  if (!root) return findings;
  // sampleContrast and themeBands read the rows as 32-bit pixels, which this format guarantees.
  const QImage image = input.image.convertToFormat(QImage::Format_RGB32);
  QSet<QString> named;
  const auto add = [&](LookRule rule, const QWidget* widget, const QString& detail) {
    const QString object = widget ? nameOf(widget) : QStringLiteral("grab");
    // One finding for each rule and name. Widgets that share a name, or unnamed ones of a class
    // under the same named ancestor, are reported through the first that fails.
    if (named.contains(lookRuleName(rule) + object)) return;
    named.insert(lookRuleName(rule) + object);
    findings << LookFinding{rule, object, detail};
  };

  QList<QWidget*> widgets{root};
  widgets += root->findChildren<QWidget*>();
  QList<QRect> pictures;
  QHash<const QWidget*, QRect> textRects;  // in the parent's coordinates
  for (QWidget* widget : widgets) {
    // A dialog or menu can be a child of the root and still be a window of its own, which the grab
    // of the root doesn't draw.
    if (widget != root && widget->isWindow()) continue;
    const QRect shown = shownRect(widget, root);
    if (shown.isEmpty() || coveredOver(widget, root)) continue;
    const QRect inImage = shown.translated(input.origin);
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      // Gathered before the text check below drops widgets without text, since themeBands has to
      // leave these areas out.
      if (!label->pixmap().isNull() || label->movie()) pictures << inImage;
    }
    if (showsPicture(widget)) pictures << inImage;
    if (const QString standIn = standInName(widget); !standIn.isEmpty()) {
      const QString key = lookRuleName(LookRule::standIn) + standIn;
      if (!named.contains(key)) {
        named.insert(key);
        findings << LookFinding{LookRule::standIn, standIn,
                                QStringLiteral("stand-in \"%1\" in the grab").arg(standIn)};
      }
    }
    // Runs before widgets without text are dropped, because scroll bars and most of the other
    // kinds have none to show.
    if (const auto form = toolkitForm(widget)) add(LookRule::toolkitWidget, widget, *form);

    const QString text = visibleText(widget);
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    const bool iconOnly = button && text.isEmpty() && !button->icon().isNull();
    if (text.isEmpty() && !iconOnly) continue;
    if (!text.isEmpty()) {
      if (const auto cut = cutText(widget)) add(LookRule::cutText, widget, *cut);
      const TextPlace place = textPlace(widget);
      // Kept in the parent's coordinates, so that the rectangles of siblings can be compared
      // directly. What sticks out of the widget isn't drawn and is cut off.
      textRects.insert(widget, (place.text & widget->rect()).translated(widget->pos()));
      if (widget != root && !insideScrolledContent(widget, root)) {
        // Cut off by the grab's edge, not by a parent that clips it on purpose (a row slid
        // open, a strip that scrolls).
        const QRect outer = root->rect();
        // Starts from the full rectangle and not from shown, which is already clipped to the root
        // and could never reach outside it.
        QRect mine(widget->mapTo(root, QPoint(0, 0)), widget->size());
        for (const QWidget* up = widget->parentWidget(); up && up != root;
             up = up->parentWidget()) {
          mine &= QRect(up->mapTo(root, QPoint(0, 0)), up->size());
        }
        // One pixel over the edge is let pass. A widget that lies wholly outside isn't in the grab
        // and gives no finding.
        if (!outer.adjusted(-1, -1, 1, 1).contains(mine) && outer.intersects(mine)) {
          add(LookRule::outsideWindow, widget,
              QStringLiteral("reaches outside the grab (%1,%2 %3x%4)")
                  .arg(mine.x())
                  .arg(mine.y())
                  .arg(mine.width())
                  .arg(mine.height()));
        }
      }
    }
    // Disabled controls are pale by intent and emoji have their own colours, so both skip the
    // contrast rule only; the checks above have already run for them.
    if (!widget->isEnabled() || (!text.isEmpty() && emojiOnly(text))) continue;
    // The text's own rectangle, as drawn: what of it is shown, in the image.
    QRect area;
    double needed = 4.5;
    if (iconOnly) {
      // An icon size larger than the button would otherwise take in pixels beside it.
      const QSize icon = button->iconSize().boundedTo(button->size());
      area = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, icon, button->rect());
      needed = 3.0;
    } else {
      area = textPlace(widget).text & widget->rect();
      const QFontInfo font(widget->font());
      // Large text is readable at a lower ratio: from 18 px, or from 14 px when bold. A bold text
      // of 13 px still needs 4.5.
      if (font.pixelSize() >= 18 || (font.bold() && font.pixelSize() >= 14)) needed = 3.0;
    }
    // Cut down to what is shown, so that a header lying over half of the text doesn't lend its
    // colours to the sample.
    area = QRect(widget->mapTo(root, area.topLeft()), area.size()) & shown;
    const Sample sample = sampleContrast(image, area.translated(input.origin));
    // No ink at all where a class of the application was thought to draw its text: it draws
    // it elsewhere, and the rule cannot read it.
    const bool unread = sample.ratio < 1.05 && !toolkitClass(widget);
    // The tiny addition keeps a ratio that equals the limit from failing through rounding.
    if (sample.valid && !unread && sample.ratio + 1e-9 < needed) {
      add(LookRule::contrast, widget,
          QStringLiteral("%1 on %2 is %3:1, needs %4:1")
              .arg(hex(sample.ink), hex(sample.background))
              .arg(sample.ratio, 0, 'f', 2)
              .arg(needed, 0, 'f', 1));
    }
  }

  // Sibling texts on top of each other.
  for (QWidget* widget : widgets) {
    // Holds only widgets that passed the visibility checks and have a text, so hidden pages of a
    // stack don't clash with the shown one.
    if (!textRects.contains(widget)) continue;
    const QRect mine = textRects.value(widget);
    // The root may have no parent, and then there is nothing to compare. If the widget weren't in
    // the list its index would be -1 and the start 0, which the loop's first condition ends at
    // once.
    const QObjectList siblings =
        widget->parentWidget() ? widget->parentWidget()->children() : QObjectList();
    // Each pair once, named by the earlier child: the same finding in every run.
    for (qsizetype i = siblings.indexOf(widget) + 1; i > 0 && i < siblings.size(); ++i) {
      auto* sibling = qobject_cast<QWidget*>(siblings[i]);
      if (!sibling || !textRects.contains(sibling)) continue;
      const QRect both = mine & textRects.value(sibling);
      // Shared strips of up to 2 px are let pass, as text rectangles include some empty space
      // around the letters.
      if (both.width() > 2 && both.height() > 2) {
        add(LookRule::overlap, widget,
            QStringLiteral("text overlaps the text of %1").arg(nameOf(sibling)));
      }
    }
  }

  // Only what the grabbed tree draws: a window under it may be of either theme.
  const QRect drawn = QRect(input.origin, root->size()) & image.rect();
  QList<QRect> local;
  // The copy handed to themeBands starts at 0,0, so the pictures are moved along: with the drawn
  // part starting at x 8, a picture at x 20 goes to 12.
  for (const QRect& picture : pictures) local << picture.translated(-drawn.topLeft());
  for (QRect band : themeBands(image.copy(drawn), input.dark, local)) {
    band.translate(drawn.topLeft());
    // From the image back to the root's coordinates, which childAt expects: a centre at x 100 with
    // the origin at 8 is x 92 in the root.
    const QPoint centre = band.center() - input.origin;
    QWidget* at = root->childAt(centre);
    const QRgb colour = image.pixel(band.center());
    // The finding bears the name of the child under the band's centre, or the root's where there
    // is no child. Two bands over the same widget give one finding, because add drops the second.
    add(LookRule::themeBand, at ? at : root,
        QStringLiteral("%1 region of %2 at %3,%4 %5x%6")
            .arg(input.dark ? QStringLiteral("light") : QStringLiteral("dark"), hex(colour))
            .arg(band.x())
            .arg(band.y())
            .arg(band.width())
            .arg(band.height()));
  }
  return findings;
}

}  // namespace mervo::test
