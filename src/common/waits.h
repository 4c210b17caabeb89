// How long a run waits, and for what: the one place for every bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumbra {

// Runs are serialised by this mutex, one for every copy of the launcher in
// the logon session, since they all reach the same editor.
inline constexpr std::string_view kRunLockName = "Local\\Lumbra.Run";

// At most this long a run waits for the one before it; then it goes on
// without the mutex. A run past the burst's slots counts only its waits
// while no run that lives holds the burst: it waits for the holder as long
// as that lives.
inline constexpr std::uint32_t kRunLockWaitMs = 30000;

// At most this long a run waits for the editor it started to hand its files
// to the running editor and end, or to become the editor and wait for input;
// and at most this long again, for an editor ready for input, to end or to
// have named its server, which it does only after it first waits for input.
inline constexpr std::uint32_t kEditorReadyWaitMs = 10000;

// How often the run looks for the server of the editor it started.
inline constexpr std::uint32_t kServerPollMs = 20;

// The runs of one launcher meet under these names followed by a number
// drawn from their settings file's path: a mutex that guards their queue,
// and the queue, in shared memory.
inline constexpr std::string_view kBurstLockName = "Local\\Lumbra.Burst.Lock.";
inline constexpr std::string_view kBurstQueueName = "Local\\Lumbra.Burst.Queue.";

// The queue's mutex is held for one short operation at a time; a run that
// cannot have it within this long (another program holds it) takes the queue
// for unsound and acts alone.
inline constexpr std::uint32_t kBurstLockWaitMs = 5000;

// How often a run that has handed its files to the run holding the burst
// looks for its answer, and whether that run still lives, and how often a
// run past the burst's slots looks for room in it. Each waits as long as
// that run lives.
inline constexpr std::uint32_t kBurstPollMs = 20;

// Before its first hand-over, a run that finds others already joined waits
// until none has joined for kGatherQuietMs, at most kGatherWaitMs in all, so
// that the runs of one selection, which start together, go in one start.
// A lone run finds none and does not wait.
inline constexpr std::uint32_t kGatherQuietMs = 50;

// Processes of the launcher's executable created within this long of the
// run that holds the burst (100 ns units: one second) are taken for runs of
// the same selection: it waits for each to join, or end, before its first
// hand-over, at most kGatherWaitMs, and then not for quiet.
inline constexpr std::uint64_t kSiblingCreationSpan = 10000000;
// A hand-over of the launcher that ended less than this long before a run
// takes the burst was of the same selection: the run's files go after it.
inline constexpr std::uint32_t kSelectionGapMs = 2000;
inline constexpr std::uint32_t kGatherWaitMs = 500;

// gvim loses the keys of a hand-over that come while it still carries out
// the ones before. So a hand-over waits until the editor that will take it
// is idle, at most kHandOverMostMs. An editor that answers no question is
// spaced by its title instead: a hand-over that follows another within
// kHandOverSpacingMs plus kHandOverPerFileMs for each file of that one waits
// until the editor has retitled its main window since, as gvim does once it
// has carried the hand-over out, and at least kHandOverSpacingMs after it;
// one that does not retitle is given the whole bound.
inline constexpr std::uint32_t kHandOverSpacingMs = 100;
inline constexpr std::uint32_t kHandOverPerFileMs = 250;
inline constexpr std::uint32_t kHandOverMostMs = 10000;

// At most this long a question to the editor's server waits for the
// server's thread to take it (gvim answers while it carries out keys, each
// time it looks for the user's input between files).
inline constexpr std::uint32_t kServerAnswerWaitMs = 1000;
// At most this long the keys of a hand-over wait for the server's thread to
// take them, as long as gvim's own client gives them: gvim takes them at
// its next look for messages, which a busy gvim makes every second or so.
inline constexpr std::uint32_t kServerKeysWaitMs = 5000;
// A server that has not taken this many questions in time, one after the
// other and none answered, is taken for one that does not answer.
inline constexpr int kSilentQuestions = 2;

// After a hand-over, the run asks the editor until it holds every file, at
// most kConfirmMs and kConfirmPerFileMs for each file, kConfirmMostMs in all;
// sooner when the editor is idle without them twice in a row: it lost them.
inline constexpr std::uint32_t kConfirmMs = 3000;
inline constexpr std::uint32_t kConfirmPerFileMs = 100;
inline constexpr std::uint32_t kConfirmMostMs = 20000;
// Past the bound, an editor whose buffers or tabs grew within this long is
// asked on, while they grow, within kConfirmMostMs: it carries out other
// work, past which it may be idle without the files.
inline constexpr std::uint32_t kConfirmGrowthMs = 1000;

// A question names files of at most about this many bytes; more go in
// several questions.
inline constexpr std::size_t kQuestionBytes = 32768;

// The files the editor did not take are handed over again, only they, at
// most this many times more.
inline constexpr int kHandOversAgain = 2;

// At most this long the window scan waits for an editor window to have
// handled what it posted to it: a restore behind the first main window, or
// a move in the z-order before the next. An editor that does not answer in
// that time ends the waits.
inline constexpr std::uint32_t kWindowAnswerWaitMs = 500;

// After a raise that restored a minimised editor window behind the first,
// the scan waits this long and stacks the main windows once more: a window
// manager may place a restored window below the focused one after the
// launcher has stacked it.
inline constexpr std::uint32_t kRestackAfterRestoreMs = 250;

// Once the first main window has answered after the raise, the scan reads
// the z-order and stacks the main windows again while they are out of their
// order, at most this many times: an editor that a window manager raises
// late takes its place above the next one back while that one is being
// raised, which then stays below it.
inline constexpr int kRestacksOutOfOrder = 2;
// Main windows found in their order are read once more this much later: a
// window manager may move one after the launcher's moves have all been
// handled.
inline constexpr std::uint32_t kOrderSettleMs = 100;

}  // namespace lumbra
