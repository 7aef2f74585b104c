/*
 * Plays a sound held in memory on a voice borrowed from the device. Load finds or decodes the
 * shared data, Play stores the placement and takes a voice, and Apply turns the placement into
 * left and right levels and a rate and starts the voice. With startNow Play calls Apply itself;
 * otherwise the voice stays marked as pending for the device. Stop returns the voice. The device's
 * lock is recursive because these methods call each other while holding it.
 */
#include "sound/audiosample.h"

#include <cctype>
#include <cmath>

#include "engine/crand.h"
#include "shell/random.h"
#include "sound/mixeraudiodevice.h"

namespace ktrn {

namespace {

const float kSpeedOfSound = 330.0f;  // metres per second

float AudiosampleDot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Where a looping sample starts is drawn from a stream of the sound's own: a voice starts when
// the mixer has one free, which depends on what the audio thread has played, and that must not
// move the simulation's random numbers (a seeded session races the same with sound or without).
CRandState sampleStartStream;

}  // namespace

// The default rolloff equals SetRolloff(100, 0.5, 2.5): the scale is 1/100 and the offset is 1 -
// 2.5 * 0.01 = 0.975.
AudioSample::AudioSample(MixerAudioDevice *owner, const char *fileName, int entryIndex, int bankId, int sampleKind,
                         int sampleFlags)
    : name(fileName ? fileName : ""), index(entryIndex), id(bankId), kind(sampleKind), flags(sampleFlags),
      rolloffScale(0.01f), rolloffOffset(0.975f), curveShape(0.5f), position{}, velocity{}, gain(0.0f),
      sampleRate(44100.0f), pitchFactor(1.0f), dataLength(0.0f), device(owner), voice(nullptr), data(nullptr),
      filterType(-1), filterValue(0.0f) {}

AudioSample::~AudioSample() { Unload(); }

// Apply computes e = distance * scale + offset and attenuates once e passes 1, which happens at
// `ambient` metres. With range 100 and ambient 2.5, e is 1 at 2.5 m and 2 at 102.5 m. A range of
// zero or less counts as 1 m, which avoids the division by zero.
void AudioSample::SetRolloff(float range, float shape, float ambient) {
  rolloffScale = range <= 0.0f ? 1.0f : 1.0f / range;
  rolloffOffset = 1.0f - ambient * rolloffScale;
  curveShape = shape;
}

// A second call with the data already held takes no new reference and just copies rate and length
// again.
int AudioSample::Load() {
  if (!device) return 1;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  if (!data) {
    if (name.IsEmpty() && index == -1 && id == -1) return 1;
    // Names are alike when CompareNoCase finds them equal: byte by byte in capitals.
    std::string key(name.Get());
    // The cast matters: toupper is undefined for negative char values.
    for (char &c : key) c = (char)toupper((unsigned char)c);
    // Sounds without a name, such as bank entries, have an empty key and get a copy of their own.
    if (!key.empty()) {
      auto found = device->sharedData.find(key);
      if (found != device->sharedData.end()) {
        data = found->second;
        data->refs++;
      }
    }
    if (!data) {
      SampleData *made = new SampleData();
      made->refs = 1;
      char file[1024];
      SafeCopy(file, name.Get());
      if (!name.IsEmpty() && !FindTextNoCase(file, ".wav")) SafeAppend(file, sizeof file, ".wav");
      if (!device->LoadSound(file, index, id, &made->sound)) {
        delete made;
        return 1;
      }
      if (!key.empty()) {
        // The key is the name as given, before ".wav" is added, so "horn" and "horn.wav" are
        // listed separately.
        made->key = key;
        device->sharedData[key] = made;
      }
      data = made;
    }
  }
  sampleRate = (float)data->sound.rate;
  dataLength = (float)data->sound.dataLength;
  return 0;
}

void AudioSample::ReleaseData() {
  if (!data) return;
  if (--data->refs <= 0) {
    if (device && !data->key.empty()) {
      auto listed = device->sharedData.find(data->key);
      // The entry is erased only if it still points at this data, so another sample's listing
      // under the same key survives.
      if (listed != device->sharedData.end() && listed->second == data) device->sharedData.erase(listed);
    }
    delete data;
  }
  data = nullptr;
}

void AudioSample::Unload() {
  // The voice must let go first: the mixer holds a pointer to data->sound, which ReleaseData may
  // delete.
  Stop();
  if (!device) {
    ReleaseData();
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  ReleaseData();
  device->samples.Remove(this, false);
}

bool AudioSample::Prepare(float volume, float pitch, const float pos[3], const float vel[3], float *distance) {
  pitchFactor = pitch;
  for (int i = 0; i < 3; ++i) {
    position[i] = pos[i];
    velocity[i] = vel[i];
  }
  if (volume < 1.0f / 512.0f) volume = 0.0f;
  gain = 0.0f;
  if (device && device->GetUserData() == 1) {
    gain = device->masterVolume * volume;
    if (gain > 1.0f) gain = 1.0f;
  }
  // Written as a negation so that a NaN volume also counts as silent.
  if (!(gain > 0.0f)) {
    Stop();
    return false;
  }
  *distance = 0.0f;
  if (!(flags & SAMPLE_NO_DISTANCE)) {
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = position[i] - device->listenerPosition[i];
    *distance = sqrtf(AudiosampleDot(d, d));
  }
  return true;
}

// A sample that already has a voice keeps it and just gets new values, so calling this repeatedly
// moves a playing loop without restarting it.
int AudioSample::Play(int priority, const float pos[3], const float vel[3], float volume, float pitch, int startNow) {
  if (!device) return 1;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  float distance = 0.0f;
  if (!Prepare(volume, pitch, pos, vel, &distance)) return 1;
  if (!voice) {
    AudioVoice *v = device->AllocateVoice(priority, distance, startNow != 0);
    if (!v) return 1;
    v->owner = this;
    voice = v;
    if (v->mixVoice >= 0 && data) {
      // The last argument is 0 for a looping sample and 1 for the other kinds.
      device->mixer.SetVoiceSound(v->mixVoice, &data->sound, kind == 1 ? 0 : 1);
    }
  }
  voice->priority = priority;
  voice->distance = distance;
  voice->pendingStart = true;
  if (startNow) {
    Apply();
    voice->pendingStart = false;
  }
  return 0;
}

void AudioSample::Stop() {
  if (!voice) return;
  if (device) {
    std::lock_guard<std::recursive_mutex> hold(device->lock);
    if (voice->mixVoice >= 0) {
      device->mixer.EndVoice(voice->mixVoice);
      // The sound is detached before the voice is marked free, so a free voice holds no pointer to
      // data that may be deleted.
      device->mixer.SetVoiceSound(voice->mixVoice, nullptr, 1);
    }
  }
  voice->owner = nullptr;
  voice = nullptr;
}

void AudioSample::Pause() {
  if (!voice || !device || voice->mixVoice < 0) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  device->mixer.StopVoice(voice->mixVoice);
}

void AudioSample::Resume() {
  if (!voice || !device || voice->mixVoice < 0) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  device->mixer.ResumeVoice(voice->mixVoice);
}

int AudioSample::GetStatus() {
  if (!voice || !device || voice->mixVoice < 0) return 2;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  if (device->mixer.VoiceStatus(voice->mixVoice) != MIXVOICE_PLAYING) return 2;
  return kind != 0 ? 1 : 0;
}

int AudioSample::SetFilter(int type, float value) {
  // The mixer's voices play straight through; the request is kept for the sound's owner.
  if (type < 0 || type > 3 || !device) return 0;
  filterType = type;
  filterValue = value;
  return 0;
}

void AudioSample::Apply() {
  if (!voice || !device) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  float g = gain;
  float pan = 0.5f;
  // A loop that is already sounding is only refreshed; a one-shot is started again by each Apply.
  const bool startNeeded = !(kind == 1 && GetStatus() == 1);
  float offset[3];
  for (int i = 0; i < 3; ++i) offset[i] = position[i] - device->listenerPosition[i];
  const float d = sqrtf(AudiosampleDot(offset, offset));
  if (!(flags & SAMPLE_NO_DISTANCE)) {
    const float e = d * rolloffScale + rolloffOffset;
    if (e > 1.0f) {
      const float r = 1.0f / e;
      // Shape blends 1/e with 1/e³. For e = 2 and shape 0.5, r is 0.5 and the factor is 0.5 +
      // (0.125 - 0.5) * 0.5 = 0.3125.
      g = g * (r + (r * r * r - r) * curveShape);
    }
  }
  float dir[3] = {offset[0], offset[1], offset[2]};
  // At distance 0 the direction stays zero, which gives a centred pan and no Doppler shift.
  if (d > 0.0f)
    for (float &c : dir) c /= d;
  if (!startNeeded && !(flags & SAMPLE_NO_DOPPLER)) {
    // dir points from the listener to the source. A source approaching a still listener at 33 m/s
    // gives 330 / 297, about 1.11 times the pitch.
    const float ratio = (AudiosampleDot(device->listenerVelocity, dir) + kSpeedOfSound) / (AudiosampleDot(velocity, dir) + kSpeedOfSound);
    float p = pitchFactor * ratio;
    // The negated test also catches NaN; together the two limits hold the pitch between 1/64 and
    // 64 when speeds come near that of sound.
    if (!(p >= 1.0f / 64.0f)) p = 1.0f / 64.0f;
    if (p > 64.0f) p = 64.0f;
    pitchFactor = p;
  }
  // Only both flags together leave the pan at 0.5. With a lateral axis of length 1 the pan runs
  // from 0.2 to 0.8, so neither side falls silent.
  if ((flags & (SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE)) != (SAMPLE_NO_PAN | SAMPLE_NO_DISTANCE))
    pan = (AudiosampleDot(dir, device->listenerLateral) * 0.6f + 1.0f) * 0.5f;
  const int mv = voice->mixVoice;
  if (mv < 0) return;
  device->mixer.SetVoiceLevels(mv, (1.0f - pan) * g, pan * g);
  const double rate = (double)sampleRate * pitchFactor * device->pitchScale;
  // Converting a double beyond the int range is undefined, hence the cap.
  device->mixer.SetVoiceRate(mv, rate > 2147483647.0 ? 2147483647 : (int)rate);
  if (startNeeded) {
    if (flags & SAMPLE_RANDOM_START) {
      const float u = float(CRandNext(sampleStartStream)) / float(CRAND_MAX + 1);
      const uint32_t byteAt = (uint32_t)(u * dataLength);
      const int frameBytes = data && data->sound.bytesPerFrame > 0 ? data->sound.bytesPerFrame : 1;
      // The random point is drawn in bytes and turned into a frame: u = 0.5 of 40000 bytes is byte
      // 20000, which is frame 5000 at 4 bytes a frame.
      device->mixer.SetVoicePosition(mv, byteAt / (uint32_t)frameBytes);
      device->mixer.ResumeVoice(mv);
    } else {
      device->mixer.StartVoice(mv);
    }
  }
}

}  // namespace ktrn
