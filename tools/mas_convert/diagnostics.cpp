/*
 * Only the first warning of each kind is counted and printed; later ones of that kind are dropped.
 */
#include "diagnostics.h"

namespace mas_convert {

bool Warnings::Once(const std::string& kind, const std::string& message)
{
    if (!mKinds.insert(kind).second)
        return false;
    ++mCount;
    if (mOut != nullptr)
        std::fprintf(mOut, "warning: %s\n", message.c_str());
    return true;
}

}  // namespace mas_convert
