#include "link/running_pass.h"

#include <gtest/gtest.h>

#include "app/dashboard_state.h"
#include "support/telemetry/block_fixture.h"

namespace tachyra {
namespace {

ButtonTable defaultButtons() {
  return {"Lap",       "Position",           "Gear", "Current Time", "Last Time",
          "Best Time", "Split time a head",  "Lap",  "Position",     "Fuel",
          "RPM",       "Water temp \u00b0C", "Gear"};
}

class RunningPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // The traced pass, with lap 4 in position 2.
    writeTracedRace(block);
    block.setInt32(layout::numParticipants, 1);
    block.setParticipant(0, "Driver", 2, 4);
  }

  PassFrame pass() {
    return composeRunningPass(block.view(), settings, buttons, dashboard.counters,
                              dashboard.module2, state);
  }

  // As a fresh program starts it.
  DashboardState dashboard;
  TestBlock block;
  SettingsSnapshot settings{.portName = "",
                            .unitText = "Metric",
                            .displayText = "RPM",
                            .ldisplayText = "Position",
                            .rdisplayText = "Fuel",
                            .thresholds = ledThresholdsFromSliders(100, 5),
                            .indexes = {}};
  ButtonTable buttons = defaultButtons();
  RunState state = startRunState(dashboard.module2);
};

TEST_F(RunningPass, TracedPassGivesItsFrameAndTheReplySwitchesTheDisplayFromTheNextPass) {
  EXPECT_EQ(pass(), PassFrame::Running);
  EXPECT_EQ(state.frame, ";state1;CC7512    ;DD123   ;AA00005;BB3;");

  splitButtonReply("2", state.reply);
  EXPECT_EQ(pass(), PassFrame::Running);
  EXPECT_EQ(state.frame, ";state1;CC  L4    ;DD123   ;AA00005;BB3;");

  splitButtonReply("1", state.reply);
  pass();
  EXPECT_EQ(state.frame, ";state1;CC7512    ;DD123   ;AA00005;BB3;");
}

TEST_F(RunningPass, TwoModulesCloseTheFrameWithTheModule2DisplaysAndKeepTheirValues) {
  settings.indexes.module = 1;
  pass();
  EXPECT_EQ(state.frame, ";state1;CC7512    ;DD123   ;AA00005;BB3;FF  P2    ;CJ300;");

  splitButtonReply("1:3:2", state.reply);  // line 9 "Position" left, line 11 "RPM" right
  block.setInt32(layout::gear, -1);
  pass();
  EXPECT_EQ(state.frame, ";state1;CC7512    ;DD123   ;AA00005;BB-1;FF  P2    ;EE7512    ;");
  EXPECT_EQ(dashboard.module2.lDisplay1, 2);
  EXPECT_EQ(dashboard.module2.rDisplay1, 7512);

  // A later run starts with the module-2 values where this one left them.
  EXPECT_EQ(
      startRunState(dashboard.module2).displays[static_cast<int>(Display::Module2Right)].value,
      7512);
}

TEST_F(RunningPass, OneModuleLeavesTheModule2ValuesAlone) {
  dashboard.module2.lDisplay1 = 11;
  dashboard.module2.rDisplay1 = 22;
  pass();
  EXPECT_EQ(dashboard.module2.lDisplay1, 11);
  EXPECT_EQ(dashboard.module2.rDisplay1, 22);
}

TEST_F(RunningPass, RaceStateChoosesTheFrame) {
  block.setFloat(layout::bestLapTime, 83.4f);
  block.setFloat(layout::lastLapTime, 90.5f);

  block.setInt32(layout::raceState, 0);
  EXPECT_EQ(pass(), PassFrame::Waiting);
  EXPECT_EQ(state.frame, ";CC----;DD----;AA00000;BB-2;state1;");
  EXPECT_EQ(dashboard.counters.i, 0);

  block.setInt32(layout::raceState, 3);
  EXPECT_EQ(pass(), PassFrame::Finished);
  EXPECT_EQ(state.frame, ";CCE 2 ;DDPLAC;AA00000;BB-2;state1;");

  settings.indexes.module = 1;
  EXPECT_EQ(pass(), PassFrame::Finished);
  EXPECT_EQ(state.frame, ";CCE 2 ;DDPLAC;AA00000;BB-2;CB905;CD834;state1;");
}

TEST_F(RunningPass, RaceState1ClearsTheLapTimeTotalAfterThePassHasShownIt) {
  block.setFloat(layout::lastLapTime, 90.5f);
  dashboard.counters.lfTime1 = 1785;
  block.setInt32(layout::raceState, 3);
  pass();
  EXPECT_EQ(state.sample.totalTime, 2690);
  EXPECT_EQ(dashboard.counters.lfTime1, 2690);

  block.setInt32(layout::raceState, 1);
  EXPECT_EQ(pass(), PassFrame::Running);
  EXPECT_EQ(state.sample.totalTime, 2690);
  EXPECT_EQ(dashboard.counters.lfTime1, 0);
  EXPECT_EQ(dashboard.counters.lfTime2, 0);
}

TEST_F(RunningPass, ADisplayWhoseSelectedLineMatchesNothingFreezesItsLastState) {
  buttons[1] = "RPM ";
  splitButtonReply("2", state.reply);  // "Lap"
  pass();
  splitButtonReply("3", state.reply);  // "RPM " with its trailing space
  block.setParticipant(0, "Driver", 2, 5);
  pass();
  EXPECT_EQ(state.frame, ";state1;CC   L4    ;DD123   ;AA00005;BB3;");
}

}  // namespace
}  // namespace tachyra
