// The device renderer's shaders: the twelve vertex declarations on the device, GLSL programs
// made from the shader files' code, the shader a mesh section draws with, and the binding of
// a pass and of a section's geometry for a draw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/scene/devicerenderer.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "engine/str.h"

namespace {

// The order the declarations are made in.
const char *const kDeclarationOrder[VERTEX_DECLARATIONS] = {
    "NSHADEDECL", "SSHADEDECL", "SSHADETEXDECL", "SSHADEPROJDECL", "SSHADEPROJTEXDECL", "GSHADEDECL",
    "PSHADEDECL", "PSHADEEXDECL", "PSHADEBUMPDECL", "PSHADEBUMPEXDECL", "ASHADEDECL", "ASHADEEXDECL"};

}  // namespace

// Declarations come first because the vertex loop copies their pointers into the records, and the
// base class's LoadShaders runs before the loops because they turn the code in the record lists
// into programs. Without a device the base result is returned as it is. Objects and programs
// already made are skipped, so a second call fills in only what is absent.
int DeviceRenderer::LoadShaders() {
  if (device) {
    for (const char *name : kDeclarationOrder) {
      const VertexDeclaration *d = FindVertexDeclarationByName(name);
      const int id = VertexDeclarationId(d);
      // Ids count from 1 and slots from 0, so id 1 uses declarationObjects[0]. Skipping a filled
      // slot keeps its object from being overwritten while its reference is still held.
      if (!d || id <= 0 || declarationObjects[id - 1]) continue;
      SysGfxVertexElement elements[SYS_GFX_MAX_ELEMENTS];
      // The copy is cut to the size of the local array, so a longer declaration cannot write past
      // its end.
      const int count = d->elementCount < SYS_GFX_MAX_ELEMENTS ? d->elementCount : SYS_GFX_MAX_ELEMENTS;
      for (int i = 0; i < count; i++)
        elements[i] = {d->elements[i].offset, d->elements[i].type, d->elements[i].usage, d->elements[i].usageIndex};
      // A declaration the device refuses leaves its result; the others are still made.
      SysGfxDeclaration *object = nullptr;
      if (Result(device->CreateDeclaration(elements, count, &object)) == SYS_GFX_OK) declarationObjects[id - 1] = object;
    }
  }
  ClearBucketLists();
  int result = Renderer::LoadShaders();
  if (!device) return result;
  // The records' code becomes device programs.
  for (PtrListNode *n = vertexShaders.head; n && result == 0; n = n->next) {
    VertexShaderRecord *v = static_cast<VertexShaderRecord *>(n->item);
    // The record borrows the pointer; declarationObjects keeps the reference. A declaration the
    // device refused gives null here.
    if (v->declaration > 0 && v->declaration <= VERTEX_DECLARATIONS)
      v->deviceDeclaration = declarationObjects[v->declaration - 1];
    // A record without code stays without a program, and the bind methods then take its fvf
    // instead of a declaration.
    if (!v->code || v->deviceProgram) continue;
    SysGfxProgram *program = nullptr;
    char log[512];
    const char *text = static_cast<const char *>(v->code);
    // The length comes from strlen, so the code must be text ending in a zero byte, as
    // CompileShader makes it.
    if (Result(device->CreateProgram(SYS_GFX_PROGRAM_VERTEX, text, (int)strlen(text), log, sizeof log, &program)) !=
        SYS_GFX_OK) {
      SetEngineError(ENGINE_FAILURE, "Error creating vertex shader %s", v->name);
      result = ENGINE_FAILURE;
      // Programs made before the failure stay in their records until ReleaseShaders. The nonzero
      // result also keeps the pixel loop below from starting.
      break;
    }
    v->deviceProgram = program;
  }
  for (PtrListNode *n = pixelShaders.head; n && result == 0; n = n->next) {
    PixelShaderRecord *p = static_cast<PixelShaderRecord *>(n->item);
    if (!p->code || p->deviceProgram) continue;
    SysGfxProgram *program = nullptr;
    char log[512];
    const char *text = static_cast<const char *>(p->code);
    if (Result(device->CreateProgram(SYS_GFX_PROGRAM_PIXEL, text, (int)strlen(text), log, sizeof log, &program)) !=
        SYS_GFX_OK) {
      SetEngineError(ENGINE_FAILURE, "Error creating pixel shader %s", p->name);
      result = ENGINE_FAILURE;
      break;
    }
    p->deviceProgram = program;
  }
  return result;
}

