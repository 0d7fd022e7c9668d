#pragma once
// Loading of the system's audio/video modules.

enum PspAvModule {
    PSP_AV_MODULE_AVCODEC = 0,    // audio codec support
    PSP_AV_MODULE_SASCORE = 1,
    PSP_AV_MODULE_ATRAC3PLUS = 2,
    PSP_AV_MODULE_MPEGBASE = 3,
    PSP_AV_MODULE_MP3 = 4,
    PSP_AV_MODULE_VAAC = 5,
    PSP_AV_MODULE_AAC = 6,
    PSP_AV_MODULE_G729 = 7,
};

// Error results of the module calls.
constexpr int SCE_UTILITY_ERROR_MODULE_ALREADY_LOADED = static_cast<int>(0x80111102);
constexpr int SCE_UTILITY_ERROR_MODULE_NOT_LOADED = static_cast<int>(0x80111103);
constexpr int SCE_UTILITY_ERROR_BAD_MODULE = static_cast<int>(0x80110F01);

// Loads a module; 0 on success. Loading a loaded module is an error.
int sceUtilityLoadAvModule(int module);
// Unloads a loaded module; unloading one that is not loaded is an error.
int sceUtilityUnloadAvModule(int module);
