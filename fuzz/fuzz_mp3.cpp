// MP3 through the stream path: the input is a sound file played on a stream of a device that
// renders into a file, as music and pit ambience play; the same bytes also play packed inside
// another file.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"
#include "sound/audiostream.h"
#include "sound/mixeraudiodevice.h"

using namespace ktrn;

namespace {

void PlayToTheEnd(MixerAudioDevice &device, AudioStream *stream, const SoundFileRef &ref) {
  stream->Play(&ref, 1, 0);
  // A few kilobytes of MPEG audio last seconds at most; stop long before a hang.
  for (int frame = 0; frame < 400 && stream->IsPlaying(); ++frame) {
    device.Update();
    device.RenderNull(110);
  }
  stream->Stop();
}

}  // namespace

void Fuzz_Prepare() {
  if (!Fuzz_WriteFile("Out/out.wav", reinterpret_cast<const uint8_t *>(""), 0)) Fuzz_Fail("cannot make the output folder");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.mp3", data, size)) Fuzz_Fail("cannot store the input on disk");
  std::string packed(37, 'p');
  packed.append(reinterpret_cast<const char *>(data), size);
  packed += "tail";
  if (!Fuzz_WriteFile("PACK.DAT", reinterpret_cast<const uint8_t *>(packed.data()), packed.size()))
    Fuzz_Fail("cannot store the input on disk");

  MixerAudioDevice device;
  // A new file each time (rewriting one makes a disk file system flush it), in a folder of its
  // own: a folder that changed is listed anew at the next name lookup in it, which for the
  // scratch folder, where the input is, would be at every input.
  Fuzz_RemoveFile("Out/out.wav");
  device.SetNullOutput("Out/out.wav", 11025);
  if (device.Open(nullptr) != 0) Fuzz_Fail("the null output does not open");
  device.SetMasterVolume(1.0f);
  AudioStream *stream = device.CreateStream();
  SoundFileRef ref;
  ref.Set("FUZZ.mp3", -1, -1, false);
  PlayToTheEnd(device, stream, ref);
  if (size > 0) {
    ref.Set("PACK.DAT", 37, (int)size, true);
    PlayToTheEnd(device, stream, ref);
  }
  if (stream->packedDescriptor != -1 || device.openFiles.Count() != 0) Fuzz_Fail("a file left open");
  delete stream;
  device.Close();
  return 0;
}
