// Handing files to the editor, confirmed by the editor itself: after each
// start the run asks the editor that took the files whether it holds them,
// and hands over again, only those, what it did not take.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "launch/command_line.h"
#include "launch/editor_start.h"

namespace lumbra {

// What the caller does around each start of a hand-over.
struct HandOverHooks {
  // Before a start to an editor that answers no question: the caller's own
  // spacing for such an editor.
  std::function<void()> spaceUnanswered;
  // Right after the system started the editor with files.
  std::function<void()> started;
  // After the wait for that start, with the number of files it carried.
  std::function<void(std::size_t files)> awaited;
};

// What the hand-overs of one run, or of one burst, have in common.
struct HandOverRecord {
  // A file of theirs is held by the editor already: a later hand-over makes
  // the editor's last tab its current one first, so that its files follow.
  bool arrived = false;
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
Delivery DeliverFiles(const std::string& gvim, const std::vector<std::string>& words,
                      HandOverRecord& record, const HandOverHooks& hooks = {});
Delivery DeliverFiles(const std::string& gvim, const std::vector<std::u16string>& words,
                      HandOverRecord& record, const HandOverHooks& hooks = {});

// A run's arguments, built into `parameters`, to the editor at `gvim`: in as
// many starts as PlanStarts gives, each delivered as above, in order, until
// one fails to start. A diff is one start of a new editor, not confirmed:
// raises Exception when one start cannot carry it.
Delivery DeliverArguments(const std::string& gvim, const std::vector<std::string>& arguments,
                          const EditorParameters<char>& parameters);
Delivery DeliverArguments(const std::string& gvim, const std::vector<std::u16string>& arguments,
                          const EditorParameters<char16_t>& parameters);

}  // namespace lumbra
