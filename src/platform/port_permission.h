// Why this user may not open a serial device, told from the device's own owner, group and mode,
// so that the advice names the group that the system really gives the port to.
#pragma once

#include <filesystem>
#include <string>

namespace tachyra {

// One sentence for the user: "add your user to the uucp group, then log in again." when the
// device's group may read and write it, "only root may open /dev/ttyACM0." when nobody but its
// owner may. A device that cannot be looked at gets the advice for the usual group, dialout.
std::string permissionAdvice(const std::filesystem::path& device);

}  // namespace tachyra
