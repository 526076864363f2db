// One run of the bridge, from setting up the block to taking it away again.
#pragma once

#include <functional>

#include "bridge_options.h"
#include "platform/wake_event.h"

namespace tachyra::bridge {

// Sets the block up, says on stdout that it is ready, and follows the game until
// `stopAsked` is true (looked at after each raise of `wake` and each look at the block). Gives
// the exit code: 0 after a stop, 1 after a failure it told on stderr.
int runBridge(const BridgeOptions& options, const WakeEvent& wake,
              const std::function<bool()>& stopAsked);

}  // namespace tachyra::bridge
