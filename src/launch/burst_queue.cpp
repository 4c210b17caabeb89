// The queue in which the runs of one launcher gather their files.
#include "launch/burst_queue.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "common/waits.h"

namespace lumbra {

namespace {

// Lets separate processes started for one settings file pool their arguments in named shared
// memory, with one of them, the holder, acting for the rest. A slot goes from free to waiting in
// Arrive, to taken in TakeWaiting, to handed in MarkHanded and to answered in Reply, until
// TakeAnswer frees it. Finish gives up the burst, while FailUnanswered and TakeOver settle the
// slots when a holder fails or dies. The public operations reach the memory through Locked, so
// they need a queue that tests true. The memory is shared as raw bytes, hence the check below.
static_assert(std::is_trivially_copyable_v<BurstMemory>);

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// The number the names are drawn with: the settings file's path, its ASCII
// letters folded as the system folds a path's, in 16 hexadecimal digits.
std::string NameNumber(const std::string& ininame) {
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const char c : ininame) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Folding makes c:\a.ini and C:\A.INI draw the same number; bytes outside a to z are hashed as
    // they are.
    hash = (hash ^ (byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte)) * 0x100000001B3u;
  }
  std::string digits(16, '0');
  // Filled from the last digit backwards, so a small hash keeps its leading zeros and the length
  // stays 16.
  for (std::size_t i = 16; i-- > 0; hash >>= 4) digits[i] = "0123456789ABCDEF"[hash & 0xF];
  return digits;
}

// Writes the words one after another, each with its NUL: "a" and "bc" take 5 bytes as char, 10 as
// char16_t. Nothing here checks the slot's room; Arrive compares PackedSize with kSlotBytes first.
template <typename Char>
void Pack(const std::vector<std::basic_string<Char>>& words, BurstSlot& slot) {
  std::size_t at = 0;
  for (const auto& word : words) {
    const std::size_t bytes = (word.size() + 1) * sizeof(Char);
    std::memcpy(slot.data + at, word.c_str(), bytes);
    at += bytes;
  }
  slot.size = static_cast<std::uint32_t>(at);
}

template <typename Char>
std::vector<std::basic_string<Char>> Unpack(const BurstSlot& slot) {
  std::vector<std::basic_string<Char>> words;
  std::basic_string<Char> word;
  for (std::size_t at = 0; at + sizeof(Char) <= slot.size; at += sizeof(Char)) {
    Char unit;
    // Copied out rather than read through a cast pointer, since data is a plain char array.
    std::memcpy(&unit, slot.data + at, sizeof(Char));
    if (unit == Char{0}) {
      words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before the next word.
      word.clear();
    } else {
      word.push_back(unit);
    }
  }
  return words;
}

template <typename Char>
std::size_t PackedSize(const std::vector<std::basic_string<Char>>& words) {
  std::size_t bytes = 0;
  for (const auto& word : words) bytes += (word.size() + 1) * sizeof(Char);
  return bytes;
}

// The state is checked too, because takenBy keeps its value after the slot is answered.
bool IsTakenBy(const BurstSlot& slot, RunId holder) {
  return slot.takenBy == holder.pid &&
         (slot.state == static_cast<std::uint32_t>(SlotState::kTaken) ||
          slot.state == static_cast<std::uint32_t>(SlotState::kHanded));
}

SlotState StateOf(const BurstSlot& slot) { return static_cast<SlotState>(slot.state); }
void SetState(BurstSlot& slot, SlotState state) { slot.state = static_cast<std::uint32_t>(state); }

}  // namespace

// The queue's mutex, held for the length of one operation; an abandoned
// one (a run ended while it held it) too.
class BurstQueue::Locked {
 public:
  explicit Locked(BurstQueue& queue) : queue_(queue), hold_(queue.lock_.get(), kInfinite) {}
  BurstMemory& operator*() const { return *queue_.memory_; }
  BurstMemory* operator->() const { return queue_.memory_; }

 private:
  BurstQueue& queue_;
  const MutexHold hold_;
};

