// How long a run waits, and for what: the one place for every bound.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumbra {

// Runs are serialised by this mutex, one for every copy of the launcher in
// the logon session, since they all reach the same editor.
inline constexpr std::string_view kRunLockName = "Local\\Lumbra.Run";

// At most this long a run waits for the one before it; then it goes on
// without the mutex.
inline constexpr std::uint32_t kRunLockWaitMs = 30000;

// At most this long a run waits for the editor it started to hand its files
// to the running editor and end, or to become the editor and wait for input;
// and at most this long again, for an editor ready for input, to end or to
// have named its server, which it does only after it first waits for input.
inline constexpr std::uint32_t kEditorReadyWaitMs = 10000;

// How often the run looks for the server of the editor it started.
inline constexpr std::uint32_t kServerPollMs = 20;

// At most this long the window scan waits for an editor window to have
// handled what it posted to it: a restore behind the first main window, or
// a move in the z-order before the next. An editor that does not answer in
// that time ends the waits.
inline constexpr std::uint32_t kWindowAnswerWaitMs = 500;

// After a raise that restored a minimised editor window behind the first,
// the scan waits this long and stacks the main windows once more: a window
// manager (under Wine) may place a restored window below the focused one
// after the launcher has stacked it.
inline constexpr std::uint32_t kRestackAfterRestoreMs = 250;

}  // namespace lumbra
