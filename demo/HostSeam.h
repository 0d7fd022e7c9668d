#pragma once
// The program's one seam with the host it runs on. On the handheld, the
// system takes a program's end back to its menu and an error report stays on
// the screen until the user presses HOME. On the host the run is a process:
// its exit status must say how the program ended, and a run nobody watches
// (headless, recording) cannot wait for a HOME press. These calls are all
// the program needs of the host beyond the handheld's own services; nothing
// else in the program includes the host's headers.

namespace HostSeam {

// The program's result, as the process's exit status.
void SetExitStatus(int status);

// The program has shown its report of an error nobody caught and is about to
// sleep until HOME: the run ends as failed (status 1), at once when nobody
// watches.
void UncaughtErrorReported();

}  // namespace HostSeam
