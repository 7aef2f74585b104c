// zektool audio: renders a scripted scene of sounds through the audio device's null output,
// lists sound banks, writes test tones and packs sound banks.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/str.h"
#include "sound/audiodecoder.h"
#include "sound/audiosample.h"
#include "sound/audiostream.h"
#include "sound/mixeraudiodevice.h"
#include "sound/soundbank.h"
#include "sound/wavfile.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char kUsage[] =
    "usage: zektool audio mix SCRIPT OUT.wav [--rate HZ]\n"
    "       zektool audio sdt FILE.SDT\n"
    "       zektool audio sine OUT.wav [--freq HZ] [--rate HZ] [--seconds S] [--amplitude A] [--channels N] [--bits B]\n"
    "       zektool audio pack OUT.SDT FILE...";

// Refuses a null pointer as well as empty text, which lets Sine pass a missing option value
// straight in. The whole text must be one finite number; on failure *out is left alone.
bool ParseFloat(const char *text, float *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  errno = 0;
  const double v = strtod(text, &end);
  if (*end || errno || !std::isfinite(v)) return false;
  *out = (float)v;
  return true;
}

// Base 0 lets strtol pick the base from the prefix, so flags may be written 0x20 (32), and 010
// reads as 8. The bounds keep the value within a 32-bit int where long is wider.
bool ParseInt(const char *text, int *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 0);
  if (*end || errno || v < -2147483647L || v > 2147483647L) return false;
  *out = (int)v;
  return true;
}

// *ok tells whether the file could be opened; an empty file is ok with no bytes, so callers must
// check the size before looking inside.
std::vector<uint8_t> ReadWhole(const char *path, bool *ok) {
  std::vector<uint8_t> bytes;
  FILE *f = OpenProgramFile(path, "rb");
  *ok = f != nullptr;
  if (!f) return bytes;
  uint8_t block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
  fclose(f);
  return bytes;
}

// A SoundReader over bytes in memory.
struct MemoryReader {
  const std::vector<uint8_t> *bytes;
  long position;
  static int Read(void *context, void *buffer, int count) {
    MemoryReader *m = static_cast<MemoryReader *>(context);
    long left = (long)m->bytes->size() - m->position;
    // Reads come up short at the end of the bytes: with 10 bytes, position 8 and count 4, two are
    // copied, and the next call returns 0.
    if (count > left) count = (int)left;
    if (count <= 0) return 0;
    memcpy(buffer, m->bytes->data() + m->position, (size_t)count);
    m->position += count;
    return count;
  }
  static long Seek(void *context, long offset, int origin) {
    MemoryReader *m = static_cast<MemoryReader *>(context);
    long base = origin == 0 ? 0 : origin == 1 ? m->position : (long)m->bytes->size();
    // The end itself is a valid place, one past it is not; a refused seek leaves the position as
    // it was.
    if (base + offset < 0 || base + offset > (long)m->bytes->size()) return -1;
    return m->position = base + offset;
  }
};

// ---------------------------------------------------------------------------------------------
// audio mix

struct Named {
  std::string name;
  // One of the two pointers is set and the other is null: play makes a sample, stream makes a
  // stream. MixScript owns the object; a Named frees nothing itself, so it can be copied as the
  // vector grows.
  AudioSample *sample;
  AudioStream *stream;
};

// Runs one mix script against a device whose output goes to a file. Run parses the text into timed
// lines, then steps through time and hands due lines to Command, which creates, changes or stops
// the sounds kept by name in named. Opened banks are remembered so that later references share
// them.
class MixScript {
public:
  MixerAudioDevice device;
  std::vector<Named> named;
  std::vector<std::string> banks;  // bank file per id - 1
  // Read when play starts a sample, so a rolloff command affects later plays, not sounds already
  // started.
  float range = 100.0f, shape = 0.5f, ambient = 2.5f;  // the samples' default rolloff
  const char *script = "";
  int line = 0;

  // Deleting the null pointer of a pair does nothing. When a script reached its end, Run has
  // closed the device before this; when a command was refused, this is the first Close.
  ~MixScript() {
    for (Named &n : named) {
      delete n.sample;
      delete n.stream;
    }
    device.Close();
  }

  int Fail(const char *why, const char *what = "") { return ZekFail("%s:%d: %s%s", script, line, why, what); }

