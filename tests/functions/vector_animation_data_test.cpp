/*
 * Checks vectorAnimationJson, which takes the bytes of an animation document, plain or
 * gzip-compressed, and gives its JSON or nothing. A sample from the test data is passed in as it
 * is, compressed by the zlib helper here, and altered into forms that must be refused.
 */
#include "functions/vector_animation_data.h"
#include "support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zlib.h>

namespace mervo::vector_animation_data_test {
namespace {

QByteArray sample() {
  QFile file(test::testDataDir() + QStringLiteral("/animations/dot.json"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray gzip(const QByteArray& plain) {
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own format.
  // deflateBound sizes the buffer so that one deflate call with Z_FINISH can complete, and
  // total_out then cuts it to the bytes really written.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, plain.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return out;
}

TEST(VectorAnimationDataTest, PlainAndCompressedDocumentsGiveTheSameJson) {
  const QByteArray json = sample();
  ASSERT_FALSE(json.isEmpty());
  EXPECT_EQ(vectorAnimationJson(json), json);
  EXPECT_EQ(vectorAnimationJson(gzip(json)), json);
}

TEST(VectorAnimationDataTest, WhatIsNoPlayableDocumentIsRefused) {
  const QByteArray json = sample();
  const QByteArray compressed = gzip(json);
  QByteArray external = json;
  // Both replacements rely on the sample spelling "assets":[] exactly like this. Otherwise the
  // copies would equal the sample, and the row that expects a refusal would fail.
  external.replace(R"("assets":[])",
                   R"("assets":[{"id":"i","w":10,"h":10,"u":"/home/user/","p":"secret.png"}])");
  QByteArray inlined = json;
  inlined.replace(R"("assets":[])",
                  R"("assets":[{"id":"i","w":1,"h":1,"p":"data:image/png;base64,AA=="}])");
  EXPECT_TRUE(vectorAnimationJson(inlined));
  struct Row {
    const char* what;
    QByteArray bytes;
  };
  for (const Row& row :
       {Row{"empty", {}}, Row{"not JSON", "GIF89a..."}, Row{"a JSON array", "[1,2]"},
        Row{"cut short", compressed.left(compressed.size() / 2)},
        Row{"an image file of its own", external},
        Row{"more than the bound inflated",
            gzip(QByteArray(kMaxVectorAnimationJsonBytes + 1, ' '))}}) {
    EXPECT_FALSE(vectorAnimationJson(row.bytes)) << row.what;
  }
}

}  // namespace
}  // namespace mervo::vector_animation_data_test
