// The ATRAC decoder's ids and what each delivers: the blocks of the file
// decoded in turn, the leading frames dropped, the length cut to what the
// file states, calls of the maximum size, and the loop.
//
// Everything the decoder allocates is the platform's, not the program's: each
// call runs in the platform's scope, also where a call holds the last
// reference to a track whose id was released meanwhile.
//
// A file that is refused gets one line on stderr saying why ("atrac: ...");
// the caller sees only the code.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "atrac_decoder.h"
#include "atrac_riff.h"
#include "psp/atrac.h"
#include "psp/heap.h"

namespace {

using psp::detail::AtracFile;
using psp::detail::Refuse;

class Track {
public:
    std::mutex mutex;  // calls on one id are serialised

    // Returns 0 or an error code, and then why.
    int SetUp(const uint8_t* data, uint32_t size, std::string& why)
    {
        if (const int error = psp::detail::ParseAtracFile(data, size, file_, why))
            return error;
        const std::size_t bytes = static_cast<std::size_t>(file_.blocks) * static_cast<std::size_t>(file_.blockAlign);
        blocks_.assign(data + file_.dataOffset, data + file_.dataOffset + bytes);
        pcm_.assign(static_cast<std::size_t>(file_.samplesPerBlock) * 2, 0);
        std::string codec;
        if (!decoder_.Open(file_, &codec))
            return Refuse(why, kSceAtracErrorCodec, "the %s codec did not start for %d channel(s), block size %d: %s",
                          psp::detail::AtracCodecName(file_.codec), file_.channels, file_.blockAlign, codec.c_str());
        nextBlock_ = 0;
        discard_ = file_.skip;
        return 0;
    }

    int MaxSamples() const { return file_.samplesPerBlock; }

    int SetLoops(int loops)
    {
        if (loops < -1)
            return kSceAtracErrorBadArgument;
        if (loops != 0 && !file_.hasLoop)
            return kSceAtracErrorNoLoop;
        loops_ = loops;
        return 0;
    }

    int Decode(int16_t* out, int* samples, int* end, int* remainingFrames)
    {
        if (ended_) {
            *samples = 0;
            *end = 1;
            *remainingFrames = file_.blocks - nextBlock_;
            return kSceAtracErrorAllDecoded;
        }
        const int want = file_.samplesPerBlock;
        int got = 0;
        bool damaged = false;
        while (got < want) {
            const int64_t regionEnd = Looping() ? file_.loopEnd : file_.length;
            if (position_ >= regionEnd) {
                if (!Looping())
                    break;
                if (loops_ > 0)
                    --loops_;
                SeekTo(file_.loopStart);
                continue;
            }
            if (pcmCount_ == 0) {
                if (nextBlock_ >= file_.blocks) {
                    // The codec gave fewer frames than the blocks promised.
                    file_.length = position_;
                    file_.hasLoop = false;
                    break;
                }
                DecodeNextBlock();
                continue;
            }
            const int n = static_cast<int>(std::min<int64_t>({pcmCount_, want - got, regionEnd - position_}));
            std::memcpy(out + 2 * got, pcm_.data() + 2 * pcmRead_, static_cast<std::size_t>(n) * 4);
            damaged = damaged || pcmDamaged_;
            got += n;
            pcmRead_ += n;
            pcmCount_ -= n;
            position_ += n;
        }
        ended_ = !Looping() && position_ >= file_.length;
        *samples = got;
        *end = ended_ ? 1 : 0;
        *remainingFrames = file_.blocks - nextBlock_;
        return damaged ? kSceAtracErrorBadFrame : 0;
    }

private:
    bool Looping() const { return file_.hasLoop && loops_ != 0 && position_ <= file_.loopEnd; }

    void DecodeNextBlock()
    {
        const uint8_t* block = blocks_.data() + static_cast<std::size_t>(nextBlock_) * file_.blockAlign;
        ++nextBlock_;
        pcmDamaged_ = !decoder_.Decode(block, pcm_.data());
        pcmRead_ = 0;
        pcmCount_ = file_.samplesPerBlock;
        const int drop = static_cast<int>(std::min<int64_t>(discard_, pcmCount_));
        pcmRead_ += drop;
        pcmCount_ -= drop;
        discard_ -= drop;
    }