  // FILE or BANK.SDT:INDEX as a reference.
  bool Reference(const char *file, SoundFileRef *ref) {
    // The last colon counts, and only with a bank name before it and a number of at least 0 after
    // it. "fx.sdt:3" is entry 3 of fx.sdt; "C:a.wav" has no number there and stays a plain file.
    const char *colon = strrchr(file, ':');
    int index;
    if (colon && colon > file && ParseInt(colon + 1, &index) && index >= 0) {
      std::string bank(file, (size_t)(colon - file));
      int id = 0;
      for (size_t i = 0; i < banks.size(); ++i)
        if (banks[i] == bank) id = (int)i + 1;
      // An id is the place in banks plus 1, which leaves 0 to mean not found: the third bank gets
      // id 3. A bank is listed only after it opens, so a failed one takes no id, and one named
      // again is not opened twice.
      if (!id) {
        id = (int)banks.size() + 1;
        if (!device.OpenFile("", bank.c_str(), id)) return false;
        banks.push_back(bank);
      }
      ref->Set("", index, id, false);
      return true;
    }
    ref->Set(file, -1, -1, false);
    return true;
  }

  // The pointer goes into the vector, so it holds only until a sound is added or forgotten.
  Named *Find(const std::string &name) {
    for (Named &n : named)
      if (n.name == name) return &n;
    return nullptr;
  }

  // Called before a new sound takes a name, which keeps names unique; an unknown name changes
  // nothing.
  void Forget(const std::string &name) {
    for (size_t i = 0; i < named.size(); ++i)
      if (named[i].name == name) {
        delete named[i].sample;
        delete named[i].stream;
        named.erase(named.begin() + (long)i);
        return;
      }
  }

  // Reads three words without testing that they exist, so callers must check the word count first.
  bool Vector(char **w, float out[3]) { return ParseFloat(w[0], &out[0]) && ParseFloat(w[1], &out[1]) && ParseFloat(w[2], &out[2]); }

  // One command (words after the time); -1 for "end", 0 done, 1 refused (reported).
  int Command(int n, char **w) {
    const char *c = w[0];
    if (!strcmp(c, "end")) return n == 1 ? -1 : Fail("end takes nothing");
    if (!strcmp(c, "listener")) {
      float p[3];
      if (n != 4 || !Vector(w + 1, p)) return Fail("usage: listener X Y Z");
      const float facing[3] = {0.0f, 0.0f, 0.0f};
      device.SetListener(p, facing);
      return 0;
    }
    if (!strcmp(c, "master")) {
      float v;
      if (n != 2 || !ParseFloat(w[1], &v)) return Fail("usage: master V");
      device.SetMasterVolume(v);
      return 0;
    }
    if (!strcmp(c, "rolloff")) {
      if (n != 4 || !ParseFloat(w[1], &range) || !ParseFloat(w[2], &shape) || !ParseFloat(w[3], &ambient))
        return Fail("usage: rolloff RANGE SHAPE AMBIENT");
      return 0;
    }
    if (!strcmp(c, "stop")) {
      Named *it = n == 2 ? Find(w[1]) : nullptr;
      if (!it) return Fail("stop names no sound: ", n == 2 ? w[1] : "");
      // A stopped sound keeps its name and object until the name is used again or the run is over.
      if (it->sample) it->sample->Stop();
      if (it->stream) it->stream->Stop();
      return 0;
    }
    if (!strcmp(c, "move")) {
      Named *it = n == 5 ? Find(w[1]) : nullptr;
      float p[3];
      if (!it || !it->sample || !Vector(w + 2, p)) return Fail("usage: move NAME X Y Z (a sample's name)");
      // A looping sample takes the place at the next frame; a one-shot keeps where it started.
      for (int i = 0; i < 3; ++i) it->sample->position[i] = p[i];
      return 0;
    }
    if (!strcmp(c, "stream")) {
      float volume = 1.0f;
      // Two forms pass: three words, or five with "volume" and a number. Testing n first keeps
      // w[3] and w[4] from being read when they are not there.
      if (n != 3 && !(n == 5 && !strcmp(w[3], "volume") && ParseFloat(w[4], &volume)))
        return Fail("usage: stream NAME FILE [volume V]");
      SoundFileRef ref;
      if (!Reference(w[2], &ref)) return Fail("cannot open the sound bank of ", w[2]);
      Forget(w[1]);
      AudioStream *s = device.CreateStream();
      if (!s) return Fail("the device makes no stream");
      // Listed before it plays, so a failure below still leaves the stream to the destructor.
      named.push_back(Named{w[1], nullptr, s});
      s->SetVolume(volume);
      s->Play(&ref, 1, 0);
      if (!s->IsPlaying()) return Fail("cannot play ", w[2]);
      return 0;
    }
    if (!strcmp(c, "play")) {
      float p[3];
      if (n < 6 || !Vector(w + 3, p)) return Fail("usage: play NAME FILE X Y Z [loop] [flags F] [priority P] [volume V] [pitch R]");
      int kind = 0, flags = 0, priority = 0;
      float volume = 1.0f, pitch = 1.0f;
      for (int i = 6; i < n; ++i) {
        // An option whose value is missing or unreadable falls through to the refusal that names
        // it.
        const bool more = i + 1 < n;
        if (!strcmp(w[i], "loop")) kind = 1;
        else if (!strcmp(w[i], "flags") && more && ParseInt(w[i + 1], &flags)) ++i;
        else if (!strcmp(w[i], "priority") && more && ParseInt(w[i + 1], &priority)) ++i;
        else if (!strcmp(w[i], "volume") && more && ParseFloat(w[i + 1], &volume)) ++i;
        else if (!strcmp(w[i], "pitch") && more && ParseFloat(w[i + 1], &pitch)) ++i;
        else return Fail("unknown or incomplete option: ", w[i]);
      }
      if (priority < 0 || priority > 30) return Fail("priority must be 0 to 30");
      SoundFileRef ref;
      if (!Reference(w[2], &ref)) return Fail("cannot open the sound bank of ", w[2]);
      Forget(w[1]);
      AudioSample *s = device.CreateSample(&ref, kind, flags);
      if (!s) return Fail("the device makes no sample");
      named.push_back(Named{w[1], s, nullptr});
      if (s->Load() != 0) return Fail("cannot load ", w[2]);
      s->SetRolloff(range, shape, ambient);
      const float still[3] = {0.0f, 0.0f, 0.0f};
      // No voice is not an error: the scene may ask for more sounds than there are voices.
      s->Play(priority, p, still, volume, pitch, 1);
      return 0;
    }
    return Fail("unknown command: ", c);
  }

