#pragma once
// Basic types of the system services.

#include <cstdint>

using SceUID = int32_t;   // identifier of a kernel object; negative: an error code
using SceSize = uint32_t;
using SceOff = int64_t;
using SceMode = int32_t;
