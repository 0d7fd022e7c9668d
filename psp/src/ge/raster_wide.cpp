// The pixel loops built for processors with AVX2 (see raster_setup.h).

#include "raster_kernels.h"

namespace psp::ge::raster {

const KernelTables& WideKernels()
{
    static constexpr KernelTables kTables = MakeKernelTables();
    return kTables;
}

}  // namespace psp::ge::raster
