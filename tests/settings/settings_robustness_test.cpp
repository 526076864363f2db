// A hundred thousand files of random bytes through both loaders: whatever a file holds, the
// loaders stay defined (the sanitizer build checks that), throw nothing, and keep their rules.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "settings/button_table.h"
#include "settings/main_settings.h"
#include "support/settings/settings_fixture.h"
#include "support/temp_folder.h"
#include "support/virtual_sleeper.h"
#include "text/settings_text.h"

namespace tachyra {
namespace {

using settings_fixture::PlainForm;
using test_support::VirtualSleeper;

// Files that look like settings files often enough to reach every rule: lines of names,
// numbers and junk, any line ends, any byte-order mark, sometimes plain random bytes, now and
// then a large one.
class RandomFiles {
 public:
  explicit RandomFiles(std::uint32_t seed) : random_(seed) {}

  std::string next() {
    std::string bytes = pick({"", "", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF",
                              std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)});
    const std::size_t size = below(1000) == 0 ? below(1 << 20) : below(300);
    if (below(4) == 0) {
      while (bytes.size() < size) bytes += static_cast<char>(random_());
      return bytes;
    }
    while (bytes.size() < size) {
      bytes += pick({"COM3",
                     "Metric",
                     "metric",
                     "2",
                     "1",
                     "95",
                     " 95",
                     "7",
                     "16",
                     "0",
                     "Oil temp \u00b0C",
                     "Oil",
                     "Fuel",
                     "RPM ",
                     "",
                     "+5",
                     "-3",
                     "\xB0",
                     "2147483648",
                     std::string(1, static_cast<char>(random_()))});
      bytes += pick({"\r\n", "\n", "\r", "\r\r", ""});
    }
    return bytes;
  }

 private:
  std::size_t below(std::size_t n) { return random_() % n; }
  std::string pick(std::initializer_list<std::string> choices) {
    return choices.begin()[below(choices.size())];
  }
  std::mt19937 random_;
};

bool isWellFormedLine(const std::string& line) {
  // What the decoder gives is UTF-8 and never holds a line end.
  if (line.find_first_of("\r\n") != std::string::npos) return false;
  return decodeSettingsText(line).lines == std::vector<std::string>{line} || line.empty();
}

class SettingsRobustness : public settings_fixture::SettingsFolderTest {};

// Every round writes and reads a file; under Wine that costs up to 8 ms, so the Windows build
// runs a fiftieth of the rounds (the rules themselves are the same code).
#ifdef _WIN32
constexpr int robustnessRounds = 2'000;
#else
constexpr int robustnessRounds = 100'000;
#endif

TEST_F(SettingsRobustness, RandomFilesKeepTheLoadersRules) {
  constexpr std::uint32_t seed = 4242;
  RandomFiles files(seed);
  const test_support::TempFolder scratch(test_support::memoryBackedBase());
  // Both loaders read the same file; only the name is theirs.
  const auto path = scratch / "settings.cfg";
  for (int round = 0; round < robustnessRounds; ++round) {
    const std::string bytes = files.next();
    test_support::writeBytes(path, bytes);
    const std::string context = "round " + std::to_string(round) + " (seed 4242)";

    PlainForm form(settings);
    settings.display = 0;
    settings.low_fuel = 0;
    ASSERT_NO_THROW(loadMainSettings(form, settings, path)) << context;
    for (Slider slider : {Slider::Shift, Slider::LowFuel}) {
      const int value = form.sliderValue(slider);
      ASSERT_TRUE(value >= rangeOf(slider).minimum && value <= rangeOf(slider).maximum) << context;
      ASSERT_EQ(form.sliderLabel(slider), std::to_string(value) + "%") << context;
    }
    // Either the load went through (the last slider was set), and the display setting is the
    // list's choice, or it stopped, and no display is chosen in the settings.
    const bool completed = settings.low_fuel != 0;
    ASSERT_EQ(settings.display, completed ? form.selectedIndex(ChoiceList::Module1Right) : -1)
        << context;

    VirtualSleeper sleeper;
    const std::int32_t module = round % 2;
    LoadedButtonTable loaded;
    ASSERT_NO_THROW(loaded = loadButtonTable(module, sleeper, path)) << context;
    ASSERT_FALSE(loaded.writeError) << context;
    ASSERT_EQ(sleeper.elapsedMs(), 1000) << context;
    const std::size_t used = module == 1 ? 13 : 7;
    for (std::size_t entry = 0; entry < loaded.table.size(); ++entry) {
      if (entry >= used) {
        ASSERT_FALSE(loaded.table[entry]) << context;
      } else if (loaded.table[entry]) {
        ASSERT_TRUE(isWellFormedLine(*loaded.table[entry])) << context;
      }
    }
    // A file that exists is never rewritten.
    ASSERT_EQ(test_support::readBytes(path), bytes) << context;
  }
}

}  // namespace
}  // namespace tachyra
