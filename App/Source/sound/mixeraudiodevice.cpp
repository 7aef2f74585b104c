/*
 * Connects samples, streams, sound banks and video sound to one Mixer and to an output: the
 * platform's audio device, or a WAV file. With a real device the output's thread calls FillOutput,
 * which takes the lock and mixes; with a file the caller drives the same mixing through
 * RenderNull. A stream's end is only marked from inside the mix, and Update later acts on it.
 * Decoders reach their data through the File callbacks, which turn a handle into a window on a
 * stream's packed file, a bank entry or a plain file. The lock is recursive because these
 * callbacks and StreamEnded also run while it is already held.
 */
#include "sound/mixeraudiodevice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/sys_audio.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/trace.h"
#include "sound/audiosample.h"
#include "sound/audiostream.h"
#include "sound/wavfile.h"

namespace ktrn {

// Four backslashes once the escapes are read. FileOpen relies on that length when it reads the
// bank handle at name + 4.
const char kSoundPseudoPrefix[] = "\\\\\\\\";

namespace {

// A plain file opened through the callbacks.
struct OpenSoundFile {
  FILE *file;
  int handle;
  SoundWindow window;
};

void DeleteOpenFile(void *item) {
  OpenSoundFile *f = static_cast<OpenSoundFile *>(item);
  // The list runs this on removal and on Clear, so dropping a record is what closes its file.
  if (f->file) fclose(f->file);
  delete f;
}

// Callbacks over one window, for a sample read from a bank entry without disturbing the
// entry a stream may be playing from the same bank.
int WindowOpen(void *, const char *, int *handle) {
  *handle = 0;
  return 1;
}
// Nothing to close: the window belongs to the local bank in LoadSound.
void WindowClose(void *, int) {}
long WindowSeek(void *context, int, long offset, int origin) {
  return static_cast<SoundWindow *>(context)->Seek(offset, origin);
}
int WindowRead(void *context, int, void *buffer, int bytes) {
  return static_cast<SoundWindow *>(context)->Read(buffer, bytes);
}

}  // namespace

SoundFileCallbacks MixerAudioDevice::Callbacks() { return SoundFileCallbacks{this, FileOpen, FileClose, FileSeek, FileRead}; }

MixerAudioDevice::MixerAudioDevice()
    : banks(PtrDelete<SoundBank>), openFiles(DeleteOpenFile), voices(nullptr), voiceCount(0), masterVolume(0.0f),
      quality(2), bufferMode(-1), listenerPosition{}, listenerOrientation{}, listenerLateral{}, listenerVelocity{},
      open(false), pitchScale(1.0f), effect{}, output(nullptr), outputDiscarded(false), outputRate(0), nullOutputRate(0),
      nullWriter(nullptr), mixBlock_{}, outBlock_{} {
  // Set before any channel can be opened, so the mixer has somewhere to report an ended stream
  // from the first block on.
  mixer.streamEnded = StreamEnded;
  mixer.endedContext = this;
}

MixerAudioDevice::~MixerAudioDevice() {
  Close();
  // Streams and samples outlive the device only in their creators' hands: they must not
  // reach back into it.
  for (AudioStream *s = static_cast<AudioStream *>(streams.MoveFirst()); s; s = static_cast<AudioStream *>(streams.MoveNext()))
    s->device = nullptr;
  for (AudioSample *s = static_cast<AudioSample *>(samples.MoveFirst()); s; s = static_cast<AudioSample *>(samples.MoveNext()))
    s->device = nullptr;
  // Repeated from Close, which returns early on a device that is not open, while banks and search
  // folders can be added without opening it.
  banks.Clear();
  searchFolders.Clear();
  streams.Clear();
  samples.Clear();
  sharedData.clear();
}

int MixerAudioDevice::RateForQuality(int q) {
  if (q == 0) return 11025;
  if (q == 1) return 22050;
  return 44100;
}

// Takes effect at the next Open. An empty or null path selects the real device, and a rate of 0
// leaves the choice to the quality setting.
void MixerAudioDevice::SetNullOutput(const char *path, int rate) {
  nullOutputPath.Set(path ? path : "");
  nullOutputRate = rate > 0 ? rate : 0;
}

// Returns 0 on success and 1 on failure. An open device is closed first, which drops its banks,
// search folders, streams and samples, so these have to be set up again afterwards.
int MixerAudioDevice::Open(void *) {
  Close();
  const int want = RateForQuality(quality);
  int got = 0;
  if (!nullOutputPath.IsEmpty()) {
    got = nullOutputRate > 0 ? nullOutputRate : want;
    nullWriter = new WavWriter();
    if (!nullWriter->Open(nullOutputPath.Get(), (uint32_t)got)) {
      delete nullWriter;
      nullWriter = nullptr;
      got = 0;
    }
  } else {
    // The mixer must be ready before the output's thread asks it for the first block.
    std::lock_guard<std::recursive_mutex> hold(lock);
    mixer.Reset(want);
    outputRate = want;
  }
  if (nullOutputPath.IsEmpty()) {
    // Set before the output's thread first asks for a block (the flag is read under the lock).
    std::lock_guard<std::recursive_mutex> hold(lock);
    output = Sys_AudioOpen(want, FillOutput, this, &got);
    outputDiscarded = Sys_AudioDiscards(output);
  }
  // Both kinds of output end here on failure: got is 0 when the WAV file could not be opened, and
  // a real device also needs a non-null output. The voices go, and open stays false so that
  // CreateSample and CreateStream return null.
  if (got <= 0 || (nullOutputPath.IsEmpty() && !output)) {
    if (nullOutputPath.IsEmpty()) TRACE(2, "Audio output not opened: %s", Sys_AudioFailure());
    output = nullptr;
    SetVoiceCount(0);
    open = false;
    return 1;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // A device that plays another rate than asked gets the mix at its own rate.
    if (got != outputRate) mixer.Reset(got);
    outputRate = got;
    open = true;
  }
  // Has to follow open = true, because SetVoiceCount takes voices from the mixer only for an open
  // device.
  SetVoiceCount(12);
  for (int i = 0; i < 3; ++i) listenerPosition[i] = listenerLateral[i] = listenerVelocity[i] = 0.0f;
  return 0;
}

void MixerAudioDevice::Close() {
  if (!open) return;
  // The output's thread takes the lock to mix: stop it before anything goes.
  Sys_AudioClose(output);
  output = nullptr;
  // Taken only now: if held during the close above, it could block a FillOutput that the close is
  // waiting for.
  std::lock_guard<std::recursive_mutex> hold(lock);
  outputDiscarded = false;
  while (AudioSample *s = static_cast<AudioSample *>(samples.MoveFirst())) {
    s->Unload();
    // Unload may already have taken the sample off the list. If it is still at the head it is
    // removed here, or the loop would never end; the object itself stays with its creator.
    if (samples.MoveFirst() == s) samples.Remove(s, false);
  }
  SetVoiceCount(0);
  // Closing the channels closes their files through the callbacks, which look in the lists.
  mixer.Reset(outputRate);
  streams.Clear();
  searchFolders.Clear();
  banks.Clear();
  // Files the decoders did not close themselves are closed here by DeleteOpenFile.
  openFiles.Clear();
  if (nullWriter) {
    nullWriter->Close();
    delete nullWriter;
    nullWriter = nullptr;
  }
  open = false;
}

void MixerAudioDevice::Update() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (int i = 0; i < voiceCount; ++i) {
    AudioVoice &v = voices[i];
    if (!v.owner) continue;
    // Samples of kind 1 are applied on each update, others only when a start is pending. Testing
    // the pending start first keeps a sample that has not begun from being taken for a finished
    // one and stopped.
    if (v.owner->kind == 1 || v.pendingStart) {
      v.owner->Apply();
      v.pendingStart = false;
    } else if (v.owner->GetStatus() == 2) {
      v.owner->Stop();
    }
  }
  // Streams that StreamEnded marked as finished are handled here, on the thread that calls Update
  // and not in the middle of a mix.
  for (AudioStream *s = static_cast<AudioStream *>(streams.MoveFirst()); s; s = static_cast<AudioStream *>(streams.MoveNext()))
    s->Update();
}

