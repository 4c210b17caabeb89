// The queue in which the runs of one launcher gather their files.
#include "burst/burst_queue.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/path_text.h"
#include "common/waits.h"

namespace lumbra {

namespace {

// The number the names are drawn with: the settings file's path in UTF-16,
// each unit with its ASCII letters folded as the system folds a path's, in
// 16 hexadecimal digits. In the ANSI code page two folders that it cannot
// write would both be "?", and their copies would share one queue.
std::string NameNumber(const std::u16string& ininame) {
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const char16_t c : ininame) {
    hash = (hash ^ (c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c)) * 0x100000001B3u;
  }
  return HexDigits(hash, 16);
}

// The arguments as a slot holds them: each word and its NUL, in UTF-16 when
// any of them is (a word in the ANSI code page decoded), else in its bytes.
std::string Packed(const Words& arguments) {
  const bool wide = HoldsUtf16(arguments);
  std::string bytes;
  for (const Word& word : arguments) {
    if (!wide) {
      bytes.append(word.Bytes().c_str(), word.Bytes().size() + 1);
      continue;
    }
    const std::u16string units = word.Utf16();
    bytes.append(reinterpret_cast<const char*>(units.c_str()),
                 (units.size() + 1) * sizeof(char16_t));
  }
  return bytes;
}

SlotState StateOf(const SlotHead& slot) { return static_cast<SlotState>(slot.state); }

bool IsTakenBy(const SlotHead& slot, RunId holder) {
  return slot.takenBy == holder.pid &&
         (StateOf(slot) == SlotState::kTaken || StateOf(slot) == SlotState::kHanded);
}

bool IsHolder(const BlockHead& head, RunId run) {
  return head.holderPid == run.pid && head.holderStart == run.created;
}
RunId HolderOf(const BlockHead& head) { return {head.holderPid, head.holderStart}; }

// How many of the block's slots are in `state`.
std::size_t CountIn(const BlockView& view, SlotState state) {
  std::size_t count = 0;
  for (const SlotHead& slot : view.slots) count += StateOf(slot) == state ? 1 : 0;
  return count;
}

// Whether the run of slot `a` was started after that of slot `b`: by its
// creation time, and among runs created in the same moment by its arrival.
bool StartedAfter(const SlotHead& a, const SlotHead& b) {
  return a.start != b.start ? a.start > b.start : a.order > b.order;
}

void LetGo(BurstMemory& memory) {
  memory.head.holderPid = 0;
  memory.head.holderStart = 0;
}

// Whether the run has ended: its id names no process, or one made at
// another moment (the id given again), or one that has ended.
bool Ended(RunId run) {
  const Process process(TheSystem().OpenProcess(
      win::kSynchronize | win::kProcessQueryLimitedInformation, false, run.pid));
  if (!process) return true;
  const std::optional<std::uint64_t> created = TheSystem().GetProcessTimes(process.get());
  return (created && *created != run.created) ||
         TheSystem().WaitForSingleObject(process.get(), 0) != win::kWaitTimeout;
}

}  // namespace

// The queue's mutex, held for the length of one operation (an abandoned
// one too, left by a run that ended while it held it), and the block's
// fields as they were read under it, each slot's state kept in step with
// the operation's own moves. False when the queue is unsound: the operation
// then does nothing.
class BurstQueue::Locked {
 public:
  explicit Locked(BurstQueue& queue)
      : queue_(queue),
        hold_(queue.memory_ && !queue.unsound_ ? queue.lock_.get() : win::kNoMutex,
              kBurstLockWaitMs) {
    if (!queue.memory_ || queue.unsound_) return;
    if (!hold_) {
      queue.unsound_ = true;
      return;
    }
    view_ = queue.Read();
  }
  explicit operator bool() const { return view_.has_value(); }
  // What was read: the checked fields.
  const BlockView& View() const { return *view_; }
  const BlockHead& Head() const { return view_->head; }
  const SlotHead& Slot(std::size_t i) const { return view_->slots[i]; }
  // Where the operation writes.
  BurstMemory& Memory() const { return *queue_.memory_; }