// Any step that fails returns with memory_ still null, which is what operator bool reports.
// Nothing is initialised here: all zeros already reads as an empty queue, since kFree is 0 and a
// holderPid of 0 means no holder.
BurstQueue::BurstQueue(const std::string& ininame) {
  const std::string number = NameNumber(ininame);
  lock_.reset(Sys().CreateMutexA(std::string(kBurstLockName) + number));
  if (!lock_) return;
  mapping_.reset(
      Sys().CreateFileMappingA(std::string(kBurstQueueName) + number, sizeof(BurstMemory)));
  if (!mapping_) return;
  view_.reset(Sys().MapViewOfFile(mapping_.get(), sizeof(BurstMemory)));
  memory_ = reinterpret_cast<BurstMemory*>(view_.get());
}

std::optional<Arrival> BurstQueue::Arrive(RunId self, const std::optional<Arguments>& arguments) {
  const std::size_t bytes =
      arguments ? std::visit([](const auto& words) { return PackedSize(words); }, *arguments) : 0;
  // Checked before a slot is claimed, so a refused run leaves no trace in the queue.
  if (bytes > kSlotBytes) return std::nullopt;
  const Locked memory(*this);
  BurstSlot* const end = memory->slots + kBurstSlots;
  BurstSlot* const slot = std::find_if(
      memory->slots, end, [](const BurstSlot& s) { return StateOf(s) == SlotState::kFree; });
  if (slot == end) return std::nullopt;
  // The first run to arrive becomes the holder, yet its own slot waits like the others, so its
  // TakeWaiting returns its own arguments as well.
  if (memory->holderPid == 0) {
    memory->holderPid = self.pid;
    memory->holderStart = self.start;
  }
  SetState(*slot, SlotState::kWaiting);
  slot->pid = self.pid;
  slot->start = self.start;
  slot->order = memory->nextOrder++;
  slot->takenBy = 0;
  slot->answer = 0;
  slot->wide = arguments && std::holds_alternative<std::vector<std::u16string>>(*arguments);
  slot->size = 0;
  // Set even for an empty argument list, which packs to size 0 and would otherwise look like a run
  // without files.
  slot->files = arguments ? 1 : 0;
  if (arguments) std::visit([&](const auto& words) { Pack(words, *slot); }, *arguments);
  return Arrival{static_cast<std::size_t>(slot - memory->slots),
                 {memory->holderPid, memory->holderStart}};
}

std::vector<JoinedRun> BurstQueue::TakeWaiting(RunId holder) {
  std::vector<JoinedRun> runs;
  {
    // The lock covers only the copying out; the sorting below works on private data and keeps no
    // other run waiting.
    const Locked memory(*this);
    for (std::size_t i = 0; i < kBurstSlots; ++i) {
      BurstSlot& slot = memory->slots[i];
      if (StateOf(slot) != SlotState::kWaiting) continue;
      SetState(slot, SlotState::kTaken);
      slot.takenBy = holder.pid;
      JoinedRun run{i, {slot.pid, slot.start}, slot.order, {}};
      if (slot.files) {
        if (slot.wide) {
          run.arguments = Unpack<char16_t>(slot);
        } else {
          run.arguments = Unpack<char>(slot);
        }
      }
      runs.push_back(std::move(run));
    }
  }
  // Slot order says nothing about start order, as freed slots are reused. Runs with (start, order)
  // of (100, 5), (90, 7) and (100, 3) come out as (90, 7), (100, 3), (100, 5).
  std::sort(runs.begin(), runs.end(), [](const JoinedRun& a, const JoinedRun& b) {
    return a.run.start != b.run.start ? a.run.start < b.run.start : a.order < b.order;
  });
  return runs;
}

std::size_t BurstQueue::CountWaiting() {
  const Locked memory(*this);
  return std::count_if(memory->slots, memory->slots + kBurstSlots,
                       [](const BurstSlot& s) { return StateOf(s) == SlotState::kWaiting; });
}

bool BurstQueue::HasArrived(std::uint32_t pid) {
  const Locked memory(*this);
  // An answered slot still counts; the run stops being found once TakeAnswer frees it.
  return std::any_of(memory->slots, memory->slots + kBurstSlots, [&](const BurstSlot& s) {
    return StateOf(s) != SlotState::kFree && s.pid == pid;
  });
}

std::uint32_t BurstQueue::Arrivals() {
  const Locked memory(*this);
  return memory->nextOrder;
}