void MixerAudioDevice::StopAll() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (int i = 0; i < voiceCount; ++i)
    if (voices[i].owner) voices[i].owner->Stop();
  for (int i = 0; i < streams.Count(); ++i) static_cast<AudioStream *>(streams.ItemAt(i))->Stop();
}

void MixerAudioDevice::PauseAll() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (int i = 0; i < voiceCount; ++i)
    if (voices[i].owner) voices[i].owner->Pause();
  for (int i = 0; i < streams.Count(); ++i) static_cast<AudioStream *>(streams.ItemAt(i))->Pause();
}

void MixerAudioDevice::ResumeAll() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (int i = 0; i < voiceCount; ++i)
    if (voices[i].owner) voices[i].owner->Resume();
  for (int i = 0; i < streams.Count(); ++i) static_cast<AudioStream *>(streams.ItemAt(i))->Resume();
}

void MixerAudioDevice::SetListener(const float position[3], const float orientation[3]) {
  const float still[3] = {0.0f, 0.0f, 0.0f};
  // A listener set this way counts as standing still, so a velocity from an earlier
  // SetListenerMoving does not linger.
  SetListenerMoving(position, orientation, still);
}

void MixerAudioDevice::SetListenerMoving(const float position[3], const float orientation[3], const float velocity[3]) {
  for (int i = 0; i < 3; ++i) {
    listenerPosition[i] = position[i];
    listenerOrientation[i] = orientation[i];
    listenerVelocity[i] = velocity[i];
  }
  // A level unit vector made from the angle in orientation[1]: angle 0 gives (1, 0, 0) and a
  // quarter turn gives (0, 0, 1). The other two angles do not affect it.
  listenerLateral[0] = cosf(orientation[1]);
  listenerLateral[1] = 0.0f;
  listenerLateral[2] = sinf(orientation[1]);
}

