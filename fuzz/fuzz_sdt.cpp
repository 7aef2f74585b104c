// Sound banks: the input is a ".SDT" file registered with the device; every entry is listed,
// read through the file callbacks under its pseudo name and loaded as a sample would load it.
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_common.h"
#include "sound/audiodecoder.h"
#include "sound/mixeraudiodevice.h"
#include "sound/soundbank.h"

using namespace ktrn;

// A file the device refuses ends the run quietly; once one is registered, each check compares two
// views of the same entry, so a disagreement between them counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("FUZZ.SDT", data, size)) Fuzz_Fail("cannot store the input on disk");
  MixerAudioDevice device;
  if (!device.OpenFile("", "FUZZ.SDT", 7)) return 0;
  SoundBank *bank = device.FindBank(7);
  if (!bank) Fuzz_Fail("registered without a bank");
  // The index takes 4 bytes plus 4 per entry, so 10 entries need at least 44 bytes; the 64-bit sum
  // keeps a huge count from wrapping past the check.
  if ((uint64_t)bank->entryCount * 4 + 4 > size) Fuzz_Fail("more entries than the index holds");
  const int count = bank->entryCount < 16 ? (int)bank->entryCount : 16;
  for (int i = 0; i < count; ++i) {
    SoundBankEntry e;
    const bool usable = bank->ReadEntry(i, &e, nullptr);
    // An entry at offset 100 with 60 data bytes needs a file of 200, since 40 bytes come before
    // the data.
    if (usable && (uint64_t)e.offset + 40 + e.dataLength > size) Fuzz_Fail("entry past the end of the file");
    if ((bank->SelectEntry(i) == 0) != usable) Fuzz_Fail("selection and entry check disagree");
    if (!usable) continue;
    char pseudo[48];
    snprintf(pseudo, sizeof pseudo, "%s%d", kSoundPseudoPrefix, bank->handle);
    int handle = -1;
    if (!MixerAudioDevice::FileOpen(&device, pseudo, &handle) || handle != bank->handle) Fuzz_Fail("pseudo name not found");
    uint8_t block[700];
    uint32_t total = 0;
    int got;
    while ((got = MixerAudioDevice::FileRead(&device, handle, block, (int)sizeof block)) > 0) total += (uint32_t)got;
    if (total != bank->window.length) Fuzz_Fail("read another length than the entry's");
    MixerAudioDevice::FileClose(&device, handle);
    // A selection left behind would carry over into the next entry's turn.
    if (bank->selected != -1) Fuzz_Fail("close kept the entry selected");

    DecodedSound sound;
    // A refused load is no failure. For PCM, 100 frames of 16-bit stereo need 400 stored bytes.
    if (device.LoadSound("", i, 7, &sound) && e.kind == SDT_KIND_PCM &&
        (uint64_t)sound.frameCount * (uint32_t)(e.channels * e.bits / 8) > e.dataLength)
      Fuzz_Fail("more frames than the entry holds");
  }
  device.CloseFile(7);
  return 0;
}
