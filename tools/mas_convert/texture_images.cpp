/*
 * Turns texture sources into power-of-two 8-bit RGBA images. DecodeTexture hands a file held in
 * memory to FFmpeg: ImageCodec probes its format through a custom I/O context whose callbacks walk
 * a MemoryReader, falling back on the name's extension, and the whole file is then decoded as one
 * packet into one frame. TexelTexture wraps assimp's BGRA texels as a single plane. Both end in
 * Resize, where swscale converts the pixel format and scales in one pass. Every FFmpeg object is
 * held by a unique_ptr whose deleter calls the matching free function.
 */
#include "texture_images.h"

#include <assimp/texture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "diagnostics.h"

namespace mas_convert {
namespace {

// Images larger than this on a side are refused before decoding.
constexpr int kLargestSource = 16384;

// The FFmpeg free functions take a pointer to the pointer and null it, so each deleter passes the
// address of its own by-value copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoFreer {
    // Frees the buffer the context holds when it is freed, which FFmpeg may have swapped for
    // another since allocation, and then the context itself.
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Borrows the bytes, which must outlive the I/O context that reads them; position stays in
// 0..size.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    std::size_t position = 0;
};

// Copies at most size bytes from the current position and advances it. At the end it returns
// AVERROR_EOF rather than 0. For example, 10000 bytes read into a 4096-byte buffer give 4096,
// 4096, 1808, then EOF.
int ReadMemory(void* opaque, uint8_t* buffer, int size)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const std::size_t left = r->bytes->size() - r->position;
    const std::size_t n = std::min(left, static_cast<std::size_t>(size));
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buffer, r->bytes->data() + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

// AVSEEK_SIZE asks only for the length. The AVSEEK_FORCE bit is masked off before whence is
// compared, and any other value is an absolute offset. A target of exactly size is allowed,
// meaning the end; anything outside 0..size fails and leaves position unchanged.
int64_t SeekMemory(void* opaque, int64_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<int64_t>(r->bytes->size());
    if (whence == AVSEEK_SIZE)
        return size;
    int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        target += static_cast<int64_t>(r->position);
    else if ((whence & ~AVSEEK_FORCE) == SEEK_END)
        target += size;
    if (target < 0 || target > size)
        return AVERROR(EINVAL);
    r->position = static_cast<std::size_t>(target);
    return target;
}

// The codec of an image file, told by its content (FFmpeg's image
// demuxers), else by its name's extension.
AVCodecID ImageCodec(const std::vector<uint8_t>& bytes, const std::string& name)
{
    MemoryReader reader{&bytes};
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    // Write flag 0 makes the context read-only; no write callback is given.
    std::unique_ptr<AVIOContext, IoFreer> io(
        avio_alloc_context(buffer, kBufferSize, 0, &reader, ReadMemory, nullptr, SeekMemory));
    AVFormatContext* format = avformat_alloc_context();
    if (io && format) {
        format->pb = io.get();
        // With the custom I/O flag, closing the format context leaves pb alone, so io keeps
        // ownership of it.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The empty file name works because the data come through pb, and the demuxer is chosen by
        // probing the content.
        if (avformat_open_input(&format, "", nullptr, nullptr) == 0) {
            // Declared after io, so it is destroyed first: the format context is closed before the
            // I/O context it reads through is freed.
            const std::unique_ptr<AVFormatContext, FormatCloser> opened(format);
            if (format->nb_streams > 0 && format->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                format->streams[0]->codecpar->codec_id != AV_CODEC_ID_NONE)
                return format->streams[0]->codecpar->codec_id;
            // The content opened but gave no video stream with a known codec, so the name's
            // extension decides, through the image2 format.
            return av_guess_codec(av_guess_format("image2", nullptr, nullptr), nullptr, name.c_str(), nullptr,
                                  AVMEDIA_TYPE_VIDEO);
        }
        // A failed open frees the context.
    } else {
        avformat_free_context(format);
    }
    return av_guess_codec(av_guess_format("image2", nullptr, nullptr), nullptr, name.c_str(), nullptr,
                          AVMEDIA_TYPE_VIDEO);
}

// Scales any picture to a power-of-two RGBA image.
content::Image Resize(const uint8_t* const planes[], const int strides[], AVPixelFormat format, int width,
                      int height, int largest)
{
    // Each side is rounded separately. A 300 x 1000 source gives 256 x 1024 when largest allows
    // it.
    const int w = TextureSide(width, largest);
    const int h = TextureSide(height, largest);
    const std::unique_ptr<SwsContext, ScaleFreer> scale(
        sws_getContext(width, height, format, w, h, AV_PIX_FMT_RGBA, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr,
                       nullptr, nullptr));
    if (!scale)
        throw ConvertError("the image's pixel format cannot be converted");
    content::Image image(w, h, true);
    std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    uint8_t* destination[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {w * 4, 0, 0, 0};
    // sws_scale returns the number of output rows it wrote; anything but h means the scaled
    // picture is incomplete.
    if (sws_scale(scale.get(), planes, strides, 0, height, destination, destinationStride) != h)
        throw ConvertError("the image could not be resized");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                              static_cast<std::size_t>(x)) * 4;
            // The packed RGBA buffer is copied texel by texel, because content::Image is filled
            // only through Set.
            image.Set(x, y, content::Rgba{p[0], p[1], p[2], p[3]});
        }
    return image;
}

}  // namespace

