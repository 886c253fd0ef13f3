// What a person looking at a screenshot would object to, found in the widget tree of the grab and
// in its rendered image: texts that do not fit, text too faint against what is drawn behind it,
// the toolkit's own scroll bars and controls, children outside their window, texts on top of
// each other, and bands of the other theme's colours.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace mervo::test {

enum class LookRule {
  standIn,
  cutText,
  contrast,
  toolkitWidget,
  outsideWindow,
  overlap,
  themeBand
};

// The rule's name as findings and exceptions write it: "stand-in", "cut", "contrast",
// "toolkit", "outside", "overlap", "band".
QString lookRuleName(LookRule rule);

struct LookFinding {
  LookRule rule;
  QString object;  // the widget's object name, else its class and parent's name
  QString detail;  // what is wrong, with the measure
  // "<rule> <object>: <detail>"
  QString text() const;
};

// A rule a screen breaks on purpose: `object` is an object name ("*" for any widget of the
// grab); the reason says why the screen asks for it.
struct LookWaiver {
  LookRule rule;
  QString object;
  QString reason;
};

struct LookInput {
  QWidget* root = nullptr;  // the widget tree drawn
  QImage image;             // what was drawn
  QPoint origin;            // where `root`'s top-left lies in `image`
  bool dark = false;        // the theme in force
};

// Every finding of the rules on `input`; each widget named once per rule.
QList<LookFinding> checkLook(const LookInput& input);

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(QRgb a, QRgb b);

}  // namespace mervo::test
