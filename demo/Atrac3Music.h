#pragma once
// The music player: an ATRAC3plus file loaded whole into memory and played on
// a thread of its own ("AT3PlayThread") through one audio channel. One player
// per program: AT3Init once, then load, play, stop and free tracks.

struct Atrac3Music {
    void* data;      // the whole file, from the run-time heap
    int size;        // its size in bytes
    int atracId;     // the decoder's id for data
    int maxSamples;  // samples per decode call and per output buffer (stereo)
    int playing;     // 1 while this is the track given to the player
    int loop;        // not 0: the player starts the track again at its end
};

// Reserves the audio channel, creates the semaphore "AT3ActiveTrack" and
// starts the player thread, which waits for a track.
void AT3Init();

// Loads a file into a new track (not looping); null when the file cannot be
// read or the decoder refuses it.
Atrac3Music* AT3Load(const char* path);

// The playing volume, 0 to 1 (beyond: held to the nearest end).
void AT3SetVolume(float volume);

// Plays a track from where its decoder stands (null: nothing). A track that
// is already playing goes on undisturbed.
void AT3Play(Atrac3Music* track);

// Parks the player; the track stays where it was.
void AT3Stop();

// Frees a track (null: nothing), stopping the player first if it plays it.
void AT3Free(Atrac3Music* track);

// Sets a track's decoder back to the track's start.
void AT3Restart(Atrac3Music* track);

// Loads and starts the system's audio codec and ATRAC3plus modules.
void AT3LoadCodecModules();

// Whether the player thread is asleep, waiting for a track (for tests and
// tools watching the player).
bool AT3PlayerIdle();
