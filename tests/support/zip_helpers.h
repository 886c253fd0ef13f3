// Archives made by an independent writer (Python's zipfile), for entries our writer refuses.
#pragma once

#include "support/process_helpers.h"

#include <gtest/gtest.h>

namespace mervo::test {

// A zip without password holding each name with the text "x".
inline bool writeZipWithNames(const QString& archive, const QStringList& names) {
  QStringList arguments{QStringLiteral("-c"),
                        QStringLiteral("import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for name in sys.argv[2:]:\n"
                                       "        z.writestr(name, 'x')\n"),
                        archive};
  arguments << names;
  const auto result = runProcess(QStringLiteral("python3"), arguments);
  if (!result || result->exitCode != 0) {
    ADD_FAILURE() << "python3 zipfile failed: " << (result ? result->err.toStdString() : "");
    return false;
  }
  return true;
}

// "Path" and "Method" of every entry of `7z l -slt`, in archive order.
inline std::vector<std::pair<QString, QString>> list7z(const QString& archive,
                                                       const QString& password) {
  std::vector<std::pair<QString, QString>> entries;
  const auto result = runProcess(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"),
                                                        QStringLiteral("-p") + password, archive});
  if (!result || result->exitCode != 0) {
    ADD_FAILURE() << "7z failed: " << (result ? result->out.toStdString() : "no start");
    return entries;
  }
  bool inEntries = false;
  for (const QString& line : QString::fromUtf8(result->out).split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("----------"))) inEntries = true;
    if (!inEntries) continue;
    if (line.startsWith(QStringLiteral("Path = ")))
      entries.emplace_back(line.mid(7).trimmed(), QString());
    if (line.startsWith(QStringLiteral("Method = ")) && !entries.empty()) {
      entries.back().second = line.mid(9).trimmed();
    }
  }
  return entries;
}

}  // namespace mervo::test
