// zektool gfx: the renderer's side of the engine. Each sub-verb is one row of the table at the
// end of this file; `gfx shaders` reads shader files as the base renderer's LoadShaders does
// and prints the shader table it makes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <memory>

#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/font.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/particlemesh.h"
#include "engine/scene/texture.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/view.h"
#include "platform/sys_window.h"
#include "vehicle/scenenames.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "engine/str.h"
#include "tools/zektool/tooldevice.h"
#include "tools/zektool/zektool.h"
#include "gamesetup/plrfile.h"
#include "presentation/camman.h"
#include "presentation/lensflare.h"
#include "presentation/localcamset.h"
#include "presentation/specialfx.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "gamesetup/trackdatabase.h"
#include "shell/config.h"
#include "shell/game.h"

namespace {

// Runs the renderer from the command line and reports what it did as text lines and pictures. One
// path makes an engine without a device, to list the shader table at a chosen level; the two
// drawing paths open a window, start the engine on it, choose a mode, draw, and save the screen
// surface before tearing down. They share the engine's global renderer, so each path ends its
// engine before returning. Once a window is open, a failure is kept in a result code and the
// cleanup still runs.
const char *OrDash(const char *text) { return text && text[0] ? text : "-"; }

// The renderer's levels for a combined shader level (the pixel shader version of a level 1
// device is 1.1, so that level 3 blocks, which need 1.4, are skipped there).
bool SetLevels(Renderer *r, long combined) {
  // Each accepted number is the sum of a vertex level and a pixel level: 1028 is 4 + 1024 and 514
  // is 2 + 512. A number outside the list returns false before any field of the renderer has
  // changed.
  switch (combined) {
    case 257: r->vertexShaderLevel = 1, r->pixelShaderLevel = 256, r->pixelShaderVersion = 0; break;
    case 514: r->vertexShaderLevel = 2, r->pixelShaderLevel = 512, r->pixelShaderVersion = 0xFFFF0101u; break;
    case 1028: r->vertexShaderLevel = 4, r->pixelShaderLevel = 1024, r->pixelShaderVersion = 0xFFFF0200u; break;
    case 1032: r->vertexShaderLevel = 8, r->pixelShaderLevel = 1024, r->pixelShaderVersion = 0xFFFF0200u; break;
    default: return false;
  }
  r->shaderLevel = (int)combined;
  return true;
}

// Prints three listings: the shaders by id with their passes, then the vertex shader records, then
// the pixel shader records with their samplers. It only reads the tables, so it must run while the
// engine is still alive.
void PrintShaderTable(Renderer *r) {
  for (int id = 0; id < r->GetShaderCount(); id++) {
    Shader *s = r->GetShader(id);
    printf("shader %d %s class %d passes %d public %d down %s up %s\n", s->id, ZekEscaped(s->name).c_str(),
           s->shaderClass, s->passCount, s->isPublic, ZekEscaped(OrDash(s->downgrade)).c_str(),
           ZekEscaped(OrDash(s->upgrade)).c_str());
    for (int p = 0; p < s->passCount; p++) {
      // A pass may lack either record; its name is then printed as a dash.
      VertexShaderRecord *v = s->GetPassVertexShader(p);
      PixelShaderRecord *px = s->GetPassPixelShader(p);
      printf("pass %d vs %s ps %s\n", p, ZekEscaped(v ? v->name : "-").c_str(), ZekEscaped(px ? px->name : "-").c_str());
    }
  }
  for (PtrListNode *n = r->vertexShaders.head; n; n = n->next) {
    const VertexShaderRecord *v = static_cast<const VertexShaderRecord *>(n->item);
    // The record holds only a declaration id, so the name is looked up, and an id with no
    // declaration prints as a dash.
    const VertexDeclaration *d = VertexDeclarationById(v->declaration);
    printf("vertexshader %s class %d decl %s constants 0x%X fvf %u\n", ZekEscaped(v->name).c_str(), v->shaderClass,
           d ? d->name : "-", v->constants, v->fvf);
  }
  for (PtrListNode *n = r->pixelShaders.head; n; n = n->next) {
    const PixelShaderRecord *p = static_cast<const PixelShaderRecord *>(n->item);
    printf("pixelshader %s class %d samplers %d lerp %d constants 0x%X\n", ZekEscaped(p->name).c_str(), p->shaderClass,
           p->samplerCount, p->lerpStage, p->constants);
    for (int j = 0; j < p->samplerCount; j++) {
      const ShaderSampler &s = p->samplers[j];
      printf("sampler %d map %u op 0x%X address %d %d %d filter %d lerp %d\n", j, s.mapType, s.blendOp, s.addressU,
             s.addressV, s.addressW, s.filtering, s.lerpByte);
    }
  }
}

int Shaders(int argc, char **argv) {
  const char *dir = nullptr, *archive = nullptr;
  long level = 1032;
  // Options come in pairs of name and value, hence the step of two; an odd argument left at the
  // end is reported as lacking its value.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return ZekFail("%s needs a value", argv[i]);
    if (strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    else if (strcmp(argv[i], "--archive") == 0) archive = argv[i + 1];
    else if (strcmp(argv[i], "--level") == 0) {
      // This range only rejects text that is not a number of sensible size; SetLevels decides
      // later which levels exist.
      if (!ZekParseWhole(argv[i + 1], 0, 100000, level)) return ZekFail("bad level %s", argv[i + 1]);
    } else {
      return ZekFail("unknown option %s", argv[i]);
    }
  }
  // The engine without its shader files; the tool reads them itself once the levels are set.
  EngineSettings settings;
  // With the base renderer no window or device is needed, so the listing also works on a machine
  // without a display.
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  settings.SetDisplay(0, 0, 16000, 12000);
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  Renderer *r = renderer;
  // SetLevels is reached only when the engine made a renderer. Either failure destroys the engine
  // before the message is given.
  if (!r || !SetLevels(r, level)) {
    DestroyEngine(&engine);
    return ZekFail("the level must be 257, 514, 1028 or 1032");
  }
  // Without a folder or an archive only the built-in shaders are made.
  r->skipShaderFiles = (dir || archive) ? 0 : 1;
  // The folder and the archive must be set before LoadShaders, which does the reading.
  if (dir) r->SetShaderDirectory(dir);
  r->SetCoreShaderArchive(archive ? archive : "gfx.zek");
  // The shaders held so far are dropped first, so that the listing shows what the load below makes
  // at the chosen level.
  r->ReleaseShaders();
  // Cleared so that the lasterror line tells of this load and not of something during engine
  // start.
  ClearEngineError();
  const int result = r->LoadShaders();
  char message[ENGINE_ERROR_SIZE];
  int code = 0;
  // The text is copied into a local buffer because it is needed again for the final message, after
  // the engine is gone.
  Engine::GetLastError(&code, message, sizeof message);
  // Printed even when the load failed, so that the shaders made up to then can be seen.
  PrintShaderTable(r);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result == 0 ? 0 : ZekFail("cannot read the shader files: %s", message);
}

// Takes the whole text or nothing: "1.5" passes, while "1.5x" and an empty text are refused and
// leave out unchanged.
bool ParseFloat(const char *text, float &out) {
  char *end = nullptr;
  const double v = text ? strtod(text, &end) : 0.0;
  // The range is written as a negated "inside" test so that NaN, which fails every comparison, is
  // refused along with infinity. Values below 1e30 in size also fit a float, so the cast cannot
  // overflow.
  if (!text || end == text || *end || !(v > -1e30 && v < 1e30)) return false;
  out = (float)v;
  return true;
}

// Reads the six faces of a render-target cube texture back from the device and writes each
// as PREFIX0.png .. PREFIX5.png; false after the message.
bool SaveCubeFaces(DeviceRenderer *r, const char *textureName, const char *prefix) {
  // The texture must exist, be on the device and be a cube; a flat texture has no six faces to
  // read.
  Texture *t = FindTexture(textureName, 1);
  if (!t || !t->videoTexture || t->videoTexture->Type() != SYS_GFX_RESOURCE_CUBE) {
    ZekFail("no six-face texture %s on the device", textureName);
    return false;
  }
  // The faces of a cube are square, so the width serves as both sides.
  const int side = t->videoTexture->Width(), format = t->videoTexture->Format();
  // The rows are passed to the PNG writer as four-byte pixels, so other formats are turned away
  // here.
  if (format != SYS_GFX_A8R8G8B8 && format != SYS_GFX_X8R8G8B8) {
    ZekFail("%s is not a 32-bit texture", textureName);
    return false;
  }
  // One system memory copy serves all six faces: each face is read from the device into it,
  // locked, written and unlocked before the next.
  SysGfxTexture *copy = nullptr;
  if (r->device->CreateTexture(SYS_GFX_RESOURCE_CUBE, side, side, 1, format, 0, SYS_GFX_POOL_SYSTEM, &copy) !=
      SYS_GFX_OK) {
    ZekFail("no copy of %s in memory", textureName);
    return false;
  }
  bool ok = true;
  // The loop ends at the first face that fails; pictures already written stay on disk.
  for (int face = 0; face < 6 && ok; face++) {
    int pitch = 0;
    const uint8_t *pixels = nullptr;
    if (r->device->ReadTarget(t->videoTexture, face, copy) == SYS_GFX_OK)
      pixels = static_cast<const uint8_t *>(copy->Lock(0, face, SYS_GFX_LOCK_READONLY, &pitch));
    const std::string file = std::string(prefix) + std::to_string(face) + ".png";
    // The file is opened only once the pixels are in hand, so a failed read leaves no empty
    // picture behind.
    FILE *f = pixels ? fopen(file.c_str(), "wb") : nullptr;
    ok = f && WritePngImage(f, pixels, pitch, side, side);
    // Closing flushes the last buffered bytes, so a full disk may show up only here and has to
    // count as a failure.
    if (f && fclose(f) != 0) ok = false;
    // Unlocked whether or not the write succeeded, but only if the lock gave pixels.
    if (pixels) copy->Unlock(0, face);
    if (ok) printf("face %d %s\n", face, file.c_str());
    else ZekFail("cannot read face %d of %s into %s", face, textureName, file.c_str());
  }
  // Reached after a failed face too, so the copy is released on both outcomes.
  copy->Release();
  return ok;
}

// Camera-facing, sorted and blended particles of the texture, 1.2 wide, in pairs on a grid of
// ten columns: pair k has a red one at (x, y, 20) with x = (k % 10 - 4.5) * 2.1 and
// y = (k / 10 - 4.5) * 1.5, and a green one straight behind it seen from the origin, at
// (1.1 x + 0.5, 1.1 y, 22), half a unit to its right.
bool AddTestParticles(Scene *scene, View *view, int count, const char *texture) {
  // Fills one mesh with overlapping pairs to show whether sorting works. In each pair the near
  // particle has the lower index, while blending needs the far one drawn first, so index order
  // alone would give the wrong picture.
  ParticleMeshDesc d;
  d.flags = PARTICLE_PLANE | PARTICLE_FACE_CAMERA | PARTICLE_SORTED;
  SafeCopy(d.name, "TOOLPARTICLES");
  d.count = count;
  d.materialFlags = PARTICLE_MATERIAL_BLEND | PARTICLE_MATERIAL_UNLIT;
  d.blend = 5u | (6u << 16);
  // A name that does not fit is refused rather than cut, since a shortened name would look for
  // another texture.
  if (!CopyIfFits(d.texture, sizeof d.texture, texture)) {
    ZekFail("the particle texture name %s is too long", texture);
    return false;
  }
  ParticleMesh *mesh = nullptr;
  if (scene->AddParticleMesh(&mesh, d, false) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    ZekFail("no particles: %s", message);
    return false;
  }
  for (int i = 0; i < count; i++) {
    // Two indices share one pair: i = 50 and i = 51 both give k = 25, which is column 5 and row 2,
    // so x = 0.5 * 2.1 = 1.05 and y = -2.5 * 1.5 = -3.75.
    const int k = i / 2;
    const bool near = (i & 1) == 0;
    mesh->Activate(i);
    const float x = (float)(k % 10 - 4.5) * 2.1f, y = (float)(k / 10 - 4.5) * 1.5f;
    // The factor 1.1 is 22 / 20, the ratio of the two depths, and keeps both particles on one ray
    // from the origin. For x = 1.05 the far one stands at 1.155 + 0.5 = 1.655, so it shows beside
    // the near one and is still partly covered by it.
    if (near) mesh->SetPosition(i, x, y, 20.0f);
    else mesh->SetPosition(i, x * 1.1f + 0.5f, y * 1.1f, 22.0f);
    mesh->SetScale(i, 1.2f, 1.2f, 1.2f);
    mesh->SetColour(i, near ? 0xFFFF2020u : 0xFF20FF20u);
  }
  view->SetParticlesVisible(true);
  return true;
}

// Draws a scene file on the OpenGL device in a window and saves the last frame.
int Render(int argc, char **argv) {
  // Runs in stages: options, game database, window and engine, scene, optional sun and hour
  // lighting, frames, saving, teardown. Before the window is open a mistake returns at once;
  // afterwards it is stored in result, the stages that depend on it are skipped, and the teardown
  // at the end still runs.
  if (argc < 4) return ZekFail("usage: zektool gfx render SCENE OUT [--path DIR]... [--size W H] [--view NAME] "
                               "[--eye X Y Z] [--angles A B C] [--frames N] [--level L] [--flags HEX] "
                               "[--shadowdir X Y Z] [--faces TEXTURE PREFIX] "
                               "[--save-target TEXTURE FILE] [--particles N TEXTURE] [--sun X Y Z --flare FILE.tec] "
                               "[--time SECONDS [--gdb FILE --race NAME]]");
  const char *sceneFile = argv[2], *out = argv[3], *viewName = "MAINVIEW", *faces = nullptr, *facePrefix = nullptr;
  const char *savedTarget = nullptr, *savedTargetFile = nullptr, *particleTexture = nullptr;
  long particles = 0;
  std::vector<const char *> paths;
  long width = 800, height = 600, frames = 1, level = 0;
  // eye and angles get no starting value because they are read only after hasEye or hasAngles has
  // been set.
  float eye[3], angles[3], shadowDir[3] = {0, 0, 0};
  bool hasEye = false, hasAngles = false, hasShadowDir = false, hasSun = false;
  float sunDir[3] = {0, 0, 0};
  const char *flareFile = nullptr, *gdb = nullptr, *race = nullptr;
  // A negative time means none was asked for; zero cannot serve, since it is a valid hour.
  float timeOfDay = -1.0f;
  unsigned long loadFlags = 0;
  for (int i = 4; i < argc; i++) {
    const char *o = argv[i];
    // Tells whether n values follow the option. One that is short of values matches no branch and
    // ends as an unknown option.
    auto need = [&](int n) { return i + n < argc; };
    if (strcmp(o, "--path") == 0 && need(1)) {
      paths.push_back(argv[++i]);
    } else if (strcmp(o, "--size") == 0 && need(2)) {
      if (!ZekParseWhole(argv[i + 1], 16, 8192, width) || !ZekParseWhole(argv[i + 2], 16, 8192, height))
        return ZekFail("bad size %s %s", argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (strcmp(o, "--view") == 0 && need(1)) {
      viewName = argv[++i];
    } else if ((strcmp(o, "--eye") == 0 || strcmp(o, "--angles") == 0) && need(3)) {
      // Character 2 is the first letter after the two dashes, "e" for --eye and "a" for --angles,
      // and picks both the array and its flag.
      float *v = o[2] == 'e' ? eye : angles;
      for (int k = 0; k < 3; k++)
        if (!ParseFloat(argv[i + 1 + k], v[k])) return ZekFail("bad number %s", argv[i + 1 + k]);
      (o[2] == 'e' ? hasEye : hasAngles) = true;
      i += 3;
    } else if (strcmp(o, "--shadowdir") == 0 && need(3)) {
      for (int k = 0; k < 3; k++)
        if (!ParseFloat(argv[i + 1 + k], shadowDir[k])) return ZekFail("bad number %s", argv[i + 1 + k]);
      hasShadowDir = true;
      i += 3;
    } else if (strcmp(o, "--sun") == 0 && need(3)) {
      for (int k = 0; k < 3; k++)
        if (!ParseFloat(argv[i + 1 + k], sunDir[k])) return ZekFail("bad number %s", argv[i + 1 + k]);
      hasSun = true;
      i += 3;
    } else if (strcmp(o, "--flare") == 0 && need(1)) {
      flareFile = argv[++i];
    } else if (strcmp(o, "--time") == 0 && need(1)) {
      if (!ParseFloat(argv[++i], timeOfDay) || timeOfDay < 0.0f || timeOfDay > 86400.0f)
        return ZekFail("--time takes seconds 0..86400, not %s", argv[i]);
    } else if (strcmp(o, "--gdb") == 0 && need(1)) {
      gdb = argv[++i];
    } else if (strcmp(o, "--race") == 0 && need(1)) {
      race = argv[++i];
    } else if (strcmp(o, "--faces") == 0 && need(2)) {
      faces = argv[i + 1];
      facePrefix = argv[i + 2];
      i += 2;
    } else if (strcmp(o, "--particles") == 0 && need(2)) {
      // The count must be even because the particles are placed in near and far pairs.
      if (!ZekParseWhole(argv[i + 1], 2, 20000, particles) || (particles & 1))
        return ZekFail("bad particle count %s (an even number)", argv[i + 1]);
      particleTexture = argv[i + 2];
      i += 2;
    } else if (strcmp(o, "--save-target") == 0 && need(2)) {
      savedTarget = argv[i + 1];
      savedTargetFile = argv[i + 2];
      i += 2;
    } else if (strcmp(o, "--flags") == 0 && need(1)) {
      char *end = nullptr;
      loadFlags = strtoul(argv[++i], &end, 16);
      // Besides text that is not hexadecimal, values above 32 bits are refused, because unsigned
      // long may be wider than the flags.
      if (end == argv[i] || *end || loadFlags > 0xFFFFFFFFul) return ZekFail("bad load flags %s", argv[i]);
    } else if (strcmp(o, "--frames") == 0 && need(1)) {
      if (!ZekParseWhole(argv[++i], 1, 10000, frames)) return ZekFail("bad frame count %s", argv[i]);
    } else if (strcmp(o, "--level") == 0 && need(1)) {
      if (!ZekParseWhole(argv[++i], 0, 3, level)) return ZekFail("bad shader level %s", argv[i]);
    } else {
      return ZekFail("unknown option %s", o);
    }
  }
  // The database only feeds the hour's lighting, so asking for it without --time is an error
  // rather than silently ignored.
  if ((gdb || race) && timeOfDay < 0.0f) return ZekFail("--gdb and --race light the scene by --time only");
  if (race && !gdb) return ZekFail("--race needs the game database of --gdb");
  // The race's lighting keys: the race under "SeasonRaces" as a track's database merges it,
  // or a race file's own top level (read before the window opens, so a bad file costs nothing).
  const DataTreeNode *raceNode = nullptr;
  if (gdb && !ktrn::gameDatabase.Load(gdb, nullptr)) return ZekFail("cannot read the game database %s", gdb);
  if (race) {
    // The race is looked for as a track's race first and by plain name in the database second.
    // Without --race the node stays null and is handed on as such.
    raceNode = ktrn::trackDatabase.GetRaceNode(race);
    if (!raceNode) raceNode = ktrn::gameDatabase.Find(race);
    if (!raceNode) return ZekFail("no race \"%s\" in the game database", ZekEscaped(race).c_str());
  }
  ToolDevice shot;
  if (!shot.OpenWindow("zektool", width, height)) return 1;
  int result = shot.StartEngine(".") ? 0 : 1;
  // Both pointers belong to shot and must not be used after shot.Close().
  Engine *engine = shot.engine;
  DeviceRenderer *r = shot.device;
  Scene *scene = nullptr;
  if (result == 0) {
    // Level 0 leaves the device's own choice. Levels 1, 2 and 3 become 4, 8 and 16, and are set
    // before the mode is selected.
    if (level > 0) r->SetShaderLevelFlags(level == 1 ? 4u : level == 2 ? 8u : 16u);
    if (!shot.SelectMode(width, height)) result = ZekFail("no device of that size");
  }
  // The paths have to be known before the scene loads, because its files are looked up along them.
  for (const char *p : paths) Engine::AddSearchPath(p, false);
  // A track names the session's actor and responses.
  if (result == 0) RegisterSessionSceneNames();
  // The given flags are OR-ed in, so --flags can add load flags but cannot take away the two set
  // here.
  if (result == 0 && Scene::Create(&scene, sceneFile, 0x200200 | (int)loadFlags) != 0)
    result = ZekFail("the scene does not load");
  if (result == 0 && hasShadowDir) scene->SetShadowDirection(shadowDir);
  // view is null when there is no scene, but the message about a missing view is given only if
  // loading had succeeded.
  View *view = scene ? scene->FindView(viewName, nullptr) : nullptr;
  if (result == 0 && !view) result = ZekFail("the scene has no view %s", viewName);
  if (result == 0 && particles > 0 && !AddTestParticles(scene, view, (int)particles, particleTexture)) result = 1;
  if (hasSun && !flareFile) result = ZekFail("--sun needs the flare lines of --flare FILE.tec");
  // The sun's flare: its lines from the effects file, its textures along the paths (and from a
  // STEX.ZEK in the working folder), the view as the cameras' active view, brightness 1.
  ktrn::LocalCamSet flareSet;
  if (result == 0 && hasSun) {
    ktrn::config.seasonDir.Set("");
    ktrn::config.vehiclesDir.Set("");
    if (!ktrn::surfaceTable.ReadFile(flareFile, "")) result = ZekFail("cannot read %s", flareFile);
    // The camera manager now points at a local object, so currentSet has to be cleared again
    // before this function returns.
    flareSet.view = view;
    ktrn::camMan.currentSet = &flareSet;
    ktrn::vidMan.scene = scene;
    ktrn::vidMan.engine = engine;
    ktrn::vidMan.modeHeight = (int)height;
    ktrn::playerFile.virtualMirrors.value = 0;
    // Comes after the view, scene, engine and height are in place, and is skipped if the effects
    // file could not be read.
    if (result == 0) ktrn::lensFlare.Init();
    if (result == 0 && !ktrn::lensFlare.enabled) result = ZekFail("no lens flare in %s", flareFile);
    ktrn::lensFlare.sunBrightness = 1.0f;
  }
  // The hour's lighting as a session starts: the weather's lighting set up for the scene and
  // the race, then one frame of it at that time of day.
  std::unique_ptr<ktrn::Weather> lit;
  if (result == 0 && timeOfDay >= 0.0f) {
    ktrn::vidMan.scene = scene;
    lit = std::make_unique<ktrn::Weather>();
    lit->InitLightingFrom(raceNode);
    // Without a sky layer there is nothing to take the hour's light from, so the run fails instead
    // of saving a picture with the wrong lighting.
    if (!lit->HasSkyLayers()) {
      result = ZekFail("the scene has no sky layer to light it by the hour");
    } else {
      lit->UpdateLighting(timeOfDay, 0.0f);
      const ktrn::LightingFrame &l = lit->lighting;
      printf("lit time %.0f daylight %.3f ambient %ld %ld %ld directional %ld %ld %ld\n", (double)timeOfDay,
             (double)l.daylight, std::lround(l.ambient[0]), std::lround(l.ambient[1]), std::lround(l.ambient[2]),
             std::lround(l.directional[0]), std::lround(l.directional[1]), std::lround(l.directional[2]));
    }
  }
  if (result == 0) {
    view->SetActive(true);
    float x, y, z, a, b, c;
    // The view's own placing is read first, so that giving only --eye keeps its angles and giving
    // only --angles keeps its position.
    view->GetPositionOrientation(&x, &y, &z, &a, &b, &c);
    if (hasEye) x = eye[0], y = eye[1], z = eye[2];
    if (hasAngles) a = angles[0], b = angles[1], c = angles[2];
    view->SetPositionOrientation(x, y, z, a, b, c);
    for (long f = 0; f < frames; f++) {
      // Reset for each frame, so that the printed counts belong to one frame and do not add up
      // over the run.
      r->ResetCounters();
      if (hasSun) {
        // Placed again each frame: the sun's height is taken from the eye.
        ktrn::lensFlare.SetSunDirection(Vector3{sunDir[0], sunDir[1], sunDir[2]});
        r->BeginScene(0);
        ktrn::lensFlare.Update();
      }
      Scene::RenderAll(false);
      if (hasSun) {
        // Drawn after the scene so that the flare lies over the picture, and before Present so
        // that it is part of the frame.
        ktrn::lensFlare.Draw();
        printf("flare x %.1f y %.1f fraction %.3f opacity %.1f pieces %d\n", (double)ktrn::lensFlare.sunScreen[0],
               (double)ktrn::lensFlare.sunScreen[1], (double)ktrn::LensFlare::visibleFraction,
               (double)ktrn::lensFlare.lastOpacity, ktrn::lensFlare.pieceCount);
      }
      engine->Present();
      printf("frame %ld draws %ld primitives %ld states %ld programs %ld\n", f, r->drawCount, r->primitiveCount,
             r->stateCount, r->programCount);
    }
    // The frame loop is over, so the picture is the last frame; earlier ones leave only their
    // printed lines.
    if (r->SaveSurface(screenSurface, 0, 0, 0, 0, out) != 0) result = ZekFail("cannot save %s", out);
    // Cube faces and the saved target are also read after the last frame, and only if the main
    // picture was written.
    if (result == 0 && faces && !SaveCubeFaces(r, faces, facePrefix)) result = 1;
    if (result == 0 && savedTarget) {
      Texture *t = FindTexture(savedTarget, 1);
      if (!t || r->SaveSurface(t, 0, 0, 0, 0, savedTargetFile) != 0)
        result = ZekFail("cannot save the texture %s to %s", savedTarget, savedTargetFile);
    }
  }
  char message[ENGINE_ERROR_SIZE];
  int code = 0;
  // Read before the teardown, so that the line tells the state the drawing left. It is printed on
  // success too.
  Engine::GetLastError(&code, message, sizeof message);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
  // The flare and the effects are released while scene and engine still exist, then the globals
  // that point at this run's objects are cleared.
  if (hasSun) {
    ktrn::lensFlare.Post();
    ktrn::specialFX.Post();
    ktrn::camMan.currentSet = nullptr;
    ktrn::vidMan.scene = nullptr;
    ktrn::vidMan.engine = nullptr;
  }
  if (lit) {
    // The lighting goes before the scene it was set up for; resetting it by hand is needed because
    // its destructor would otherwise run after Scene::Destroy.
    lit.reset();
    ktrn::vidMan.scene = nullptr;
  }
  // The scene has to go while the engine that holds its device is still running.
  if (scene) Scene::Destroy(scene);
  shot.Close();
  // Output is buffered, so a closed pipe or a full disk may show only at this flush.
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

// Draws a text with DrawText on the OpenGL device over a black screen and saves the screen.
int Text(int argc, char **argv) {
  // Opens its own window and engine instead of using ToolDevice. Options are settled first; later
  // failures go into result, so font, engine and window are released in that order at the end.
  if (argc < 5)
    return ZekFail("usage: zektool gfx text FONT \"TEXT\" OUT [--size W H] [--at X Y] [--colour AARRGGBB] [--scale S] "
                   "[--points N]");
  const char *fontName = argv[2], *text = argv[3], *out = argv[4];
  long width = 320, height = 120, x = 10, y = 10, points = 24;
  uint32_t colour = 0xFFFFFFFF;
  float scale = 1.0f;
  for (int i = 5; i < argc; i++) {
    const char *o = argv[i];
    // Each branch sets ok and moves i past its values. In the two-value branches the comma binds
    // weaker than the assignment, so i advances by 2 whatever ok became.
    bool ok;
    if (strcmp(o, "--size") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], 16, 8192, width) && ZekParseWhole(argv[i + 2], 16, 8192, height), i += 2;
    else if (strcmp(o, "--at") == 0 && i + 2 < argc)
      ok = ZekParseWhole(argv[i + 1], -8192, 8192, x) && ZekParseWhole(argv[i + 2], -8192, 8192, y), i += 2;
    else if (strcmp(o, "--colour") == 0 && i + 1 < argc) {
      char *end = nullptr;
      const unsigned long v = strtoul(argv[++i], &end, 16);
      // An empty text would parse as zero without leftover characters, so the first character is
      // tested as well.
      ok = *argv[i] && !*end && v <= 0xFFFFFFFFul;
      colour = (uint32_t)v;
    } else if (strcmp(o, "--scale") == 0 && i + 1 < argc)
      ok = ParseFloat(argv[++i], scale) && scale > 0.0f;
    else if (strcmp(o, "--points") == 0 && i + 1 < argc)
      ok = ZekParseWhole(argv[++i], 1, 200, points);
    else
      ok = false;
    // o still points at the option's name although i has moved on to its value, so the message
    // names the option.
    if (!ok) return ZekFail("bad option %s", o);
  }
  if (!Sys_VideoInit()) return ZekFail("no video system");
  SysWindowDesc desc = {"zektool text", 0, 0, (int)width, (int)height, true, true};
  SysWindow *window = Sys_CreateWindow(&desc);
  if (!window) return ZekFail("no %ld x %ld window", width, height);
  // The factory is set only around CreateEngine, which makes its renderer through it, and cleared
  // afterwards so that no later engine picks it up.
  engineDeviceRendererFactory = CreateDeviceRenderer;
  EngineSettings settings;
  settings.flags = ENGINE_NO_SYSINFO;
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  engineDeviceRendererFactory = nullptr;
  int result = 0;
  // The renderer's type is checked as well as the engine, because a base renderer has no screen
  // that could be saved.
  if (!engine || !dynamic_cast<DeviceRenderer *>(renderer)) result = ZekFail("no OpenGL device");
  if (result == 0) {
    // The engine must know its window before a mode can be selected for it.
    engine->SetWindow(window, window, nullptr);
    if (engine->SelectAdapterMode(0, (int)width, (int)height, 8, 1, 0, 0) != 0) result = ZekFail("no device of that size");
  }
  Font *font = nullptr;
  // On failure font stays null, which the release at the end relies on.
  if (result == 0 && LoadFont(fontName, (int)points, 400, colour, 0, FONT_HARDWARE, &font) != 0)
    result = ZekFail("the font %s does not load", fontName);
  if (result == 0) {
    font->SetColour(colour);
    font->scaleX = font->scaleY = scale;
    // This view is used only to clear the screen to black; fractions from 0 to 1 cover the whole
    // window whatever --size was.
    View clear;
    clear.Reset("TEXT", nullptr);
    clear.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
    clear.SetClearColour(0);
    renderer->BeginScene(0);
    renderer->ClearView(&clear, 0);
    const int drawn = DrawText(font, text, (int)x, (int)y, screenSurface, 0);
    // The measured extent is printed beside DrawText's own result, so that the two can be compared
    // without opening the picture.
    int w = 0, h = 0;
    font->GetTextExtent(text, &w, &h, 0);
    printf("text %d extent %d %d\n", drawn, w, h);
    renderer->EndScene(0);
    engine->Present();
    if (renderer->SaveSurface(screenSurface, 0, 0, 0, 0, out) != 0) result = ZekFail("cannot save %s", out);
  }
  // The font goes before the engine whose device holds its glyphs, and the window last, since the
  // engine draws into it.
  if (font) ReleaseFont(font);
  if (engine) DestroyEngine(&engine);
  Sys_DestroyWindow(window);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result;
}

// The sub-verbs of `gfx`, one row each.
struct GfxVerb {
  const char *name;
  int (*run)(int argc, char **argv);  // argv[0] "gfx", argv[1] the sub-verb
};

// A new sub-verb needs only a row here. Names are compared whole and with case, and the first
// match runs.
const GfxVerb gfxVerbs[] = {
    {"shaders", Shaders},
    {"render", Render},
    {"text", Text},
};

}  // namespace

int VerbGfx(int argc, char **argv) {
  // argv[1] is read only when present; a bare gfx goes to the device verbs like an unknown name.
  if (argc >= 2)
    for (const GfxVerb &v : gfxVerbs)
      if (strcmp(argv[1], v.name) == 0) return v.run(argc, argv);
  // Every other sub-verb needs a graphics device and lives with the device verbs.
  return VerbGfxDevice(argc, argv);
}
