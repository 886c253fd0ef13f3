// Every fuzz target over its seed corpus, without mutation: the inputs that once found a fault
// stay fixed, and none hangs. The bound is loose: key operations under the sanitizers on a
// loaded machine take a good part of a second.
#include "fuzz_target.h"
#include "support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace mervo::fuzz {
namespace {

QString corpusRoot() {
  return test::sourceDir() + QStringLiteral("/tests/fuzz/corpus");
}

std::vector<std::string> corpusNames() {
  std::vector<std::string> names;
  for (const QString& name : QDir(corpusRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    names.push_back(name.toStdString());
  }
  return names;
}

class FuzzCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpusTest, EveryInputRunsCleanlyWithoutHanging) {
  const auto found = targets().find(GetParam());
  ASSERT_NE(found, targets().end()) << "no target for corpus " << GetParam();
  setUp();
  const QDir corpus(corpusRoot() + QLatin1Char('/') + QString::fromStdString(GetParam()));
  const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
  EXPECT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile file(corpus.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray input = file.readAll();
    QElapsedTimer timer;
    timer.start();
    found->second(reinterpret_cast<const std::uint8_t*>(input.constData()),
                  std::size_t(input.size()));
    EXPECT_LT(timer.elapsed(), 5000) << name.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest, ::testing::ValuesIn(corpusNames()),
                         [](const auto& info) { return info.param; });

TEST(FuzzTargetsTest, EveryTargetHasASeedCorpus) {
  const std::vector<std::string> names = corpusNames();
  for (const auto& [name, function] : targets()) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace mervo::fuzz
