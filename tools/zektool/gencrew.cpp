#include "tools/zektool/gencrew.h"

#include <vector>

#include "sound/pitsounds.h"
#include "sound/wavfile.h"
#include "tools/zektool/gentext.h"

namespace zekgen {

bool GenerateSamplePitSounds(const std::string &outDir) {
  // A tenth of a second of silence, 22050 Hz mono.
  const uint32_t frames = 2205;
  std::vector<unsigned char> wav(ktrn::WAV_HEADER_SIZE + 2 * frames, 0);
  ktrn::BuildWavHeader(wav.data(), 1, 22050, 16, 2 * frames);
  for (int id = 80; id < ktrn::PIT_SOUND_COUNT; ++id) {  // 80 stands for every silent id
    std::string name = ktrn::PitSounds::FileOf(id);
    for (char &c : name)
      if (c == '\\') c = '/';
    if (!WriteOutFile(outDir, "GameData/Sounds/" + name, wav)) return false;
  }
  return true;
}

}  // namespace zekgen