  // Works in two passes: the first splits the text into lines and checks their times, the second
  // runs them while rendering. A refused command ends the run with 1, and Command has already
  // reported why.
  int Run(const char *scriptPath, const char *outPath, int rate) {
    script = scriptPath;
    bool read;
    std::vector<uint8_t> bytes = ReadWhole(scriptPath, &read);
    if (!read) return ZekFail("cannot read %s", scriptPath);
    device.SetNullOutput(outPath, rate);
    if (device.Open(nullptr) != 0) return ZekFail("cannot write %s", outPath);
    device.SetMasterVolume(1.0f);  // as the sound manager opens it
    std::string text(bytes.begin(), bytes.end());

    // Every line first, so a bad line refuses the script before anything renders.
    struct Line {
      int number;
      double time;
      std::vector<std::string> words;
    };
    std::vector<Line> lines;
    double last = 0.0, endTime = -1.0;
    size_t at = 0;
    // The number == 1 test lets an empty file through once; it is then refused for having no end
    // line.
    for (int number = 1; at < text.size() || number == 1; ++number) {
      size_t eol = text.find('\n', at);
      if (eol == std::string::npos) eol = text.size();
      std::string l = text.substr(at, eol - at);
      at = eol + 1;
      // A # cuts the line wherever it stands, even inside a word, so a file name in a script
      // cannot contain one.
      const size_t hash = l.find('#');
      if (hash != std::string::npos) l.erase(hash);
      Line parsed{number, 0.0, {}};
      size_t p = 0;
      while (p < l.size()) {
        while (p < l.size() && isspace((unsigned char)l[p])) ++p;
        size_t q = p;
        while (q < l.size() && !isspace((unsigned char)l[q])) ++q;
        if (q > p) parsed.words.push_back(l.substr(p, q - p));
        p = q;
      }
      line = number;
      // Blank and comment lines are skipped before the checks, which is why they may still follow
      // end.
      if (parsed.words.empty()) {
        if (at > text.size()) break;
        continue;
      }
      float t;
      // This pass checks the time, that a command follows and that end comes last; the command's
      // own words are checked by Command when the line falls due. Equal times are allowed and run
      // in script order.
      if (!ParseFloat(parsed.words[0].c_str(), &t) || t < 0.0f) return Fail("a line starts with its time in seconds");
      if (t < last) return Fail("times must not go back");
      if (parsed.words.size() < 2) return Fail("a time without a command");
      if (endTime >= 0.0) return Fail("nothing may follow end");
      last = t;
      parsed.time = t;
      if (parsed.words[1] == "end") endTime = t;
      lines.push_back(parsed);
      if (at > text.size()) break;
    }
    if (endTime < 0.0) {
      line = 0;
      return ZekFail("%s: no end line", scriptPath);
    }

    // Frame by frame at 0.01 s: the commands due, the device's update, then the frame's sound.
    const double rateHz = device.outputRate;
    size_t next = 0;
    long long framesDone = 0;
    for (long frame = 0;; ++frame) {
      // Time is computed from the step number, and the 1e-9 absorbs rounding: a line at 0.5 runs
      // at step 50, one at 0.015 at step 2.
      const double now = frame * 0.01;
      while (next < lines.size() && lines[next].time <= now + 1e-9) {
        line = lines[next].number;
        // Command takes writable char pointers; these point into the strings of lines, which
        // outlive the call. The first word is the time, so Command gets data() + 1 and one word
        // fewer.
        std::vector<char *> w;
        for (std::string &s : lines[next].words) w.push_back(&s[0]);
        const int r = Command((int)w.size() - 1, w.data() + 1);
        // The device is closed before Finish looks for the file, and the step on which end falls
        // is not rendered: an end at 1.0 gives 100 steps.
        if (r == -1) return device.Close(), Finish(outPath);
        if (r != 0) return 1;
        ++next;
      }
      device.Update();
      // Rendering the difference of two rounded totals keeps errors from adding up: at 11025 Hz
      // the first four steps are 110, 111, 110 and 110 frames, 441 in all.
      const long long until = llround((frame + 1) * 0.01 * rateHz);
      device.RenderNull((int)(until - framesDone));
      framesDone = until;
    }
  }

