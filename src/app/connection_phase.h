// The phases of a connection and every move between them, in one place. The window's thread
// alone holds the phase; the link thread learns what it needs through its stop token.
#pragma once

#include <string_view>

namespace tachyra {

enum class Phase {
  Idle,           // no link thread: Connect starts one
  Handshaking,    // the link thread runs the version handshake
  Running,        // the link thread runs the worker
  Stopping,       // the worker is ending (Disconnect stopped it, or a refused Connect closed its
                  // port under it); its completion has not run yet
  Refusing,       // a Connect pressed while the last worker still ends is refused on a thread of
                  // its own, which never opens the port
  CompletionDue,  // a worker's completion came while a handshake's outcome was still to be
                  // taken; it runs right after that outcome
  Closed,         // shut down for good: nothing starts again
};

enum class PhaseEvent {
  Connect,             // Connect passed its validation
  HandshakeSucceeded,  // a handshake's outcome was taken: the worker runs
  HandshakeFailed,     // a handshake's or a refusal's outcome was taken
  Disconnect,
  WorkerEnded,  // the worker's completion came to the window's thread
  Shutdown,
};

// Where `event` leads from `phase`. An event a phase does not expect leaves it as it is (a
// second Connect during a handshake does nothing).
constexpr Phase nextPhase(Phase phase, PhaseEvent event) {
  using enum Phase;
  if (event == PhaseEvent::Shutdown) return Closed;
  switch (phase) {
    case Idle:
      if (event == PhaseEvent::Connect) return Handshaking;
      break;
    case Handshaking:
      if (event == PhaseEvent::HandshakeSucceeded) return Running;
      if (event == PhaseEvent::HandshakeFailed) return Idle;
      // Only while the outcome's "Can't save config." box is open.
      if (event == PhaseEvent::WorkerEnded) return CompletionDue;
      break;
    case Running:
    case Stopping:
      // The last worker still owns the link: the Connect is refused.
      if (event == PhaseEvent::Connect) return Refusing;
      if (event == PhaseEvent::Disconnect) return Stopping;
      if (event == PhaseEvent::WorkerEnded) return Idle;
      break;
    case Refusing:
      // The refusal closed the last worker's port, so that worker is ending now.
      if (event == PhaseEvent::HandshakeFailed) return Stopping;
      if (event == PhaseEvent::WorkerEnded) return CompletionDue;
      break;
    case CompletionDue:
      if (event == PhaseEvent::HandshakeSucceeded || event == PhaseEvent::HandshakeFailed) {
        return Idle;
      }
      break;
    case Closed: break;
  }
  return phase;
}

constexpr std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "Idle";
    case Phase::Handshaking: return "Handshaking";
    case Phase::Running: return "Running";
    case Phase::Stopping: return "Stopping";
    case Phase::Refusing: return "Refusing";
    case Phase::CompletionDue: return "CompletionDue";
    case Phase::Closed: return "Closed";
  }
  return "?";
}

}  // namespace tachyra
