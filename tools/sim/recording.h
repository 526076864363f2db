// Recordings of a live block: samples taken at a fixed rate, each the block's 32-bit words
// that changed since the sample before, so a file stays small and replays with its timing.
//
// File format, every number little-endian:
//   header (20 bytes): the magic "TACHYREC" (8 bytes), version u16 (1), reserved u16 (0),
//                      rate u32 (samples per second, as asked), block size u32: 7316 for the
//                      first game's layout, 7324 (the bytes the program reads) for the later
//   then samples until the end of the file, each:
//     time u32 (milliseconds since the first sample), range count u16, then per range:
//     first word u16 (offset / 4), word count u16, the words (4 × count bytes)
// The first sample's ranges are relative to a block of zeros. Ranges are whole aligned 32-bit
// words, so a replay writes every field of up to four bytes with one store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::sim {

// Room for the larger layout; a recording uses the words of its own.
inline constexpr std::size_t blockWords = laterLayout::readSize / 4;
using BlockImage = std::array<std::uint32_t, blockWords>;

// The words of a block of the layout `kind` that a recording holds.
constexpr std::size_t wordsOf(BlockKind kind) {
  return layoutOf(kind).readSize / 4;
}

// A copy of a live block's `words`, word by word with relaxed atomic loads, as the program
// reads fields.
void snapshotBlock(const std::byte* block, std::size_t words, BlockImage& image);

class RecordingWriter {
 public:
  RecordingWriter() = default;
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Creates the file and writes the header of a block of the layout `kind`; false with `error`
  // set when it cannot.
  bool open(const std::string& path, std::uint32_t rate, BlockKind kind, std::string& error);
  // Appends a sample; false with `error` set when writing fails.
  bool add(std::uint32_t timeMs, const BlockImage& image, std::string& error);
  // Flushes and closes; false with `error` set when the data did not reach the file.
  bool close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::size_t words_ = 0;
  BlockImage previous_{};
};

struct RecordingSample {
  std::uint32_t timeMs = 0;
  const BlockImage* image = nullptr;  // the whole block after the sample, owned by the reader
};

class RecordingReader {
 public:
  RecordingReader() = default;
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // Opens the file and checks its header; false with `error` set otherwise.
  bool open(const std::string& path, std::string& error);
  std::uint32_t rate() const { return rate_; }
  // The layout of the recorded block, as its header's block size tells it.
  BlockKind kind() const { return kind_; }
  // The next sample; none at the end of the file, and none with `error` set when the file is
  // damaged (cut inside a sample, a range outside the block, times running backwards).
  std::optional<RecordingSample> next(std::string& error);
  // Back to the first sample, the image to zeros, for another round.
  bool rewind(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::uint32_t rate_ = 0;
  BlockKind kind_ = BlockKind::First;
  std::uint32_t lastTimeMs_ = 0;
  BlockImage image_{};
};

}  // namespace tachyra::sim