void MixerAudioDevice::GetListenerPosition(float *x, float *y, float *z) {
  if (x) *x = listenerPosition[0];
  if (y) *y = listenerPosition[1];
  if (z) *z = listenerPosition[2];
}

void MixerAudioDevice::SetEffect(int enabled, float a, float b) {
  // Switching the effect off zeroes the three values, so an earlier a and b do not stay behind.
  effect[0] = enabled ? 0.01f : 0.0f;
  effect[1] = enabled ? a : 0.0f;
  effect[2] = enabled ? b : 0.0f;
}

void MixerAudioDevice::SetMasterVolume(float v) {
  masterVolume = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  // NaN fails both comparisons above and would pass through the clamp, so it is turned into
  // silence here.
  if (v != v) masterVolume = 0.0f;
}

void MixerAudioDevice::SetPitchScale(float s) {
  // Written as a negated comparison so that NaN also lands on the lower limit.
  if (!(s >= 0.001f)) s = 0.001f;
  if (s > 10.0f) s = 10.0f;
  pitchScale = s;
}

void MixerAudioDevice::SetBufferMode(int mode) {
  // Other values are ignored and the previous mode stays, which is -1 until one is chosen.
  if (mode == 0 || mode == 1) bufferMode = mode;
}

void MixerAudioDevice::SetVoiceCount(int n) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (int i = 0; i < voiceCount; ++i) {
    // Owners are stopped while their voice and its mixer voice still exist; the array is deleted
    // only after that.
    if (voices[i].owner) voices[i].owner->Stop();
    if (voices[i].mixVoice >= 0) mixer.ReleaseVoice(voices[i].mixVoice);
  }
  delete[] voices;
  voices = nullptr;
  voiceCount = 0;
  if (n <= 0) return;
  if (n > Mixer::MAX_VOICES) n = Mixer::MAX_VOICES;
  voices = new AudioVoice[n];
  voiceCount = n;
  for (int i = 0; i < n; ++i) {
    voices[i] = AudioVoice{nullptr, 0, 0.0f, false, -1};
    // On a closed device mixVoice stays -1, which the release loop above skips.
    if (open) voices[i].mixVoice = mixer.AllocateVoice();
  }
}

