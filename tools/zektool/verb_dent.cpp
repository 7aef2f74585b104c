// zektool dent: a car's damage graphics driven by a script. The car of a data folder is loaded
// into an empty scene as a slot does for a computer-driven car, its dentable pieces are built
// from its damage file, and each line of the script dents, eases, restores, evaluates or resets
// them, takes pieces off or puts them back, sets the effect values the visual state packs, packs
// it, or saves and loads the damage as a saved session keeps it. After each line the tool prints
// every piece's events, time, moved vertices and largest offset, and the 14 piece states.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/vehicledatabase.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "shell/config.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"
#include "vehicle/scenenames.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

using namespace ktrn;

namespace {

const char kUsage[] = "usage: zektool dent DATADIR CARFILE SCRIPT";

void PrintMessages() {
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", m.c_str());
}

// The words of a script line.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool Number(const std::string &text, float *out) {
  char *end = nullptr;
  const float v = strtof(text.c_str(), &end);
  if (text.empty() || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool Integer(const std::string &text, long lo, long hi, int *out) {
  char *end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

void PrintState(VehGraphics &g) {
  for (int k = 0; k < g.deformableCount; ++k) {
    const DeformablePart &d = g.deformable[k];
    float largest = 0.0f;
    const int moved = d.CountMoved(&largest);
    printf("part %d events %d time %g moved %d max %g\n", k, d.eventCount, d.time, moved, largest);
  }
  printf("pieces");
  for (int i = 0; i < GRAPHICS_PART_FLAGS; ++i) printf(" %d", g.IsPieceDetached(i) ? 1 : 0);
  printf("\n");
}

// Every vertex of a part: rest, position, normal and colour (sorted as the part keeps them).
void PrintVertices(const DeformablePart &d) {
  for (int i = 0; i < d.vertexCount; ++i) {
    const DeformableVertex &v = d.vertices[i];
    float p[3], n[3];
    uint32_t colour;
    memcpy(p, v.vertex, sizeof p);
    memcpy(n, v.vertex + 12, sizeof n);
    memcpy(&colour, v.vertex + 24, sizeof colour);
    printf("vertex %g %g %g at %g %g %g normal %g %g %g colour %08x\n", v.rest[0], v.rest[1], v.rest[2], p[0], p[1],
           p[2], n[0], n[1], n[2], colour);
  }
}

// Where a piece hangs: its parent and its position.
void PrintPiece(VehGraphics &g, int index) {
  GraphicsPart *p = g.PieceAt(index);
  if (!p || !p->instance) {
    printf("piece %d none\n", index);
    return;
  }
  float x, y, z;
  p->instance->GetPosition(&x, &y, &z);
  printf("piece %d parent %s at %g %g %g\n", index, p->instance->parent ? p->instance->parent->name : "-", x, y, z);
}

// The lamp frames a debris piece shows: each of its set's lamps found, lit (1) or dark (0).
void PrintLamps(VehGraphics &g, int piece) {
  if (piece < 0 || piece > 4 || !g.debris[piece].instance) {
    printf("lamps %d none\n", piece);
    return;
  }
  const VehicleLights &set = g.lightSets[piece];
  printf("lamps %d", piece);
  const Material *lamps[3] = {set.headlight, set.brakeLight, set.rainLight};
  const char *names[3] = {"head", "brake", "rain"};
  for (int l = 0; l < 3; ++l) {
    if (!lamps[l]) continue;
    int frame = -1;
    for (PtrListNode *n = g.debris[piece].instance->meshes.head; n; n = n->next) {
      const Mesh *m = static_cast<const Mesh *>(n->item);
      for (int s = 0; s < m->sectionCount; ++s)
        if (m->sections[s].material == lamps[l]) frame = m->sections[s].frame;
    }
    printf(" %s %d", names[l], frame);
  }
  printf("\n");
}

// Every level of a folder path (program form, backslashes) that does not exist yet is made.
void MakeFolders(const char *folder) {
  std::string part;
  for (const char *c = folder; *c; ++c) {
    part += *c;
    if (*c == '\\' || *c == '/') Sys_MakeFolder(part.c_str());
  }
}

bool WriteAll(const char *path, const uint8_t *bytes, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// Reads at most limit + 1 bytes, so that an overlong file is seen as such.
bool ReadAll(const char *path, std::vector<uint8_t> &bytes, size_t limit) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  bytes.resize(limit + 1);
  const size_t got = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  bytes.resize(got);
  return true;
}

// The folder the tool was started in: the files a script saves and loads are named from there.
std::string startFolder;

std::string FromStart(const std::string &path) {
  if (path.empty() || path[0] == '/' || startFolder.empty()) return path;
  return startFolder + "/" + path;
}

// Runs one script line; false (with the message given) for a line the tool cannot run.
bool RunLine(VehGraphics &g, const std::vector<std::string> &w, std::string &error) {
  const std::string &verb = w[0];
  const size_t n = w.size() - 1;
  float f[9];
  auto numbers = [&](size_t from, size_t count) {
    for (size_t k = 0; k < count; ++k)
      if (!Number(w[from + k], &f[k])) return false;
    return true;
  };
  int index = 0;
  if (verb == "impact" && n == 7 && numbers(1, 7)) {
    // The script's points are in the graphics' frame, the car at the origin; the graphics take
    // them in the car's frame, whose body origin is offset from it.
    g.AddImpact(f[0], Vector3{f[1] + g.shape.bodyOffset[0], f[2] + g.shape.bodyOffset[1], f[3] + g.shape.bodyOffset[2]},
                Vector3{f[4], f[5], f[6]});
  } else if (verb == "ease" && n == 1 && numbers(1, 1)) {
    g.AddEase(f[0]);
  } else if (verb == "restore" && n == 1 && numbers(1, 1)) {
    g.AddRestore(f[0]);
  } else if (verb == "evaluate" && n == 1 && numbers(1, 1)) {
    g.EvaluateDeformation(f[0]);
  } else if (verb == "reset" && n == 0) {
    g.Reset(true);
  } else if ((verb == "detach" || verb == "attach") && n == 1 && Integer(w[1], -1000000, 1000000, &index)) {
    g.SetPieceDetached(index, verb == "detach");
  } else if (verb == "wheel" && n == 5 && Integer(w[1], 0, GRAPHICS_WHEELS - 1, &index) && numbers(2, 4)) {
    WheelGraphics &wh = g.wheels[index];
    wh.emitA = f[0];
    wh.emitB = f[1];
    wh.emitCount = int(f[2]);
    wh.discGlow = f[3];
  } else if (verb == "exhaust" && n == 4 && numbers(1, 4)) {
    g.levels.exhaustEffects[0] = f[0];
    g.levels.exhaustEffects[1] = f[1];
    g.levels.exhaustEffects[2] = f[2];
    g.levels.lowSpeedExhaust = f[3];
  } else if (verb == "point" && n == 9 && Integer(w[1], 0, GRAPHICS_EFFECT_POINTS - 1, &index) &&
             numbers(4, 6)) {
    int count = 0, spread = 0;
    if (!Integer(w[2], 0, 255, &count) || !Integer(w[3], 0, 255, &spread)) {
      error = "a point's count and spread are 0..255";
      return false;
    }
    EffectPoint &p = g.effectPoints[index];
    p.count = uint8_t(count);
    p.spread = uint8_t(spread);
    for (int k = 0; k < 3; ++k) p.point[k] = f[k], p.velocity[k] = f[3 + k];
    g.effectPointsInUse = 0;
    for (const EffectPoint &e : g.effectPoints) g.effectPointsInUse |= e.count > 0 ? 1 : 0;
  } else if (verb == "pack" && n == 0) {
    const uint8_t *b = g.PackVisualState();
    printf("pack ");
    for (int k = 0; k < VISUAL_STATE_SENT_BYTES; ++k) printf("%02x", b[k]);
    printf(" length %d\n", VehGraphics::VisualStateLength(b));
  } else if (verb == "vertices" && n == 1 && Integer(w[1], 0, GRAPHICS_DEFORMABLE_PARTS - 1, &index)) {
    if (index >= g.deformableCount) {
      error = "no such part";
      return false;
    }
    PrintVertices(g.deformable[index]);
  } else if (verb == "piece" && n == 1 && Integer(w[1], 0, GRAPHICS_PART_FLAGS - 1, &index)) {
    PrintPiece(g, index);
  } else if (verb == "lamps" && n == 1 && Integer(w[1], 0, GRAPHICS_DEBRIS - 1, &index)) {
    PrintLamps(g, index);
  } else if (verb == "headlight" && n == 1 && Integer(w[1], 0, 1, &index)) {
    g.view.headlight = uint8_t(index);
    g.Update();
  } else if (verb == "save" && n == 1) {
    DamageSnapshot s;
    g.CaptureDamage(s);
    std::vector<uint8_t> bytes(DAMAGE_SNAPSHOT_BYTES);
    s.Write(bytes.data());
    if (!WriteAll(FromStart(w[1]).c_str(), bytes.data(), bytes.size())) {
      error = "cannot write " + w[1] + ": " + strerror(errno);
      return false;
    }
  } else if (verb == "load" && n == 1) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(FromStart(w[1]).c_str(), bytes, DAMAGE_SNAPSHOT_BYTES)) {
      error = "cannot read " + w[1] + ": " + strerror(errno);
      return false;
    }
    DamageSnapshot s;
    if (!s.Read(bytes.data(), int(bytes.size()))) {
      error = w[1] + " is not a damage snapshot of " + std::to_string(int(DAMAGE_SNAPSHOT_BYTES)) + " bytes";
      return false;
    }
    g.RestoreDamage(s);
  } else {
    error = "cannot run \"" + verb + "\" with " + std::to_string(n) + " values";
    return false;
  }
  return true;
}

}  // namespace

