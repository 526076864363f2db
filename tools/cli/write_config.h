// tachyra-cli --write-config: config.cfg from the command line, for a rig without a desktop.
#pragma once

#include <filesystem>
#include <ostream>

#include "cli_options.h"

namespace tachyra::cli {

// Checks the choices as loading would read them and writes the file as the window saves it:
// each value as its list shows it. A refused or missing value is told on `errors` and gives
// exitConfiguration, and then no file is written.
int writeConfigFile(const CliOptions& options, const std::filesystem::path& path,
                    std::ostream& errors);

}  // namespace tachyra::cli