void MixerAudioDevice::AddSearchPath(const char *folder) {
  // Folders are compared without regard to case, so adding one twice does not make LoadSound try
  // it twice. The folder is joined to a name without a separator and has to end in its own.
  if (!folder || searchFolders.FindNoCase(folder)) return;
  searchFolders.AppendCopy(folder);
}

SoundBank *MixerAudioDevice::FindBank(int bankId) {
  for (int i = 0; i < banks.Count(); ++i) {
    SoundBank *b = static_cast<SoundBank *>(banks.ItemAt(i));
    if (b->id == bankId) return b;
  }
  return nullptr;
}

SoundBank *MixerAudioDevice::FindBankByHandle(int handle) {
  for (int i = 0; i < banks.Count(); ++i) {
    SoundBank *b = static_cast<SoundBank *>(banks.ItemAt(i));
    if (b->handle == handle) return b;
  }
  return nullptr;
}

int MixerAudioDevice::OpenFile(const char *folder, const char *name, int bankId) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // An id can be registered once; a second bank under the same id is refused and the first stays
  // in place.
  if (FindBank(bankId)) return 0;
  char path[1024];
  if (!SafeFormat(path, sizeof path, "%s%s", folder ? folder : "", name ? name : "") || !path[0]) return 0;
  SoundBank *bank = new SoundBank();
  const char *why = nullptr;
  if (!bank->Open(path, &why)) {
    // A missing bank is a normal absence; one that is there but broken is worth a line.
    if (Sys_FileExists(path)) TRACE(1, "Sound bank \"%s\" refused: it %s", path, why);
    delete bank;
    return 0;
  }
  bank->id = bankId;
  banks.Append(bank, true);
  return 1;
}

void MixerAudioDevice::CloseFile(int bankId) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (SoundBank *b = FindBank(bankId)) banks.Remove(b, true);
}

AudioSample *MixerAudioDevice::CreateSample(const SoundFileRef *ref, int kind, int flags) {
  if (!open || !ref) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock);
  AudioSample *s = new AudioSample(this, ref->name.Get(), ref->index, ref->id, kind, flags);
  // Listed but not owned: the device needs the sample for Close and for its destructor, which
  // clears the device pointer, while the creator deletes it.
  samples.Append(s, false);
  return s;
}

AudioStream *MixerAudioDevice::CreateStream() {
  if (!open) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock);
  AudioStream *s = new AudioStream(this);
  streams.Append(s, false);
  return s;
}

AudioVoice *MixerAudioDevice::AllocateVoice(int priority, float distance, bool reuseFinished) {
  if (voiceCount <= 0) return nullptr;
  for (int i = 0; i < voiceCount; ++i) {
    AudioVoice &v = voices[i];
    // A voice without an owner can be taken at once; one whose sample has finished is taken only
    // if the caller allows it, and its owner is stopped first.
    if (!v.owner || (reuseFinished && v.owner->GetStatus() == 2)) {
      if (v.owner) v.owner->Stop();
      return &v;
    }
  }
  // A voice's weight is distance squared over 2 to the power of priority, and the heaviest one
  // above the request's own weight is taken. A request at distance 10, priority 0 weighs 100: it
  // displaces a voice at distance 20, priority 1 (400 / 2 = 200), but not one at priority 2 (400 /
  // 4 = 100). If none is heavier the result is null.
  const float mine = distance * distance / ldexpf(1.0f, priority);
  AudioVoice *best = nullptr;
  float bestWeight = mine;
  for (int i = 0; i < voiceCount; ++i) {
    AudioVoice &v = voices[i];
    const float w = v.distance * v.distance / ldexpf(1.0f, v.priority);
    if (w > bestWeight) {
      best = &v;
      bestWeight = w;
    }
  }
  if (best && best->owner) best->owner->Stop();
  return best;
}

