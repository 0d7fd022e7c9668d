#pragma once
// Key lists are kept strictly increasing in time. This is the one rule every
// track follows when a key is added.

#include <cmath>
#include <cstddef>
#include <vector>

#include "Orv_Error.h"

// Inserts key into keys by its time: walks back from the last key to the
// first one that is earlier and inserts after it (or at the front). A time
// equal to a key's already there, or a time that is not a number (it has no
// place in the order), is refused and changes nothing.
template <typename Key>
void Anx_InsertKeyByTime(std::vector<Key>& keys, const Key& key)
{
    if (std::isnan(key.time))
        throw Orv::Error("A keyframe's time must be a number");
    std::size_t at = keys.size();
    while (at > 0) {
        const float t = keys[at - 1].time;
        if (t == key.time)
            throw Orv::Error("Two keyframes cannot have the same time!");
        if (key.time > t)
            break;
        --at;
    }
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
}
