/*
 * Decodes a movie held in memory into 32-bit pictures and 16-bit audio, and writes short
 * losslessly encoded clips for tests. The libav functions are called through a table of pointers
 * that is filled once, before a movie or clip writer is made. Opening builds the reader over the
 * caller's bytes, opens the decoders, counts the frames and tries the first one. After that each
 * step pulls packets from the container: video packets lead to the one picture buffer, audio
 * packets met on the way to a sample queue that the caller empties. Going backwards means
 * rewinding to the start and decoding forward again.
 */
#include "platform/sys_movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sys_library.h"

namespace {

// The entry points this file calls. The libraries are opened at the first movie, not linked:
// with what they pull in they are most of the program's shared libraries, and most sessions
// never show a movie.
#define ZEK_MOVIE_CALLS(X) \
  X(av_channel_layout_default) \
  X(av_find_best_stream) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_interleaved_write_frame) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_rescale_ts) \
  X(av_packet_unref) \
  X(av_read_frame) \
  X(av_seek_frame) \
  X(av_write_trailer) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_decoder) \
  X(avcodec_find_encoder) \
  X(avcodec_flush_buffers) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_alloc_output_context2) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_free_context) \
  X(avformat_new_stream) \
  X(avformat_open_input) \
  X(avformat_seek_file) \
  X(avformat_write_header) \
  X(avio_alloc_context) \
  X(avio_closep) \
  X(avio_context_free) \
  X(avio_open) \
  X(sws_scale) \
  X(sws_getCachedContext) \
  X(sws_freeContext) \

// One pointer for each name in the list, typed by decltype from the library headers. The operand
// of decltype is not evaluated, so naming a function here does not make the program link against
// it.
struct MovieCalls {
#define ZEK_MOVIE_POINTER(name) decltype(&::name) name = nullptr;
  ZEK_MOVIE_CALLS(ZEK_MOVIE_POINTER)
#undef ZEK_MOVIE_POINTER
};

// The table the calls below go through. Its pointers are null until LoadMovieLibraries has
// succeeded, so that must come before a SysMovie or ClipWriter exists: even their destructors call
// through it.
MovieCalls libav;