bool MixerAudioDevice::LoadSound(const char *name, int index, int bankId, DecodedSound *out) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // Without a name the sound is entry index of a registered bank; with a name it is a file, and
  // the bank id is not looked at.
  if ((!name || !*name) && bankId != -1) {
    SoundBank *registered = FindBank(bankId);
    if (!registered) return false;
    // A bank of its own: a stream may be reading another entry of the registered one.
    SoundBank own;
    if (!own.Open(registered->fileName.Get(), nullptr) || own.SelectEntry(index) != 0) {
      TRACE(1, "Sound bank \"%s\" has no usable entry %d", registered->fileName.Get(), index);
      return false;
    }
    // The callbacks point at own.window, so own has to live until decoding is done.
    SoundFileCallbacks one = {&own.window, WindowOpen, WindowClose, WindowSeek, WindowRead};
    char pseudo[64];
    // For handle 7 and a compressed entry this gives the prefix followed by 7,0.mp3. WindowOpen
    // ignores the name, so it matters only to the decoding side.
    SafeFormat(pseudo, sizeof pseudo, "%s%d%s", kSoundPseudoPrefix, own.handle,
               own.entryKind == SDT_KIND_COMPRESSED ? ",0.mp3" : "");
    return DecodeWholeSound(one, pseudo, out);
  }
  if (!name || !*name) return false;
  const SoundFileCallbacks files = Callbacks();
  // The name is tried as given before the search folders, which follow in the order they were
  // added; the first that decodes wins.
  if (DecodeWholeSound(files, name, out)) return true;
  for (int i = 0; i < searchFolders.Count(); ++i) {
    char path[1024];
    // A path that cannot be built skips this folder and leaves the others their turn.
    if (!SafeFormat(path, sizeof path, "%s%s", searchFolders.StringAt(i)->Get(), name)) continue;
    if (DecodeWholeSound(files, path, out)) return true;
  }
  return false;
}

void MixerAudioDevice::FillOutput(int16_t *out, int frames, void *context) {
  MixerAudioDevice *d = static_cast<MixerAudioDevice *>(context);
  std::lock_guard<std::recursive_mutex> hold(d->lock);
  // The output still gets silence to play, while Advance below keeps positions and stream ends
  // moving as if the sound were heard.
  if (d->outputDiscarded) memset(out, 0, sizeof(int16_t) * 2 * (size_t)frames);
  int done = 0;
  while (done < frames) {
    int n = frames - done;
    // The mix block is filled in pieces of at most 512 frames: a request for 1200 is done as 512,
    // 512 and 176.
    if (n > 512) n = 512;
    if (d->outputDiscarded) {
      d->mixer.Advance(n);
    } else {
      d->mixer.Render(d->mixBlock_, n);
      Mixer::ToS16(d->mixBlock_, out + 2 * done, n);
    }
    done += n;
  }
}

void MixerAudioDevice::RenderNull(int frames) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // Does nothing unless the output is a WAV file. No output thread exists then, so sound time
  // passes only as far as the caller asks for frames here.
  if (!open || !nullWriter) return;
  while (frames > 0) {
    const int n = frames > 512 ? 512 : frames;
    mixer.Render(mixBlock_, n);
    Mixer::ToS16(mixBlock_, outBlock_, n);
    nullWriter->Write(outBlock_, n);
    frames -= n;
  }
}

