// Module loading. The host has no module files: the system's modules (the
// codecs among them) are built into the platform, so loading one records it
// and starting it succeeds.

#include <cstring>
#include <map>
#include <string>

#include "kernel_internal.h"
#include "psp/kernel.h"

namespace {

// Filled in by sceKernelLoadModule; the partitions stay zero when no option block is given, and
// started flips once, in sceKernelStartModule.
struct ModuleRecord {
    std::string path;
    int flags = 0;
    SceUID textPartition = 0;
    SceUID dataPartition = 0;
    bool started = false;
};

// Guarded by the kernel lock; never destroyed.
std::map<SceUID, ModuleRecord>& Modules()
{
    static auto* modules = new std::map<SceUID, ModuleRecord>;
    return *modules;
}

// Accepts only a file directly under flash0:/kd/ that ends in .prx and has a non-empty stem:
// "flash0:/kd/a.prx" (16 chars, above 11 + 4) passes, "flash0:/kd/.prx" (15) fails on length, and
// "flash0:/kd/x/a.prx" fails on the slash after the prefix.
bool SystemModule(const char* path)
{
    constexpr char kPrefix[] = "flash0:/kd/";
    constexpr char kSuffix[] = ".prx";
    const std::size_t n = std::strlen(path);
    // sizeof counts the terminating NUL, so one is taken off to get the visible length.
    const std::size_t prefix = sizeof kPrefix - 1;
    const std::size_t suffix = sizeof kSuffix - 1;
    return n > prefix + suffix && std::strncmp(path, kPrefix, prefix) == 0 &&
           std::strcmp(path + n - suffix, kSuffix) == 0 && std::strchr(path + prefix, '/') == nullptr;
}

}  // namespace

// No file is read. The record is built before the lock is taken, and every load, even of the same
// path, gets a fresh id from the kernel's shared object counter.
SceUID sceKernelLoadModule(const char* path, int flags, const SceKernelLMOption* option)
{
    if (path == nullptr)
        return kSceKernelErrorIllegalArgument;
    if (!SystemModule(path))
        return kSceKernelErrorModuleNotFound;
    ModuleRecord record;
    record.path = path;
    record.flags = flags;
    if (option != nullptr) {
        record.textPartition = option->textPartition;
        record.dataPartition = option->dataPartition;
    }
    std::lock_guard lock(psp::host::detail::KernelMutex());
    const SceUID id = psp::host::detail::NewObjectIdLocked();
    Modules().emplace(id, std::move(record));
    return id;
}

// The argument size and block are ignored; a second start of the same id fails, and status, when
// given, reads 0.
int sceKernelStartModule(SceUID id, SceSize, void*, int* status, void*)
{
    std::lock_guard lock(psp::host::detail::KernelMutex());
    const auto it = Modules().find(id);
    if (it == Modules().end())
        return kSceKernelErrorUnknownModule;
    if (it->second.started)
        return kSceKernelErrorModuleStarted;
    it->second.started = true;
    if (status != nullptr)
        *status = 0;
    return 0;
}
