// Which files count as pictures, audio and videos, by extension in any letter case.
#include "ui/media/media_player_functions.h"

#include <gtest/gtest.h>

namespace mervo::media_player_functions_test {
namespace {

using namespace media_player_functions;

// Runs each file name through the five format checks and compares the answers with one table. The
// kinds overlap, so the columns are independent: c.mov counts as both audio and player video, and
// d.heic as both picture and player video. Only the ending of the last path part matters, which is
// why dir.mp4/file matches nothing.
TEST(MediaFormatChecksTest, TableOverTheFiveChecks) {
  struct Case {
    const char* name;
    bool image, audio, playerVideo;
  };
  const Case cases[] = {
      {"a.jpg", true, false, false},
      {"a.JPG", true, false, false},
      {"x/y.webp", true, false, false},
      {"a.svgz", true, false, false},
      {"b.m4a", false, true, false},
      {"b.M4A", false, true, false},
      {"c.mov", false, true, true},
      {"c.MOV", false, true, true},
      {"d.heic", true, false, true},
      {"e.ogg", false, true, true},
      {"f.flac", false, true, false},
      {"g.wmv", false, false, true},
      {"h.3gp", false, false, true},
      {"i.pdf", false, false, false},
      {"", false, false, false},
      {"noextension", false, false, false},
      {"dir.mp4/file", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(isSupportedImageFormat(name), c.image);
    EXPECT_EQ(isSupportedAudioFormat(name), c.audio);
    EXPECT_EQ(isSupportedPlayerVideoFormat(name), c.playerVideo);
    // Expected to be false for every row, even c.mov; the file check below is the one that agrees
    // with the player's answer.
    EXPECT_FALSE(isSupportedVideoFormat(name));
    EXPECT_EQ(isSupportedVideoFile(name), c.playerVideo);
  }
}

}  // namespace
}  // namespace mervo::media_player_functions_test
