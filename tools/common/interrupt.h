// How the programs end when asked to: Ctrl-C, a closed console or terminal and a request to end become
// a stop that the program checks at its own steps, so that it cleans up before it ends (exit code 130);
// and a file size limit becomes a failed write instead of a signal that ends the program.
#pragma once

namespace yptool {

// From here on Ctrl-C, a console's or terminal's closing and a request to end (SIGINT, SIGHUP,
// SIGTERM) set the stop instead of ending the program. A signal that was ignored when the program
// started stays ignored, as for a program started with nohup or in the background.
void stopOnInterrupt();
// Whether a stop was asked for.
bool stopAsked();
// On Windows the event that is set with the stop, to wait on beside other handles; null elsewhere.
void* stopEvent();

// Natively, a write beyond the size limit for files (ulimit -f) fails with EFBIG, which the program
// reports, instead of ending it with SIGXFSZ. Nothing on Windows.
void failWritesBeyondFileSizeLimit();

}  // namespace yptool
