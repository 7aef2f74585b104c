/*
 * Hands out the address of one global object, which callers don't own.
 */
#include "sound/audiodevice.h"

#include "sound/mixeraudiodevice.h"

namespace ktrn {

AudioDevice *AudioDeviceInstance() { return &audioDevice; }

}  // namespace ktrn
