/*
 * Plays up to three queued sounds one after another through a single mixer stream. Play fills the
 * queue, and Start turns its first entry into a name the file callbacks can open, then hands a
 * decoder to the mixer. When the state reads STREAM_FINISHED, Update closes that stream, moves the
 * queue up and starts the next entry. CloseHandle looks at queue[0], so it has to run before the
 * queue is changed.
 */
#include "sound/audiostream.h"

#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "sound/audiodecoder.h"
#include "sound/mixeraudiodevice.h"

namespace ktrn {

void SoundFileRef::Set(const char *fileName, int entryIndex, int bankId, bool isPacked) {
  name.Set(fileName ? fileName : "");
  index = entryIndex;
  id = bankId;
  packed = isPacked;
}

AudioStream::AudioStream(MixerAudioDevice *owner)
    : volume(1.0f), device(owner), mixHandle(0), state(STREAM_IDLE), packedFile(nullptr), packedDescriptor(-1),
      packedWindow{} {}

AudioStream::~AudioStream() {
  Stop();
  if (device) {
    std::lock_guard<std::recursive_mutex> hold(device->lock);
    device->streams.Remove(this, false);
  }
}

// Only the low byte of append counts. Appending fills the empty slots in order and drops what does
// not fit: with two slots taken, the second of two new sounds is lost.
void AudioStream::Play(const SoundFileRef *refs, int count, int append) {
  if (!refs || count < 1 || count > 3 || !device) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  if ((append & 0xFF) != 0) {
    int placed = 0;
    for (int slot = 0; slot < 3 && placed < count; ++slot) {
      if (!queue[slot].IsEmpty()) continue;
      queue[slot] = refs[placed++];
    }
    // A finished stream still counts as playing here, so Update is left to move on to the new
    // entry.
    if (placed > 0 && !IsPlaying()) Start();
  } else {
    // Closed before the queue is cleared, because the bank to deselect is found through the old
    // queue[0].id.
    CloseHandle();
    for (SoundFileRef &r : queue) r.Clear();
    for (int i = 0; i < count; ++i) queue[i] = refs[i];
    Start();
  }
}

bool AudioStream::IsPlaying() {
  if (!device) return state != STREAM_IDLE;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  return state != STREAM_IDLE;
}

void AudioStream::Stop() {
  if (device) {
    std::lock_guard<std::recursive_mutex> hold(device->lock);
    CloseHandle();
  }
  for (SoundFileRef &r : queue) r.Clear();
  state = STREAM_IDLE;
}

void AudioStream::Pause() {
  if (!device || !mixHandle) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  device->mixer.PauseStream(mixHandle, true);
}

void AudioStream::Resume() {
  if (!device || !mixHandle) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  device->mixer.PauseStream(mixHandle, false);
}

void AudioStream::Update() {
  if (!device) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  if (state != STREAM_FINISHED) return;
  CloseHandle();
  // A bank entry has no name, so its index alone also marks the slot as filled.
  if (!queue[1].name.IsEmpty() || queue[1].index != -1) {
    queue[0] = queue[1];
    queue[1] = queue[2];
    queue[2].Clear();
    Start();
  } else {
    queue[0].Clear();
    state = STREAM_IDLE;
  }
}

// The value is kept while idle, and Start applies it to the next sound. Setting 0 on a playing
// stream stops it and empties the queue, so raising the volume later does not bring the sound
// back.
void AudioStream::SetVolume(float v) {
  volume = v;
  if (!device) return;
  std::lock_guard<std::recursive_mutex> hold(device->lock);
  if (state == STREAM_IDLE || !mixHandle) return;
  if (v == 0.0f) Stop();
  else device->mixer.SetStreamLevels(mixHandle, v, v);
}

bool AudioStream::OpenPacked(SoundFileRef &ref) {
  if (ref.name.IsEmpty() || ref.id < 1 || ref.index < 0) return false;
  if (packedFile) fclose(packedFile);
  packedFile = nullptr;
  packedDescriptor = -1;
  if (!(packedFile = Sys_OpenRegularStream(ref.name.Get(), nullptr))) return false;
  // The packed sound must lie inside its file before anything reads it.
  long size = -1;
  if (fseek(packedFile, 0, SEEK_END) == 0) size = ftell(packedFile);
  // The sum is made in 64 bits because two large ints could overflow. In a file of 1000 bytes,
  // start 900 with length 100 passes and length 101 is refused.
  if (size < 0 || (long long)ref.index + ref.id > (long long)size) {
    fclose(packedFile);
    packedFile = nullptr;
    return false;
  }
  // The descriptor belongs to packedFile and dies with its fclose, so the file stays open while
  // the sound plays.
  packedDescriptor = fileno(packedFile);
  packedWindow.Set(packedFile, (uint32_t)ref.index, (uint32_t)ref.id, nullptr, 0);
  char pseudo[64];
  // The name carries the descriptor and the length; its .mp3 ending lets AudioDecoder::Open try
  // MPEG audio when the data does not start with RIFF.
  SafeFormat(pseudo, sizeof pseudo, "%s%d,%d.mp3", kSoundPseudoPrefix, packedDescriptor, ref.id);
  ref.name.Set(pseudo);
  return true;
}

void AudioStream::Start() {
  SoundFileRef &ref = queue[0];
  char name[1024];
  name[0] = 0;
  bool ok = false;
  if (ref.packed) {
    ok = OpenPacked(ref);
    if (ok) SafeCopy(name, ref.name.Get());
  } else if (ref.name.IsEmpty()) {
    SoundBank *bank = device->FindBank(ref.id);
    if (bank && bank->SelectEntry(ref.index) == 0) {
      ok = true;
      // Compressed entries get the .mp3 ending for the decoder's name test; the others must start
      // with RIFF to be accepted.
      if (bank->entryKind == SDT_KIND_COMPRESSED)
        SafeFormat(name, sizeof name, "%s%d,%d.mp3", kSoundPseudoPrefix, bank->handle, (int)bank->window.length);
      else SafeFormat(name, sizeof name, "%s%d", kSoundPseudoPrefix, bank->handle);
    }
  } else {
    ok = true;
    SafeCopy(name, ref.name.Get());
  }
  if (ok) {
    AudioDecoder *decoder = new AudioDecoder();
    if (decoder->Open(device->Callbacks(), name)) {
      mixHandle = device->mixer.OpenStream(decoder);  // takes the decoder either way
    } else {
      delete decoder;
      mixHandle = 0;
    }
    ok = mixHandle != 0;
  }
  if (ok) {
    device->mixer.StartStream(mixHandle);
    device->mixer.SetStreamLevels(mixHandle, volume, volume);
    state = STREAM_PLAYING;
  } else {
    CloseHandle();
    state = STREAM_IDLE;
    // One failure empties the whole queue, so the entries waiting behind it are not tried.
    for (SoundFileRef &r : queue) r.Clear();
  }
}

void AudioStream::CloseHandle() {
  if (!device) return;
  // The mixer's stream goes first, since its decoder reads through the packed file or the bank
  // released below. The state is left for the caller to set.
  if (mixHandle) device->mixer.CloseStream(mixHandle);
  mixHandle = 0;
  if (packedFile) fclose(packedFile);
  packedFile = nullptr;
  packedDescriptor = -1;
  packedWindow.Set(nullptr, 0, 0, nullptr, 0);
  if (SoundBank *bank = device->FindBank(queue[0].id)) bank->Deselect();
}

}  // namespace ktrn
