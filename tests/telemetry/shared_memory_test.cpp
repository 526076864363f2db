#include "telemetry/shared_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/telemetry/block_fixture.h"
#include "telemetry/mapped_block.h"

namespace tachyra {
namespace {

// Answers as told and writes down every call, with its arguments, in order.
class FakeSharedMemorySystem final : public SharedMemorySystem {
 public:
  std::optional<MappingHandle> openMapping(const char* name) override {
    calls.push_back("open " + std::string(name));
    return openResult;
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    calls.push_back("map " + std::to_string(handle.value) + " " + std::to_string(bytes));
    return mapResult;
  }
  void closeHandle(MappingHandle handle) override {
    calls.push_back("close " + std::to_string(handle.value));
  }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    calls.push_back("unmap " + std::to_string(bytes));
    unmappedView = view;
  }

  std::optional<MappingHandle> openResult;
  MapResult mapResult{nullptr, 0};
  std::vector<std::string> calls;
  const std::byte* unmappedView = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Field reads, the viewed participant and its name, over a block in test memory.

struct Int32Field {
  const char* name;
  std::size_t offset;
  std::int32_t (SharedMemory::*read)() const;
};

struct FloatField {
  const char* name;
  std::size_t offset;
  float (SharedMemory::*read)() const;
};

// Offsets written out as the simulator lays the block out, not taken from the layout header,
// so a wrong constant there shows up here.
constexpr Int32Field int32Fields[] = {
    {"gameState", 8, &SharedMemory::gameState},
    {"raceState", 16, &SharedMemory::raceState},
    {"viewedParticipantIndex", 20, &SharedMemory::viewedParticipantIndex},
    {"numParticipants", 24, &SharedMemory::numParticipants},
    {"gear", 6872, &SharedMemory::gear},
};

constexpr FloatField floatFields[] = {
    {"bestLapTime", 6712, &SharedMemory::bestLapTime},
    {"lastLapTime", 6716, &SharedMemory::lastLapTime},
    {"currentTime", 6720, &SharedMemory::currentTime},
    {"splitTimeAhead", 6724, &SharedMemory::splitTimeAhead},
    {"splitTimeBehind", 6728, &SharedMemory::splitTimeBehind},
    {"oilTempCelsius", 6816, &SharedMemory::oilTempCelsius},
    {"oilPressureKPa", 6820, &SharedMemory::oilPressureKPa},
    {"waterTempCelsius", 6824, &SharedMemory::waterTempCelsius},
    {"waterPressureKPa", 6828, &SharedMemory::waterPressureKPa},
    {"fuelPressureKPa", 6832, &SharedMemory::fuelPressureKPa},
    {"fuelLevel", 6836, &SharedMemory::fuelLevel},
    {"fuelCapacity", 6840, &SharedMemory::fuelCapacity},
    {"speed", 6844, &SharedMemory::speed},
    {"rpm", 6848, &SharedMemory::rpm},
    {"maxRpm", 6852, &SharedMemory::maxRpm},
    {"indicatorLevel", 7284, &SharedMemory::indicatorLevel},
};

// A distinct value per field, so a reader at a neighbour's offset reads the wrong one.
std::int32_t int32ValueAt(std::size_t offset) {
  return -7 * static_cast<std::int32_t>(offset) - 1;
}
float floatValueAt(std::size_t offset) {
  return static_cast<float>(offset) + 0.25f;
}

TEST(SharedMemoryView, EveryFieldReadsItsOwnOffset) {
  TestBlock block;
  for (const auto& field : int32Fields) block.setInt32(field.offset, int32ValueAt(field.offset));
  for (const auto& field : floatFields) block.setFloat(field.offset, floatValueAt(field.offset));
  // The bytes around the indicator byte are set too: a wider or signed load shows.
  block.setByte(6883, 0x5A);
  block.setByte(6884, 0xC8);
  block.setByte(6885, 0xFF);

  const SharedMemory view = block.view();
  for (const auto& field : int32Fields) {
    EXPECT_EQ((view.*field.read)(), int32ValueAt(field.offset)) << field.name;
  }
  for (const auto& field : floatFields) {
    EXPECT_EQ((view.*field.read)(), floatValueAt(field.offset)) << field.name;
  }
  EXPECT_EQ(view.indicatorByte(), 200);
}

struct LookupCase {
  std::int32_t index;
  std::int32_t numParticipants;
  std::optional<std::size_t> recordOffset;  // from the block's first byte; none: no record
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << "index " << c.index << " of " << c.numParticipants;
}

class ViewedParticipantTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ViewedParticipantTest, GivesTheRecordOnlyForAValidIndex) {
  const LookupCase& c = GetParam();
  TestBlock block;
  block.setInt32(20, c.index);
  block.setInt32(24, c.numParticipants);
  const SharedMemory view = block.view();

