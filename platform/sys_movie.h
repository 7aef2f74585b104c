// Video files: the program's one layer over libavformat, libavcodec and libswscale. A movie is
// opened by its content (the container and codec are read from the bytes, never from the
// name), from a file or from bytes in memory; its frames are decoded in order into 32-bit
// pixels, it seeks to a frame, and the samples of its first audio stream come out as 16-bit
// PCM. Test clips are written with a lossless codec in the libraries' own container.
// The libraries are opened at the first movie opened or written, not at the program's start;
// where they are missing every open and write fails, why naming the library.
#pragma once
#include <cstddef>
#include <cstdint>

class SysMovie;

// Opens the movie held in `bytes` (kept by the caller until Sys_MovieClose). With `audio` the
// first audio stream (if any) is decoded as well. Null when the bytes hold no video stream the
// libraries can decode, or its first frame cannot be decoded; why (may be null) says so.
SysMovie *Sys_MovieOpenMemory(const void *bytes, size_t size, bool audio, char *why, size_t whySize);
void Sys_MovieClose(SysMovie *movie);

int Sys_MovieWidth(const SysMovie *movie);
int Sys_MovieHeight(const SysMovie *movie);
int Sys_MovieFrameCount(const SysMovie *movie);
double Sys_MovieRate(const SysMovie *movie);  // frames per second
bool Sys_MovieHasAudio(const SysMovie *movie);
int Sys_MovieAudioRate(const SysMovie *movie);      // samples per second, 0 without audio
int Sys_MovieAudioChannels(const SysMovie *movie);  // 1 or 2, 0 without audio

// Decodes the next frame in order (the first after the last); false when it cannot.
bool Sys_MovieNextFrame(SysMovie *movie);
// Decodes frame `index` (0 based); the next frame in order is the one after it.
bool Sys_MovieGotoFrame(SysMovie *movie, int index);
// The pixels of the frame decoded last: rows top-down of 0xAARRGGBB words (bytes B, G, R, A),
// alpha opaque; pitch in bytes. Null before the first frame.
const uint8_t *Sys_MovieFramePixels(const SysMovie *movie, int *pitch);
// Takes up to maxFrames sample frames (interleaved 16-bit, Sys_MovieAudioChannels a frame) of
// the audio decoded so far; the number taken.
int Sys_MovieTakeAudio(SysMovie *movie, int16_t *out, int maxFrames);

// Writes a test clip: `frames` frames of width x height at `rate` frames per second, each
// filled by fill (0xAARRGGBB pixels, width a row; null: the test pattern below); with `audio`
// a 22050 Hz mono tone track.
typedef void (*SysMovieFill)(int frame, uint32_t *pixels, int width, int height, void *user);
// The test pattern: frame i is the solid colour Sys_MovieClipColour(i) with i written in binary
// along its top row, bit k a block of MOVIE_BIT_BLOCK pixels from x = k x MOVIE_BIT_BLOCK, white
// for 1 and black for 0, as many bits as fit in the width (at most 16).
enum { MOVIE_BIT_BLOCK = 8 };
uint32_t Sys_MovieClipColour(int frame);
void Sys_MovieTestPattern(int frame, uint32_t *pixels, int width, int height, void *user);
bool Sys_MovieWriteClip(const char *path, int width, int height, int frames, int rate, bool audio, SysMovieFill fill,
                        void *user, char *why, size_t whySize);
