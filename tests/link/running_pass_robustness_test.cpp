// A million random blocks through the running pass: whatever the simulator writes, the pass
// stays defined (the sanitizer build checks that) and every frame keeps the protocol's shape.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/dashboard_state.h"
#include "display/display_quantity.h"
#include "link/running_pass.h"
#include "support/telemetry/block_fixture.h"

namespace tachyra {
namespace {

constexpr std::size_t floatFields[] = {
    layout::bestLapTime,
    layout::lastLapTime,
    layout::currentTime,
    layout::splitTimeAhead,
    layout::splitTimeBehind,
    layout::oilTempCelsius,
    layout::oilPressureKPa,
    layout::waterTempCelsius,
    layout::waterPressureKPa,
    layout::fuelPressureKPa,
    layout::fuelLevel,
    layout::fuelCapacity,
    layout::speed,
    layout::rpm,
    layout::maxRpm,
    layout::indicatorLevel,
};

class RandomBlocks {
 public:
  explicit RandomBlocks(std::uint32_t seed) : random_(seed) {}

  void fillAllBytes(TestBlock& block) {
    for (std::size_t offset = 0; offset < layout::blockSize; ++offset) {
      block.setByte(offset, static_cast<std::uint8_t>(random_()));
    }
  }

  void fillReadFields(TestBlock& block) {
    for (std::size_t offset : floatFields) block.setFloat(offset, anyFloat());
    block.setInt32(layout::gameState, 1);
    block.setInt32(layout::raceState, pick<std::int32_t>({0, 1, 2, 3, 3, 2, -1, anyInt()}));
    block.setInt32(layout::gear, pick<std::int32_t>({-1, 0, 3, 127, 128, 255, 256, anyInt()}));
    block.setByte(layout::indicatorByte, static_cast<std::uint8_t>(random_()));
    const std::int32_t index = pick<std::int32_t>({-2, -1, 0, 19, 63, 64, 70, anyInt()});
    block.setInt32(layout::viewedParticipantIndex, index);
    block.setInt32(layout::numParticipants, pick<std::int32_t>({0, 20, 64, 70, anyInt()}));
    if (index >= 0 && index < 64) {
      std::string name(below(90), '\0');
      for (char& c : name) c = static_cast<char>(random_());
      block.setParticipant(static_cast<std::size_t>(index), name, anyInt(), anyInt());
    }
  }

  std::string anyReply() {
    static constexpr std::string_view alphabet = "0123456789:: \r\x7f\xff";
    std::string line(below(9), ' ');
    for (char& c : line) c = alphabet[below(alphabet.size())];
    return line;
  }

  ButtonTable anyButtons() {
    ButtonTable table;
    for (auto& line : table) {
      switch (below(4)) {
        case 0: break;  // a line the file lacks
        case 1: line = "RPM \xe9{;}"; break;
        default: line = std::string(displayQuantities[below(displayQuantities.size())]);
      }
    }
    return table;
  }

  std::size_t below(std::size_t n) { return random_() % n; }

 private:
  std::int32_t anyInt() { return static_cast<std::int32_t>(random_()); }

  float anyFloat() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    switch (below(4)) {
      case 0: return std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
      case 1:
        return pick<float>({std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            -0.0f, 2147483648.0f, -2147483904.0f, 1e-40f});
      default: return std::uniform_real_distribution<float>(-20000.0f, 20000.0f)(random_);
    }
  }

  template <class T>
  T pick(std::initializer_list<T> values) {
    return values.begin()[below(values.size())];
  }

