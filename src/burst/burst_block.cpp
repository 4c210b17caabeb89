// The burst queue's block and its reader.
#include "burst/burst_block.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace lumbra {

namespace {

static_assert(std::is_trivially_copyable_v<BurstMemory>);
static_assert(sizeof(BlockHead) % 8 == 0 && sizeof(SlotHead) % 8 == 0);
static_assert(offsetof(BurstMemory, slots) % 8 == 0 && offsetof(BurstMemory, pool) % 8 == 0);
static_assert(sizeof(BurstMemory) <= 0xFFFFFFFF);

// A field of the block, copied out of its bytes once: what another process
// writes into it afterwards changes nothing that was checked.
template <typename T>
T ReadAt(std::span<const char> block, std::size_t at) {
  T value;
  std::memcpy(&value, block.data() + at, sizeof(T));
  return value;
}

std::size_t SlotAt(std::size_t slot) {
  return offsetof(BurstMemory, slots) + slot * sizeof(SlotHead);
}
// Where a slot's arguments begin in the block; its head is checked to keep
// them within the pool.
std::size_t DataAt(const SlotHead& slot) { return offsetof(BurstMemory, pool) + slot.at; }

// Whether a slot's arguments fit a slot and lie within the pool.
bool InPool(const SlotHead& slot) {
  return slot.size <= kSlotBytes && slot.at <= kPoolBytes && slot.size <= kPoolBytes - slot.at;
}

bool IsFlag(std::uint32_t value) { return value <= 1; }

bool HeadHolds(const BlockHead& head) {
  return head.mark == kBlockMark && head.layout == kBlockLayout &&
         head.size == sizeof(BurstMemory) && IsFlag(head.handedOver) && IsFlag(head.titleKnown) &&
         (!head.titleKnown || (head.handedOver && head.titleSize <= kTitleBytes)) &&
         head.lastFiles <= kMostHandedFiles;
}

bool SlotHolds(std::span<const char> block, const SlotHead& s, const BlockHead& head) {
  const auto state = static_cast<SlotState>(s.state);
  if (state == SlotState::kFree) return true;
  if (s.state > static_cast<std::uint32_t>(SlotState::kAnswered)) return false;
  if (s.pid == 0 || s.order >= head.nextOrder) return false;
  // An answered run's arguments are read no more, and their room goes to
  // the runs that come after it.
  if (state == SlotState::kAnswered) return true;
  if (!IsFlag(s.wide) || !IsFlag(s.files) || !IsFlag(s.again)) return false;
  const bool taken = state == SlotState::kTaken || state == SlotState::kHanded;
  if (taken && s.takenBy == 0) return false;
  if (!InPool(s)) return false;
  if (!s.files) return s.size == 0 && !s.wide;
  const std::size_t unit = s.wide ? 2 : 1;
  if (s.size % unit != 0) return false;
  if (s.size == 0) return true;
  // The last word is ended by its NUL.
  const std::size_t last = DataAt(s) + s.size - unit;
  return s.wide ? ReadAt<char16_t>(block, last) == 0 : ReadAt<char>(block, last) == 0;
}

template <typename Char>
Words Unpack(std::span<const char> data) {
  Words words;
  std::basic_string<Char> word;
  for (std::size_t at = 0; at + sizeof(Char) <= data.size(); at += sizeof(Char)) {
    Char unit;
    std::memcpy(&unit, data.data() + at, sizeof(Char));
    if (unit == Char{0}) {
      words.push_back(Word(std::move(word)));
      word.clear();
    } else {
      word.push_back(unit);
    }
  }
  return words;
}

}  // namespace

bool IsNewBlock(std::span<const char> block) {
  if (block.size() < sizeof(BlockHead)) return false;
  for (std::size_t i = 0; i < sizeof(BlockHead); ++i) {
    if (block[i] != 0) return false;
  }
  return true;
}

void BeginBlock(std::span<char> block) {
  if (block.size() < sizeof(BlockHead)) return;
  BlockHead head{};
  head.mark = kBlockMark;
  head.layout = kBlockLayout;
  head.size = sizeof(BurstMemory);
  std::memcpy(block.data(), &head, sizeof(head));
}

std::optional<BlockView> ReadBlock(std::span<const char> block) {
  if (block.size() != sizeof(BurstMemory)) return std::nullopt;
  BlockView view;
  view.head = ReadAt<BlockHead>(block, offsetof(BurstMemory, head));
  if (!HeadHolds(view.head)) return std::nullopt;
  bool holderFound = false;
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    SlotHead& slot = view.slots[i];
    slot = ReadAt<SlotHead>(block, SlotAt(i));
    if (!SlotHolds(block, slot, view.head)) return std::nullopt;
    // The holder arrived as a run, and its slot stays until it lets the
    // burst go.
    holderFound =
        holderFound || (static_cast<SlotState>(slot.state) != SlotState::kFree &&
                        slot.pid == view.head.holderPid && slot.start == view.head.holderStart);
  }
  // Without its slot it is a run that ended between its writes: none holds.
  if (!holderFound) view.head.holderPid = 0;
  if (view.head.holderPid == 0) view.head.holderStart = 0;
  return view;
}

std::optional<Words> ReadWords(std::span<const char> block, std::size_t slot,
                               const SlotHead& head) {
  if (block.size() != sizeof(BurstMemory) || !head.files || slot >= kBurstSlots || !InPool(head)) {
    return std::nullopt;
  }
  const std::span<const char> data = block.subspan(DataAt(head), head.size);
  if (head.wide) return Unpack<char16_t>(data);
  return Unpack<char>(data);
}

std::optional<std::string> ReadTitle(std::span<const char> block, const BlockHead& head) {
  if (block.size() != sizeof(BurstMemory) || !head.titleKnown || head.titleSize > kTitleBytes) {
    return std::nullopt;
  }
  return std::string(block.data() + offsetof(BurstMemory, titleBefore), head.titleSize);
}

}  // namespace lumbra
