#include "support/ui/grab_check.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

namespace mervo::test {
namespace {

bool wildcardMatch(const QString& pattern, const QString& text) {
  const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(
      pattern, QRegularExpression::UnanchoredWildcardConversion));
  const QRegularExpressionMatch match = expression.match(text);
  return match.hasMatch() && match.capturedStart() == 0;
}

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
    if (finding.rule != LookRule::standIn) continue;  // only stand-ins refuse a grab so far
    if (finding.rule == LookRule::standIn) {
      const QString standIn = finding.detail.section(QLatin1Char('"'), 1, 1);
      if (options.standIns.contains(standIn)) continue;
      write = false;
    }
    if (const LookWaiver* waiver = waiverFor(options, finding)) {
      std::printf("look %s: on purpose: %s (%s)\n", qPrintable(name), qPrintable(finding.text()),
                  qPrintable(waiver->reason));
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
