#include "link/worker.h"

#include <exception>
#include <string>
#include <string_view>

#include "link/frames.h"
#include "link/link_timing.h"
#include "link/running_pass.h"
#include "platform/sleeper.h"
#include "platform/window.h"
#include "telemetry/mapped_block.h"

namespace tachyra {
namespace {

// Thrown from deep inside a pass to end the run.
struct RunEnds {
  WorkerEndKind kind;
  std::string reason;
  std::error_code fileError = {};
};

// A stop request the run has not made itself.
struct StopAsked {};

class WorkerRun {
 public:
  WorkerRun(WorkerContext& context, const SettingsSnapshot& settings)
      : context_(context), link_(context.link), settings_(settings) {}

  WorkerEnd run() {
    try {
      start();
      standby();
      map();
      running();
      gameOver();
      return end({WorkerEndKind::GameEnded, gameEndReason()});
    } catch (const StopAsked&) {
      return end(stopped());
    } catch (const RunEnds& ends) {
      return end(ends);
    } catch (const PortError& error) {
      // A stop asked for while the board failed to answer is still the user's end.
      WorkerEnd ended = end(failedOrStopped(error.what()));
      ended.portError = error.kind();
      return ended;
    } catch (const std::exception& error) {
      return end(failedOrStopped(error.what()));
    }
  }

 private:
  WorkerEnd end(const RunEnds& ends) {
    mapped_.reset();
    return {state_, ends.kind, {}, ends.fileError, ends.reason};
  }

  // The end of a stop request: the user's, or the run's own after it found the port closed.
  RunEnds stopped() const {
    if (lostConnection_) return {WorkerEndKind::PortClosed, "the port was found closed"};
    return {WorkerEndKind::Stopped, "stop requested"};
  }

  RunEnds failedOrStopped(std::string reason) const {
    if (link_.stopRequested && !lostConnection_) return {WorkerEndKind::Stopped, reason};
    return {WorkerEndKind::LinkFailed, std::move(reason)};
  }

  // Every frame of the run goes through here: a pending stop ends the run instead.
  void send(std::string_view frame) {
    if (!writeWorkerFrame(link_, frame)) throw StopAsked{};
  }

  void pause(int milliseconds) { context_.sleeper.sleepMs(milliseconds); }

  void stopIfRequested() {
    if (link_.stopRequested) throw StopAsked{};
  }

  void lostConnection() {
    context_.window.showMessage(lostConnectionText(settings_.portName), lostConnectionCaption,
                                MessageIcon::Warning);
    lostConnection_ = true;
    link_.stopRequested = true;
  }

  void start() {
    state_ = WorkerState::Starting;
    storeChoiceIndexes(context_.choices, settings_.indexes);
    if (!link_.port.isOpen()) {
      lostConnection();
      throw RunEnds{WorkerEndKind::PortClosed, "the port was not open"};
    }
    LoadedButtonTable loaded =
        loadButtonTable(settings_.indexes.module, context_.sleeper, context_.buttonTablePath);
    if (loaded.writeError) {
      throw RunEnds{WorkerEndKind::ButtonTableUnwritable,
                    "the default button table could not be written: " + loaded.writeError.message(),
                    loaded.writeError};
    }
    buttons_ = std::move(loaded.table);
    context_.window.setStatus("Waiting for Game");
  }

  void standby() {
    state_ = WorkerState::Standby;
    while (!opened_) {
      pause(statePauseMs);
      send(standbyFrame);
      stopIfRequested();
      if (link_.port.isOpen()) {
        opened_ = openSimulatorBlock(context_.sharedMemory);
      } else {
        lostConnection();
      }
    }
  }

  void map() {
    state_ = WorkerState::Mapping;
    MapOutcome mapped = mapSharedMemory(*opened_, context_.sharedMemory);
    if (!mapped.block) {
      context_.window.showMessage(mapFailureText(mapped.errorCode), mapFailureCaption,
                                  MessageIcon::Error);
      link_.stopRequested = true;
      throw RunEnds{WorkerEndKind::BlockUnmappable, "the simulator's block could not be mapped"};
    }
    mapped_ = std::move(mapped.block);
    pause(statePauseMs);
  }

