// The two ways the bridge runs. Before the game, it makes the named mapping itself, backed by
// the file the Linux program maps: the game's create (or open) of that name then finds the
// mapping there (Windows hands an existing mapping to the next creator, with
// ERROR_ALREADY_EXISTS), and its writes land in the file's pages at once. After the game, the
// game's mapping lives in the Wine server, backed by nothing the Linux side can see, and the
// bridge copies it into the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "block_copy.h"
#include "bridge_run.h"
#include "bridge_timing.h"
#include "known_blocks.h"
#include "platform/error_text_win32.h"
#include "platform/unique_handle_win32.h"
#include "shm_file_win32.h"

// After <windows.h>: the timer resolution.
#include <timeapi.h>

namespace tachyra::bridge {
namespace {

std::int32_t gameStateIn(const std::byte* block, const KnownBlock& known) {
  return __atomic_load_n(reinterpret_cast<const std::int32_t*>(block + known.gameStateAt),
                         __ATOMIC_RELAXED);
}

// The bytes of the game's view that can be read: its whole region, as Windows rounds the
// mapping's size up to pages.
std::size_t readableBytes(const std::byte* view) {
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(view, &region, sizeof region) == 0) return 0;
  return region.RegionSize;
}

// Windows' timer tick would stretch the copy's 1 ms wait to 15.6 ms.
class FineTimer {
 public:
  FineTimer() : granted_(timeBeginPeriod(timing::timerResolutionMs) == TIMERR_NOERROR) {}
  ~FineTimer() {
    if (granted_) timeEndPeriod(timing::timerResolutionMs);
  }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;

 private:
  bool granted_;
};

void sayReady() {
  // Unbuffered, so a launcher that waits for it sees it at once.
  static constexpr char ready[] = "ready\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), ready, sizeof ready - 1, &written, nullptr);
}

// One block the bridge serves: its lock, its file, the mapping the game finds or the game's own,
// and the views. Made whole or not at all (BridgeFailure); gone in the reverse order.
class ServedBlock {
 public:
  ServedBlock(const std::wstring& folder, const std::string& linuxFolder, const KnownBlock& known)
      : known_(known),
        name_(known.name),
        lock_(folder, linuxFolder, name_),
        file_(folder, linuxFolder, name_, known.fullSize) {
    const DWORD size = static_cast<DWORD>(known_.fullSize);
    game_.reset(OpenFileMappingA(FILE_MAP_READ, FALSE, name_.c_str()));
    if (!game_) {
      own_.reset(
          CreateFileMappingA(file_.handle(), nullptr, PAGE_READWRITE, 0, size, name_.c_str()));
      if (own_ && GetLastError() == ERROR_ALREADY_EXISTS) {
        // The game made its block between the open and this create: follow that one.
        game_ = std::move(own_);
      }
    }
    if (game_)
      own_.reset(CreateFileMappingA(file_.handle(), nullptr, PAGE_READWRITE, 0, size, nullptr));
    if (!own_) throw cannotMap(file_.linuxPath());
    fileView_ = static_cast<std::byte*>(
        MapViewOfFile(own_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, known_.fullSize));
    if (fileView_ == nullptr) throw cannotMap(file_.linuxPath());
    if (game_) {
      gameView_ = static_cast<const std::byte*>(MapViewOfFile(game_.get(), FILE_MAP_READ, 0, 0, 0));
      if (gameView_ == nullptr) throw cannotMap("the game's block \"" + name_ + "\"");
      copied_ = std::min(known_.fullSize, readableBytes(gameView_));
      std::fprintf(stderr,
                   "tachyra-bridge: the game's block \"%s\" exists already: copying it to '%s' "
                   "every %d ms\n",
                   name_.c_str(), file_.linuxPath().c_str(), timing::copyPeriodMs);
    } else {
      std::fprintf(stderr,
                   "tachyra-bridge: made the block \"%s\" before the game, backed by '%s': the "
                   "game writes straight into it\n",
                   name_.c_str(), file_.linuxPath().c_str());
    }
  }
  ~ServedBlock() {
    if (gameView_ != nullptr) UnmapViewOfFile(gameView_);
    if (fileView_ != nullptr) UnmapViewOfFile(fileView_);
  }
  ServedBlock(const ServedBlock&) = delete;
  ServedBlock& operator=(const ServedBlock&) = delete;

  bool copying() const { return gameView_ != nullptr; }

  // One look: the copy when the game's block lives apart, then the file under the block's name
  // or not. The Linux program ends its passes at a state of 0: the file is the block only while
  // the game runs.
  void follow() {
    if (gameView_ != nullptr) copyBlock(fileView_, gameView_, copied_);
    const bool running = gameStateIn(fileView_, known_) != 0;
    if (running && !file_.published()) {
      file_.publish();
    } else if (!running && file_.published()) {
      file_.unpublish();
    }
  }

 private:
  static BridgeFailure cannotMap(const std::string& what) {
    return {"cannot map " + what + ": " + systemErrorText(GetLastError())};
  }

  const KnownBlock known_;
  const std::string name_;
  const BridgeLock lock_;
  BlockFile file_;
  UniqueHandle game_;
  UniqueHandle own_;
  std::byte* fileView_ = nullptr;
  const std::byte* gameView_ = nullptr;
  std::size_t copied_ = 0;
};

int serve(const BridgeOptions& options, const WakeEvent& wake,
          const std::function<bool()>& stopAsked) {
  const std::wstring folder = shmFolderPath(options.shmFolder);
  // Every block the bridge knows, unless one is named: a game makes only its own.
  std::vector<KnownBlock> served;
  if (options.blockName) {
    served.push_back(knownBlock(*options.blockName));
  } else {
    served.assign(std::begin(knownBlocks), std::end(knownBlocks));
  }
  std::vector<std::unique_ptr<ServedBlock>> blocks;
  bool copying = false;
  for (const KnownBlock& known : served) {
    blocks.push_back(std::make_unique<ServedBlock>(folder, options.shmFolder, known));
    copying = copying || blocks.back()->copying();
  }

  const FineTimer timer;
  const std::chrono::milliseconds period(copying ? timing::copyPeriodMs : timing::lookPeriodMs);
  sayReady();
  while (!stopAsked()) {
    for (const auto& block : blocks) block->follow();
    wake.wait(period);
  }
  std::fprintf(stderr, "tachyra-bridge: stopped\n");
  return 0;
}

}  // namespace

int runBridge(const BridgeOptions& options, const WakeEvent& wake,
              const std::function<bool()>& stopAsked) {
  try {
    return serve(options, wake, stopAsked);
  } catch (const BridgeFailure& failure) {
    std::fprintf(stderr, "tachyra-bridge: %s\n", failure.message.c_str());
    return 1;
  }
}

}  // namespace tachyra::bridge