int TextureSide(int source, int largest)
{
    // Zero and negative sizes also give 1.
    if (source <= 1)
        return 1;
    // Rounds in log space. 300 gives log2 ≈ 8.23, rounded to 8, so 256; 384 gives ≈ 8.58, rounded
    // to 9, so 512.
    const int exponent = static_cast<int>(std::lround(std::log2(static_cast<double>(source))));
    // Capping the exponent at 30 keeps the shift within int, and largest is the final cap: with
    // largest 1024, 3000 gives 2048, which is cut to 1024.
    return std::min(1 << std::min(exponent, 30), largest);
}

content::Image DecodeTexture(const std::vector<uint8_t>& bytes, const std::string& name, int largest)
{
    if (bytes.empty())
        throw ConvertError("the image file is empty");
    // A failure is said in one warning of the converter's, not in FFmpeg's
    // own lines.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodecID id = ImageCodec(bytes, name);
    // AV_CODEC_ID_NONE is tested first, so the decoder is only looked up for a known codec.
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (codec == nullptr)
        throw ConvertError("not an image format that can be decoded");
    const std::unique_ptr<AVCodecContext, CodecFreer> context(avcodec_alloc_context3(codec));
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!context || !packet || !frame || avcodec_open2(context.get(), codec, nullptr) < 0)
        throw ConvertError(std::string("the ") + codec->name + " decoder could not start");
    // The whole file is one picture's packet.
    if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
        throw ConvertError("out of memory");
    // av_new_packet sizes the data to the file and adds FFmpeg's zeroed padding after it, so the
    // copy fills exactly the payload.
    std::memcpy(packet->data, bytes.data(), bytes.size());
    int result = avcodec_send_packet(context.get(), packet.get());
    if (result >= 0) {
        // A decoder may hold its only frame until it is drained. EAGAIN is answered by sending a
        // null packet, which signals the end of input, and then asking once more.
        result = avcodec_receive_frame(context.get(), frame.get());
        if (result == AVERROR(EAGAIN)) {
            avcodec_send_packet(context.get(), nullptr);
            result = avcodec_receive_frame(context.get(), frame.get());
        }
    }
    if (result < 0)
        throw ConvertError(std::string("the ") + codec->name + " image is damaged or cut short");
    // Checked before Resize, so a huge header size is refused before any scaling buffer is
    // allocated.
    if (frame->width < 1 || frame->height < 1 || frame->width > kLargestSource || frame->height > kLargestSource)
        throw ConvertError("the image's size " + std::to_string(frame->width) + " x " +
                           std::to_string(frame->height) + " is out of range");
    return Resize(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                  frame->height, largest);
}

content::Image TexelTexture(const aiTexel* texels, int width, int height, int largest)
{
    // The same limits as a decoded file; with sides capped at 16384, width * 4 stays well within
    // int.
    if (width < 1 || height < 1 || width > kLargestSource || height > kLargestSource)
        throw ConvertError("the embedded image's size is out of range");
    // aiTexel is laid out b, g, r, a.
    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(texels), nullptr, nullptr, nullptr};
    // One packed plane of four bytes per texel, rows top to bottom, with no padding between rows.
    const int strides[4] = {width * 4, 0, 0, 0};
    return Resize(planes, strides, AV_PIX_FMT_BGRA, width, height, largest);
}

}  // namespace mas_convert
