// What a board sends and the lines a serial port must read from it, for every port's tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tachyra::test_support {

struct LineCase {
  const char* name;
  std::string sent;
  std::vector<std::string> lines;
};

inline void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

inline std::vector<LineCase> lineCases() {
  return {
      {"CarriageReturnStays", "3:1:4\r\n", {"3:1:4\r"}},
      {"SeveralInOneChunk", "1.3.2;1;\n2\n\n3:1:4\n", {"1.3.2;1;", "2", "", "3:1:4"}},
      {"LongLineCut",
       std::string(2000, 'x') + "\n",
       {std::string(1024, 'x'), std::string(976, 'x')}},
      {"LongestWholeLine", std::string(1023, 'y') + "\n", {std::string(1023, 'y')}},
      // A piece of exactly 1024 is cut before its line feed is seen, whether that line feed
      // came with it or later, so an empty line follows.
      {"CutRightBeforeTheLineFeed",
       std::string(1024, 'z') + "\nok\n",
       {std::string(1024, 'z'), "", "ok"}},
  };
}

}  // namespace tachyra::test_support