  const std::optional<ParticipantInfo> record = viewedParticipant(view);
  ASSERT_EQ(record.has_value(), c.recordOffset.has_value());
  if (record) {
    EXPECT_EQ(record->data() - view.data(), static_cast<std::ptrdiff_t>(*c.recordOffset));
  }
}

INSTANTIATE_TEST_SUITE_P(
    IndexAgainstCountAndTable, ViewedParticipantTest,
    ::testing::Values(LookupCase{-1, 20, std::nullopt},  // no participant viewed
                      LookupCase{19, 20, 1928}, LookupCase{20, 20, std::nullopt},
                      LookupCase{63, 70, 6328},          // the table's last record
                      LookupCase{64, 70, std::nullopt},  // beyond the table, whatever the count
                      LookupCase{-2, 20, std::nullopt}, LookupCase{INT32_MIN, 20, std::nullopt},
                      LookupCase{0, 0, std::nullopt}, LookupCase{0, 1, 28},
                      LookupCase{0, -5, std::nullopt}));  // the count compares signed

TEST(ViewedParticipant, ReadsPositionAndLapOfTheViewedRecord) {
  TestBlock block;
  block.setParticipant(4, "Other", 9, 9);
  block.setParticipant(6, "Other", 9, 9);
  block.setInt32(528 + 84, 3);  // record 5 starts at 28 + 5 * 100
  block.setInt32(528 + 92, 12);
  block.setInt32(20, 5);
  block.setInt32(24, 8);

  const std::optional<ParticipantInfo> record = viewedParticipant(block.view());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->racePosition(), 3);
  EXPECT_EQ(record->currentLap(), 12);
}

struct NameCase {
  const char* label;
  std::string_view nameArea;  // the bytes from record offset 1
  std::string expected;       // UTF-8
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t n = 0; n < count; ++n) text += static_cast<char>('a' + n % 26);
  return text;
}

const std::string fullNameArea = letters(83);

class ParticipantNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParticipantNameTest, DecodesTheNameAreaUpToItsNul) {
  const NameCase& c = GetParam();
  TestBlock block;
  constexpr std::size_t record = 28 + 2 * 100;
  for (std::size_t n = 0; n < c.nameArea.size(); ++n) {
    block.setByte(record + 1 + n, static_cast<std::uint8_t>(c.nameArea[n]));
  }
  // Byte 0 of the record and the race position right after the name area are not part of the
  // name; both are made printable so that reading them would show.
  block.setByte(record, 'X');
  block.setInt32(record + 84, 0x41414141);

