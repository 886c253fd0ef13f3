// Golden JSON files of the model tests, under tests/data/model/. Comparison is on the compact
// text, so member order counts. MERVO_UPDATE_GOLDEN=1 rewrites a file from the current output
// (review the diff before committing it).
#pragma once

#include "functions/json.h"
#include "support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace mervo::test {

inline QString goldenPath(const char* name) {
  return testDataDir() + QStringLiteral("/model/") + QLatin1String(name);
}

inline Json readGolden(const char* name) {
  QFile file(goldenPath(name));
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "missing golden file " << name;
    return Json();
  }
  return parseJson(file.readAll());
}

inline void expectGolden(const Json& actual, const char* name) {
  if (qEnvironmentVariableIntValue("MERVO_UPDATE_GOLDEN") == 1) {
    QFile file(goldenPath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(actual.dump(2)) + '\n');
    return;
  }
  EXPECT_EQ(toJsonText(actual), toJsonText(readGolden(name))) << "golden file " << name;
}

}  // namespace mervo::test
