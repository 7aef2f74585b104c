// The sound output: one stereo stream of signed 16-bit frames to the machine's audio device.
// The program mixes its own sound; this layer only hands finished blocks to the device. A
// thread of the layer asks the fill function for the next block while the device plays the
// ones before it, so the device's own callback never waits for the mixer.
#pragma once
#include <cstdint>

struct SysAudioOutput;

// Renders `frames` stereo frames (left, right interleaved) into out. Runs on the layer's
// feeder thread, never on the device's callback.
typedef void (*SysAudioFill)(int16_t *out, int frames, void *context);

// Opens the default audio device for stereo 16-bit output near the wanted rate. The device
// may choose another rate; *gotRate tells the one it plays at (the mixer renders at that
// rate). Null when the audio system or the device cannot be opened.
SysAudioOutput *Sys_AudioOpen(int wantRate, SysAudioFill fill, void *context, int *gotRate);
// Stops the feeder thread and the device; null is ignored. The fill function is not called
// after this returns.
void Sys_AudioClose(SysAudioOutput *output);
// The audio driver in use ("" while no output is open).
const char *Sys_AudioDriverName();
// True when the output's driver throws away every block it is given (SDL's "dummy" driver, as
// on a machine without sound): the fill function is still called at the device's pace, but
// what it writes is never heard. False for null.
bool Sys_AudioDiscards(const SysAudioOutput *output);
// Why the last Sys_AudioOpen failed ("" when it did not): the audio system's own words, which
// it is kept from printing to the terminal.
const char *Sys_AudioFailure();