// From this mark on, a failure or a takeover answers the slot as done instead of failing it or
// handing its files over twice.
void BurstQueue::MarkHanded(const std::vector<std::size_t>& slots) {
  const Locked memory(*this);
  for (const std::size_t i : slots) SetState(memory->slots[i], SlotState::kHanded);
}

void BurstQueue::Reply(std::size_t slot, Answer answer) {
  const Locked memory(*this);
  memory->slots[slot].answer = answer;
  SetState(memory->slots[slot], SlotState::kAnswered);
}

// The check and the release share one lock, so no run can slip in between and wait for a holder
// that has gone. A run arriving earlier makes this false, and the holder has to take it; one
// arriving later finds no holder and becomes it.
bool BurstQueue::Finish(RunId holder) {
  const Locked memory(*this);
  if (std::any_of(memory->slots, memory->slots + kBurstSlots,
                  [](const BurstSlot& s) { return StateOf(s) == SlotState::kWaiting; })) {
    return false;
  }
  // The start time is compared as well, because the system reuses process ids.
  if (memory->holderPid == holder.pid && memory->holderStart == holder.start) {
    memory->holderPid = 0;
    memory->holderStart = 0;
  }
  return true;
}

void BurstQueue::FailUnanswered(RunId holder, Answer failed) {
  const Locked memory(*this);
  for (BurstSlot& slot : memory->slots) {
    if (StateOf(slot) == SlotState::kWaiting || IsTakenBy(slot, holder)) {
      // The answer depends on the old state, so it is chosen before the state changes.
      slot.answer = StateOf(slot) == SlotState::kHanded ? kAnswerDone : failed;
      SetState(slot, SlotState::kAnswered);
    }
  }
  if (memory->holderPid == holder.pid && memory->holderStart == holder.start) {
    memory->holderPid = 0;
    memory->holderStart = 0;
  }
}

std::optional<HandOverNote> BurstQueue::LastHandOver() {
  const Locked memory(*this);
  if (!memory->handedOver) return std::nullopt;
  HandOverNote note{memory->lastHandOver, memory->lastFiles, std::nullopt};
  if (memory->titleKnown) note.titleBefore.emplace(memory->titleBefore, memory->titleSize);
  return note;
}

void BurstQueue::NoteHandOver(const HandOverNote& note) {
  const Locked memory(*this);
  memory->handedOver = 1;
  memory->lastHandOver = note.tick;
  memory->lastFiles = note.files;
  // A title longer than the buffer is noted as unknown, not cut short; an empty title is known,
  // with size 0.
  memory->titleKnown = note.titleBefore && note.titleBefore->size() <= kTitleBytes;
  memory->titleSize = 0;
  if (memory->titleKnown) {
    memory->titleSize = static_cast<std::uint32_t>(note.titleBefore->size());
    std::memcpy(memory->titleBefore, note.titleBefore->data(), note.titleBefore->size());
  }
}

std::optional<Answer> BurstQueue::TakeAnswer(std::size_t slot) {
  const Locked memory(*this);
  BurstSlot& mine = memory->slots[slot];
  if (StateOf(mine) != SlotState::kAnswered) return std::nullopt;
  SetState(mine, SlotState::kFree);
  // The lock is held until the result has been copied, so a new arrival cannot reset the freed
  // slot first.
  return mine.answer;
}

RunId BurstQueue::Holder() {
  const Locked memory(*this);
  return {memory->holderPid, memory->holderStart};
}

RunId BurstQueue::TakeOver(RunId self, RunId dead) {
  const Locked memory(*this);
  // Several waiting runs may notice the same death. The first one replaces the holder; the others
  // no longer find `dead` here and get the current holder back, or zeros if the burst was let go.
  if (memory->holderPid != dead.pid || memory->holderStart != dead.start) {
    return {memory->holderPid, memory->holderStart};
  }
  for (BurstSlot& slot : memory->slots) {
    if (!IsTakenBy(slot, dead)) continue;
    if (StateOf(slot) == SlotState::kHanded) {
      slot.answer = kAnswerDone;
      SetState(slot, SlotState::kAnswered);
    } else {
      // Back to waiting, so the new holder's TakeWaiting collects it again, its own slot included
      // if `dead` had taken that.
      SetState(slot, SlotState::kWaiting);
    }
  }
  memory->holderPid = self.pid;
  memory->holderStart = self.start;
  return self;
}

}  // namespace lumbra
