#pragma once
// How the program is being watched: in a window someone can press HOME; when
// headless nobody can.

namespace psp::host {

void SetInteractive(bool interactive);

// The program has shown its uncaught-error report and will sleep until HOME.
// The run's exit status becomes 1; headless, HOME is pressed at once, since
// nobody else can.
void UncaughtErrorReported();

}  // namespace psp::host