void MixerAudioDevice::StreamEnded(void *context, int mixHandle) {
  MixerAudioDevice *d = static_cast<MixerAudioDevice *>(context);
  std::lock_guard<std::recursive_mutex> hold(d->lock);
  for (int i = 0; i < d->streams.Count(); ++i) {
    AudioStream *s = static_cast<AudioStream *>(d->streams.ItemAt(i));
    // Sets only the state, since the mixer is still walking its channels when it calls this.
    // Streams with no open channel have handle 0, which the mixer never reports.
    if (s->mixHandle == mixHandle) s->state = STREAM_FINISHED;
  }
}

// ---------------------------------------------------------------------------------------------
// File callbacks

SoundWindow *MixerAudioDevice::WindowOf(int handle) {
  // A handle is looked up in a fixed order: packed streams, then banks, then plain files.
  for (int i = 0; i < streams.Count(); ++i) {
    AudioStream *s = static_cast<AudioStream *>(streams.ItemAt(i));
    if (s->packedDescriptor >= 0 && s->packedDescriptor == handle) return &s->packedWindow;
  }
  // A bank with no entry selected has no valid window, so its handle gives null instead of the
  // window of an earlier entry.
  if (SoundBank *b = FindBankByHandle(handle)) return b->selected >= 0 ? &b->window : nullptr;
  for (int i = 0; i < openFiles.Count(); ++i) {
    OpenSoundFile *f = static_cast<OpenSoundFile *>(openFiles.ItemAt(i));
    if (f->handle == handle) return &f->window;
  }
  return nullptr;
}

int MixerAudioDevice::FileOpen(void *context, const char *name, int *handle) {
  MixerAudioDevice *d = static_cast<MixerAudioDevice *>(context);
  if (!name || !handle) return 0;
  std::lock_guard<std::recursive_mutex> hold(d->lock);
  for (int i = 0; i < d->streams.Count(); ++i) {
    AudioStream *s = static_cast<AudioStream *>(d->streams.ItemAt(i));
    // A packed sound already has its file open in the stream, so a decoder asking for the name in
    // slot 0 gets that descriptor, rewound, and no second file is opened.
    if (s->packedDescriptor >= 0 && CompareNoCase(s->queue[0].name.Get(), name) == 0) {
      s->packedWindow.position = 0;
      *handle = s->packedDescriptor;
      return 1;
    }
  }
  // Five characters are the prefix and at least one digit. atoi stops at the first non-digit, so
  // 12,0.mp3 after the prefix gives handle 12. If no bank has that handle, the name is tried as a
  // plain file.
  if (strlen(name) >= 5 && FindTextNoCase(name, kSoundPseudoPrefix)) {
    SoundBank *b = d->FindBankByHandle(atoi(name + 4));
    if (b) {
      b->window.position = 0;
      *handle = b->handle;
      return 1;
    }
  }
  FILE *f = Sys_OpenRegularStream(name, nullptr);
  if (!f) return 0;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // Refuses files whose length cannot be found or is above 2147483647 bytes, the largest offset a
  // 32-bit signed value can hold.
  if (size < 0 || size > 0x7FFFFFFFL) {
    fclose(f);
    return 0;
  }
  OpenSoundFile *rec = new OpenSoundFile();
  rec->file = f;
  // The descriptor number serves as the handle because the system gives no two open files the same
  // one.
  rec->handle = fileno(f);
  rec->window.Set(f, 0, (uint32_t)size, nullptr, 0);
  d->openFiles.Append(rec, true);
  *handle = rec->handle;
  return 1;
}

