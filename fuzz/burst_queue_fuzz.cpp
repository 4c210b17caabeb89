// The burst queue's block, as any program of the session may have written
// it: its reader never reads outside the block (nor outside a view shorter
// than it), and every answer it gives is one a well-formed block could give.
//
// The input is a row of writes into a block of zeros, so that the fuzzer
// can reach each field: a first byte whose bit 0 begins the block (its mark,
// layout and size), then records of a kind (0 the head, 1 the title, 2 a
// slot's head, 3 a slot's arguments), a slot, an offset in that room and a
// length (both 16 bits, little-endian), followed by that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "burst/burst_block.h"
#include "fuzz/fuzz_target.h"

namespace lumbra::fuzz {
namespace {

std::size_t SlotAt(std::size_t slot) {
  return offsetof(BurstMemory, slots) + slot * sizeof(SlotHead);
}

// Where a record writes, and how much room it has there.
struct Room {
  std::size_t at;
  std::size_t size;
};
Room RoomOf(std::uint8_t kind, std::uint8_t slot) {
  const std::size_t s = slot % kBurstSlots;
  switch (kind % 4) {
    case 0:
      return {offsetof(BurstMemory, head), sizeof(BlockHead)};
    case 1:
      return {offsetof(BurstMemory, titleBefore), kTitleBytes};
    case 2:
      return {SlotAt(s), sizeof(SlotHead)};
    default:
      return {offsetof(BurstMemory, pool), kPoolBytes};
  }
}

// The ranges that Write wrote, to be cleared before the next input: the
// whole block, zeroed each time, would cost most of the fuzzer's time.
std::vector<std::pair<std::size_t, std::size_t>> written;

void Write(std::span<const std::uint8_t> input, std::vector<char>& block) {
  for (const auto& [at, length] : written) std::memset(block.data() + at, 0, length);
  written.clear();
  if (input.empty()) return;
  if (input[0] & 1) BeginBlock(block);
  written.emplace_back(0, sizeof(BlockHead));
  for (std::size_t i = 1; i + 6 <= input.size();) {
    const Room room = RoomOf(input[i], input[i + 1]);
    const std::size_t offset = (input[i + 2] | input[i + 3] << 8) % room.size;
    std::size_t length = input[i + 4] | input[i + 5] << 8;
    i += 6;
    length = std::min({length, input.size() - i, room.size - offset});
    std::memcpy(block.data() + room.at + offset, input.data() + i, length);
    written.emplace_back(room.at + offset, length);
    i += length;
  }
}

template <typename Char>
void Repack(const std::basic_string<Char>& word, std::string& bytes) {
  Check(word.find(Char{0}) == std::basic_string<Char>::npos, "a word holds no NUL");
  bytes.append(reinterpret_cast<const char*>(word.c_str()), (word.size() + 1) * sizeof(Char));
}
std::string Repacked(const Words& words) {
  std::string bytes;
  for (const Word& word : words) {
    if (word.IsUtf16()) {
      Repack(word.Units(), bytes);
    } else {
      Repack(word.Bytes(), bytes);
    }
  }
  return bytes;
}

template <typename T>
T FieldAt(const std::vector<char>& block, std::size_t at) {
  T value;
  std::memcpy(&value, block.data() + at, sizeof(T));
  return value;
}

void CheckView(const std::vector<char>& block, const BlockView& view) {
  const BlockHead& head = view.head;
  // As it lies, but a holder that has no slot, or no id, is read as none.
  BlockHead lying = FieldAt<BlockHead>(block, 0);
  if (head.holderPid == 0) lying.holderPid = 0, lying.holderStart = 0;
  Check(std::memcmp(&head, &lying, sizeof(head)) == 0, "the head is read as it lies");
  Check(head.mark == kBlockMark && head.layout == kBlockLayout && head.size == block.size(),
        "a sound block bears the mark, the layout and its size");
  Check(!head.titleKnown || head.titleSize <= kTitleBytes, "a known title fits its room");
  Check(head.lastFiles <= kMostHandedFiles, "a hand-over carries what the slots can hold");
  const std::optional<std::string> title = ReadTitle(block, head);
  Check(title.has_value() == (head.titleKnown == 1), "a title is given when it is known");
  if (title) {
    Check(head.handedOver == 1, "a title tells of a hand-over");
    Check(*title == std::string(block.data() + offsetof(BurstMemory, titleBefore), head.titleSize),
          "the title is the bytes of its size");
  }
  bool holderFound = head.holderPid == 0 && head.holderStart == 0;
  bool lyingHolderFound = false;
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    const SlotHead& slot = view.slots[i];
    Check(std::memcmp(&slot, block.data() + SlotAt(i), sizeof(slot)) == 0,
          "a slot's head is read as it lies");
    if (slot.state == static_cast<std::uint32_t>(SlotState::kFree)) continue;
    Check(slot.state <= static_cast<std::uint32_t>(SlotState::kAnswered), "a known state");
    Check(slot.pid != 0 && slot.order < head.nextOrder, "a run, with an order given");
    holderFound = holderFound || (slot.pid == head.holderPid && slot.start == head.holderStart);
    lyingHolderFound = lyingHolderFound || (slot.pid == FieldAt<BlockHead>(block, 0).holderPid &&
                                            slot.start == FieldAt<BlockHead>(block, 0).holderStart);
    // An answered run's words are read no more.
    if (slot.state == static_cast<std::uint32_t>(SlotState::kAnswered)) continue;
    Check(slot.wide <= 1 && slot.files <= 1 && slot.again <= 1, "flags of 0 or 1");
    Check(slot.size <= kSlotBytes && slot.at + slot.size <= kPoolBytes,
          "the arguments fit a slot and lie in the pool");
    if (slot.state != static_cast<std::uint32_t>(SlotState::kWaiting)) {
      Check(slot.takenBy != 0, "a run taken by a holder");
    }
    const std::optional<Words> words = ReadWords(block, i, slot);
    Check(words.has_value() == (slot.files == 1), "words when the run has files");
    if (!words) {
      Check(slot.size == 0, "a run without files has no arguments");
      continue;
    }
    for (const Word& word : *words) {
      Check(word.IsUtf16() == (slot.wide == 1), "wide words from a wide slot");
    }
    const std::string repacked = Repacked(*words);
    Check(repacked == std::string(block.data() + offsetof(BurstMemory, pool) + slot.at, slot.size),
          "the words re-packed are the slot's bytes");
  }
  Check(holderFound, "the holder has a slot");
  Check(head.holderPid != 0 || !lyingHolderFound || FieldAt<BlockHead>(block, 0).holderPid == 0,
        "a holder that has a slot is read as it lies");
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> input) {
  // Exactly the block's size, and its own allocation, so that a read past
  // it meets AddressSanitizer.
  static std::vector<char> block(sizeof(BurstMemory));
  Write(input, block);

  const std::optional<BlockView> view = ReadBlock(block);
  if (view) {
    CheckView(block, *view);
    const std::optional<BlockView> again = ReadBlock(block);
    Check(again && std::memcmp(&*again, &*view, sizeof(BlockView)) == 0,
          "a block reads the same twice");
  }
  Check(!IsNewBlock(block) || !view, "a block that no run has begun is not read");

  // A view shorter than the block (the system may give one of memory that
  // another program made smaller), in an allocation of its own: it is no
  // block, and no reader reads past it.
  const std::vector<char> cut(block.begin(),
                              block.begin() + input.size() % (offsetof(BurstMemory, pool) + 1));
  Check(!ReadBlock(cut), "a view shorter than the block is not read");
  Check(!ReadTitle(cut, FieldAt<BlockHead>(block, 0)), "no title from a short view");
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    Check(!ReadWords(cut, i, FieldAt<SlotHead>(block, SlotAt(i))), "no words from a short view");
  }

  // The word and title readers stay inside the block whatever head they get.
  const BlockHead head = FieldAt<BlockHead>(block, 0);
  if (const auto title = ReadTitle(block, head)) Check(title->size() <= kTitleBytes, "title room");
  for (std::size_t i = 0; i < kBurstSlots; ++i) {
    const SlotHead slot = FieldAt<SlotHead>(block, SlotAt(i));
    if (const auto words = ReadWords(block, i, slot)) {
      const std::size_t bytes = Repacked(*words).size();
      Check(bytes <= slot.size, "no more words than the size holds");
    }
  }
}

}  // namespace lumbra::fuzz