  // The one way a slot changes its state: `By` moves slot `i` to `To` when
  // kSlotMoves lets it, and gives whether it did. Only then does `fields`
  // write the slot's other fields, before the state: a run that ends midway
  // leaves the slot in the state it had.
  template <SlotState To, SlotMover By, typename Fields>
  bool Move(std::size_t i, Fields fields) {
    SlotHead& read = view_->slots[i];
    // The states kSlotMoves lets `By` move to `To` from, one bit each.
    constexpr std::uint32_t kFrom = [] {
      std::uint32_t from = 0;
      for (const SlotMove& move : kSlotMoves) {
        if (move.to == To && move.by == By) from |= 1u << static_cast<std::uint32_t>(move.from);
      }
      return from;
    }();
    if (read.state >= 32 || ((kFrom >> read.state) & 1) == 0) return false;
    SlotHead& slot = Memory().slots[i];
    fields(slot);
    // Nor may the compiler write the state first.
    std::atomic_signal_fence(std::memory_order_release);
    slot.state = read.state = static_cast<std::uint32_t>(To);
    return true;
  }
  template <SlotState To, SlotMover By>
  bool Move(std::size_t i) {
    return Move<To, By>(i, [](SlotHead&) {});
  }

  // The steps that more than one operation makes.
  void Reply(std::size_t slot, Answer answer) {
    if (slot >= kBurstSlots || StateOf(Slot(slot)) == SlotState::kFree) return;
    Move<SlotState::kAnswered, SlotMover::kHolder>(
        slot, [answer](SlotHead& head) { head.answer = answer; });
  }
  std::optional<Answer> TakeAnswer(std::size_t slot) {
    if (slot >= kBurstSlots || StateOf(Slot(slot)) != SlotState::kAnswered) return std::nullopt;
    Move<SlotState::kFree, SlotMover::kAnsweredRun>(slot);
    queue_.arrivals_[slot].reset();
    return Slot(slot).answer;
  }

 private:
  BurstQueue& queue_;
  const MutexHold hold_;
  std::optional<BlockView> view_;
};

BurstQueue::BurstQueue(const std::u16string& ininame) {
  static_assert(kBlockLayout < 10, "the layout is one digit of the names");
  std::string number(1, static_cast<char>('0' + kBlockLayout));
  number.append(".").append(NameNumber(ininame));
  name_.assign(kBurstQueueName).append(number);
  unsound_ = true;
  lock_.reset(TheSystem().CreateMutexA(std::string(kBurstLockName).append(number)));
  if (!lock_) return;
  // Another program may have made the memory under its name first: one
  // that the system gives no view of the block's size, or whose pages are
  // only reserved, which would fault at the first read. The run then goes
  // alone, and the log says so.
  mapping_.reset(TheSystem().CreateFileMappingA(name_, sizeof(BurstMemory)));
  if (!mapping_) return;
  view_.reset(TheSystem().MapViewOfFile(mapping_.get(), sizeof(BurstMemory)));
  if (!view_) return;
  const char* const end = view_.get() + sizeof(BurstMemory);
  for (const char* at = view_.get(); at < end;) {
    const std::optional<MemoryRegion> pages = TheSystem().VirtualQuery(at);
    if (!pages || pages->state != win::kMemCommit || pages->protect != win::kPageReadWrite ||
        pages->base + pages->size <= at) {
      return;
    }
    at = pages->base + pages->size;
  }
  unsound_ = false;
  memory_ = reinterpret_cast<BurstMemory*>(view_.get());
}

std::span<const char> BurstQueue::Bytes() const {
  return {reinterpret_cast<const char*>(memory_), sizeof(BurstMemory)};
}

std::optional<BlockView> BurstQueue::Read() {
  if (IsNewBlock(Bytes())) BeginBlock({reinterpret_cast<char*>(memory_), sizeof(BurstMemory)});
  std::optional<BlockView> view = ReadBlock(Bytes());
  // A holder without its slot, read as none, was a run that ended between
  // its writes: the block is made whole, so that the next run holds.
  if (view && view->head.holderPid == 0) LetGo(*memory_);
  // Each slot that a run was placed in holds it until its answer is taken:
  // none but that run frees it.
  bool kept = view.has_value();
  for (std::size_t i = 0; i < kBurstSlots && kept; ++i) {
    const SlotHead& slot = view->slots[i];
    kept = !arrivals_[i] || (StateOf(slot) != SlotState::kFree && slot.pid == arrivals_[i]->pid &&
                             slot.start == arrivals_[i]->created);
  }
  if (!kept) {
    unsound_ = true;
    return std::nullopt;
  }
  return view;
}

