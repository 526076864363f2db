#include "block_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "created_block.h"
#include "scenario.h"
#include "support/tools/sim_block.h"

namespace tachyra::sim {
namespace {

using test::ProgramView;
using test::uniqueBlockName;

TEST(CreatedBlock, IsAZeroedBlockTheProgramMapsUntilDestroyed) {
  const std::string name = uniqueBlockName();
  {
    CreateResult created = createBlock(name, false);
    ASSERT_TRUE(created.block) << created.message;
    ProgramView program(name);
    ASSERT_TRUE(program.view());
#ifndef _WIN32
    // Exactly the block, and readable by the program of another user.
    struct stat info {};
    ASSERT_EQ(fstat(static_cast<int>(program.handle()), &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(layout::blockSize));
    EXPECT_EQ(info.st_mode & 0777, 0644u);
#endif
    EXPECT_EQ(program.view()->gameState(), 0);
    EXPECT_EQ(program.view()->indicatorLevel(), 0.0f);
  }
  EXPECT_FALSE(test::blockExists(name));
}

TEST(CreatedBlock, RefusesAnExistingBlockUnlessToldToTakeItOver) {
  const std::string name = uniqueBlockName();
  CreateResult first = createBlock(name, false);
  ASSERT_TRUE(first.block) << first.message;
  BlockWriter(first.block->data()).setInt32(layout::gameState, 1);

  const CreateResult refused = createBlock(name, false);
  EXPECT_FALSE(refused.block);
  EXPECT_EQ(refused.failure, CreateFailure::AlreadyExists);
  EXPECT_NE(refused.message.find("--replace"), std::string::npos);
  // The refusal leaves the existing block alone.
  ProgramView program(name);
  ASSERT_TRUE(program.view());
  EXPECT_EQ(program.view()->gameState(), 1);

  // Taken over, the same object is cleared: a reader that kept its mapping sees the new values.
  CreateResult taken = createBlock(name, true);
  ASSERT_TRUE(taken.block) << taken.message;
  EXPECT_EQ(program.view()->gameState(), 0);
  BlockWriter(taken.block->data()).setFloat(layout::rpm, 4200.5f);
  EXPECT_EQ(program.view()->rpm(), 4200.5f);
}

TEST(CreatedBlock, ReportsANameTheSystemRejects) {
  const CreateResult created = createBlock(std::string(300, 'x'), false);
  EXPECT_FALSE(created.block);
  EXPECT_EQ(created.failure, CreateFailure::System);
  EXPECT_FALSE(created.message.empty());
}

constexpr char everyField[] =
    "0 gameState 1\n0 raceState 2\n0 viewedParticipantIndex 5\n0 numParticipants 6\n"
    "0 bestLapTime 81.25\n0 lastLapTime 82.5\n0 currentTime 12.75\n"
    "0 splitTimeAhead 1.5\n0 splitTimeBehind -0.25\n0 oilTempCelsius 101\n"
    "0 oilPressureKPa 420\n0 waterTempCelsius 119.5\n0 waterPressureKPa 130\n"
    "0 fuelPressureKPa 310\n0 fuelLevel 0.25\n0 fuelCapacity 60\n0 speed 27.5\n"
    "0 rpm 7512.3\n0 maxRpm 8000\n0 gear -1\n0 indicatorByte 200\n0 indicatorLevel 0.75\n"
    "0 participant 5 name J\xC3\xB6rg Testfahrer\n0 participant 5 racePosition 3\n"
    "0 participant 5 currentLap 7\n";

void writeEveryField(BlockWriter& writer) {
  const ScenarioParse parsed = parseScenario(everyField);
  ASSERT_FALSE(parsed.error) << parsed.error->message;
  for (const ScenarioStep& step : parsed.steps) writer.apply(step.write);
}

void expectEveryField(const SharedMemory& v) {
  EXPECT_EQ(v.gameState(), 1);
  EXPECT_EQ(v.raceState(), 2);
  EXPECT_EQ(v.bestLapTime(), 81.25f);
  EXPECT_EQ(v.lastLapTime(), 82.5f);
  EXPECT_EQ(v.currentTime(), 12.75f);
  EXPECT_EQ(v.splitTimeAhead(), 1.5f);
  EXPECT_EQ(v.splitTimeBehind(), -0.25f);
  EXPECT_EQ(v.oilTempCelsius(), 101.0f);
  EXPECT_EQ(v.oilPressureKPa(), 420.0f);
  EXPECT_EQ(v.waterTempCelsius(), 119.5f);
  EXPECT_EQ(v.waterPressureKPa(), 130.0f);
  EXPECT_EQ(v.fuelPressureKPa(), 310.0f);
  EXPECT_EQ(v.fuelLevel(), 0.25f);
  EXPECT_EQ(v.fuelCapacity(), 60.0f);
  EXPECT_EQ(v.speed(), 27.5f);
  EXPECT_EQ(v.rpm(), 7512.3f);
  EXPECT_EQ(v.maxRpm(), 8000.0f);
  EXPECT_EQ(v.gear(), -1);
  EXPECT_EQ(v.indicatorByte(), 200);
  EXPECT_EQ(v.indicatorLevel(), 0.75f);

  const std::optional<ParticipantInfo> viewed = viewedParticipant(v);
  ASSERT_TRUE(viewed);
  EXPECT_EQ(viewed->racePosition(), 3);
  EXPECT_EQ(viewed->currentLap(), 7);
  std::string driver;
  participantName(*viewed, driver);
  EXPECT_EQ(driver, "J\xC3\xB6rg Testfahrer");  // decoded back to UTF-8 by the program
}

// Fields written by name, as a scenario does, come out of the program's view unchanged.
TEST(BlockWriter, EveryNamedFieldReadsBackThroughTheProgramsView) {
  const std::string name = uniqueBlockName();
  CreateResult created = createBlock(name, false);
  ASSERT_TRUE(created.block) << created.message;
  BlockWriter writer(created.block->data());
  writeEveryField(writer);

  ProgramView program(name);
  ASSERT_TRUE(program.view());
  expectEveryField(*program.view());
}

// The same scenario in the later layout puts each field at that layout's offset.
TEST(BlockWriter, EveryNamedFieldGoesToItsOffsetInTheLaterLayout) {
  alignas(64) static std::byte block[laterLayout::version9Size]{};
  BlockWriter writer(block, laterBlockLayout);
  writeEveryField(writer);
  expectEveryField(SharedMemory(block, laterBlockLayout));
}

// Each write of the later layout's game: the number odd from its begin to its end, even and
// higher after it; a torn write shows stand-ins until its end, which waits the hold first.
TEST(BlockWriter, MarksEachWriteOfTheLaterLayoutAndCanHoldItHalfDone) {
  alignas(64) static std::byte block[laterLayout::version9Size]{};
  const SharedMemory view(block, laterBlockLayout);
  auto sequence = [] {
    std::uint32_t number = 0;
    std::memcpy(&number, block + laterLayout::sequenceNumber, 4);
    return number;
  };
  BlockWriter writer(block, laterBlockLayout);
  writer.beginWrite();
  EXPECT_EQ(sequence(), 1u);
  writer.setFloat(laterLayout::rpm, 6000.0f);
  writer.endWrite();
  EXPECT_EQ(sequence(), 2u);
  EXPECT_EQ(view.rpm(), 6000.0f);

  std::vector<int> waits;
  std::uint32_t sequenceDuringHold = 0;
  float rpmDuringHold = 0;
  std::int32_t gearDuringHold = 0;
  std::string nameDuringHold;
  writer.tearWrites(3, [&](int ms) {
    waits.push_back(ms);
    sequenceDuringHold = sequence();
    rpmDuringHold = view.rpm();
    gearDuringHold = view.gear();
    participantName(ParticipantInfo(block + BlockWriter::participantOffset(0)), nameDuringHold);
  });
  writer.beginWrite();
  writer.setFloat(laterLayout::rpm, 7000.0f);
  writer.setInt32(laterLayout::gear, 4);
  writer.setParticipantName(0, "Ana");
  writer.endWrite();
  EXPECT_EQ(waits, std::vector<int>{3});
  EXPECT_EQ(sequenceDuringHold, 3u);
  EXPECT_TRUE(std::isnan(rpmDuringHold));
  EXPECT_EQ(gearDuringHold, -99);
  EXPECT_EQ(nameDuringHold, "torn");
  EXPECT_EQ(sequence(), 4u);
  EXPECT_EQ(view.rpm(), 7000.0f);
  EXPECT_EQ(view.gear(), 4);
  std::string name;
  participantName(ParticipantInfo(block + BlockWriter::participantOffset(0)), name);
  EXPECT_EQ(name, "Ana");

  // The first game's layout has no number to mark a write with.
  alignas(64) static std::byte first[layout::blockSize]{};
  BlockWriter firstWriter(first);
  firstWriter.beginWrite();
  firstWriter.setFloat(layout::rpm, 6000.0f);
  firstWriter.endWrite();
  for (std::size_t at = layout::rpm + 4; at < layout::blockSize; ++at) {
    ASSERT_EQ(first[at], std::byte{0}) << at;
  }
}

TEST(BlockWriter, AShorterNameLeavesNoTailOfTheLongerOne) {
  alignas(8) std::byte block[layout::blockSize]{};
  BlockWriter writer(block);
  writer.setParticipantName(0, "Maximilian");
  writer.setParticipantName(0, "Ana");
  const SharedMemory view(block);
  const ParticipantInfo record(view.data() + layout::participants);
  std::string name;
  participantName(record, name);
  EXPECT_EQ(name, "Ana");

  // 83 bytes fill the area with no NUL, which the program reads whole; more are cut there.
  writer.setParticipantName(0, std::string(90, 'z'));
  participantName(record, name);
  EXPECT_EQ(name, std::string(83, 'z'));
  EXPECT_EQ(record.racePosition(), 0);
}

}  // namespace
}  // namespace tachyra::sim
