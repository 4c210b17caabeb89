// The run state of the process.
#include "common/run_state.h"

namespace lumbra {

RunState TheRun;

}  // namespace lumbra
