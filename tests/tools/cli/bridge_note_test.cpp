// The bridge's notes on standard error share a file or journal with the output lines that
// another thread writes; a note must reach the stream as one piece.
#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bridge.h"

namespace tachyra::cli {
namespace {

// Unbuffered, as standard error is: every piece the stream hands over is kept apart.
class PieceRecorder : public std::streambuf {
 public:
  std::vector<std::string> pieces;

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pieces.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pieces.emplace_back(1, traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
};

TEST(BridgeNote, ReachesTheStreamAsOneWholeLine) {
  PieceRecorder recorder;
  std::ostream log(&recorder);
  writeNote(log, "the connection ended: the simulator's block could not be mapped");
  EXPECT_EQ(recorder.pieces,
            std::vector<std::string>{
                "tachyra-cli: the connection ended: the simulator's block could not be mapped\n"});
}

}  // namespace
}  // namespace tachyra::cli