// The libraries of the version the program was built against, the base ones first.
const char *const kMovieLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// Opens the libraries and finds every entry point, once; false (with why) when any is missing.
bool LoadMovieLibraries(char *why, size_t whySize) {
  static std::once_flag once;
  static bool loaded = false;
  static char failure[300] = "";
  // Concurrent first callers wait here until one of them has finished the loading. The outcome is
  // final for the process: after a failure later calls do not try again, they get the kept text.
  std::call_once(once, [] {
    SysLibrary *libraries[sizeof kMovieLibraries / sizeof kMovieLibraries[0]];
    int count = 0;
    for (const char *name : kMovieLibraries) {
      // The reason goes straight into the static buffer, so the early return leaves it ready for
      // this caller and later ones.
      libraries[count] = Sys_LibraryOpen(name, failure, sizeof failure);
      if (!libraries[count]) return;
      count++;
    }
    // Filled locally and copied to libav only when complete, so the shared table is either wholly
    // null or wholly usable.
    MovieCalls calls;
    bool all = true;
    // Each entry point is looked up in the libraries in turn: which one exports it may change
    // between versions.
#define ZEK_MOVIE_FIND(name)                                                                    \
    for (int i = count - 1; i >= 0 && !calls.name; i--)                                       \
      calls.name = reinterpret_cast<decltype(calls.name)>(Sys_LibrarySymbol(libraries[i], #name)); \
    if (!calls.name && all) {                                                                 \
      snprintf(failure, sizeof failure, "the video libraries have no %s", #name);             \
      all = false;                                                                            \
    }
    // The search runs from the last library opened (libavformat) back to libavutil and stops at
    // the first hit. Only the first missing name reaches the message, because all is false from
    // then on.
    ZEK_MOVIE_CALLS(ZEK_MOVIE_FIND)
#undef ZEK_MOVIE_FIND
    if (!all) return;
    libav = calls;
    loaded = true;
  });
  if (!loaded && why && whySize) snprintf(why, whySize, "%s", failure);
  return loaded;
}

// Gives a failure text to a caller that wants one; a null or zero-sized buffer is skipped and a
// long text is cut to fit.
void Say(char *why, size_t whySize, const char *text) {
  if (why && whySize) snprintf(why, whySize, "%s", text);
}

enum { IO_BUFFER = 32768 };

// The bytes a movie reads from, with its position.
struct MemorySource {
  const uint8_t *data;
  size_t size;
  size_t position;
};

// Read callback for libavformat. It hands out what is left, up to the size asked: with 100 bytes,
// position 90 and a request for 32 it copies 10, and the next call reports the end. The end has to
// be AVERROR_EOF, since libavformat does not take 0 as the end of the data.
int ReadMemory(void *opaque, uint8_t *buffer, int size) {
  MemorySource *m = static_cast<MemorySource *>(opaque);
  if (m->position >= m->size) return AVERROR_EOF;
  size_t n = m->size - m->position;
  if (n > (size_t)size) n = (size_t)size;
  memcpy(buffer, m->data + m->position, n);
  m->position += n;
  return (int)n;
}

// Seek callback for libavformat. AVSEEK_SIZE is a question about the length and moves nothing.
// AVSEEK_FORCE is only a hint and is masked off before the origin is chosen. With 100 bytes, -10
// from SEEK_END gives 90; a target of exactly 100 is allowed and makes the next read report the
// end, while anything outside 0 to 100 fails and leaves the position alone.
int64_t SeekMemory(void *opaque, int64_t offset, int whence) {
  MemorySource *m = static_cast<MemorySource *>(opaque);
  if (whence == AVSEEK_SIZE) return (int64_t)m->size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = (int64_t)m->position; break;
    case SEEK_END: base = (int64_t)m->size; break;
    default: return -1;
  }
  const int64_t to = base + offset;
  if (to < 0 || to > (int64_t)m->size) return -1;
  m->position = (size_t)to;
  return to;
}

}  // namespace

// The state of one open movie. The frame and packet are scratch space shared by the video and
// audio paths, so each user must unref them before the other needs them. The object has to stay at
// its address, because io keeps a pointer to source.
class SysMovie {
public:
  MemorySource source = {nullptr, 0, 0};
  AVIOContext *io = nullptr;
  AVFormatContext *format = nullptr;
  AVCodecContext *video = nullptr;
  AVCodecContext *audio = nullptr;
  int videoStream = -1, audioStream = -1;
  SwsContext *scale = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  std::vector<uint8_t> pixels;  // the last frame, 0xAARRGGBB rows
  // The size is fixed at opening and pixels is allotted for it; frameCount is the number of video
  // packets found then.
  int width = 0, height = 0, frameCount = 0;
  double rate = 0.0;
  int next = 0;  // the frame the next decode gives
  bool haveFrame = false;
  std::vector<int16_t> samples;  // decoded and not yet taken
  int audioChannels = 0, audioRate = 0;

  // Also run on half-built movies by the failure paths of opening; the libav free functions accept
  // members that are still null. The format goes before io because it reads through it, and
  // closing it does not free an io the caller supplied. The buffer is freed through io->buffer,
  // since libavformat may have replaced the one first handed over.
  ~SysMovie() {
    libav.sws_freeContext(scale);
    libav.av_frame_free(&frame);
    libav.av_packet_free(&packet);
    libav.avcodec_free_context(&video);
    libav.avcodec_free_context(&audio);
    libav.avformat_close_input(&format);
    if (io) {
      libav.av_freep(&io->buffer);
      libav.avio_context_free(&io);
    }
  }

  // Audio frames as interleaved 16-bit samples.
  void KeepAudio(const AVFrame *f) {
    // Samples pass through float in the range -1 to 1 whatever the source format: a 16-bit 16384
    // becomes 0.5 and comes out as 16384 again, while -32768 comes out as -32767. The planar
    // formats keep one array per channel, the others one mixed array. A format not listed gives
    // silence of the right length.
    const int channels = audioChannels;
    const size_t at = samples.size();
    samples.resize(at + (size_t)f->nb_samples * channels);
    int16_t *out = samples.data() + at;
    for (int i = 0; i < f->nb_samples; i++)
      for (int c = 0; c < channels; c++) {
        float v = 0.0f;
        switch (f->format) {
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t *>(f->data[0])[i * channels + c] / 32768.0f; break;
          case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t *>(f->data[c])[i] / 32768.0f; break;
          case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(f->data[0])[i * channels + c]; break;
          case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float *>(f->data[c])[i]; break;
          case AV_SAMPLE_FMT_S32: v = (float)(reinterpret_cast<const int32_t *>(f->data[0])[i * channels + c] / 2147483648.0); break;
          case AV_SAMPLE_FMT_S32P: v = (float)(reinterpret_cast<const int32_t *>(f->data[c])[i] / 2147483648.0); break;
          default: break;
        }
        // Float sources may go beyond full scale; without the clamp the cast to 16 bits would
        // overflow.
        if (v > 1.0f) v = 1.0f;
        if (v < -1.0f) v = -1.0f;
        out[i * channels + c] = (int16_t)lrintf(v * 32767.0f);
      }
    // A movie nobody listens to keeps at most a few seconds.
    const size_t most = (size_t)(audioRate > 0 ? audioRate : 44100) * channels * 4;
    // The oldest samples go first. The limit is four seconds, 88200 values for mono at 22050 Hz,
    // and a multiple of the channel count, so the cut falls between whole audio frames and the
    // channels do not swap.
    if (samples.size() > most) samples.erase(samples.begin(), samples.begin() + (long)(samples.size() - most));
  }

  // A packet the decoder refuses is dropped without stopping the video. One packet may give
  // several frames, hence the loop. It borrows the shared frame, which is free here because
  // DecodeOne calls this only after the video decoder had nothing to give.
  void DrainAudio(AVPacket *p) {
    if (!audio || libav.avcodec_send_packet(audio, p) < 0) return;
    while (libav.avcodec_receive_frame(audio, frame) == 0) {
      KeepAudio(frame);
      libav.av_frame_unref(frame);
    }
  }

  // Reads packets until the video decoder gives a frame; false at the end or on an error.
  bool DecodeOne(bool keep) {
    // The decoder is asked before a packet is read, because it may still hold frames from earlier
    // packets. With keep false the frame is decoded but not converted, leaving the last picture in
    // place; audio passed on the way is queued in either case.
    for (;;) {
      const int got = libav.avcodec_receive_frame(video, frame);
      if (got == 0) {
        if (keep && !Convert()) {
          libav.av_frame_unref(frame);
          return false;
        }
        libav.av_frame_unref(frame);
        return true;
      }
      // EAGAIN means the decoder needs more input. Any other code ends the search, including the
      // end-of-file code a drained decoder returns until Rewind flushes it.
      if (got != AVERROR(EAGAIN)) return false;
      const int read = libav.av_read_frame(format, packet);
      if (read < 0) {
        // The end: the decoder gives what it still holds.
        libav.avcodec_send_packet(video, nullptr);
        if (libav.avcodec_receive_frame(video, frame) == 0) {
          const bool ok = !keep || Convert();
          libav.av_frame_unref(frame);
          return ok;
        }
        return false;
      }
      if (packet->stream_index == videoStream) {
        if (libav.avcodec_send_packet(video, packet) < 0) {
          libav.av_packet_unref(packet);
          return false;
        }
      } else if (packet->stream_index == audioStream) {
        DrainAudio(packet);
      }
      libav.av_packet_unref(packet);
    }
  }

  bool Convert() {
    // The pixel buffer was sized at opening, so a stream that changes its frame size midway is
    // refused here instead of being written past the end.
    if (frame->width != width || frame->height != height) return false;
    // Source and target sizes are equal, so only the pixel format changes and point sampling loses
    // nothing. The context is reused while the format stays the same. BGRA byte order reads as
    // 0xAARRGGBB in a little-endian word.
    scale = libav.sws_getCachedContext(scale, width, height, (AVPixelFormat)frame->format, width, height, AV_PIX_FMT_BGRA,
                                 SWS_POINT, nullptr, nullptr, nullptr);
    if (!scale) return false;
    uint8_t *dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstPitch[4] = {width * 4, 0, 0, 0};
    if (libav.sws_scale(scale, frame->data, frame->linesize, 0, height, dst, dstPitch) != height) return false;
    haveFrame = true;
    return true;
  }

  bool Rewind() {
    // The seek by time comes first; a container that cannot do it is sent back to byte 0 instead.
    if (libav.av_seek_frame(format, videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        libav.avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE) < 0)
      return false;
    // Flushing drops frames left from the old position and ends the draining state, without which
    // the decoder would refuse packets after the end was reached. The last picture and the queued
    // samples are kept.
    libav.avcodec_flush_buffers(video);
    if (audio) libav.avcodec_flush_buffers(audio);
    next = 0;
    return true;
  }
};

// Returns an opened decoder that the caller must free, or null when the libraries have none for
// the stream or it refuses the parameters.
static AVCodecContext *OpenDecoder(AVStream *s) {
  const AVCodec *codec = libav.avcodec_find_decoder(s->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext *c = libav.avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  if (libav.avcodec_parameters_to_context(c, s->codecpar) < 0 || libav.avcodec_open2(c, codec, nullptr) < 0) {
    libav.avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

// The bytes are borrowed, not copied: they must stay valid and unchanged until the movie is
// closed. Each failure after the object exists deletes it, and the destructor frees whatever had
// been made by then.
SysMovie *Sys_MovieOpenMemory(const void *bytes, size_t size, bool withAudio, char *why, size_t whySize) {
  if (!bytes || size == 0) {
    Say(why, whySize, "no bytes");
    return nullptr;
  }
  if (!LoadMovieLibraries(why, whySize)) return nullptr;
  // This setting holds for the whole process; failures are told through why instead of on the
  // error stream.
  libav.av_log_set_level(AV_LOG_QUIET);
  SysMovie *m = new SysMovie;
  m->source = {static_cast<const uint8_t *>(bytes), size, 0};
  uint8_t *buffer = static_cast<uint8_t *>(libav.av_malloc(IO_BUFFER));
  m->io = buffer ? libav.avio_alloc_context(buffer, IO_BUFFER, 0, &m->source, ReadMemory, nullptr, SeekMemory) : nullptr;
  if (!m->io) {
    // Without an io nothing else owns the buffer, so the destructor would not find it.
    libav.av_free(buffer);
    delete m;
    Say(why, whySize, "out of memory");
    return nullptr;
  }
  m->format = libav.avformat_alloc_context();
  if (!m->format) {
    delete m;
    Say(why, whySize, "out of memory");
    return nullptr;
  }
  // Set before the open, so that libavformat reads through the callbacks; that is why the file
  // name can be null.
  m->format->pb = m->io;
  if (libav.avformat_open_input(&m->format, nullptr, nullptr, nullptr) < 0) {
    m->format = nullptr;  // freed by the failed open
    delete m;
    Say(why, whySize, "not a movie the libraries read");
    return nullptr;
  }
  if (libav.avformat_find_stream_info(m->format, nullptr) < 0) {
    delete m;
    Say(why, whySize, "no stream information");
    return nullptr;
  }
  m->videoStream = libav.av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (m->videoStream < 0 || !(m->video = OpenDecoder(m->format->streams[m->videoStream]))) {
    delete m;
    Say(why, whySize, "no video stream that can be decoded");
    return nullptr;
  }
  AVStream *vs = m->format->streams[m->videoStream];
  m->width = m->video->width;
  m->height = m->video->height;
  // The bound keeps the picture at 8192 * 8192 * 4 = 268435456 bytes at most and the row pitch
  // well within an int.
  if (m->width <= 0 || m->height <= 0 || m->width > 8192 || m->height > 8192) {
    delete m;
    Say(why, whySize, "a frame size outside 1..8192");
    return nullptr;
  }
  // The average rate is preferred, then the stream's base rate, then 25 when neither is usable. A
  // fraction of 30000/1001 gives about 29.97.
  const AVRational r = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
  m->rate = r.num > 0 && r.den > 0 ? av_q2d(r) : 25.0;
  // Missing or undecodable audio is no error: the movie opens silent, and with audioStream at -1
  // no packet matches it.
  if (withAudio) {
    m->audioStream = libav.av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m->audioStream >= 0) m->audio = OpenDecoder(m->format->streams[m->audioStream]);
    if (m->audio) {
      m->audioChannels = m->audio->ch_layout.nb_channels >= 2 ? 2 : 1;
      m->audioRate = m->audio->sample_rate;
    } else {
      m->audioStream = -1;
    }
  }
  m->frame = libav.av_frame_alloc();
  m->packet = libav.av_packet_alloc();
  if (!m->frame || !m->packet) {
    delete m;
    Say(why, whySize, "out of memory");
    return nullptr;
  }
  m->pixels.assign((size_t)m->width * m->height * 4, 0);
  // The frames are counted by reading the video's packets once.
  int counted = 0;
  while (libav.av_read_frame(m->format, m->packet) >= 0) {
    if (m->packet->stream_index == m->videoStream) counted++;
    libav.av_packet_unref(m->packet);
  }
  m->frameCount = counted;
  // Counting has read to the end, so the movie is rewound, one frame is decoded as a trial, and it
  // is rewound again for the first real request to start at frame 0.
  if (counted < 1 || !m->Rewind() || !m->DecodeOne(false) || !m->Rewind()) {
    delete m;
    Say(why, whySize, "the first frame cannot be decoded");
    return nullptr;
  }
  // The trial decode may have queued audio that playback will meet again.
  m->samples.clear();
  return m;
}

void Sys_MovieClose(SysMovie *m) { delete m; }

int Sys_MovieWidth(const SysMovie *m) { return m ? m->width : 0; }
int Sys_MovieHeight(const SysMovie *m) { return m ? m->height : 0; }
int Sys_MovieFrameCount(const SysMovie *m) { return m ? m->frameCount : 0; }
double Sys_MovieRate(const SysMovie *m) { return m ? m->rate : 0.0; }
bool Sys_MovieHasAudio(const SysMovie *m) { return m && m->audio; }
int Sys_MovieAudioRate(const SysMovie *m) { return m && m->audio ? m->audioRate : 0; }
int Sys_MovieAudioChannels(const SysMovie *m) { return m && m->audio ? m->audioChannels : 0; }

bool Sys_MovieNextFrame(SysMovie *m) {
  if (!m) return false;
  // Playback loops: in a movie of 10 frames, next is 10 after the last one, so this call rewinds,
  // shows frame 0 and leaves next at 1.
  if (m->next >= m->frameCount && !m->Rewind()) return false;
  if (!m->DecodeOne(true)) {
    // A stream that ends early starts again from its first frame.
    if (!m->Rewind() || !m->DecodeOne(true)) return false;
  }
  m->next++;
  return true;
}

// Leaves the asked frame in the pixel buffer. After frame 4 is shown next is 5: asking for 5
// decodes one frame, while asking for 4 rewinds, passes over 0 to 3 and decodes 4 again. The cost
// therefore grows with the distance, and with the index when going back.
bool Sys_MovieGotoFrame(SysMovie *m, int index) {
  if (!m || index < 0 || index >= m->frameCount) return false;
  if (index < m->next || !m->haveFrame) {
    if (!m->Rewind()) return false;
  }
  // Passed frames must still be decoded, since later ones may be built on them; only their
  // conversion is saved.
  while (m->next < index) {
    if (!m->DecodeOne(false)) return false;
    m->next++;
  }
  return Sys_MovieNextFrame(m);
}

// The pointer belongs to the movie and ends with it. The buffer keeps its place, and the next
// converted frame overwrites it. Null until a first picture has been made.
const uint8_t *Sys_MovieFramePixels(const SysMovie *m, int *pitch) {
  if (!m || !m->haveFrame) return nullptr;
  if (pitch) *pitch = m->width * 4;
  return m->pixels.data();
}

// Counts in audio frames, one sample per channel. With 1000 queued stereo values and room for 300
// frames it copies 600 values, returns 300 and keeps 400 for the next call.
int Sys_MovieTakeAudio(SysMovie *m, int16_t *out, int maxFrames) {
  if (!m || !m->audio || !out || maxFrames <= 0) return 0;
  const int channels = m->audioChannels;
  int n = (int)(m->samples.size() / channels);
  if (n > maxFrames) n = maxFrames;
  if (n <= 0) return 0;
  memcpy(out, m->samples.data(), (size_t)n * channels * sizeof(int16_t));
  m->samples.erase(m->samples.begin(), m->samples.begin() + (long)n * channels);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Test clips

namespace {

// Owns what a clip needs while it is written, so that any return from Sys_MovieWriteClip frees it.
// The streams belong to the format and are not freed separately; the output file is closed first
// because its handle is kept in the format.
struct ClipWriter {
  AVFormatContext *format = nullptr;
  AVCodecContext *video = nullptr, *audio = nullptr;
  AVStream *vs = nullptr, *as = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;

  ~ClipWriter() {
    libav.av_frame_free(&frame);
    libav.av_packet_free(&packet);
    libav.avcodec_free_context(&video);
    libav.avcodec_free_context(&audio);
    if (format) {
      if (format->pb) libav.avio_closep(&format->pb);
      libav.avformat_free_context(format);
    }
  }

  // Encodes one frame and writes the packets that come out; a null frame makes the encoder give up
  // what it still holds. EAGAIN (wants more input) and end of file (drained) both mean success.
  bool Send(AVCodecContext *c, AVStream *s, AVFrame *f) {
    if (libav.avcodec_send_frame(c, f) < 0) return false;
    for (;;) {
      const int r = libav.avcodec_receive_packet(c, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // Writing the header may have changed the stream's time base. If it became 1/1000, tick 3 of
      // a 1/25 encoder turns into 120.
      libav.av_packet_rescale_ts(packet, c->time_base, s->time_base);
      packet->stream_index = s->index;
      if (libav.av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

}  // namespace

uint32_t Sys_MovieClipColour(int frame) {
  static const uint32_t colours[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                      0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFF402010};
  // The colours repeat after 8 frames; the unsigned cast keeps a negative number inside the table,
  // so -1 gives entry 7.
  return colours[(unsigned)frame % 8];
}

void Sys_MovieTestPattern(int frame, uint32_t *pixels, int width, int height, void *) {
  const uint32_t c = Sys_MovieClipColour(frame);
  for (size_t i = 0; i < (size_t)width * height; i++) pixels[i] = c;
  const int rows = height < MOVIE_BIT_BLOCK ? height : MOVIE_BIT_BLOCK;
  // Over the plain colour the frame number is drawn along the top, lowest bit at the left, white
  // for 1 and black for 0. Frame 5 (binary 101) has blocks 0 and 2 white. Blocks that do not fit
  // whole are left out, so a narrow picture carries fewer bits.
  for (int bit = 0; bit < 16 && (bit + 1) * MOVIE_BIT_BLOCK <= width; bit++) {
    const uint32_t v = ((unsigned)frame >> bit) & 1 ? 0xFFFFFFFF : 0xFF000000;
    for (int y = 0; y < rows; y++)
      for (int x = bit * MOVIE_BIT_BLOCK; x < (bit + 1) * MOVIE_BIT_BLOCK; x++) pixels[(size_t)y * width + x] = v;
  }
}

bool Sys_MovieWriteClip(const char *path, int width, int height, int frames, int rate, bool withAudio,
                        SysMovieFill fill, void *user, char *why, size_t whySize) {
  if (!fill) fill = Sys_MovieTestPattern;
  if (!path || width < 1 || height < 1 || width > 8192 || height > 8192 || frames < 1 || rate < 1) {
    Say(why, whySize, "a size, frame count or rate out of range");
    return false;
  }
  if (!LoadMovieLibraries(why, whySize)) return false;
  libav.av_log_set_level(AV_LOG_QUIET);
  ClipWriter w;
  // The container is fixed to nut, whatever ending the path has.
  if (libav.avformat_alloc_output_context2(&w.format, nullptr, "nut", path) < 0 || !w.format) {
    Say(why, whySize, "no container for the clip");
    return false;
  }
  const AVCodec *vc = libav.avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (!vc || !(w.video = libav.avcodec_alloc_context3(vc))) {
    Say(why, whySize, "no lossless video encoder");
    return false;
  }
  w.video->width = width;
  w.video->height = height;
  // Matches the 0xAARRGGBB words of the fill function in memory, so rows are copied unchanged; the
  // top byte is ignored.
  w.video->pix_fmt = AV_PIX_FMT_BGR0;
  w.video->time_base = AVRational{1, rate};
  w.video->framerate = AVRational{rate, 1};
  // Makes each frame a key frame, which can be decoded without its neighbours.
  w.video->gop_size = 1;
  // Has to be set before the encoder is opened, as that is when it decides where its header data
  // goes.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (libav.avcodec_open2(w.video, vc, nullptr) < 0 || !(w.vs = libav.avformat_new_stream(w.format, nullptr)) ||
      libav.avcodec_parameters_from_context(w.vs->codecpar, w.video) < 0) {
    Say(why, whySize, "the video encoder refused the clip");
    return false;
  }
  w.vs->time_base = w.video->time_base;
  w.vs->avg_frame_rate = w.video->framerate;
  if (withAudio) {
    const AVCodec *ac = libav.avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!ac || !(w.audio = libav.avcodec_alloc_context3(ac))) {
      Say(why, whySize, "no PCM encoder");
      return false;
    }
    w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    w.audio->sample_rate = 22050;
    libav.av_channel_layout_default(&w.audio->ch_layout, 1);
    w.audio->time_base = AVRational{1, 22050};
    if (libav.avcodec_open2(w.audio, ac, nullptr) < 0 || !(w.as = libav.avformat_new_stream(w.format, nullptr)) ||
        libav.avcodec_parameters_from_context(w.as->codecpar, w.audio) < 0) {
      Say(why, whySize, "the audio encoder refused the clip");
      return false;
    }
    w.as->time_base = w.audio->time_base;
  }
  // The file is touched only once the encoders have accepted the settings.
  if (libav.avio_open(&w.format->pb, path, AVIO_FLAG_WRITE) < 0) {
    Say(why, whySize, "cannot write the file");
    return false;
  }
  if (libav.avformat_write_header(w.format, nullptr) < 0) {
    Say(why, whySize, "cannot write the container header");
    return false;
  }
  w.frame = libav.av_frame_alloc();
  w.packet = libav.av_packet_alloc();
  if (!w.frame || !w.packet) return false;
  std::vector<uint32_t> px((size_t)width * height);
  // Audio samples for one picture, in whole samples: 22050 / 25 = 882.
  const int perFrame = 22050 / rate;
  for (int i = 0; i < frames; i++) {
    fill(i, px.data(), width, height, user);
    // The encoder may still hold the previous buffer, so each picture gets a fresh one instead of
    // being written over it.
    libav.av_frame_unref(w.frame);
    w.frame->format = AV_PIX_FMT_BGR0;
    w.frame->width = width;
    w.frame->height = height;
    if (libav.av_frame_get_buffer(w.frame, 0) < 0) return false;
    // Row by row, because the library may pad its lines beyond width * 4 bytes.
    for (int y = 0; y < height; y++) memcpy(w.frame->data[0] + (size_t)y * w.frame->linesize[0], &px[(size_t)y * width], (size_t)width * 4);
    w.frame->pts = i;
    if (!w.Send(w.video, w.vs, w.frame)) {
      Say(why, whySize, "the video encoder failed");
      return false;
    }
    if (w.audio) {
      libav.av_frame_unref(w.frame);
      w.frame->format = AV_SAMPLE_FMT_S16;
      w.frame->nb_samples = perFrame;
      libav.av_channel_layout_default(&w.frame->ch_layout, 1);
      w.frame->sample_rate = 22050;
      if (libav.av_frame_get_buffer(w.frame, 0) < 0) return false;
      int16_t *s = reinterpret_cast<int16_t *>(w.frame->data[0]);
      // The phase counts from the start of the clip, not of this block, so the 441 Hz tone (50
      // samples a period) runs on without a click between blocks.
      for (int k = 0; k < perFrame; k++) s[k] = (int16_t)(8000.0 * sin(2.0 * M_PI * 441.0 * (double)(i * perFrame + k) / 22050.0));
      w.frame->pts = (int64_t)i * perFrame;
      if (!w.Send(w.audio, w.as, w.frame)) {
        Say(why, whySize, "the audio encoder failed");
        return false;
      }
    }
  }
  // Both encoders are emptied before the trailer, which closes the container and must come after
  // the last packet.
  if (!w.Send(w.video, w.vs, nullptr) || (w.audio && !w.Send(w.audio, w.as, nullptr)) || libav.av_write_trailer(w.format) < 0) {
    Say(why, whySize, "cannot finish the clip");
    return false;
  }
  return true;
}