  int Finish(const char *outPath) {
    FILE *f = OpenProgramFile(outPath, "rb");
    if (!f) return ZekFail("cannot write %s", outPath);
    fclose(f);
    return 0;
  }
};

int Mix(int argc, char **argv) {
  const char *script = nullptr, *out = nullptr;
  // Stays 0 without --rate; Run hands it to SetNullOutput and then works with the rate the device
  // reports.
  int rate = 0;
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--rate")) {
      if (i + 1 >= argc || !ParseInt(argv[i + 1], &rate) || rate < 4000 || rate > 192000)
        return ZekFail("--rate takes a rate from 4000 to 192000 Hz");
      ++i;
    } else if (!script) {
      script = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      return ZekFail("%s", kUsage);
    }
  }
  if (!script || !out) return ZekFail("%s", kUsage);
  // Its destructor closes the device and frees the sounds whichever way Run returns.
  MixScript mix;
  return mix.Run(script, out, rate);
}

// ---------------------------------------------------------------------------------------------
// audio sdt

int ListBank(int argc, char **argv) {
  if (argc != 3) return ZekFail("%s", kUsage);
  SoundBank bank;
  const char *why = "";
  if (!bank.Open(argv[2], &why)) return ZekFail("%s: refused: it %s", argv[2], why);
  int status = 0;
  // A damaged entry gets a row with dashes and the reason, and the listing goes on; status
  // remembers it, so the verb still ends in 1 once the rows are out.
  for (uint32_t i = 0; i < bank.entryCount; ++i) {
    SoundBankEntry e;
    if (!bank.ReadEntry((int)i, &e, &why)) {
      printf("%u\t-\t%u\t-\trefused: it %s\n", i, bank.offsets[i], why);
      status = 1;
      continue;
    }
    if (e.kind == SDT_KIND_COMPRESSED)
      printf("%u\t0x%02x\t%u\t%u\tcompressed %d Hz\n", i, e.flags, e.offset, e.dataLength, e.rate);
    else
      printf("%u\t0x%02x\t%u\t%u\tpcm %d-bit %s %d Hz\n", i, e.flags, e.offset, e.dataLength, e.bits,
             e.channels == 2 ? "stereo" : "mono", e.rate);
  }
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  if (status) ZekFail("%s: some entries are damaged", argv[2]);
  return status;
}

// ---------------------------------------------------------------------------------------------
// audio sine

