#include "Orv_ImageLoader.h"

#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_PSPBuffer.h"

namespace Orv {

ImageLoader* ImageLoader::Create() { return new PSPImageLoader(); }

PSPBuffer* PSPImageLoader::Load(int, File* file, PSPBuffer*)
{
    throw ReadError("PNG loading is not built yet", file ? file->GetName() : std::string());
}

}  // namespace Orv
