#include "link/running_pass.h"

#include "display/indicator_flags.h"

namespace tachyra {
namespace {

DisplayState& stateOf(RunState& state, Display display) {
  return state.displays[static_cast<std::size_t>(display)];
}

std::optional<std::string_view> fieldView(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  return std::string_view(*field);
}

void updateDisplay(Display display, const std::optional<std::string>& replyField,
                   std::string_view windowChoice, const ButtonTable& buttons, RunState& state) {
  const std::string_view quantity =
      selectQuantity(fieldView(replyField), windowChoice, buttonLinesOf(display, buttons));
  applyDisplayRule(display, quantity, state.sample, stateOf(state, display));
}

}  // namespace

RunState startRunState(const ModuleTwoDisplays& displays) {
  RunState state;
  state.sample = startTelemetrySample();
  stateOf(state, Display::Module2Left).value = displays.lDisplay1;
  stateOf(state, Display::Module2Right).value = displays.rDisplay1;
  // The longest frame is a two-module running frame with every number at its widest.
  state.frame.reserve(192);
  return state;
}

PassFrame composeRunningPass(const SharedMemory& view, const SettingsSnapshot& settings,
                             const ButtonTable& buttons, TelemetryCounters& counters,
                             ModuleTwoDisplays& module2, RunState& state) {
  counters.i.fetch_add(1);
  for (DisplayState& display : state.displays) display.layoutKind = 0;

  deriveTelemetrySample(view, settings.unitText, counters, state.sample);

  const bool twoModules = hasTwoModules(settings.indexes.module);
  updateDisplay(Display::Module1Right, state.reply.module1Button, settings.displayText, buttons,
                state);
  if (twoModules) {
    updateDisplay(Display::Module2Left, state.reply.module2LeftButton, settings.ldisplayText,
                  buttons, state);
    updateDisplay(Display::Module2Right, state.reply.module2RightButton, settings.rdisplayText,
                  buttons, state);
    module2.lDisplay1 = stateOf(state, Display::Module2Left).value;
    module2.rDisplay1 = stateOf(state, Display::Module2Right).value;
  }

  const LedValues leds = computeLedValues(view, state.sample, settings.thresholds);

  const TelemetrySample& sample = state.sample;
  switch (view.raceState()) {
    case 0:
      counters.i.store(0);
      state.frame = waitingFrame(settings.indexes.module);
      return PassFrame::Waiting;
    case 3:
      composeFinishedFrame(sample.position, sample.totalTime, sample.bestTime,
                           settings.indexes.module, state.frame);
      return PassFrame::Finished;
    case 1:
      // The race is being set up: the lap-time total starts again.
      counters.lfTime1.store(0);
      counters.lfTime2.store(0);
      break;
    default: break;
  }
  composeRunningFrame(stateOf(state, Display::Module1Right), sample.speed, leds, sample.gear,
                      twoModules ? &stateOf(state, Display::Module2Left) : nullptr,
                      twoModules ? &stateOf(state, Display::Module2Right) : nullptr, state.frame);
  return PassFrame::Running;
}

}  // namespace tachyra
