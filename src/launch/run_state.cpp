// The run state of the process.
#include "launch/run_state.h"

namespace lumbra {

RunState S;

}  // namespace lumbra
