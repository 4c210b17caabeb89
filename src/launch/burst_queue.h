// The queue in which the runs of one launcher (one settings file) gather
// their files: shared memory guarded by a mutex, both named after the
// settings file. One run at a time holds the burst and hands over what the
// others joined with; each waits for its answer there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/editor.h"
#include "launch/command_line.h"
#include "platform/owned.h"

namespace lumbra {

// The answer a joined run gets: how its run is to end, as the run's own
// outcome names it (0 is done).
using Answer = std::uint32_t;
inline constexpr Answer kAnswerDone = 0;

// A run as the queue knows it.
struct RunId {
  std::uint32_t pid = 0;
  std::uint64_t start = 0;  // its process's creation time
  bool operator==(const RunId&) const = default;
};

// A run that joined, as the holder takes it: its arguments (none: a run
// without files) and its place in the queue.
struct JoinedRun {
  std::size_t slot = 0;
  RunId run;
  std::uint32_t order = 0;  // arrival, for runs created in the same moment
  std::optional<Arguments> arguments;
};

// Where a run stands after it arrived.
struct Arrival {
  std::size_t slot = 0;
  RunId holder;  // the run that holds the burst: this one, or the one to wait for
};

// The last hand-over to the editor: when it ended, how many files it
// carried, and the editor's title before it (none: no editor ran, or its
// title could not be read).
struct HandOverNote {
  std::uint32_t tick = 0;
  std::uint32_t files = 0;
  std::optional<std::string> titleBefore;
};

inline constexpr std::size_t kBurstSlots = 64;
// The editor's title is read into a name buffer, so it fits one.
inline constexpr std::size_t kTitleBytes = kNameBufferSize;
// A slot holds a run's arguments as its command line gave them: a command
// line of the longest length in UTF-16, each word ended by a NUL.
inline constexpr std::size_t kSlotBytes = 66 * 1024;

// The queue's shared memory as it lies in the mapping.
struct BurstSlot {
  std::uint32_t state;  // SlotState
  std::uint32_t pid;
  std::uint64_t start;
  std::uint32_t order;
  std::uint32_t takenBy;  // the holder that took it
  std::uint32_t answer;   // once answered
  std::uint32_t wide;     // the arguments are UTF-16
  std::uint32_t size;     // bytes of the arguments
  std::uint32_t files;    // it has arguments (none: a run without files)
  char data[kSlotBytes];
};
struct BurstMemory {
  std::uint32_t holderPid;  // 0: none holds the burst
  std::uint32_t nextOrder;
  std::uint64_t holderStart;
  std::uint32_t handedOver;    // a hand-over has been made; the rest tells of it
  std::uint32_t lastHandOver;  // the tick count at its end
  std::uint32_t lastFiles;
  std::uint32_t titleKnown;
  std::uint32_t titleSize;
  char titleBefore[kTitleBytes];
  BurstSlot slots[kBurstSlots];
};

enum class SlotState : std::uint32_t {
  kFree,
  kWaiting,   // joined: its files wait for a hand-over
  kTaken,     // a holder is handing them over
  kHanded,    // the start that carried them was made
  kAnswered,  // its outcome is there to read
};

// The queue of the launcher whose settings file is `ininame`. Every
// operation takes the queue's mutex for its own length.
class BurstQueue {
 public:
  explicit BurstQueue(const std::string& ininame);
  BurstQueue(const BurstQueue&) = delete;
  BurstQueue& operator=(const BurstQueue&) = delete;
  // The system gave the mutex and the memory.
  explicit operator bool() const { return memory_ != nullptr; }

  // Places `self` with its arguments (none: without files); it holds the
  // burst when none does. Nothing when no slot is free or the arguments do
  // not fit one: the run then acts alone.
  std::optional<Arrival> Arrive(RunId self, const std::optional<Arguments>& arguments);

  // The holder: the runs waiting, marked as taken by `holder`, in the order
  // the runs were started.
  std::vector<JoinedRun> TakeWaiting(RunId holder);
  // How many runs wait, and how many have ever arrived.
  std::size_t CountWaiting();
  // Whether the run of process `pid` has arrived (answered or not).
  bool HasArrived(std::uint32_t pid);
  std::uint32_t Arrivals();
  void MarkHanded(const std::vector<std::size_t>& slots);
  void Reply(std::size_t slot, Answer answer);
  // Lets the burst go unless a run waits; gives whether it did.
  bool Finish(RunId holder);
  // The holder's run failed: every run it has not answered gets `failed`
  // (done when its start was made), and the burst is let go.
  void FailUnanswered(RunId holder, Answer failed);

  // The last hand-over to the editor, if one was made.
  std::optional<HandOverNote> LastHandOver();
  void NoteHandOver(const HandOverNote& note);

  // A joined run: its answer, which frees its slot, or nothing yet.
  std::optional<Answer> TakeAnswer(std::size_t slot);
  // The holder of the burst now.
  RunId Holder();
  // `dead`, the holder, ended without answering: `self` holds the burst in
  // its place; what `dead` took and had not started waits again, what it
  // had started is done. Gives the holder now (another run may have been
  // quicker).
  RunId TakeOver(RunId self, RunId dead);

 private:
  class Locked;
  Mutex lock_;
  Mapping mapping_;
  MappedView view_;
  BurstMemory* memory_ = nullptr;
};

}  // namespace lumbra
