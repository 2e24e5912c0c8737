// What the process does before anything else on its main thread.
#pragma once

namespace marquill::shell {

// Reopens closed standard descriptors 0-2 on the null device, ignores broken pipes and the
// file-size limit's signal, and reports a main-thread stack overflow from an alternate signal
// stack before aborting.
void start_process();

}  // namespace marquill::shell
