// The burst queue's block as it lies in shared memory, and its reader.
//
// The block is input from outside: any program of the user's session can
// open it by its name and write anything into it. So every field the
// queue's operations act on is read once, from the block's bytes, and
// checked against the room it may use before anything is copied; a block
// that fails a check is not used at all. A run may also be ended between
// two of its writes: every field is written before the one that makes it
// count, so that what such a run leaves still passes the checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/editor.h"
#include "launch/command_line.h"

namespace lumbra {

inline constexpr std::size_t kBurstSlots = 64;
// The editor's title is read into a name buffer, so it fits one.
inline constexpr std::size_t kTitleBytes = kNameBufferSize;
// A slot holds a run's arguments as its command line gave them: a command
// line of the longest length in UTF-16, each word ended by a NUL.
inline constexpr std::size_t kSlotBytes = 66 * 1024;
// The slots' arguments lie in one pool, each slot's in a stretch of its own,
// the lowest that no other slot in use has: room for several command lines
// of the longest length, and for very many of one file each. The system
// makes a run pay for the size of the block it maps, not only for the pages
// it touches.
inline constexpr std::size_t kPoolBytes = 256 * 1024;

// The block begins with this mark ("LmBQ" in memory), the number of its
// layout and its size. The layout's number is part of the queue's name as
// well, so that launchers of other layouts gather in queues of their own.
inline constexpr std::uint32_t kBlockMark = 0x51426D4C;
inline constexpr std::uint32_t kBlockLayout = 5;

enum class SlotState : std::uint32_t {
  kFree,
  kWaiting,   // joined: its files wait for a hand-over
  kTaken,     // a holder is handing them over
  kHanded,    // the start that carried them was made
  kAnswered,  // its outcome is there to read
};

// A slot's fields; its arguments lie apart, in the pool.
struct SlotHead {
  std::uint32_t state;  // SlotState
  std::uint32_t pid;
  std::uint64_t start;    // its process's creation time
  std::uint32_t order;    // arrival, for runs created in the same moment
  std::uint32_t takenBy;  // the holder that took it (counts while taken or handed)
  std::uint32_t answer;   // once answered
  std::uint32_t wide;     // the arguments are UTF-16
  std::uint32_t size;     // bytes of the arguments
  std::uint32_t files;    // it has arguments (none: a run without files)
  std::uint32_t again;    // a holder that ended had taken it
  std::uint32_t at;       // where the arguments begin in the pool
};

// The block's fields, before the slots' heads.
struct BlockHead {
  std::uint32_t mark;
  std::uint32_t layout;
  std::uint32_t size;       // of the whole block
  std::uint32_t holderPid;  // 0: none holds the burst (and its start counts not)
  std::uint64_t holderStart;
  std::uint32_t nextOrder;
  std::uint32_t handedOver;    // a hand-over has been made; the rest tells of it
  std::uint32_t lastHandOver;  // the tick count at its end
  std::uint32_t lastFiles;
  std::uint32_t titleKnown;
  std::uint32_t titleSize;  // counts while the title is known
  std::uint64_t handedBy;   // the creation time of the last-made run it carried
};
// Every step of every run reads the block's head and all the slots' heads:
// they lie together at its start, and the arguments after them.
struct BurstMemory {
  BlockHead head;
  SlotHead slots[kBurstSlots];
  char titleBefore[kTitleBytes];
  char pool[kPoolBytes];
};

// Most files one hand-over can carry: the pool full of one-byte words.
inline constexpr std::uint32_t kMostHandedFiles = kPoolBytes / 2;

// The block's fields, each read once from its bytes and checked.
struct BlockView {
  BlockHead head;
  std::array<SlotHead, kBurstSlots> slots;
};

// A block that no run has begun yet: its head is all zeros, as the system
// makes new shared memory.
bool IsNewBlock(std::span<const char> block);
// Writes the mark, the layout and the size into a new block.
void BeginBlock(std::span<char> block);

// The fields of `block` (sizeof(BurstMemory) bytes; fewer make no view),
// when every check holds: its mark, layout and size; a known title that fits
// its room; and in every slot that is not free, a known state, a run and an
// order below the next one; in every slot that still needs its arguments
// (not answered), arguments that fit a slot and lie within the pool (whole
// UTF-16 units when wide, the last word ended by its NUL), flags of 0 or 1
// and, when taken, its holder. Nothing when any fails. A holder that has no
// slot (a run ended inside its arrival or its takeover) is read as none.
std::optional<BlockView> ReadBlock(std::span<const char> block);

// The arguments of slot `slot` whose head ReadBlock gave (none: a run
// without files), read within the size that head gives: each word in
// UTF-16 when the slot is wide, else in the ANSI code page.
std::optional<Words> ReadWords(std::span<const char> block, std::size_t slot, const SlotHead& head);
// The editor's title that the head ReadBlock gave tells of, if known.
std::optional<std::string> ReadTitle(std::span<const char> block, const BlockHead& head);

}  // namespace lumbra
