/*
 * Forwards both seam calls unchanged to the host library's functions of the same names.
 */
#include "HostSeam.h"

#include <psp/host/kernel.h>
#include <psp/host/session.h>

namespace HostSeam {

void SetExitStatus(int status)
{
    psp::host::SetExitStatus(status);
}

void UncaughtErrorReported()
{
    psp::host::UncaughtErrorReported();
}

}  // namespace HostSeam