  std::string name = "what the last pass held, longer than any name here";
  participantName(ParticipantInfo(block.view().data() + record), name);
  EXPECT_EQ(name, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    NameAreas, ParticipantNameTest,
    ::testing::Values(NameCase{"EndsAtTheFirstNul", std::string_view("Alice\0Bob", 9), "Alice"},
                      NameCase{"EmptyWhenTheFirstByteIsNul", std::string_view("\0Alice", 6), ""},
                      NameCase{"StopsAtOffset84WithoutANul", fullNameArea, fullNameArea},
                      NameCase{"DecodesWindows1252", "Ren\xE9", "Ren\xC3\xA9"},
                      NameCase{"DecodesWindows1252BeyondLatin1", "\x80", "\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<NameCase>& tested) { return tested.param.label; });

// One record read pass after pass, as the worker reads the viewed participant's name.
TEST(UpdateParticipantName, DecodesAgainExactlyWhenTheBytesChange) {
  const struct {
    std::string_view nameArea;
    bool changed;
    std::string_view expected;
  } passes[] = {
      {"", false, ""},  // the start state is the empty name's
      {"Ren\xE9", true, "Ren\xC3\xA9"},
      {"Ren\xE9", false, "Ren\xC3\xA9"},
      {"Ren\x80", true, "Ren\xE2\x82\xAC"},  // the same length, the last byte another
      {"Re", true, "Re"},                    // shorter: what lies past the NUL is not the name
      {"Re", false, "Re"},
      {fullNameArea, true, fullNameArea},
      {"", true, ""},
  };
  TestBlock block;
  constexpr std::size_t record = 28 + 2 * 100;
  const ParticipantInfo info(block.view().data() + record);
  ParticipantNameBytes last;
  std::string name;
  for (const auto& pass : passes) {
    // Only the name and its NUL are written, so the bytes of longer names stay behind it.
    for (std::size_t n = 0; n < pass.nameArea.size(); ++n) {
      block.setByte(record + 1 + n, static_cast<std::uint8_t>(pass.nameArea[n]));
    }
    if (pass.nameArea.size() < fullNameArea.size())
      block.setByte(record + 1 + pass.nameArea.size(), 0);
    EXPECT_EQ(updateParticipantName(info, last, name), pass.changed) << pass.expected;
    EXPECT_EQ(name, pass.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// The calls to the operating system, through a fake system.

TEST(OpenSharedMemory, AsksForTheSimulatorsBlockByName) {
  FakeSharedMemorySystem fake;
  fake.openResult = MappingHandle{42};

  const std::optional<MappingHandle> handle = openSharedMemory(fake);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->value, 42);
  // The fake reads the name up to its NUL, so this pins the seven characters and their ending.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"open $pcars$"});
}

TEST(OpenSharedMemory, GivesNoneAndDoesNothingElseWhileTheBlockIsAbsent) {
  FakeSharedMemorySystem fake;
  EXPECT_FALSE(openSharedMemory(fake).has_value());
  EXPECT_EQ(fake.calls, std::vector<std::string>{"open $pcars$"});
}

TEST(MapSharedMemory, MapsTheBlocksSizeAndReleasesItOnceWhenItsOwnerGoes) {
  TestBlock block;
  FakeSharedMemorySystem fake;
  fake.mapResult = {block.view().data(), 0};

  {
    MapOutcome mapped = mapSharedMemory(MappingHandle{7}, fake);
    ASSERT_TRUE(mapped.block.has_value());
    EXPECT_EQ(mapped.block->view().data(), block.view().data());
    EXPECT_EQ(fake.calls, std::vector<std::string>{"map 7 7316"});
    // A moved owner leaves nothing to release behind.
    const MappedBlock owner = std::move(*mapped.block);
    mapped.block.reset();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"map 7 7316"});
  }
  // The handle is closed before the view is unmapped.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"map 7 7316", "close 7", "unmap 7316"}));
  EXPECT_EQ(fake.unmappedView, block.view().data());
}

TEST(MapSharedMemory, AFailureClosesTheHandleAndCarriesTheSystemsCode) {
  FakeSharedMemorySystem fake;
  fake.mapResult = {nullptr, 5};

  const MapOutcome mapped = mapSharedMemory(MappingHandle{7}, fake);
  EXPECT_FALSE(mapped.block.has_value());
  EXPECT_EQ(mapped.errorCode, 5u);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"map 7 7316", "close 7"}));
}

TEST(MapSharedMemory, TheFailureTextShowsTheCodeUnsigned) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {5u, "Could not open file mapping object (5)."},
      {0u, "Could not open file mapping object (0)."},
      {2147483648u, "Could not open file mapping object (2147483648)."},
      {4294967295u, "Could not open file mapping object (4294967295)."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(mapFailureText(code), text);
  EXPECT_STREQ(mapFailureCaption, "System error");
}

}  // namespace
}  // namespace tachyra