    // Goes on from a playable position. After a flush the codec's first two
    // blocks are not what a straight decode gives, so decoding starts two
    // blocks early and drops them; near the start the codec starts afresh.
    void SeekTo(int64_t position)
    {
        const int64_t frame = position + file_.skip;
        const int block = static_cast<int>(frame / file_.samplesPerBlock);
        int first = block - 2;
        if (first >= 0) {
            decoder_.Flush();
        } else {
            first = 0;
            decoder_.Open(file_);  // the same format opened before
        }
        nextBlock_ = first;
        discard_ = frame - static_cast<int64_t>(first) * file_.samplesPerBlock;
        pcmCount_ = 0;
        position_ = position;
    }

    AtracFile file_;
    std::vector<uint8_t> blocks_;
    psp::detail::AtracBlockDecoder decoder_;
    std::vector<int16_t> pcm_;  // the last decoded block, stereo
    int pcmRead_ = 0;
    int pcmCount_ = 0;          // its frames not yet delivered
    bool pcmDamaged_ = false;
    int nextBlock_ = 0;
    int64_t discard_ = 0;       // decoded frames to drop before position_
    int64_t position_ = 0;      // playable position of the next delivered frame
    int loops_ = 0;
    bool ended_ = false;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<Track> ids[kSceAtracMaxIds];
};

// Never destroyed: a player thread may still decode while the process ends.
Registry& Ids()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::shared_ptr<Track> Find(int id)
{
    if (id < 0 || id >= kSceAtracMaxIds)
        return nullptr;
    Registry& r = Ids();
    std::lock_guard lock(r.mutex);
    return r.ids[id];
}

// Returns the id, or an error code and why.
int SetDataAndGetID(const void* data, uint32_t size, std::string& why)
{
    try {
        std::shared_ptr<Track> track = std::make_shared<Track>();
        if (const int error = track->SetUp(static_cast<const uint8_t*>(data), size, why))
            return error;
        {
            Registry& r = Ids();
            std::lock_guard lock(r.mutex);
            for (int id = 0; id < kSceAtracMaxIds; ++id) {
                if (r.ids[id] == nullptr) {
                    r.ids[id] = std::move(track);
                    return id;
                }
            }
        }
        return Refuse(why, kSceAtracErrorNoFreeId, "no free id: %d files are set up", kSceAtracMaxIds);
    } catch (const std::bad_alloc&) {
        why = "out of memory";  // held within the string: no allocation
        return kSceAtracErrorCodec;
    }
}

}  // namespace

int sceAtracSetDataAndGetID(const void* data, uint32_t size)
{
    psp::host::PlatformScope platform;
    std::string why;
    const int result = SetDataAndGetID(data, size, why);
    if (result < 0)
        std::fprintf(stderr, "atrac: %s\n", why.c_str());
    return result;
}

int sceAtracGetMaxSample(int atracId, int* maxSamples)
{
    psp::host::PlatformScope platform;
    const std::shared_ptr<Track> track = Find(atracId);
    if (track == nullptr)
        return kSceAtracErrorBadId;
    if (maxSamples == nullptr)
        return kSceAtracErrorBadArgument;
    *maxSamples = track->MaxSamples();
    return 0;
}

int sceAtracSetLoopNum(int atracId, int loops)
{
    psp::host::PlatformScope platform;
    const std::shared_ptr<Track> track = Find(atracId);
    if (track == nullptr)
        return kSceAtracErrorBadId;
    std::lock_guard lock(track->mutex);
    return track->SetLoops(loops);
}

int sceAtracDecodeData(int atracId, int16_t* out, int* samples, int* end, int* remainingFrames)
{
    psp::host::PlatformScope platform;
    const std::shared_ptr<Track> track = Find(atracId);
    if (track == nullptr)
        return kSceAtracErrorBadId;
    if (out == nullptr || samples == nullptr || end == nullptr || remainingFrames == nullptr)
        return kSceAtracErrorBadArgument;
    std::lock_guard lock(track->mutex);
    return track->Decode(out, samples, end, remainingFrames);
}

int sceAtracReleaseAtracID(int atracId)
{
    psp::host::PlatformScope platform;
    std::shared_ptr<Track> track;
    {
        if (atracId < 0 || atracId >= kSceAtracMaxIds)
            return kSceAtracErrorBadId;
        Registry& r = Ids();
        std::lock_guard lock(r.mutex);
        track = std::move(r.ids[atracId]);
    }
    return track == nullptr ? kSceAtracErrorBadId : 0;
}