// Programs and declarations are taken off the device before their references are dropped, and the
// records are walked before the base class's ReleaseShaders runs.
void DeviceRenderer::ReleaseShaders() {
  if (device) {
    Result(device->SetVertexProgram(nullptr));
    Result(device->SetPixelProgram(nullptr));
    Result(device->SetDeclaration(nullptr));
  }
  // Stale pointers here could match a new program made at the same address, and the bind methods
  // would then skip setting it.
  boundVertexProgram = boundPixelProgram = nullptr;
  boundDeclaration = nullptr;
  for (PtrListNode *n = vertexShaders.head; n; n = n->next) {
    VertexShaderRecord *v = static_cast<VertexShaderRecord *>(n->item);
    if (v->deviceProgram) static_cast<SysGfxProgram *>(v->deviceProgram)->Release();
    v->deviceProgram = nullptr;
    // Only cleared, not released: several records may share one declaration, whose single
    // reference is dropped in the declarationObjects loop below.
    v->deviceDeclaration = nullptr;
  }
  for (PtrListNode *n = pixelShaders.head; n; n = n->next) {
    PixelShaderRecord *p = static_cast<PixelShaderRecord *>(n->item);
    if (p->deviceProgram) static_cast<SysGfxProgram *>(p->deviceProgram)->Release();
    p->deviceProgram = nullptr;
  }
  for (SysGfxDeclaration *&d : declarationObjects) {
    if (d) d->Release();
    d = nullptr;
  }
  Renderer::ReleaseShaders();
}

// An unknown declaration fails with a null handle. Success can also give null, when the device has
// not made that declaration. No reference is added, so the handle is good only until
// ReleaseShaders.
int DeviceRenderer::GetVertexDeclarationHandle(VertexDeclaration *decl, void **handleOut) {
  const int id = VertexDeclarationId(decl);
  if (handleOut) *handleOut = nullptr;
  if (id <= 0) return ENGINE_FAILURE;
  if (handleOut) *handleOut = declarationObjects[id - 1];
  return 0;
}

// The code handed back is the source text itself with the defines put in front, not a compiled
// form; LoadShaders later makes the lasting program from it. The block comes from malloc, so
// whoever takes it must release it with free.
int DeviceRenderer::CompileShader(const char *source, int length, const void *defines, const char *, const char *profile,
                                  uint32_t compileFlags, void **codeOut, int fromFile, int assembly) {
  if (codeOut) *codeOut = nullptr;
  // Our device speaks GLSL only; assembly and the other high-level language are refused.
  if (assembly || compileFlags == SHADER_SOURCE_ASM || compileFlags == SHADER_SOURCE_HLSL) {
    SetEngineError(ENGINE_FAILURE, "Fatal error assembling shader.");
    return ENGINE_FAILURE;
  }
  // Without source text the shader has no code: fixed-function drawing.
  if (!source || fromFile || length <= 0) return 0;
  std::string text;
  const ShaderDefines *d = static_cast<const ShaderDefines *>(defines);
  if (d)
    for (int i = 0; i < d->count && i < SHADER_MAX_DEFINES; i++) {
      char name[SHADER_DEFINE_SIZE + 1], value[SHADER_DEFINE_SIZE + 1];
      SafeCopy(name, d->names[i]);
      SafeCopy(value, d->values[i]);
      // A define named FOO with the value 1 becomes the line "#define FOO 1" ahead of the source.
      text += "#define ";
      text += name;
      text += " ";
      text += value;
      text += "\n";
    }
  text.append(source, (size_t)length);
  // Only the first letter of the profile counts: "vs_2_0" gives a vertex program, while "ps_2_0"
  // or no profile gives a pixel program.
  const int kind = profile && (profile[0] == 'v' || profile[0] == 'V') ? SYS_GFX_PROGRAM_VERTEX : SYS_GFX_PROGRAM_PIXEL;
  if (device) {
    // The device compiles it now, so a faulty program fails the shader file that names it.
    SysGfxProgram *program = nullptr;
    char log[1024] = "";
    if (Result(device->CreateProgram(kind, text.c_str(), (int)text.size(), log, sizeof log, &program)) != SYS_GFX_OK) {
      SetEngineError(ENGINE_FAILURE, "Fatal error assembling shader.");
      return ENGINE_FAILURE;
    }
    // This program served only to test the text, so its reference is dropped at once.
    program->Release();
  }
  if (codeOut) {
    // The extra byte holds the closing zero that LoadShaders needs for strlen.
    char *code = static_cast<char *>(malloc(text.size() + 1));
    if (!code) {
      SetEngineError(ENGINE_FAILURE, "Fatal error assembling shader.");
      return ENGINE_FAILURE;
    }
    memcpy(code, text.c_str(), text.size() + 1);
    *codeOut = code;
  }
  return 0;
}

