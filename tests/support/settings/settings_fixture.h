// What the settings tests share: a fresh folder for each test, byte-level file helpers, and a
// plain main window model that follows the window's selection and slider rules.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

#ifndef _WIN32
// A FIFO where a settings file should be: whoever opens it to read waits for a writer, and
// whoever reads it waits for bytes. Any local user can make one.
inline void makeFifo(const std::filesystem::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
}

// Runs `call`, which must not wait on the FIFO at `fifo`, and gives its result. Should it still
// run after two seconds, the test fails and a writer opens and closes the FIFO, which ends any
// open or read waiting on it; the call then goes on as with an empty file.
template <typename Call>
auto withoutWaitingOn(const std::filesystem::path& fifo, Call call) {
  auto result = std::async(std::launch::async, std::move(call));
  for (int round = 0; result.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
       ++round) {
    if (round == 0) ADD_FAILURE() << "blocked on the FIFO " << fifo;
    if (round == 5) {
      std::fprintf(stderr, "still blocked on the FIFO %s\n", fifo.c_str());
      std::_Exit(1);
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  return result.get();
}
#endif

}  // namespace tachyra::settings_fixture