std::optional<Arrival> BurstQueue::Arrive(RunId self, const std::optional<Words>& arguments) {
  const std::string packed = arguments ? Packed(*arguments) : std::string();
  if (packed.size() > kSlotBytes || self.pid == 0) return std::nullopt;
  Locked locked(*this);
  if (!locked || locked.Head().nextOrder == 0xFFFFFFFF) return std::nullopt;
  // An answer that no run will take (its run was killed) frees its slot,
  // else the dead would fill the slots while the block lives. The run takes
  // the first slot free then.
  std::size_t index = kBurstSlots;
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    const SlotHead& slot = locked.Slot(i);
    if (StateOf(slot) == SlotState::kAnswered && Ended({slot.pid, slot.start})) {
      locked.Move<SlotState::kFree, SlotMover::kArriving>(i);
    }
    if (index == kBurstSlots && StateOf(slot) == SlotState::kFree) index = i;
  }
  if (index == kBurstSlots) return std::nullopt;
  // The arguments go in the lowest stretch of the pool that no run still
  // needing its own uses (an answered run's are read no more): a run that
  // came late and still waits, its words near the pool's end, leaves the
  // room below them to the runs that come. Nothing else moves, so a run
  // ended midway never leaves another's words half-copied. Without room
  // the run goes on its own.
  std::size_t at = 0;
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    const SlotHead& other = locked.Slot(i);
    if (StateOf(other) != SlotState::kFree && StateOf(other) != SlotState::kAnswered &&
        other.at < at + packed.size() && at < other.at + other.size) {
      // In the way: the stretch after it, looked at against every slot again.
      at = other.at + other.size;
      i = static_cast<std::size_t>(-1);
    }
  }
  if (packed.size() > kPoolBytes - at) return std::nullopt;
  BurstMemory& memory = locked.Memory();
  RunId holder = HolderOf(locked.Head());
  if (holder.pid == 0) {
    holder = self;
    memory.head.holderPid = self.pid;
    memory.head.holderStart = self.created;
  }
  const std::uint32_t order = locked.Head().nextOrder;
  memory.head.nextOrder = order + 1;
  // Until its state is written the slot is free, whatever it holds.
  std::memcpy(memory.pool + at, packed.data(), packed.size());
  locked.Move<SlotState::kWaiting, SlotMover::kArriving>(index, [&](SlotHead& head) {
    head.pid = self.pid;
    head.start = self.created;
    head.order = order;
    head.takenBy = 0;
    head.answer = 0;
    head.wide = arguments && HoldsUtf16(*arguments);
    head.size = static_cast<std::uint32_t>(packed.size());
    head.files = arguments ? 1 : 0;
    head.again = 0;
    head.at = static_cast<std::uint32_t>(at);
  });
  arrivals_[index] = self;
  return Arrival{index, holder};
}

std::vector<JoinedRun> BurstQueue::TakeWaiting(RunId holder) {
  std::vector<JoinedRun> runs;
  Locked locked(*this);
  if (!locked) return runs;
  // The waiting runs in the order they were started: each time the one
  // started first among those still waiting.
  for (;;) {
    std::size_t first = kBurstSlots;
    for (std::size_t i = 0; i < kBurstSlots; ++i) {
      if (StateOf(locked.Slot(i)) != SlotState::kWaiting) continue;
      if (first == kBurstSlots || StartedAfter(locked.Slot(first), locked.Slot(i))) first = i;
    }
    if (first == kBurstSlots || !locked.Move<SlotState::kTaken, SlotMover::kHolder>(
                                    first, [&](SlotHead& head) { head.takenBy = holder.pid; })) {
      break;
    }
    const SlotHead& slot = locked.Slot(first);
    runs.push_back({first,
                    {slot.pid, slot.start},
                    slot.order,
                    ReadWords(Bytes(), first, slot),
                    slot.again != 0});
  }
  return runs;
}