// The reflective shaders by the stage count of the material's current level.
struct ReflectiveShader {
  const char *shader, *vertexShader, *pixelShader;
  int level, stages;
};
// The rows differ only in their stage count, so one to four stages lead to the same shader. A
// count of 0 or 5 matches no row, and the mesh then gets the 0x1000000 flag.
static const ReflectiveShader kReflectiveShaders[] = {
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 1},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 2},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 3},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 4},
};

// Tries the material's level 3 shader, then level 2, then level 1, and keeps the first one
// FindShader returns. The level reached is stored in the material, and a reflective material may
// replace the choice afterwards.
int DeviceRenderer::BindSectionShader(MeshSection *section) {
  if (!section) return 0;
  Material *m = section->material;
  section->shader = nullptr;
  if (!m) {
    // Returning here lets everything below use the material without a null test.
    section->shader = FindShader((section->flags & SECTION_BUMP_LAYOUT) ? "L0BUMPT0" : "L0DIFFUSET0", 0);
    return 0;
  }
  const char *name3 = m->GetShaderName(3);
  // The name L2USEVERTEXPIXEL marks a level without a shader of its own. With shaderLevel 1028 a
  // found shader sets level 3 and skips the rest; with 257 both this step and the next are passed
  // over, leaving level 1.
  if (CompareNoCase(name3, "L2USEVERTEXPIXEL") != 0 && (shaderLevel == 1032 || shaderLevel == 1028)) {
    section->shader = FindShader(name3, 0);
    if (section->shader) m->level = 3;
  }
  if (!section->shader) {
    const char *name2 = m->GetShaderName(2);
    if (CompareNoCase(name2, "L1USEVERTEXONLY") != 0 && shaderLevel != 257) {
      section->shader = FindShader(name2, 0);
      if (section->shader) m->level = 2;
    }
  }
  if (!section->shader) {
    const char *name1 = m->GetShaderName(1);
    if (CompareNoCase(name1, "L0NOLIGHTING") != 0) section->shader = FindShader(name1, 0);
    m->level = 1;
    if (!section->shader) {
      // The last resort is a plain shader chosen by vertex layout, so level 1 is cut down to one
      // stage starting at stage 0.
      section->shader = FindShader((section->flags & SECTION_BUMP_LAYOUT) ? "L0BUMPT0" : "L0DIFFUSET0", 0);
      m->SetFirstStage(1, 0);
      m->SetLevelStageCount(1, 1);
    }
  }
  if (FindTextNoCase(m->name, "RREFLECT") && section->mesh && m->reflection) {
    // The reflective shader for the material's stage count; without one the mesh is not drawn.
    Shader *reflective = nullptr;
    // Read before the level is set to 3 below, so the table is searched with the count of the
    // level chosen above.
    const int stages = m->GetLevelStageCount(99);
    for (const ReflectiveShader &entry : kReflectiveShaders)
      if (entry.stages == stages && (reflective = FindShader(entry.shader, 0)) != nullptr) break;
    if (reflective && reflective->passCount > 0) {
      m->SetBlend(5, 2);
      section->shader = reflective;
      reflective->RegisterMaterial(m, 3);
      m->level = 3;
      section->mesh->flags |= 0x400;
    } else {
      section->mesh->flags |= 0x1000000;
    }
  }
  Shader *shader = section->shader;
  VertexShaderRecord *first = shader ? shader->GetPassVertexShader(0) : nullptr;
  const VertexDeclaration *bump = FindVertexDeclarationByName("PSHADEBUMPDECL");
  // The 0x4 flag survives only if the first pass's vertex shader uses the PSHADEBUMPDECL
  // declaration; a missing shader or record clears it too.
  if (!first || first->declaration != VertexDeclarationId(bump)) section->flags &= ~0x4u;
  // The pixel shader's sampler settings go to the material's stages.
  PixelShaderRecord *pixel = shader ? shader->GetPassPixelShader(0) : nullptr;
  if (pixel && pixel->code) {
    const int firstStage = m->GetFirstStage(99), count = m->GetLevelStageCount(99);
    // The smaller count ends the copy: three stages and two samplers change only the first two
    // stages. The values go into the material, so sections sharing it see those of the last one
    // bound.
    for (int j = 0; j < count && j < pixel->samplerCount; j++) {
      TextureStage *stage = m->GetStage(firstStage + j);
      if (!stage) continue;
      stage->addressU = pixel->samplers[j].addressU;
      stage->addressV = pixel->samplers[j].addressV;
      stage->addressW = pixel->samplers[j].addressW;
      stage->filtering = pixel->samplers[j].filtering;
      stage->lerp = pixel->samplers[j].lerpByte;
    }
  }
  return 0;
}

