/*
 * Tracks which audio and video modules are loaded as bits of one unsigned value guarded by a
 * mutex. Load sets a module's bit and unload clears it; each rejects unknown numbers, and load
 * refuses a module already loaded while unload refuses one not loaded. Nothing is actually loaded.
 */
#include "psp/utility.h"

#include <mutex>

namespace {
std::mutex gModuleMutex;
unsigned gLoaded = 0;  // bit per module

// Each module number is used directly as its bit position (1u << module).
bool Known(int module) { return module >= PSP_AV_MODULE_AVCODEC && module <= PSP_AV_MODULE_G729; }
}  // namespace

int sceUtilityLoadAvModule(int module)
{
    if (!Known(module))
        return SCE_UTILITY_ERROR_BAD_MODULE;
    std::lock_guard lock(gModuleMutex);
    if (gLoaded & (1u << module))
        return SCE_UTILITY_ERROR_MODULE_ALREADY_LOADED;
    gLoaded |= 1u << module;
    return 0;
}

int sceUtilityUnloadAvModule(int module)
{
    if (!Known(module))
        return SCE_UTILITY_ERROR_BAD_MODULE;
    std::lock_guard lock(gModuleMutex);
    if (!(gLoaded & (1u << module)))
        return SCE_UTILITY_ERROR_MODULE_NOT_LOADED;
    gLoaded &= ~(1u << module);
    return 0;
}
