// The bridge's files in the Linux folder of POSIX shared memory, made through Wine's view of
// the Linux file system: a lock that one bridge per block name holds, and the file the block
// lives in, which is under the block's name only while a game runs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/windows_api.h"

namespace tachyra::bridge {

// A failure the user must hear about; the bridge ends with exit code 1.
struct BridgeFailure {
  std::string message;
};

// The Windows path of a Linux folder, checked to be a folder this user may write in. Throws
// BridgeFailure when it is missing or not Wine's (on Windows itself).
std::wstring shmFolderPath(const std::string& linuxFolder);

// Held while the bridge runs, so that a second bridge on the same name fails: in this prefix
// and in another one, since Wine places a Windows lock on the Linux file too. The file goes
// when the last handle to it closes, also when the bridge is killed.
class BridgeLock {
 public:
  // Throws BridgeFailure when another bridge holds it or it cannot be made.
  BridgeLock(const std::wstring& folder, const std::string& linuxFolder,
             const std::string& blockName);
  ~BridgeLock();
  BridgeLock(const BridgeLock&) = delete;
  BridgeLock& operator=(const BridgeLock&) = delete;

 private:
  HANDLE file_;
};

// The block's file: made under a hidden name of its own, at the block's full size, and given
// the block's name while a game runs (publish), so that the Linux program, which ends its
// passes at a state of 0, waits for the game instead of seeing a block of zeros. It goes
// when its last handle closes, the bridge's or the game's mapping of it, also when the bridge
// is killed.
class BlockFile {
 public:
  // Throws BridgeFailure when the name is taken or the file cannot be made.
  BlockFile(const std::wstring& folder, const std::string& linuxFolder,
            const std::string& blockName, std::size_t size);
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  HANDLE handle() const { return file_; }
  bool published() const { return published_; }
  // Gives the file the block's name; false (and a note on stderr once) while the name is
  // taken.
  bool publish();
  // Takes the block's name away again: the Linux program then sees a removed block.
  void unpublish();
  const std::string& linuxPath() const { return linuxPath_; }

 private:
  bool renameTo(const std::wstring& path, DWORD& error);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::wstring hiddenPath_;
  std::wstring publishedPath_;
  std::string linuxPath_;
  bool published_ = false;
  bool takenNoted_ = false;
};

}  // namespace tachyra::bridge
