// What the settings tests share: a fresh folder for each test, byte-level file helpers, and a
// plain main window model that follows the window's selection and slider rules.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_quantity.h"
#include "settings/dashboard_settings.h"
#include "settings/main_settings_form.h"
#include "support/plain_form.h"
#include "support/temp_folder.h"

namespace tachyra::settings_fixture {

// Each test works in its own folder under the system's temporary folder and passes explicit
// paths, so tests run side by side and never touch the working directory. The window's choices
// start at 0, as when the program starts.
class SettingsFolderTest : public ::testing::Test {
 protected:
  const std::filesystem::path& folder() const { return folder_.path(); }

  DashboardSettings settings;

 private:
  test_support::TempFolder folder_;
};

using test_support::namesIn;
using test_support::readBytes;
using test_support::writeBytes;

// Lines as a settings file holds them, each followed by CR LF.
inline std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) bytes.append(line).append("\r\n");
  return bytes;
}

using test_support::PlainForm;

}  // namespace tachyra::settings_fixture
