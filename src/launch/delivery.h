// Handing files to the editor, confirmed by the editor itself: after each
// start the run asks the editor that took the files whether it holds them,
// and hands over again, only those, what it did not take.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launch/command_line.h"
#include "launch/editor_server.h"
#include "launch/editor_start.h"

namespace lumbra {

// What the caller does around each start of a hand-over: nothing, unless it
// says otherwise.
class HandOverHooks {
 public:
  // Before a start to an editor that answers no question: the caller's own
  // spacing for such an editor.
  virtual void SpaceUnanswered() {}
  // Right after the system started the editor with files.
  virtual void Started() {}
  // After the wait for that start, with the number of files it carried.
  virtual void Awaited(std::size_t /*files*/) {}

 protected:
  ~HandOverHooks() = default;
};

// What the hand-overs of one run, or of one burst, have in common.
struct HandOverRecord {
  // A start of theirs has handed files over already: a later hand-over
  // makes the editor's last tab its current one first, so that its files
  // follow.
  bool arrived = false;
  // The editor has answered one of their questions: one it does not take in
  // time now is one it is too busy for, not one it cannot answer.
  bool answers = false;
  // The editor's server refused a hand-over by keys: the rest go through
  // starts.
  bool refused = false;
  // The configured gvim's own server as last found: each hand-over looks
  // for it more than once.
  KnownServer own;
};

// What came of a hand-over.
struct Delivery {
  StartOutcome start;  // the last start's; a failed start ends the hand-over
  // The editor answered: `missing` is what it lacks. Otherwise nothing could
  // be confirmed, and the start's outcome is all that is known.
  bool confirmed = false;
  std::vector<std::size_t> missing;  // the words, by their index, it lacks
  explicit operator bool() const { return start && missing.empty(); }
};

// The words, which one start can carry, to the editor at `gvim`: waits until
// the editor is idle, starts it, confirms, and hands over again what the
// editor lacks, at most kHandOversAgain times more; each such hand-over, an
// unconfirmed one and the files still missing at the end are log lines.
Delivery DeliverFiles(const std::string& gvim, const Words& words, HandOverRecord& record,
                      HandOverHooks* hooks = nullptr);

// How many of `words` each hand-over carries, in order: all in one when a
// running gvim of that executable takes them by keys, else as PlanStarts
// gives.
std::vector<std::size_t> PlanHandOver(const std::string& gvim, const Words& words,
                                      HandOverRecord& record);

// A run's arguments to the editor at `gvim`: in as many starts as
// PlanStarts gives, each delivered as above, in order, until one fails to
// start. A diff is one start of a new editor, not confirmed: raises
// Exception when one start cannot carry it.
Delivery DeliverArguments(const std::string& gvim, const Words& arguments);

// Which of `words` (by index) the editor that a start would hand them to
// holds already: for the files of a run that ended while it handed them
// over. None when no editor answers.
std::vector<std::size_t> HeldAlready(const std::string& gvim, const Words& words);

// The arguments as the log shows them: GvimArgs in the ANSI code page.
std::string LogArguments(const Words& arguments);

}  // namespace lumbra
