// A recording double of the platform: it keeps every call in order, answers
// from what the test set up, and tracks every handle, key, library and heap
// block it gave out, so that a test can check each was released exactly once.
// It knows nothing of the launcher's run state.
//
// It is built in parts, one file for each group of the platform's calls,
// with the script a test sets for them and what the double saw of them:
//
//   fake_base.h          the record of calls and resources, the clock, the other runs
//   fake_this_process.h  this process and its libraries
//   fake_processes.h     the other processes, and the started editor
//   fake_windows.h       the windows, and the messages to an editor's server
//   fake_files.h         files, by name and open
//   fake_registry.h      the registry
//   fake_shell.h         starts, the message box and the open-file dialog
//   fake_sync.h          the mutexes, shared memory and time
//   fake_code_pages.h    the ANSI code page and conversions
//
// in the order in which the platform's interface lists its groups, each part
// on the one before it, so that a call may use what an earlier part keeps
// (a window's process, a wait's clock).
#pragma once

#include "tests/doubles/fake_base.h"
#include "tests/doubles/fake_code_pages.h"
#include "tests/doubles/fake_files.h"
#include "tests/doubles/fake_processes.h"
#include "tests/doubles/fake_registry.h"
#include "tests/doubles/fake_shell.h"
#include "tests/doubles/fake_sync.h"
#include "tests/doubles/fake_text.h"
#include "tests/doubles/fake_this_process.h"
#include "tests/doubles/fake_windows.h"

namespace lumbra::testing {

class FakePlatform final : public FakeCodePages {
 public:
  // Fails the test for every resource not released, or released wrongly.
  void ExpectBalanced() const;
};

}  // namespace lumbra::testing
