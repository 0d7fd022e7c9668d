#pragma once
// Turning an image file into pixels: 32 bits per pixel, bytes red, green,
// blue, alpha, already in the swizzled block layout the graphics engine reads
// textures in (blocks of 16 bytes by 8 rows, 128 bytes each, row of blocks by
// row of blocks from the top).

namespace Orv {

class File;
class PSPBuffer;

class ImageLoader {
public:
    virtual ~ImageLoader() = default;

    // Loads the image `file` designates (the file only supplies its
    // directory path and name) into target, or into a new buffer the caller
    // owns when target is null, and returns it. The first argument has no
    // effect. Throws ReadError naming the file when it cannot be opened or
    // decoded, or holds a size the graphics engine cannot sample; a buffer
    // made here is then deleted, a caller's target is left as it was.
    virtual PSPBuffer* Load(int unused, File* file, PSPBuffer* target) = 0;
    // Nothing to give back for the loaders of this platform.
    virtual void Release() = 0;

    // A new loader for the platform's image files; the caller deletes it.
    static ImageLoader* Create();
};

// PNG files through libpng. Palette, grey, grey-alpha, 16-bit and
// transparency-chunk images are converted to 8-bit RGBA; images without
// alpha get alpha 255. Width and height must be powers of two up to 512.
// Only whole blocks are stored: an image narrower than 4 pixels or lower than
// 8 rows comes out all zero. A file that cannot be read is reported with a
// line on the standard output besides the ReadError.
class PSPImageLoader : public ImageLoader {
public:
    PSPImageLoader() = default;
    ~PSPImageLoader() override = default;

    PSPBuffer* Load(int unused, File* file, PSPBuffer* target) override;
    void Release() override {}
};

}  // namespace Orv