void MixerAudioDevice::FileClose(void *context, int handle) {
  MixerAudioDevice *d = static_cast<MixerAudioDevice *>(context);
  std::lock_guard<std::recursive_mutex> hold(d->lock);
  for (int i = 0; i < d->streams.Count(); ++i) {
    AudioStream *s = static_cast<AudioStream *>(d->streams.ItemAt(i));
    if (s->packedDescriptor >= 0 && s->packedDescriptor == handle) {
      if (s->packedFile) fclose(s->packedFile);
      // Clearing the descriptor matters as much as closing the file: the system may reuse the
      // number, and this stream would then answer for another file.
      s->packedFile = nullptr;
      s->packedDescriptor = -1;
      s->packedWindow.Set(nullptr, 0, 0, nullptr, 0);
      return;
    }
  }
  if (SoundBank *b = d->FindBankByHandle(handle)) {
    // The bank stays registered and open; only the choice of entry ends, so another can be
    // selected later.
    b->Deselect();
    return;
  }
  for (int i = 0; i < d->openFiles.Count(); ++i) {
    OpenSoundFile *f = static_cast<OpenSoundFile *>(d->openFiles.ItemAt(i));
    if (f->handle == handle) {
      d->openFiles.Remove(f, true);
      return;
    }
  }
}

long MixerAudioDevice::FileSeek(void *context, int handle, long offset, int origin) {
  MixerAudioDevice *d = static_cast<MixerAudioDevice *>(context);
  std::lock_guard<std::recursive_mutex> hold(d->lock);
  SoundWindow *w = d->WindowOf(handle);
  return w ? w->Seek(offset, origin) : -1;
}

int MixerAudioDevice::FileRead(void *context, int handle, void *buffer, int bytes) {
  MixerAudioDevice *d = static_cast<MixerAudioDevice *>(context);
  std::lock_guard<std::recursive_mutex> hold(d->lock);
  // Banks read through their own Read and not through the bare window that FileSeek moves, so this
  // test comes before WindowOf.
  if (SoundBank *b = d->FindBankByHandle(handle)) return b->Read(buffer, bytes);
  SoundWindow *w = d->WindowOf(handle);
  if (!w) {
    // An unknown handle leaves zeros in the buffer, so a caller that ignores the count of 0 does
    // not use leftover memory.
    if (buffer && bytes > 0) memset(buffer, 0, (size_t)bytes);
    return 0;
  }
  return w->Read(buffer, bytes);
}

}  // namespace ktrn

namespace ktrn {

void MixerAudioDevice::PushVideoSound(const int16_t *samples, int frames, int channels, int rate, float volume) {
  if (!samples || frames <= 0 || rate <= 0) return;
  std::lock_guard<std::recursive_mutex> hold(lock);
  const int wanted = channels >= 2 ? 2 : 1;
  // The channel is reused while the format stays the same. StreamOpen has to be asked before
  // videoDecoder is touched: a mixer Reset deletes the decoder with its channel and leaves this
  // pointer stale.
  if (!videoChannel || !mixer.StreamOpen(videoChannel) || !videoDecoder || videoDecoder->rate != rate ||
      videoDecoder->channels != wanted) {
    StopVideoSound();
    AudioDecoder *d = new AudioDecoder();
    d->OpenPush(rate, wanted, rate * 2);  // at most two seconds wait
    videoChannel = mixer.OpenStream(d);   // takes the decoder, also when every channel is busy
    // On failure the mixer has already deleted d, and StopVideoSound left videoDecoder null, so
    // this block of sound is dropped and the next push tries again.
    if (!videoChannel) return;
    videoDecoder = d;
    mixer.StartStream(videoChannel);
  }
  // Set on each push, so a volume change is heard without reopening the channel.
  mixer.SetStreamLevels(videoChannel, volume, volume);
  videoDecoder->Push(samples, frames);
}

void MixerAudioDevice::StopVideoSound() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  // Closing the channel deletes the decoder, so the pointer below is only cleared. A handle the
  // mixer has already closed is ignored.
  if (videoChannel) mixer.CloseStream(videoChannel);
  videoChannel = 0;
  videoDecoder = nullptr;
}

}  // namespace ktrn