int VerbDent(int argc, char **argv) {
  if (argc != 4) return ZekFail("%s", kUsage);
  const char *carFile = argv[2];
  FILE *script = fopen(argv[3], "rb");
  if (!script) return ZekFail("cannot read the script %s: %s", argv[3], strerror(errno));
  std::string text;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, script)) > 0;) text.append(chunk, got);
  fclose(script);
  char here[4096];
  startFolder = getcwd(here, sizeof here) ? here : "";
  if (!EnterDataFolder(argv[1])) return 1;
  LoadCatalogue();
  int index = -1;
  for (int v = 0; v < vehicleDatabase.count && index < 0; ++v)
    if (!CompareNoCase(vehicleDatabase.entries[v].path.Get(), carFile)) index = v;
  if (index < 0) return ZekFail("no vehicle %s in the vehicle table of %s", carFile, argv[1]);

  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  if (CreateEngine(&engine, settings) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    DestroyEngine(&engine);
    return ZekFail("cannot start the engine: %s", message);
  }
  Scene *scene = new Scene();
  SetCarScene(scene);
  RegisterSessionSceneNames();
  MakeFolders(config.logDir.Get());  // the car's expanded description is written there

  TraceCaptureStart(1);
  Slot &slot = slots[0];
  slot.SetIndex(0);
  slot.SetVehicle(index);
  slot.SetControl(CONTROL_AI);
  slot.Init(1, 0);
  PrintMessages();

  VehGraphics &g = slot.vehicle.graphics;
  int result = 0;
  if (!g.root.instance) {
    result = ZekFail("the car's root instance SLOT000 was not found");
  } else {
    printf("parts %d\n", g.deformableCount);
    size_t at = 0;
    int lineNumber = 0;
    while (at <= text.size() && result == 0) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      ++lineNumber;
      const std::vector<std::string> words = Words(line);
      if (words.empty() || words[0][0] == '#') continue;
      printf("> %s\n", line.c_str());
      TraceCaptureStart(1);
      std::string error;
      const bool ok = RunLine(g, words, error);
      PrintMessages();
      if (!ok) {
        result = ZekFail("%s line %d: %s", argv[3], lineNumber, error.c_str());
        break;
      }
      PrintState(g);
    }
  }
  g.Clear();
  SetCarScene(nullptr);
  delete scene;
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}