  std::mt19937 random_;
};

std::vector<std::string_view> fieldsOf(std::string_view frame) {
  std::vector<std::string_view> fields;
  std::size_t start = 1;
  for (std::size_t end; (end = frame.find(';', start)) != std::string_view::npos; start = end + 1) {
    fields.push_back(frame.substr(start, end - start));
  }
  return fields;
}

bool startsWithOneOf(std::string_view field, std::initializer_list<std::string_view> tags) {
  for (std::string_view tag : tags) {
    if (field.starts_with(tag)) return true;
  }
  return false;
}

bool isSignedDecimal(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The shape every frame must have; empty when it has it, else what is wrong.
std::string shapeFault(std::string_view frame, PassFrame kind, bool twoModules) {
  for (char c : frame) {
    if (c < 0x20 || c > 0x7e) return "a character that is not printable ASCII";
    if (c == '{' || c == '}') return "a brace";
  }
  if (frame.size() < 2 || frame.front() != ';' || frame.back() != ';') return "not framed by ;";
  const auto fields = fieldsOf(frame);
  for (std::string_view field : fields) {
    if (field.empty()) return "an empty field";
  }
  if (kind == PassFrame::Waiting) {
    return frame == waitingFrame(twoModules ? 1 : 0) ? "" : "not the waiting frame";
  }
  if (kind == PassFrame::Finished) {
    if (fields.size() != (twoModules ? 7u : 5u) || !fields[0].starts_with("CCE ") ||
        !isSignedDecimal(fields[0].substr(4, fields[0].size() - 5))) {
      return "not a finished frame";
    }
    return "";
  }
  if (fields.size() != (twoModules ? 7u : 5u)) return "the wrong number of fields";
  if (fields[0] != "state1") return "no state field";
  if (!startsWithOneOf(fields[1], {"CC", "CA", "CE", "CH"})) return "no module-1 display";
  if (!fields[2].starts_with("DD") || !fields[2].ends_with("   ") ||
      !isSignedDecimal(fields[2].substr(2, fields[2].size() - 5))) {
    return "no speed field";
  }
  const std::string_view leds = fields[3].substr(2);
  if (!fields[3].starts_with("AA") || leds.size() < 5 || leds.size() > 7 ||
      leds.find_first_not_of("0123456789") != std::string_view::npos) {
    return "no LED field";
  }
  if (!fields[4].starts_with("BB") || !isSignedDecimal(fields[4].substr(2))) return "no gear";
  const int gear = std::stoi(std::string(fields[4].substr(2)));
  if (gear < -128 || gear > 127) return "a gear outside a signed byte";
  if (twoModules && (!startsWithOneOf(fields[5], {"FF", "CD", "CG", "CI"}) ||
                     !startsWithOneOf(fields[6], {"EE", "CB", "CF", "CJ"}))) {
    return "no module-2 displays";
  }
  return "";
}

TEST(RunningPassRobustness, AMillionRandomBlocksGiveWellFormedFrames) {
  constexpr std::uint32_t seed = 20261220;
  constexpr int passes = 1'000'000;
  RandomBlocks random(seed);
  TestBlock block;
  SettingsSnapshot settings;
  ButtonTable buttons;
  DashboardState dashboard;
  RunState state = startRunState(dashboard.module2);
  for (int pass = 0; pass < passes; ++pass) {
    if (pass % 1000 == 0) {
      // A new run with other choices, over a block of random bytes.
      random.fillAllBytes(block);
      settings.indexes.module = static_cast<std::int32_t>(random.below(2));
      settings.unitText = random.below(2) == 0 ? "Metric" : "Imperial";
      settings.displayText = displayQuantities[random.below(15)];
      settings.ldisplayText = displayQuantities[random.below(15)];
      settings.rdisplayText = displayQuantities[random.below(15)];
      settings.thresholds = ledThresholdsFromSliders(90 + static_cast<int>(random.below(11)),
                                                     1 + static_cast<int>(random.below(15)));
      buttons = random.anyButtons();
      state = startRunState(dashboard.module2);
    }
    random.fillReadFields(block);
    const PassFrame kind = composeRunningPass(block.view(), settings, buttons, dashboard.counters,
                                              dashboard.module2, state);
    const std::string fault = shapeFault(state.frame, kind, settings.indexes.module != 0);
    ASSERT_EQ(fault, "") << "pass " << pass << " (seed " << seed << "): " << state.frame;
    if (kind == PassFrame::Running) splitButtonReply(random.anyReply(), state.reply);
  }
}

}  // namespace
}  // namespace tachyra
