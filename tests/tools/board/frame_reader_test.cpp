#include "frame_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tachyra {
namespace {

struct ReaderCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> frames;  // all frames, those ended by ";;" and the quiet tail
};

class FrameReaderCases : public ::testing::TestWithParam<ReaderCase> {};

// Feeds the chunks, then takes the tail as quiet time would.
TEST_P(FrameReaderCases, CutsTheStreamIntoFrames) {
  FrameReader reader;
  std::vector<std::string> frames;
  for (const std::string& chunk : GetParam().chunks) {
    for (std::string& frame : reader.feed(chunk)) frames.push_back(std::move(frame));
  }
  if (auto tail = reader.takeIfComplete()) frames.push_back(std::move(*tail));
  EXPECT_EQ(frames, GetParam().frames);
  EXPECT_FALSE(reader.hasPending());
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, FrameReaderCases,
    ::testing::Values(
        ReaderCase{"OneFrame", {";VER;"}, {";VER;"}},
        ReaderCase{"TwoFramesInOneChunk", {";VER;;VER;"}, {";VER;", ";VER;"}},
        ReaderCase{"FrameAcrossChunks",
                   {";state1;CC7512 ", "   ;DD123   ;AA0", "0005;BB3;"},
                   {";state1;CC7512    ;DD123   ;AA00005;BB3;"}},
        // The two ";" of a boundary come in different chunks.
        ReaderCase{"BoundaryAcrossChunks",
                   {";state1;", ";CC----;DD----;AA00000;BB-2;state1;"},
                   {";state1;", ";CC----;DD----;AA00000;BB-2;state1;"}},
        ReaderCase{"ThreeFramesAndAPartialOne",
                   {";state1;AA;;VER;;state1;;CC  on;DDon  ;", "AA00000;BB-3;state1;"},
                   {";state1;AA;", ";VER;", ";state1;", ";CC  on;DDon  ;AA00000;BB-3;state1;"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FrameReader, HoldsATailThatDoesNotEndWithASeparator) {
  FrameReader reader;
  EXPECT_TRUE(reader.feed(";state1;CC75").empty());
  EXPECT_FALSE(reader.takeIfComplete());
  EXPECT_TRUE(reader.hasPending());
  // After a long silence the stray bytes are still given up, so they can be shown.
  EXPECT_EQ(reader.takeRest(), ";state1;CC75");
  EXPECT_FALSE(reader.hasPending());
}

TEST(FrameReader, GivesUpBytesThatNeverFormAFrame) {
  FrameReader reader;
  const std::string noise(FrameReader::maxPending, 'x');
  const auto frames = reader.feed(noise);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], noise);
  EXPECT_FALSE(reader.hasPending());
}

}  // namespace
}  // namespace tachyra
