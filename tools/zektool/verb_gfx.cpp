// zektool gfx: the renderer's side of the engine. Each sub-verb is one row of the table at the
// end of this file; `gfx shaders` reads shader files as the base renderer's LoadShaders does
// and prints the shader table it makes.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/renderer.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "engine/str.h"
#include "tools/zektool/zektool.h"

namespace {

const char *OrDash(const char *text) { return text && text[0] ? text : "-"; }

// The renderer's levels for a combined shader level (the pixel shader version of a level 1
// device is 1.1, so that level 3 blocks, which need 1.4, are skipped there).
bool SetLevels(Renderer *r, long combined) {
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

void PrintShaderTable(Renderer *r) {
  for (int id = 0; id < r->GetShaderCount(); id++) {
    Shader *s = r->GetShader(id);
    printf("shader %d %s class %d passes %d public %d down %s up %s\n", s->id, ZekEscaped(s->name).c_str(),
           s->shaderClass, s->passCount, s->isPublic, ZekEscaped(OrDash(s->downgrade)).c_str(),
           ZekEscaped(OrDash(s->upgrade)).c_str());
    for (int p = 0; p < s->passCount; p++) {
      VertexShaderRecord *v = s->GetPassVertexShader(p);
      PixelShaderRecord *px = s->GetPassPixelShader(p);
      printf("pass %d vs %s ps %s\n", p, ZekEscaped(v ? v->name : "-").c_str(), ZekEscaped(px ? px->name : "-").c_str());
    }
  }
  for (PtrListNode *n = r->vertexShaders.head; n; n = n->next) {
    const VertexShaderRecord *v = static_cast<const VertexShaderRecord *>(n->item);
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
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return ZekFail("%s needs a value", argv[i]);
    if (strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    else if (strcmp(argv[i], "--archive") == 0) archive = argv[i + 1];
    else if (strcmp(argv[i], "--level") == 0) {
      if (!ZekParseWhole(argv[i + 1], 0, 100000, level)) return ZekFail("bad level %s", argv[i + 1]);
    } else {
      return ZekFail("unknown option %s", argv[i]);
    }
  }
  // The engine without its shader files; the tool reads them itself once the levels are set.
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO;
  settings.SetDisplay(0, 0, 16000, 12000);
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  Renderer *r = renderer;
  if (!r || !SetLevels(r, level)) {
    DestroyEngine(&engine);
    return ZekFail("the level must be 257, 514, 1028 or 1032");
  }
  // Without a folder or an archive only the built-in shaders are made.
  r->skipShaderFiles = (dir || archive) ? 0 : 1;
  if (dir) r->SetShaderDirectory(dir);
  r->SetCoreShaderArchive(archive ? archive : "gfx.zek");
  r->ReleaseShaders();
  ClearEngineError();
  const int result = r->LoadShaders();
  char message[ENGINE_ERROR_SIZE];
  int code = 0;
  Engine::GetLastError(&code, message, sizeof message);
  PrintShaderTable(r);
  printf("lasterror %d %s\n", code, ZekEscaped(message).c_str());
  DestroyEngine(&engine);
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return result == 0 ? 0 : ZekFail("cannot read the shader files: %s", message);
}

// The sub-verbs of `gfx`, one row each.
struct GfxVerb {
  const char *name;
  int (*run)(int argc, char **argv);  // argv[0] "gfx", argv[1] the sub-verb
};

const GfxVerb gfxVerbs[] = {
    {"shaders", Shaders},
};

}  // namespace

int VerbGfx(int argc, char **argv) {
  if (argc >= 2)
    for (const GfxVerb &v : gfxVerbs)
      if (strcmp(argv[1], v.name) == 0) return v.run(argc, argv);
  // Every other sub-verb needs a graphics device and lives with the device verbs.
  return VerbGfxDevice(argc, argv);
}