int Sine(int argc, char **argv) {
  const char *out = nullptr;
  float freq = 440.0f, seconds = 1.0f, amplitude = 0.5f;
  int rate = 44100, channels = 1, bits = 16;
  for (int i = 2; i < argc; ++i) {
    // Null when the option is the last word; the parsers refuse null, so the option is reported as
    // having a bad value.
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (!strcmp(argv[i], "--freq")) ok = ParseFloat(v, &freq) && freq >= 0.0f;
    else if (!strcmp(argv[i], "--seconds")) ok = ParseFloat(v, &seconds) && seconds >= 0.0f && seconds <= 600.0f;
    else if (!strcmp(argv[i], "--amplitude")) ok = ParseFloat(v, &amplitude) && amplitude >= 0.0f && amplitude <= 1.0f;
    else if (!strcmp(argv[i], "--rate")) ok = ParseInt(v, &rate) && rate >= 1000 && rate <= 192000;
    else if (!strcmp(argv[i], "--channels")) ok = ParseInt(v, &channels) && (channels == 1 || channels == 2);
    else if (!strcmp(argv[i], "--bits")) ok = ParseInt(v, &bits) && (bits == 8 || bits == 16);
    else if (!out && argv[i][0] != '-') {
      out = argv[i];
      // The path has no value after it, so this skips the ++i below.
      continue;
    } else return ZekFail("%s", kUsage);
    if (!ok) return ZekFail("bad value for %s", argv[i]);
    ++i;
  }
  if (!out) return ZekFail("%s", kUsage);
  // At most 600 s at 192000 Hz, or 115200000 frames, which fits 32 bits; half a second at 44100 Hz
  // is 22050.
  const uint32_t frames = (uint32_t)llround((double)seconds * rate);
  const int bytesPerFrame = channels * bits / 8;
  // BuildToneWav gets a bare pointer, so the buffer must already have room for the header and the
  // frames. Zero seconds leaves just the header.
  std::vector<uint8_t> file(WAV_HEADER_SIZE + (size_t)frames * (size_t)bytesPerFrame);
  BuildToneWav(file.data(), freq, (uint32_t)rate, frames, amplitude, channels, bits);
  FILE *f = OpenProgramFile(out, "wb");
  if (!f) return ZekFail("cannot write %s", out);
  bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose writes out what is still buffered, so its result counts as much as fwrite's; testing it
  // first closes the file either way.
  if (fclose(f) != 0 || !ok) return ZekFail("cannot write %s", out);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// audio pack

int Pack(int argc, char **argv) {
  if (argc < 4) return ZekFail("%s", kUsage);
  // Keeps the bytes of the sources until the bank is written, because entries point into them.
  // Growing this vector moves the inner ones, whose buffers stay where they are.
  std::vector<std::vector<uint8_t>> files;
  std::vector<SoundBankSource> entries;
  MixerAudioDevice reader;  // only its file callbacks, to read an MP3's format
  for (int i = 3; i < argc; ++i) {
    bool ok;
    files.push_back(ReadWhole(argv[i], &ok));
    if (!ok) return ZekFail("cannot read %s", argv[i]);
    const std::vector<uint8_t> &bytes = files.back();
    SoundBankSource e = {};
    // The first four bytes choose the path: RIFF is read as a WAVE, anything else must open as an
    // MP3. The size test keeps memcmp inside a short file.
    if (bytes.size() >= 4 && !memcmp(bytes.data(), "RIFF", 4)) {
      MemoryReader m{&bytes, 0};
      SoundReader r = {&m, MemoryReader::Read, MemoryReader::Seek};
      WavFormat f;
      // A null result means the header was read; otherwise it is the reason for the refusal.
      if (const char *why = ReadWavHeader(r, (uint32_t)bytes.size(), &f)) return ZekFail("%s: %s", argv[i], why);
      if (f.format != 1) return ZekFail("%s: a bank holds 8- or 16-bit PCM or MP3", argv[i]);
      // Points past the header, so just the sample data goes into the bank, with rate, bits and
      // channels beside it.
      e = SoundBankSource{bytes.data() + f.dataOffset, f.dataLength, f.rate, f.bits, f.channels, false};
    } else {
      AudioDecoder d;
      if (!d.Open(reader.Callbacks(), argv[i]) || d.kind != AudioDecoder::KIND_MP3)
        return ZekFail("%s: neither a WAVE nor an MP3 file", argv[i]);
      // An MP3 goes in as the whole file, with the decoder's rate and channels and true in the
      // last field where a WAVE has false.
      e = SoundBankSource{bytes.data(), (uint32_t)bytes.size(), d.rate, 16, d.channels, true};
    }
    entries.push_back(e);
  }
  if (!WriteSoundBank(argv[2], entries.data(), (int)entries.size())) return ZekFail("cannot write %s", argv[2]);
  return 0;
}

}  // namespace

int VerbAudio(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "mix")) return Mix(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "sdt")) return ListBank(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "sine")) return Sine(argc, argv);
  if (argc >= 2 && !strcmp(argv[1], "pack")) return Pack(argc, argv);
  return ZekFail("%s", kUsage);
}
