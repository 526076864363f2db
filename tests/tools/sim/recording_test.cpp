#include "recording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tachyra::sim {
namespace {

using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

struct Recorded {
  std::uint32_t timeMs;
  BlockImage image;
};

// Samples that change single words, runs, runs with a gap, the block's last word, and nothing.
std::vector<Recorded> samples(BlockKind kind = BlockKind::First) {
  std::vector<Recorded> result;
  BlockImage image{};
  image[layout::gameState / 4] = 1;
  image[layout::rpm / 4] = 0x45E00000;
  result.push_back({0, image});
  image[layout::rpm / 4] = 0x45E10000;
  image[layout::maxRpm / 4] = 0x45FA0000;  // next to rpm
  image[(layout::maxRpm / 4) + 2] = 7;     // one unchanged word after maxRpm
  image[wordsOf(kind) - 1] = 0xDEADBEEF;
  result.push_back({33, image});
  result.push_back({66, image});  // no change
  image[0] = 0xFFFFFFFF;
  image[layout::gameState / 4] = 0;
  result.push_back({100, image});
  return result;
}

std::string record(const TempFolder& folder, const std::vector<Recorded>& recorded,
                   BlockKind kind = BlockKind::First) {
  const std::string path = (folder / "session.rec").string();
  RecordingWriter writer;
  std::string error;
  EXPECT_TRUE(writer.open(path, 30, kind, error)) << error;
  for (const Recorded& r : recorded) EXPECT_TRUE(writer.add(r.timeMs, r.image, error)) << error;
  EXPECT_TRUE(writer.close(error)) << error;
  return path;
}

TEST(Recording, ReplaysEverySampleWithItsTimeAndWholeBlockInItsLayout) {
  for (const BlockKind kind : {BlockKind::First, BlockKind::Later}) {
    SCOPED_TRACE(kind == BlockKind::First ? "first" : "later");
    const TempFolder folder;
    const std::vector<Recorded> recorded = samples(kind);
    const std::string path = record(folder, recorded, kind);

    RecordingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
    EXPECT_EQ(reader.rate(), 30u);
    EXPECT_EQ(reader.kind(), kind);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      for (const Recorded& r : recorded) {
        const std::optional<RecordingSample> sample = reader.next(error);
        ASSERT_TRUE(sample) << error;
        EXPECT_EQ(sample->timeMs, r.timeMs);
        EXPECT_TRUE(*sample->image == r.image);
      }
      EXPECT_FALSE(reader.next(error));
      EXPECT_EQ(error, "");
      ASSERT_TRUE(reader.rewind(error)) << error;
    }
    // Only changes are stored: far less than one block per sample.
    EXPECT_LT(readBytes(path).size(), layout::blockSize / 4);
  }
}

TEST(Recording, SnapshotCopiesTheLiveBlockWordByWord) {
  alignas(8) std::byte block[layout::blockSize]{};
  block[layout::indicatorByte] = std::byte{0xAB};
  block[layout::blockSize - 1] = std::byte{0x01};
  BlockImage image{};
  snapshotBlock(block, wordsOf(BlockKind::First), image);
  EXPECT_EQ(std::memcmp(image.data(), block, layout::blockSize), 0);
}

TEST(Recording, RejectsFilesThatAreNotRecordingsAndDamagedOnes) {
  const TempFolder folder;
  const std::string good = readBytes(record(folder, samples()));
  const std::string path = (folder / "bad.rec").string();
  std::string error;

  writeBytes(path, "not a recording at all");
  RecordingReader notOne;
  EXPECT_FALSE(notOne.open(path, error));
  EXPECT_NE(error.find("not a recording"), std::string::npos);

  std::string otherSize = good;
  otherSize[16] = 0x10;  // block size field
  writeBytes(path, otherSize);
  RecordingReader otherBlock;
  EXPECT_FALSE(otherBlock.open(path, error));

  RecordingReader missing;
  EXPECT_FALSE(missing.open((folder / "none.rec").string(), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);

  // Cut inside the last sample: the whole samples before it still read.
  writeBytes(path, good.substr(0, good.size() - 3));
  RecordingReader cut;
  ASSERT_TRUE(cut.open(path, error)) << error;
  for (std::size_t n = 0; n + 1 < samples().size(); ++n) ASSERT_TRUE(cut.next(error)) << error;
  error.clear();
  EXPECT_FALSE(cut.next(error));
  EXPECT_NE(error.find("ends inside a sample"), std::string::npos);

  // A range past the end of the block, in a hand-made sample.
  std::string outside = good.substr(0, 20);
  outside += std::string("\0\0\0\0\1\0", 6);  // time 0, one range
  outside += std::string("\x24\x07\2\0", 4);  // words 1828 and 1829: one too far
  outside += std::string(8, '\0');
  writeBytes(path, outside);
  RecordingReader beyond;
  ASSERT_TRUE(beyond.open(path, error)) << error;
  error.clear();
  EXPECT_FALSE(beyond.next(error));
  EXPECT_NE(error.find("outside the block"), std::string::npos);
}

}  // namespace
}  // namespace tachyra::sim
