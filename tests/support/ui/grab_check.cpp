#include "support/ui/grab_check.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

namespace mervo::test {
namespace {

// The pattern has to match from the first character but may end early, so "contrast choiceRow_0:"
// fits a finding whatever ratio follows it.
bool wildcardMatch(const QString& pattern, const QString& text) {
  const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(
      pattern, QRegularExpression::UnanchoredWildcardConversion));
  const QRegularExpressionMatch match = expression.match(text);
  return match.hasMatch() && match.capturedStart() == 0;
}

// The grab's name must match its pattern as a whole, while the finding only has to start with its
// own. The first fitting entry wins.
const KnownLookFinding* knownFor(const QString& grab, const LookFinding& finding) {
  const QString text = finding.text();
  for (const KnownLookFinding& known : knownLookFindings()) {
    const QString grabs = QString::fromUtf8(known.grabs);
    const QRegularExpression whole(QRegularExpression::wildcardToRegularExpression(grabs));
    if (whole.match(grab).hasMatch() && wildcardMatch(QString::fromUtf8(known.finding), text)) {
      return &known;
    }
  }
  return nullptr;
}

// Text and background colours that the screens' own rules give as a pair: the grab lists them
// as such instead of failing.
struct ColourPair {
  QRgb ink;
  QRgb background;
  const char* what;
};
// Written without an alpha byte, because givenPair turns the numbers into the text form that the
// findings use.
const ColourPair kGivenPairs[] = {
    {0xFFFFFF, 0x009BAF, "white text in the own bubble colour"},
    {0xF44336, 0xF9FAFB, "the destructive red on a card"},
    {0xF44336, 0xE6E8EB, "the destructive red on a button"},
    {0xFFFFFF, 0xF44336, "white on the destructive red"},
    {0xFFFFFF, 0x129177, "white on the product accent"},
    {0xFFFFFF, 0x4CAF50, "white on the accept green"},
    {0xFFFFFF, 0x368491, "the dark theme's white time on the byline box over the own bubble"},
};

const ColourPair* givenPair(const LookFinding& finding) {
  if (finding.rule != LookRule::contrast) return nullptr;
  for (const ColourPair& pair : kGivenPairs) {
    const auto hex = [](QRgb c) {
      return QStringLiteral("0x") +
             QString::number(c, 16).rightJustified(6, QLatin1Char('0')).toUpper();
    };
    // Compares with the start of the contrast detail, such as "0xFFFFFF on 0x009BAF is ...", so
    // the wording in checkLook and this must agree. The order counts: ink first, then background.
    const QString colours =
        hex(pair.ink) + QStringLiteral(" on ") + hex(pair.background) + QLatin1Char(' ');
    if (finding.detail.startsWith(colours)) return &pair;
  }
  return nullptr;
}

const LookWaiver* waiverFor(const GrabOptions& options, const LookFinding& finding) {
  for (const LookWaiver& waiver : options.waivers) {
    if (waiver.rule != finding.rule) continue;
    if (waiver.object == QStringLiteral("*") || waiver.object == finding.object) return &waiver;
  }
  return nullptr;
}

}  // namespace

bool checkGrab(const QString& name, const LookInput& input, const GrabOptions& options) {
  bool write = true;
  QStringList failures;
  for (const LookFinding& finding : checkLook(input)) {
    if (finding.rule == LookRule::standIn) {
      const QString standIn = finding.detail.section(QLatin1Char('"'), 1, 1);
      if (options.standIns.contains(standIn)) continue;
      // Set before the waivers are asked, so a waiver can spare the test a failure but doesn't get
      // the grab written.
      write = false;
    }
    if (const LookWaiver* waiver = waiverFor(options, finding)) {
      std::printf("look %s: on purpose: %s (%s)\n", qPrintable(name), qPrintable(finding.text()),
                  qPrintable(waiver->reason));
      continue;
    }
    if (const ColourPair* pair = givenPair(finding)) {
      std::printf("look %s: given pair (%s): %s\n", qPrintable(name), pair->what,
                  qPrintable(finding.text()));
      continue;
    }
    if (const KnownLookFinding* known = knownFor(name, finding); known && write) {
      std::printf("look %s: known, for %s: %s\n", qPrintable(name), known->owner,
                  qPrintable(finding.text()));
      continue;
    }
    failures << finding.text();
  }
  if (!failures.isEmpty()) {
    ADD_FAILURE() << "look check of " << name.toStdString() << ":\n  "
                  << failures.join(QStringLiteral("\n  ")).toStdString();
  }
  return write;
}

}  // namespace mervo::test
