// Shader files: the input is a ".GFX" file read into a base renderer with its built-in shaders,
// at the shader level the first byte picks, with two code files beside it for FILE lines to
// find. Whatever the input, the shader table stays consistent: ids in order, passes within
// their lists, samplers within eight, names terminated.
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/renderer.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "fuzz/fuzz_common.h"

namespace {

Engine *engine = nullptr;

// Looks no further than the array itself, so a text that fills its buffer is reported instead of
// being read past, as strlen would do.
bool Terminated(const char *text, size_t size) { return memchr(text, 0, size) != nullptr; }

}  // namespace

void Fuzz_Prepare() {
  EngineSettings settings;
  settings.flags = ENGINE_BASE_RENDERER | ENGINE_NO_SYSINFO | ENGINE_NO_TIMERS;
  if (CreateEngine(&engine, settings) != 0) Fuzz_Fail("cannot make the engine");
  static const uint8_t code[] = "void main() {}\n";
  // The length leaves out the literal's closing zero, so the files hold only the shader text.
  if (!Fuzz_WriteFile("VS.GLSL", code, sizeof code - 1) || !Fuzz_WriteFile("PS.GLSL", code, sizeof code - 1))
    Fuzz_Fail("cannot write the code files");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A new renderer for each input, so the shaders of one input cannot show up in the checks of the
  // next.
  Renderer r;
  static const int levels[4][3] = {{1, 256, 0}, {2, 512, 0x104}, {4, 1024, 0x200}, {8, 1024, 0x200}};
  // The low two bits pick the row: a first byte of 0x06 gives row 2, {4, 1024, 0x200}. An empty
  // input has no byte to read and takes row 3. The byte still belongs to the file text read below.
  const int *level = levels[size ? data[0] & 3 : 3];
  r.vertexShaderLevel = level[0];
  r.pixelShaderLevel = level[1];
  r.pixelShaderVersion = 0xFFFF0000u | (uint32_t)level[2];
  if (CreateBuiltInShaders(&r) != 0) Fuzz_Fail("the built-in shaders failed");
  ShaderFileReader reader(reinterpret_cast<const char *>(data), size, "FUZZ.GFX");
  const int result = r.ReadShaderFile(&reader);
  // A refused file is a valid outcome, but it must leave a negative code; starting from 0 makes an
  // unset code fail as well. The checks below run either way, so a file that fails halfway must
  // also leave the table whole.
  if (result != 0) {
    int code = 0;
    Engine::GetLastError(&code, nullptr, 0);
    if (code >= 0) Fuzz_Fail("the file failed without an error code");
  }
  for (int id = 0; id < r.GetShaderCount(); id++) {
    Shader *s = r.GetShader(id);
    if (!s || s->id != id) Fuzz_Fail("a shader id out of order");
    if (s->passCount < 1 || s->passCount > SHADER_MAX_PASSES) Fuzz_Fail("a pass count out of range");
    for (int p = 0; p < s->passCount; p++)
      if (!r.vertexShaders.Contains(s->GetPassVertexShader(p)) || !r.pixelShaders.Contains(s->GetPassPixelShader(p)))
        Fuzz_Fail("a pass naming a record the renderer does not hold");
    if (!Terminated(s->name, sizeof s->name) || !Terminated(s->downgrade, sizeof s->downgrade) ||
        !Terminated(s->upgrade, sizeof s->upgrade) || !Terminated(s->desc, sizeof s->desc))
      Fuzz_Fail("a shader text not terminated");
    // Comes after the termination checks because the name is searched for as a string. Any match
    // will do, so a shader sharing its name and class with another still passes.
    if (r.FindShader(s->name, s->shaderClass) == nullptr) Fuzz_Fail("a shader its renderer cannot find");
  }
  for (PtrListNode *n = r.pixelShaders.head; n; n = n->next) {
    const PixelShaderRecord *p = static_cast<const PixelShaderRecord *>(n->item);
    if (p->samplerCount < 0 || p->samplerCount > SHADER_MAX_SAMPLERS) Fuzz_Fail("a sampler count out of range");
    // -1 is accepted besides the stage indices, which stop one short of the maximum; the sampler
    // count above may reach it.
    if (p->lerpStage < -1 || p->lerpStage >= SHADER_MAX_SAMPLERS) Fuzz_Fail("a lerp stage out of range");
    if (!Terminated(p->name, sizeof p->name)) Fuzz_Fail("a pixel shader name not terminated");
  }
  for (PtrListNode *n = r.vertexShaders.head; n; n = n->next) {
    const VertexShaderRecord *v = static_cast<const VertexShaderRecord *>(n->item);
    if (v->declaration < 0 || v->declaration > VERTEX_DECLARATIONS) Fuzz_Fail("a declaration out of range");
    if (!Terminated(v->name, sizeof v->name)) Fuzz_Fail("a vertex shader name not terminated");
  }
  // Released only after both record lists have been walked, since the loops read the records in
  // place.
  r.ReleaseShaders();
  return 0;
}
