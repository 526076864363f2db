#include "recording.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace tachyra::sim {
namespace {

constexpr char magic[8] = {'T', 'A', 'C', 'H', 'Y', 'R', 'E', 'C'};
constexpr std::uint16_t version = 1;
constexpr long headerSize = 20;
// Two changed runs this close are cheaper as one range than as two range headers.
constexpr std::size_t mergeGapWords = 1;

void put16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<unsigned char>(value >> shift));
}

std::uint32_t get(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Reads exactly `count` bytes; 0 when the file ends before the first, 1 when all are read,
// -1 when it ends in between or fails.
int readExactly(std::FILE* file, unsigned char* bytes, std::size_t count) {
  const std::size_t got = std::fread(bytes, 1, count, file);
  if (got == count) return 1;
  return got == 0 && !std::ferror(file) ? 0 : -1;
}

std::string fileError(std::string_view what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

void snapshotBlock(const std::byte* block, std::size_t words, BlockImage& image) {
  const auto* at = reinterpret_cast<const std::uint32_t*>(block);
  for (std::size_t i = 0; i < words; ++i) image[i] = __atomic_load_n(at + i, __ATOMIC_RELAXED);
}

RecordingWriter::~RecordingWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RecordingWriter::open(const std::string& path, std::uint32_t rate, BlockKind kind,
                           std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = fileError("cannot create", path);
    return false;
  }
  previous_.fill(0);
  words_ = wordsOf(kind);
  std::vector<unsigned char> header(magic, magic + sizeof magic);
  put16(header, version);
  put16(header, 0);
  put32(header, rate);
  put32(header, static_cast<std::uint32_t>(layoutOf(kind).readSize));
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    error = fileError("cannot write", path);
    return false;
  }
  return true;
}

bool RecordingWriter::add(std::uint32_t timeMs, const BlockImage& image, std::string& error) {
  std::vector<unsigned char> sample;
  put32(sample, timeMs);
  put16(sample, 0);  // the range count, filled in below
  std::uint16_t ranges = 0;
  std::size_t word = 0;
  while (word < words_) {
    if (image[word] == previous_[word]) {
      ++word;
      continue;
    }
    std::size_t end = word + 1;
    for (std::size_t gap = 0; end + gap < words_ && gap <= mergeGapWords;) {
      if (image[end + gap] != previous_[end + gap]) {
        end += gap + 1;
        gap = 0;
      } else {
        ++gap;
      }
    }
    put16(sample, static_cast<std::uint16_t>(word));
    put16(sample, static_cast<std::uint16_t>(end - word));
    for (std::size_t i = word; i < end; ++i) put32(sample, image[i]);
    ++ranges;
    word = end;
  }
  sample[4] = static_cast<unsigned char>(ranges);
  sample[5] = static_cast<unsigned char>(ranges >> 8);
  previous_ = image;
  if (std::fwrite(sample.data(), 1, sample.size(), file_) != sample.size()) {
    error = std::string("cannot write the recording: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool RecordingWriter::close(std::string& error) {
  if (file_ == nullptr) return true;
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok) error = std::string("cannot write the recording: ") + std::strerror(errno);
  return ok;
}

RecordingReader::~RecordingReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RecordingReader::open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error = fileError("cannot open", path);
    return false;
  }
  unsigned char header[headerSize];
  if (readExactly(file_, header, sizeof header) != 1 ||
      std::memcmp(header, magic, sizeof magic) != 0) {
    error = "\"" + path + "\" is not a recording of this tool";
    return false;
  }
  const std::uint32_t size = get(header + 16, 4);
  if (get(header + 8, 2) != version ||
      (size != firstBlockLayout.readSize && size != laterBlockLayout.readSize)) {
    error = "\"" + path + "\" is a recording of another version or block size";
    return false;
  }
  kind_ = size == laterBlockLayout.readSize ? BlockKind::Later : BlockKind::First;
  rate_ = get(header + 12, 4);
  image_.fill(0);
  lastTimeMs_ = 0;
  return true;
}

std::optional<RecordingSample> RecordingReader::next(std::string& error) {
  unsigned char head[6];
  const int start = readExactly(file_, head, sizeof head);
  if (start == 0) return std::nullopt;
  const auto damaged = [&](const std::string& why) {
    error = "the recording is damaged: " + why;
    return std::nullopt;
  };
  if (start < 0) return damaged("it ends inside a sample");
  const std::uint32_t timeMs = get(head, 4);
  if (timeMs < lastTimeMs_) return damaged("its times run backwards");
  const std::uint32_t ranges = get(head + 4, 2);
  for (std::uint32_t r = 0; r < ranges; ++r) {
    unsigned char range[4];
    if (readExactly(file_, range, sizeof range) != 1) return damaged("it ends inside a sample");
    const std::uint32_t first = get(range, 2);
    const std::uint32_t count = get(range + 2, 2);
    if (first + count > wordsOf(kind_)) return damaged("a range lies outside the block");
    for (std::uint32_t i = 0; i < count; ++i) {
      unsigned char word[4];
      if (readExactly(file_, word, sizeof word) != 1) return damaged("it ends inside a sample");
      image_[first + i] = get(word, 4);
    }
  }
  lastTimeMs_ = timeMs;
  return RecordingSample{timeMs, &image_};
}

bool RecordingReader::rewind(std::string& error) {
  if (std::fseek(file_, headerSize, SEEK_SET) != 0) {
    error = std::string("cannot rewind the recording: ") + std::strerror(errno);
    return false;
  }
  image_.fill(0);
  lastTimeMs_ = 0;
  return true;
}

}  // namespace tachyra::sim
