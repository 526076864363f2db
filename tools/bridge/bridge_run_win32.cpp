// The two ways the bridge runs. Before the game, it makes the named mapping itself, backed by
// the file the Linux program maps: the game's create (or open) of that name then finds the
// mapping there (Windows hands an existing mapping to the next creator, with
// ERROR_ALREADY_EXISTS), and its writes land in the file's pages at once. After the game, the
// game's mapping lives in the Wine server, backed by nothing the Linux side can see, and the
// bridge copies it into the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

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

class UniqueView {
 public:
  explicit UniqueView(void* view) : view_(view) {}
  ~UniqueView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  UniqueView(const UniqueView&) = delete;
  UniqueView& operator=(const UniqueView&) = delete;
  std::byte* get() const { return static_cast<std::byte*>(view_); }

 private:
  void* view_;
};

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

int follow(const BridgeOptions& options, const tools::WakeEvent& wake,
           const std::function<bool()>& stopAsked) {
  const KnownBlock known = knownBlock(options.blockName);
  const std::size_t size = known.fullSize;
  const std::wstring folder = shmFolderPath(options.shmFolder);
  const BridgeLock lock(folder, options.shmFolder, options.blockName);
  BlockFile file(folder, options.shmFolder, options.blockName, size);

  UniqueHandle game(OpenFileMappingA(FILE_MAP_READ, FALSE, options.blockName.c_str()));
  UniqueHandle own;
  if (!game) {
    own.reset(CreateFileMappingA(file.handle(), nullptr, PAGE_READWRITE, 0,
                                 static_cast<DWORD>(size), options.blockName.c_str()));
    if (own && GetLastError() == ERROR_ALREADY_EXISTS) {
      // The game made its block between the open and this create: follow that one.
      game = std::move(own);
    }
  }
  if (game)
    own.reset(CreateFileMappingA(file.handle(), nullptr, PAGE_READWRITE, 0,
                                 static_cast<DWORD>(size), nullptr));
  if (!own) {
    throw BridgeFailure{"cannot map " + file.linuxPath() + ": " + systemErrorText(GetLastError())};
  }
  const UniqueView fileView(MapViewOfFile(own.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
  if (fileView.get() == nullptr) {
    throw BridgeFailure{"cannot map " + file.linuxPath() + ": " + systemErrorText(GetLastError())};
  }
  std::optional<UniqueView> gameView;
  std::size_t copied = 0;
  if (game) {
    gameView.emplace(MapViewOfFile(game.get(), FILE_MAP_READ, 0, 0, 0));
    if (gameView->get() == nullptr) {
      throw BridgeFailure{"cannot map the game's block \"" + options.blockName +
                          "\": " + systemErrorText(GetLastError())};
    }
    copied = std::min(size, readableBytes(gameView->get()));
    std::fprintf(stderr,
                 "tachyra-bridge: the game's block \"%s\" exists already: copying it to '%s' "
                 "every %d ms\n",
                 options.blockName.c_str(), file.linuxPath().c_str(), timing::copyPeriodMs);
  } else {
    std::fprintf(stderr,
                 "tachyra-bridge: made the block \"%s\" before the game, backed by '%s': the "
                 "game writes straight into it\n",
                 options.blockName.c_str(), file.linuxPath().c_str());
  }

  const FineTimer timer;
  const std::chrono::milliseconds period(gameView ? timing::copyPeriodMs : timing::lookPeriodMs);
  sayReady();
  while (!stopAsked()) {
    if (gameView) copyBlock(fileView.get(), gameView->get(), copied);
    // The Linux program ends its passes at a state of 0: the file is the block only while the
    // game runs.
    const bool running = gameStateIn(fileView.get(), known) != 0;
    if (running && !file.published()) {
      file.publish();
    } else if (!running && file.published()) {
      file.unpublish();
    }
    wake.wait(period);
  }
  std::fprintf(stderr, "tachyra-bridge: stopped\n");
  return 0;
}

}  // namespace

int runBridge(const BridgeOptions& options, const tools::WakeEvent& wake,
              const std::function<bool()>& stopAsked) {
  try {
    return follow(options, wake, stopAsked);
  } catch (const BridgeFailure& failure) {
    std::fprintf(stderr, "tachyra-bridge: %s\n", failure.message.c_str());
    return 1;
  }
}

}  // namespace tachyra::bridge