QueueLook BurstQueue::Look() {
  const Locked locked(*this);
  if (!locked) return {};
  QueueLook look{CountIn(locked.View(), SlotState::kWaiting), std::nullopt};
  const BlockHead& head = locked.Head();
  if (head.handedOver) {
    look.lastHandOver =
        HandOverNote{head.lastHandOver, head.lastFiles, ReadTitle(Bytes(), head), head.handedBy};
  }
  return look;
}

bool BurstQueue::HasArrived(std::uint32_t pid) {
  const Locked locked(*this);
  if (!locked) return false;
  for (const SlotHead& slot : locked.View().slots) {
    if (StateOf(slot) != SlotState::kFree && slot.pid == pid) return true;
  }
  return false;
}

std::uint32_t BurstQueue::Arrivals() {
  const Locked locked(*this);
  return locked ? locked.Head().nextOrder : 0;
}

void BurstQueue::MarkHanded(const std::vector<std::size_t>& slots) {
  Locked locked(*this);
  if (!locked) return;
  for (const std::size_t i : slots) {
    if (i < kBurstSlots && StateOf(locked.Slot(i)) == SlotState::kTaken) {
      locked.Move<SlotState::kHanded, SlotMover::kHolder>(i);
    }
  }
}

void BurstQueue::Reply(std::size_t slot, Answer answer) {
  Locked locked(*this);
  if (locked) locked.Reply(slot, answer);
}

bool BurstQueue::Conclude(RunId holder, const std::vector<SlotAnswer>& answers,
                          std::optional<std::uint32_t> ended, std::size_t own) {
  Locked locked(*this);
  if (!locked) return true;
  for (const SlotAnswer& answer : answers) locked.Reply(answer.slot, answer.answer);
  if (ended && locked.Head().handedOver) locked.Memory().head.lastHandOver = *ended;
  if (CountIn(locked.View(), SlotState::kWaiting) > 0) return false;
  if (IsHolder(locked.Head(), holder)) LetGo(locked.Memory());
  locked.TakeAnswer(own);
  return true;
}

void BurstQueue::FailUnanswered(RunId holder, Answer failed) {
  Locked locked(*this);
  if (!locked) return;
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    const SlotHead& slot = locked.Slot(i);
    if (StateOf(slot) == SlotState::kWaiting || IsTakenBy(slot, holder)) {
      const Answer answer = StateOf(slot) == SlotState::kHanded ? kAnswerDone : failed;
      locked.Move<SlotState::kAnswered, SlotMover::kHolder>(
          i, [answer](SlotHead& head) { head.answer = answer; });
    }
  }
  if (IsHolder(locked.Head(), holder)) LetGo(locked.Memory());
}

void BurstQueue::NoteHandOver(const HandOverNote& note) {
  const Locked locked(*this);
  if (!locked) return;
  BlockHead& head = locked.Memory().head;
  const bool known = note.titleBefore && note.titleBefore->size() <= kTitleBytes;
  head.handedOver = 1;
  head.lastHandOver = note.tick;
  head.lastFiles = std::min(note.files, kMostHandedFiles);
  head.handedBy = note.handedBy;
  head.titleKnown = 0;
  head.titleSize = 0;
  if (known) {
    std::memcpy(locked.Memory().titleBefore, note.titleBefore->data(), note.titleBefore->size());
    head.titleSize = static_cast<std::uint32_t>(note.titleBefore->size());
    head.titleKnown = 1;
  }
}

std::optional<Answer> BurstQueue::TakeAnswer(std::size_t slot) {
  Locked locked(*this);
  return locked ? locked.TakeAnswer(slot) : std::nullopt;
}

RunId BurstQueue::Holder() {
  const Locked locked(*this);
  return locked ? HolderOf(locked.Head()) : RunId{};
}

RunId BurstQueue::TakeOver(RunId self, RunId dead) {
  Locked locked(*this);
  if (!locked) return self;
  if (!IsHolder(locked.Head(), dead)) return HolderOf(locked.Head());
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    if (!IsTakenBy(locked.Slot(i), dead)) continue;
    locked.Move<SlotState::kWaiting, SlotMover::kTakingOver>(
        i, [](SlotHead& head) { head.again = 1; });
  }
  BurstMemory& memory = locked.Memory();
  memory.head.holderPid = self.pid;
  memory.head.holderStart = self.created;
  return self;
}

}  // namespace lumbra