  void running() {
    state_ = WorkerState::Running;
    RunState pass = startRunState(context_.module2);
    // Room for the longest name, so that a new name does not allocate either.
    status_.reserve(128 + pass.sample.driverName.capacity());
    const SharedMemory& view = mapped_->passView();
    while (blockStillThere()) {
      if (!mapped_->settled()) {
        waitForAWholeBlock();
        continue;
      }
      if (view.gameState() == 0) break;
      stopIfRequested();
      if (!link_.port.isOpen()) {
        lostConnection();
      } else if (composeRunningPass(view, settings_, buttons_, context_.counters, context_.module2,
                                    pass) == PassFrame::Running) {
        send(pass.frame);
        readButtonReply(pass.reply);
        pause(runningPauseMs);
      } else {
        send(pass.frame);
        pause(statePauseMs);
      }
      context_.window.setStatus(runningStatus(pass.sample.driverName));
    }
  }

  // A block whose game has written it without a pause since it was mapped has not been read
  // whole yet: the run waits as a running pass does, sending nothing, until a pass can.
  void waitForAWholeBlock() {
    stopIfRequested();
    pause(runningPauseMs);
  }

  // A block that shrank, was removed or was replaced (the game crashed, another one started)
  // ends the passes as the end of the game does.
  bool blockStillThere() {
    presence_ = mapped_->refresh();
    return presence_ == BlockPresence::Present;
  }

  std::string gameEndReason() const {
    switch (presence_) {
      case BlockPresence::Present: break;
      case BlockPresence::Shrunk: return "the simulator's block shrank";
      case BlockPresence::Removed: return "the simulator's block was removed";
      case BlockPresence::Replaced: return "the simulator's block was replaced";
    }
    return "the game ended";
  }

  // The status of every running pass, built again only when the driver's name has changed; the
  // window puts it on the status line only when it differs from what is shown there.
  std::string_view runningStatus(std::string_view driverName) {
    static constexpr std::string_view welcome = "Game is running.\nArduino connected.\nWelcome ";
    if (status_.empty() || std::string_view(status_).substr(welcome.size()) != driverName) {
      status_.assign(welcome);
      status_.append(driverName);
    }
    return status_;
  }

  // The board answers a running frame with the buttons pressed. A longer line is not a button
  // reply (a late version reply, noise): a keep-alive frame asks for another, and a pending
  // stop ends the loop there, since the keep-alive goes through send.
  void readButtonReply(ButtonReply& reply) {
    std::string line = link_.port.readLine();
    while (line.size() > buttonReplyMaxLength) {
      send(keepAliveFrame);
      line = link_.port.readLine();
    }
    splitButtonReply(line, reply);
    if (hasTwoModules(settings_.indexes.module) && !reply.module2RightButton) {
      throw RunEnds{WorkerEndKind::LinkFailed,
                    "a button reply with fewer than three fields for two modules"};
    }
  }

  void gameOver() {
    state_ = WorkerState::GameOver;
    mapped_.reset();
    context_.counters.i = 0;
    send(resetFrame(settings_.indexes.module));
    link_.stopRequested = true;
    pause(statePauseMs);
  }

  WorkerContext& context_;
  Link& link_;
  const SettingsSnapshot& settings_;
  WorkerState state_ = WorkerState::Starting;
  ButtonTable buttons_;
  std::optional<OpenedBlock> opened_;
  std::optional<MappedBlock> mapped_;
  BlockPresence presence_ = BlockPresence::Present;
  // Set once the run has found the port closed and told the user.
  bool lostConnection_ = false;

  std::string status_;
};

}  // namespace

std::string lostConnectionText(std::string_view portName) {
  return "Lost connection to Arduino on " + std::string(portName) + ".";
}

WorkerEnd runTelemetryWorker(WorkerContext& context, const SettingsSnapshot& settings) {
  return WorkerRun(context, settings).run();
}

}  // namespace tachyra
