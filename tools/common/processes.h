// Process ids, for the files a run names after itself: whether the run that made one is still alive.
#pragma once

namespace yptool {

// Whether a process with this id is running now.
bool processAlive(unsigned long pid);
unsigned long currentProcessId();

}  // namespace yptool