// A section's own shader overrides the argument; the shadow draws pass a null section to use
// theirs. The bound fields mirror the device, so a state already set is not sent again.
void DeviceRenderer::BindShaderPass(MeshSection *section, Shader *shader, int pass, int) {
  if (section) shader = section->shader;
  if (!shader || !device) return;
  VertexShaderRecord *v = shader->GetPassVertexShader(pass);
  PixelShaderRecord *p = shader->GetPassPixelShader(pass);
  SysGfxProgram *vp = v ? static_cast<SysGfxProgram *>(v->deviceProgram) : nullptr;
  SysGfxProgram *pp = p ? static_cast<SysGfxProgram *>(p->deviceProgram) : nullptr;
  if (vp) {
    if (v->deviceDeclaration != boundDeclaration) {
      Result(device->SetDeclaration(static_cast<SysGfxDeclaration *>(v->deviceDeclaration)));
      boundDeclaration = v->deviceDeclaration;
      // Declaration and vertex format replace each other on the device, so setting one forgets the
      // other and a later switch back is sent again.
      boundVertexFormat = 0;
    }
  } else {
    const uint32_t fvf = v ? v->fvf : 0;
    if (fvf != boundVertexFormat) {
      Result(device->SetVertexFormat(fvf));
      boundVertexFormat = fvf;
      boundDeclaration = nullptr;
    }
  }
  if (vp != boundVertexProgram) {
    Result(device->SetVertexProgram(vp));
    boundVertexProgram = vp;
    programCount++;
  }
  // A null pixel program is bound as well, returning the device to its fixed stages.
  // DrawCasterMesh tests boundPixelProgram right after this call to decide whether to set those
  // stages up.
  if (pp != boundPixelProgram) {
    Result(device->SetPixelProgram(pp));
    boundPixelProgram = pp;
    programCount++;
  }
}

// Unlike BindShaderPass, a shader given here wins over the section's, and only pass 0 is used.
// Streams and shader constants are set along with the programs.
void DeviceRenderer::BindSectionGeometry(MeshSection *section, View *view, VertexBuffer *buffer, Shader *shader, int) {
  if (!device) return;
  if (section) {
    buffer = section->vertexBuffer;
    if (!shader) shader = section->shader;
  }
  if (!buffer || !shader) {
    // With nothing to draw from, only the programs are taken off; streams and vertex layout stay
    // as they were.
    if (boundVertexProgram) Result(device->SetVertexProgram(nullptr));
    if (boundPixelProgram) Result(device->SetPixelProgram(nullptr));
    boundVertexProgram = boundPixelProgram = nullptr;
    return;
  }
  VertexShaderRecord *v = shader->GetPassVertexShader(0);
  PixelShaderRecord *p = shader->GetPassPixelShader(0);
  SysGfxProgram *vp = v ? static_cast<SysGfxProgram *>(v->deviceProgram) : nullptr;
  SysGfxProgram *pp = p ? static_cast<SysGfxProgram *>(p->deviceProgram) : nullptr;
  if (buffer->single) {
    if (buffer->streamKinds == STREAMKIND_SCREEN) {
      // Screen vertices are drawn as they are, without programs.
      if (boundVertexFormat != 0x144) Result(device->SetVertexFormat(0x144));
      boundVertexFormat = 0x144;
      boundDeclaration = nullptr;
      vp = pp = nullptr;
      // Clearing the record as well keeps the format branch below from replacing the screen format
      // just set.
      v = nullptr;
      p = nullptr;
    }
    SetStreamSource(buffer->single);
  } else {
    for (VertexStream *s : buffer->streams)
      if (s) SetStreamSource(s);
  }
  if (vp) {
    // Constants are sent even when the program is already bound, since view and section can differ
    // between draws with one program.
    SetVertexShaderConstants(v, view, section, 0);
    if (v->deviceDeclaration != boundDeclaration) {
      Result(device->SetDeclaration(static_cast<SysGfxDeclaration *>(v->deviceDeclaration)));
      boundDeclaration = v->deviceDeclaration;
      boundVertexFormat = 0;
    }
  } else if (v && v->fvf != boundVertexFormat) {
    Result(device->SetVertexFormat(v->fvf));
    boundVertexFormat = v->fvf;
    boundDeclaration = nullptr;
  }
  if (vp != boundVertexProgram) {
    Result(device->SetVertexProgram(vp));
    boundVertexProgram = vp;
    programCount++;
  }
  if (pp) SetPixelShaderConstants(p, view, section);
  if (pp != boundPixelProgram) {
    Result(device->SetPixelProgram(pp));
    boundPixelProgram = pp;
    programCount++;
  }
}

// BindMaterialStages, which puts the stages' textures on the samplers, is with the surfaces.
