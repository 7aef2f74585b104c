// zektool texture: loads textures by name as materials do (CreateTexture with the file's size,
// format and levels) on a recording device of a given largest texture, with the engine's
// reduction, auto-compression and image switches; prints what each request got.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/renderer.h"
#include "engine/scene/texture.h"
#include "tools/zektool/recordengine.h"
#include "tools/zektool/zektool.h"

namespace {

// Turns the command line into device options, search paths and a list of texture requests, then
// runs the requests in order on a recording engine. Nothing is started until the whole line has
// been parsed, so a bad argument needs no cleanup. Paths, reduction and automatic mode are set
// before the first texture is created. Each texture stays referenced until all requests are done,
// and the engine is stopped last.
const char kUsage[] =
    "usage: zektool texture [--maxtex N] [--reduce R] [--auto] [--nodxt] [--noimages] [--path DIR]... "
    "FILE[:FLAGS[:OPTIONS]]...";

// The initial values are what a request gets when it names only a file.
struct Request {
  std::string name;
  uint32_t flags = SURFACE_SYSTEM_TEXTURE;
  uint32_t options = 0;
};

// Hex digits (an optional 0x first) and nothing else.
bool ParseHex(const std::string &text, uint32_t *out) {
  // Skips the prefix so that the digit test sees digits only; "0x" alone is refused because
  // nothing follows it. Eight digits at most keep the value within 32 bits.
  size_t start = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
  if (text.size() <= start || text.size() - start > 8 ||
      text.find_first_not_of("0123456789abcdefABCDEF", start) != std::string::npos)
    return false;
  *out = (uint32_t)strtoul(text.c_str() + start, nullptr, 16);
  return true;
}

// Splits at the first two colons: "car.dds:10:2" gives the name "car.dds", flags 0x10 and options
// 2. A part that is opened by a colon must hold digits, so "car.dds::2" fails, and so does a third
// colon.
bool ParseRequest(const char *arg, Request *r) {
  const std::string text = arg;
  const size_t first = text.find(':');
  r->name = text.substr(0, first);
  if (r->name.empty()) return false;
  if (first == std::string::npos) return true;
  const size_t second = text.find(':', first + 1);
  if (!ParseHex(text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1), &r->flags))
    return false;
  return second == std::string::npos || ParseHex(text.substr(second + 1), &r->options);
}

}  // namespace

int VerbTexture(int argc, char **argv) {
  RecordEngineOptions o;
  long reduce = 0;
  bool autoMode = false;
  std::vector<const char *> paths;
  std::vector<Request> requests;
  for (int i = 1; i < argc; i++) {
    long v = 0;
    if (strcmp(argv[i], "--maxtex") == 0 && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], 1, 16384, v)) return ZekFail("%s", kUsage);
      o.maxTexture = (int)v;
    } else if (strcmp(argv[i], "--reduce") == 0 && i + 1 < argc) {
      if (!ZekParseWhole(argv[++i], 0, 8, reduce)) return ZekFail("%s", kUsage);
    } else if (strcmp(argv[i], "--auto") == 0) {
      autoMode = true;
    } else if (strcmp(argv[i], "--nodxt") == 0) {
      o.dxt = false;
    } else if (strcmp(argv[i], "--noimages") == 0) {
      o.images = false;
    } else if (strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      paths.push_back(argv[++i]);
    } else if (argv[i][0] == '-') {
      return ZekFail("%s", kUsage);
    } else {
      Request r;
      if (!ParseRequest(argv[i], &r)) return ZekFail("%s", kUsage);
      requests.push_back(r);
    }
  }
  if (requests.empty()) return ZekFail("%s", kUsage);

  Engine *engine = StartRecordEngine(o);
  if (!engine) return 1;
  for (const char *p : paths)
    if (Engine::AddSearchPath(p, false) != 0) {
      PrintRecordLastError();
      StopRecordEngine(&engine);
      return 1;
    }
  engine->SetTextureReduction((int)reduce);
  engine->SetTextureAutoMode(autoMode);
  int code = 0;
  // Holding the references means that a name requested twice is asked for again while its first
  // texture is still alive.
  std::vector<Texture *> loaded;
  for (const Request &r : requests) {
    Texture *t = nullptr;
    if (CreateTexture(&t, r.name.c_str(), 0, 0, 0, 0, 0, r.flags, r.options) != 0 || !t) {
      // Leaves the loop instead of returning, so the last error is still printed and the textures
      // loaded so far are released.
      code = 1;
      break;
    }
    loaded.push_back(t);
    printf("texture %s refs %d frames %d size %d %d levels %d format %u flags %X bytes %d\n",
           ZekEscaped(t->name).c_str(), TextureRefCount(t), t->frameCount, t->width, t->height, t->mipLevels,
           t->format, t->flags, renderer->GetTextureMemory(t));
  }
  PrintRecordLastError();
  for (Texture *t : loaded) ReleaseTexture(t);
  StopRecordEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return code;
}
