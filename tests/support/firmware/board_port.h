// The simulated board's end of its serial line: a pseudo-terminal whose slave is the port a
// program opens. Nothing on the board's side holds the slave open, so the master sees a
// program open the port (its hang-up ends) and close it (it hangs up again), as a board sees
// DTR rise and fall; and the master reads the slave's line settings, so the program's speed.
#pragma once

#include <string>
#include <string_view>

namespace tachyra::firmware_sim {

class BoardPort {
 public:
  // Throws std::runtime_error when no pseudo-terminal can be had.
  BoardPort();
  ~BoardPort();
  BoardPort(const BoardPort&) = delete;
  BoardPort& operator=(const BoardPort&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }

  // A program has the port open now.
  bool opened() const;
  // The speed the program set on the port, in baud; 0 for one this board does not know.
  unsigned baud() const;
  // Sends bytes to the program; while nobody has the port open they are lost, as on a board.
  // False when they could not all go within two seconds.
  bool send(std::string_view bytes);

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace tachyra::firmware_sim
