// The base renderer: every operation is accepted, nothing is drawn, queries give the defaults
// a machine without a graphics device would give.
#include "engine/scene/renderer.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/scene/drawlog.h"
#include "engine/scene/imageconvert.h"
#include "engine/scene/material.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader.h"
#include "engine/scene/shaderfile.h"
#include "engine/scene/surface.h"
#include "engine/str.h"
#include "platform/sys_files.h"

// Keeps the bookkeeping side of rendering in full while device work gets fixed answers. CreateAPI
// fills the shader table through LoadShaders; AddToBucket then files shaders by bucket, and
// RenderView hands buckets 0 to 4 to DrawBucket, which walks each filed shader's materials and can
// empty the bucket afterwards. Buckets only borrow pointers to shaders that the table owns, so
// ReleaseShaders drops both together. Device slots do not answer alike: some return 0 with null
// outputs, others fail with an engine error, so a caller has to look at the outputs as well as the
// result.
Renderer *renderer = nullptr;

// The combined shaderLevel of 1032 is the sum of the two levels before it, 8 + 1024; changing one
// default means changing the sum too. The lists built with PtrDelete own their records, whereas
// the buckets own only their pointer arrays.
Renderer::Renderer()
    : flags(0), lastResult(0), vertexShaderLevel(8), pixelShaderLevel(1024), pixelShaderVersion(0),
      shaderLevel(1032), skipShaderFiles(1), adapters(PtrDelete<RendererAdapter>), cachedRenderFlags(0),
      cullMode(0), zWrite(1), zEnable(1), clipping(0), blendPair(0), alphaRef(0), textureFactor(0xFF000000u),
      mipLodBias(0.0f), colorWriteMask(15), inScene(0), deviceLost(0), windowActive(1), textureStageCount(1), maxAnisotropy(0),
      fogActive(0), fogColour(0), fogStart(0.0f), fogEnd(0.0f), fogDensity(0.0f), fogMode(0), minWidth(800),
      minHeight(600), maxWidth(16000), maxHeight(12000),
      // Queries are records of the query code, which installs their destroy function; until
      // then the list never frees what it holds.
      shaders(PtrDelete<Shader>), vertexShaders(PtrDelete<VertexShaderRecord>),
      pixelShaders(PtrDelete<PixelShaderRecord>), queries(nullptr), currentTarget(nullptr), currentTargetFace(2), shadowDarkness(0), displayPreset(0),
      screenWidth(0), screenHeight(0), currentView(nullptr), constantsScene(nullptr), constantsView(nullptr) {
  memset(renderStates, 0, sizeof renderStates);
  // The buckets have to start zeroed: AddToBucket and SetBucketCapacity call realloc on the array
  // pointer, which acts as malloc for null, and the destructor frees it even when nothing was ever
  // filed.
  memset(buckets, 0, sizeof buckets);
  memset(bucketShaderCount, 0, sizeof bucketShaderCount);
  for (int i = 0; i < RENDER_BUCKETS; i++) bucketFog[i] = 1;
  memset(deviceInfo, 0, sizeof deviceInfo);
  presetFactor[0] = presetFactor[1] = 1.0f;
  SafeCopy(coreShaderArchive, "CORESHADERS.MAS");
  // The working directory, when it fits; "." names the same place otherwise.
  if (!Sys_CurrentFolder(shaderDirectory, sizeof shaderDirectory)) SafeCopy(shaderDirectory, ".");
}

// Frees the arrays only. The shaders in them belong to the shader table and are not touched here.
Renderer::~Renderer() {
  for (RenderBucket &b : buckets) {
    free(b.shaders);
    b.shaders = nullptr;
    b.capacity = b.count = 0;
  }
}

void Renderer::SetShaderDirectory(const char *dir) { SafeCopy(shaderDirectory, dir ? dir : ""); }

void Renderer::SetCoreShaderArchive(const char *name) { SafeCopy(coreShaderArchive, name ? name : ""); }

// Empties every bucket but keeps the arrays, so filing again needs no new allocation until a
// bucket outgrows its old capacity.
void Renderer::ClearBuckets() {
  for (int b = 0; b < RENDER_BUCKETS; b++) {
    ClearBucket(b);
    bucketShaderCount[b] = 0;
  }
}

// Unlike ClearBuckets, this gives the memory back and never follows the shader pointers. The
// shaders' own per-bucket material lists therefore stay as they are; use ClearBucket first when
// those have to be emptied too.
void Renderer::ClearBucketLists() {
  for (int b = 0; b < RENDER_BUCKETS; b++) {
    free(buckets[b].shaders);
    buckets[b].shaders = nullptr;
    buckets[b].capacity = buckets[b].count = 0;
    bucketShaderCount[b] = 0;
  }
}

// Only ever grows. With a capacity of 64, asking for 50 returns true and changes nothing. When
// realloc fails the old array is still valid and still held, so the bucket keeps its contents and
// false is returned.
bool Renderer::SetBucketCapacity(int bucket, int count) {
  if (bucket < 0 || bucket >= RENDER_BUCKETS) return false;
  RenderBucket &b = buckets[bucket];
  if (count <= b.capacity) return true;
  Shader **more = static_cast<Shader **>(realloc(b.shaders, sizeof(Shader *) * (size_t)count));
  if (!more) return false;
  b.shaders = more;
  b.capacity = count;
  return true;
}

void Renderer::ClearBucket(int bucket) {
  if (bucket < 0 || bucket >= RENDER_BUCKETS) return;
  RenderBucket &b = buckets[bucket];
  // Each filed shader also holds the materials queued for this bucket, and they must go with it,
  // or the next filing would draw the old ones again. The shaders have to be alive here, and the
  // count is reset only after the loop has used it.
  for (int i = 0; i < b.count; i++) b.shaders[i]->ClearBucketMaterials(bucket);
  b.count = 0;
}

// Capacity starts at 64 and doubles when full: 64, 128, 256. If memory runs out the shader is not
// filed and the bucket stays as it was. Nothing looks for duplicates, so a shader filed twice has
// its materials walked twice by DrawBucket.
void Renderer::AddToBucket(int bucket, Shader *shader) {
  if (bucket < 0 || bucket >= RENDER_BUCKETS || !shader) return;
  RenderBucket &b = buckets[bucket];
  if (b.count >= b.capacity) {
    const int grown = b.capacity > 0 ? b.capacity * 2 : 64;
    Shader **more = static_cast<Shader **>(realloc(b.shaders, sizeof(Shader *) * (size_t)grown));
    if (!more) return;
    b.shaders = more;
    b.capacity = grown;
  }
  b.shaders[b.count++] = shader;
}

// ---------------------------------------------------------------------------------------------
// Slots with a behaviour of their own in the base renderer

int Renderer::CreateAPI() {
  fogActive = 0;
  return LoadShaders() != 0 ? -1 : 0;
}

int Renderer::ReleaseAPI() { return 0; }

void Renderer::ResetFog() { fogActive = 0; }

// Walks the bucket the way a drawing renderer would, in filing order, first by shader and then by
// that shader's queued materials. The base SetRenderFlags does nothing, so with it the only
// lasting effect is the clearing at the end.
void Renderer::DrawBucket(Scene *, View *, int bucket, int, int clearAfter) {
  if (bucket < 0 || bucket >= RENDER_BUCKETS) return;
  const RenderBucket &b = buckets[bucket];
  for (int i = 0; i < b.count; i++) {
    Shader *shader = b.shaders[i];
    for (int k = 0; k < shader->bucketMaterialUsed[bucket]; k++) {
      Material *m = shader->bucketMaterials[bucket][k];
      const TextureStage *first = m->GetStage(m->GetFirstStage(0));
      // Both blend factors travel in one word, destination in the high 16 bits and source in the
      // low 16: source 5 with destination 6 gives 0x60005. A material without a first stage passes
      // an alpha reference of 0.
      SetRenderFlags(m->GetRenderFlags(0), (m->dstBlend << 16) | m->srcBlend, first ? (int)first->alphaRef : 0);
    }
  }
  // Without clearing, the bucket keeps its shaders and materials, so the same contents can be
  // drawn again.
  if (clearAfter) ClearBucket(bucket);
}

void Renderer::RenderView(Scene *scene, View *view, int clearBuckets) {
  // The buckets go in rising order, 0 to 4; one with a higher number is not drawn from here and is
  // not cleared either. Buckets 0 and 2 get 1 as the fourth argument, which the base DrawBucket
  // ignores.
  for (int b = 0; b <= 4; b++) DrawBucket(scene, view, b, (b == 0 || b == 2) ? 1 : 0, clearBuckets);
}

// Returns whether a scene was already open: 0 tells the caller that it opened the scene, 1 that an
// outer caller did. Forcing sets the state again but still reports the earlier one.
int Renderer::BeginScene(int force) {
  if (!force && inScene) return 1;
  const int previous = inScene;
  inScene = 1;
  return previous;
}

// Calls are not counted. One EndScene closes the scene after any number of BeginScene calls, so an
// inner caller that got 1 from BeginScene and still calls this ends the outer caller's scene.
void Renderer::EndScene(int force) {
  if (!force && !inScene) return;
  inScene = 0;
}

// Reports success with a size of 0 x 0, so a caller that divides by the desktop size or centres a
// window on it has to handle zero.
int Renderer::GetDesktopMode(int *width, int *height, int *pixelFormat) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (pixelFormat) *pixelFormat = PIXEL_FORMAT_UNKNOWN;
  return 0;
}

int Renderer::CreateRenderWindow(void *, void *, int, int, int, void **frameWindowOut, void **renderWindowOut, int) {
  // The program's windows come from the window manager of the platform layer.
  if (frameWindowOut) *frameWindowOut = nullptr;
  // Both outputs are nulled before failing, so no stale window handle is left with the caller.
  if (renderWindowOut) *renderWindowOut = nullptr;
  SetEngineError(ENGINE_FAILURE, "Render windows are made by the window manager");
  return ENGINE_FAILURE;
}

void Renderer::ToDeviceFormat(int *deviceFormatOut, int, int) {
  if (deviceFormatOut) *deviceFormatOut = 0;
}

void Renderer::FromDeviceFormat(int, int *bitsOut, int *pixelFormatOut) {
  if (bitsOut) *bitsOut = 0;
  if (pixelFormatOut) *pixelFormatOut = PIXEL_FORMAT_UNKNOWN;
}

// Writes 32 hex digits and 4 dashes in groups of 8-4-4-4-12, so the full text needs a buffer of 37
// bytes with its terminator. Bytes are printed in memory order, without the swapping of the first
// three fields that Windows does for a GUID. A null g leaves an empty string.
void Renderer::FormatGuid(const uint8_t *g, char *text, size_t textSize) {
  if (!text || !textSize) return;
  text[0] = '\0';
  if (!g) return;
  SafeFormat(text, textSize, "%.2X%.2X%.2X%.2X-%.2X%.2X-%.2X%.2X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", g[0], g[1], g[2],
             g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

// The one adapter of a machine without a graphics device: what headless sessions select.
int Renderer::EnumerateAdapters(int) {
  // The record is added once; later calls find it and leave the list alone, so adapter pointers
  // already handed out stay valid.
  if (adapters.Count() > 0) return 0;
  RendererAdapter *a = new RendererAdapter;
  // Clearing the whole record this way works only while RendererAdapter is plain data; a member
  // with a constructor would be overwritten. It also zeroes whatever follows the 11 identifier
  // bytes, which are copied without a terminator.
  memset(a, 0, sizeof *a);
  memcpy(a->guid, "ZEKHEADLESS", 11);
  SafeCopy(a->description, "ZEK headless");
  a->maxTextureWidth = a->maxTextureHeight = 4096;
  adapters.Append(a, true);
  return 0;
}

int Renderer::GetAdapterCount() { return adapters.Count(); }

RendererAdapter *Renderer::GetAdapter(int index) { return static_cast<RendererAdapter *>(adapters.ItemAt(index)); }

int Renderer::QueryAdapterCaps(DisplayAdapter *adapter, int) {
  if (!adapter) return 0;
  // One windowed mode, which is also the desktop's.
  adapter->AddMode(800, 600, 8, 60);
  return 0;
}

int Renderer::GetImageInfo(const void *, int, int *width, int *height, int *pixelFormat, int *mipLevels) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (pixelFormat) *pixelFormat = PIXEL_FORMAT_UNKNOWN;
  if (mipLevels) *mipLevels = 0;
  return 0;
}

// Works in place. Values below 2, negatives included, become 1; an exact power stays, so 256 gives
// 256, and 600 doubles from 1 up to 1024.
void Renderer::RoundUpToPowerOfTwo(int *value) {
  if (!value) return;
  if (*value < 2) {
    *value = 1;
    return;
  }
  // Such a value is left unchanged. Without this test the doubling below would have to go past
  // 2^30 and overflow int.
  if (*value > (1 << 30)) return;  // no int power of two above it
  int p = 1;
  while (p < *value) p <<= 1;
  *value = p;
}

void Renderer::SetShadowDarkness(uint32_t value) { shadowDarkness = value; }
uint32_t Renderer::GetShadowDarkness() { return shadowDarkness; }
uint32_t Renderer::GetPixelShaderVersion() { return pixelShaderVersion; }
// A constant equal to the constructor's colorWriteMask; the base SetColorWriteMask stores nothing,
// so the two agree.
uint32_t Renderer::GetColorWriteMask() { return 15; }
// Like the two slots after it, answers 1 without reading its argument; nothing is loaded or
// allocated.
int Renderer::MakeResident(Surface *) { return 1; }
int Renderer::EnsureSectionBuffers(MeshSection *, int) { return 1; }
int Renderer::PrepareMesh(Mesh *) { return 1; }
int Renderer::GetShaderCount() { return shaders.Count(); }
Shader *Renderer::GetShader(int index) { return static_cast<Shader *>(shaders.ItemAt(index)); }

VertexDeclaration *Renderer::GetVertexDeclarationByName(const char *name) {
  VertexDeclaration *decl = nullptr;
  // The result code is dropped on purpose of the signature: an unknown name comes back as null,
  // with the engine error already set by the call.
  FindVertexDeclaration(name, &decl);
  return decl;
}

int Renderer::FindVertexDeclaration(const char *name, VertexDeclaration **declOut) {
  const VertexDeclaration *found = FindVertexDeclarationByName(name);
  // The table's declarations are const and the cast only fits the signature, so callers must not
  // write through the pointer. The output is written on failure too, as null.
  if (declOut) *declOut = const_cast<VertexDeclaration *>(found);
  if (!found) {
    SetEngineError(ENGINE_FAILURE, "Unknown vertex declaration %s", name ? name : "(null)");
    return ENGINE_FAILURE;
  }
  return 0;
}

void *Renderer::GetVertexDeclarationHandleOf(VertexDeclaration *decl) {
  void *handle = nullptr;
  GetVertexDeclarationHandle(decl, &handle);
  return handle;
}

int Renderer::GetVertexDeclarationHandle(VertexDeclaration *decl, void **handleOut) {
  // The base renderer has no device objects: one of the twelve gives none, anything else fails.
  if (handleOut) *handleOut = nullptr;
  return VertexDeclarationId(decl) != 0 ? 0 : ENGINE_FAILURE;
}

// Shaders go before the vertex and pixel records, because their passes point at those records.
// After that the buckets hold pointers to deleted shaders, so they are freed directly; ClearBucket
// would call into the dead shaders.
void Renderer::ReleaseShaders() {
  shaders.Clear();
  vertexShaders.Clear();
  pixelShaders.Clear();
  memset(bucketShaderCount, 0, sizeof bucketShaderCount);
  for (RenderBucket &b : buckets) {
    free(b.shaders);
    b.shaders = nullptr;
    b.capacity = b.count = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// The shader table

int Renderer::LoadShaders() {
  // Built-in shaders come first, and if they fail the shader files are not read at all.
  if (CreateBuiltInShaders(this) != 0) return ENGINE_FAILURE;
  return LoadShaderFiles(this);
}

int Renderer::ReadShaderFile(ShaderFileReader *reader) { return ReadShaderFileInto(this, reader); }

// Makes a shader with its first pass, or returns null and leaves the table unchanged when either
// program name is unknown. The table owns the result. Names are not checked for duplicates;
// FindShader returns the first match it meets.
Shader *Renderer::CreateShader(const char *name, int shaderClass, const char *description,
                               const char *vertexShaderName, const char *pixelShaderName,
                               const char *longDescription, int isPublic) {
  Shader *shader = new Shader(name, shaderClass, description, longDescription);
  if (AddShaderPass(shader, 0, vertexShaderName, pixelShaderName) != 0) {
    delete shader;
    return nullptr;
  }
  // The id is the count before appending, so the first shader gets 0 and the next 1. It must be
  // taken before Append.
  shader->id = shaders.Count();
  shader->isPublic = isPublic ? 1 : 0;
  shaders.Append(shader, true);
  return shader;
}

// The new pass goes into slot passCount; the pass argument is only checked for being negative.
// Both records are looked up before anything is written, so a failure leaves the shader as it was.
// The shader borrows the records, which stay in the renderer's lists.
int Renderer::AddShaderPass(Shader *shader, int pass, const char *vertexShaderName, const char *pixelShaderName) {
  // A shader holds at most eight passes; a ninth has nowhere to go.
  if (!shader || pass < 0 || shader->passCount >= SHADER_MAX_PASSES) {
    SetEngineError(ENGINE_FAILURE, "Invalid shader pass");
    return ENGINE_FAILURE;
  }
  VertexShaderRecord *v = FindVertexShaderRecord(this, vertexShaderName);
  if (!v) {
    SetEngineError(ENGINE_FAILURE, "Invalid vertex shader");
    return ENGINE_FAILURE;
  }
  PixelShaderRecord *p = FindPixelShaderRecord(this, pixelShaderName);
  if (!p) {
    SetEngineError(ENGINE_FAILURE, "Invalid pixel shader");
    return ENGINE_FAILURE;
  }
  shader->vertexPasses[shader->passCount] = v;
  shader->pixelPasses[shader->passCount] = p;
  shader->passCount++;
  return 0;
}

// The name is upper-cased in a local copy, then replaced by the full name if it is a known short
// id. A shaderClass of 0 accepts any class. Returns null for a null or unknown name.
Shader *Renderer::FindShader(const char *name, int shaderClass) {
  if (!name) return nullptr;
  char wanted[SHADER_NAME_SIZE];
  SafeCopy(wanted, name);
  for (char *c = wanted; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  if (const char *full = ShortShaderIdName(wanted)) SafeCopy(wanted, full);
  for (PtrListNode *n = shaders.head; n; n = n->next) {
    Shader *s = static_cast<Shader *>(n->item);
    if (CompareNoCase(s->name, wanted) == 0 && (shaderClass == 0 || s->shaderClass == shaderClass)) return s;
  }
  return nullptr;
}

// Gives every section the same unlit shader, whatever its material asks for. The shader is null
// while the table does not hold that name. Setting the level changes the material itself, so other
// sections sharing it see the change.
int Renderer::BindSectionShader(MeshSection *section) {
  if (!section) return 0;
  section->shader = FindShader("L0NOLIGHTING", 0);
  if (section->material) section->material->level = 1;
  return 0;
}

// Can be called again without harm to the count of releases: pointers are nulled once released, so
// a second call finds nothing to release. The final mask clears the bits 0x10000, 0x1000 and 0x800
// of the mesh flags and keeps the others.
void Renderer::ReleaseMeshBuffers(Mesh *mesh) {
  if (!mesh) return;
  for (int i = 0; i < mesh->sectionCount; i++) {
    MeshSection &s = mesh->sections[i];
    if (s.vertexBuffer) ReleaseVertexBuffer(s.vertexBuffer, 0);
    if (s.indexBuffer) ReleaseIndexBuffer(s.indexBuffer);
    s.vertexBuffer = nullptr;
    s.indexBuffer = nullptr;
    s.firstVertex = 0;
    s.firstIndex = 0;
  }
  mesh->flags &= ~0x11800u;
}

// ---------------------------------------------------------------------------------------------
// Slots whose base form works on records of the resource code (surfaces, mesh sections, vertex
// and index buffers, the shader table). Until those records exist these report no device work
// and create nothing.

// Without a device a surface keeps no texture objects, and its surface objects stay empty.
int Renderer::CreateSurfaceObjects(Surface *surface, int) {
  if (!surface) return 0;
  if (surface->flags & SURFACE_SYSTEM) surface->systemSurface = nullptr;
  if (surface->flags & SURFACE_VIDEO) surface->videoSurface = nullptr;
  // The flags must agree with the null pointers set next, or code testing a flag would expect a
  // texture object. The plain system and video bits stay set.
  surface->flags &= ~(uint32_t)(SURFACE_SYSTEM_TEXTURE | SURFACE_VIDEO_TEXTURE);
  surface->systemTexture = surface->videoTexture = nullptr;
  return 0;
}
// Clears all the kind bits, where CreateSurfaceObjects clears only the texture ones. Size and
// format remain, but the kinds have to be set again before the surface is created anew.
int Renderer::ReleaseSurfaceObjects(Surface *surface) {
  if (!surface) return 0;
  surface->systemSurface = surface->videoSurface = nullptr;
  surface->systemTexture = surface->videoTexture = nullptr;
  surface->flags &= ~(uint32_t)SURFACE_KINDS;
  return 0;
}
// Callers must test for null before touching pixels; the zero pitch replaces any value left from
// before.
void *Renderer::LockSurface(Surface *surface, int, int, int) {
  if (surface) surface->pitch = 0;
  return nullptr;
}
int Renderer::GetMeshMemory(Mesh *) { return 0; }
// Computed from the record's format and size, not from memory in use. A mip count of 0 or less is
// counted as one level.
int Renderer::GetTextureMemory(Surface *surface) {
  if (!surface) return 0;
  return (int)ImageChainBytes((int)surface->format, surface->width, surface->height,
                              surface->mipLevels > 0 ? surface->mipLevels : 1);
}

// The output pointer is not written, here or in CreateIndexBuffer, so the caller has to go by the
// result code.
int Renderer::CreateVertexBuffer(VertexBuffer **, int, uint32_t, uint32_t) {
  SetEngineError(ENGINE_FAILURE, "Vertex buffers are not available");
  return ENGINE_FAILURE;
}

int Renderer::CreateIndexBuffer(IndexBuffer **, int, uint32_t) {
  SetEngineError(ENGINE_FAILURE, "Index buffers are not available");
  return ENGINE_FAILURE;
}

void Renderer::ReleaseVertexBuffer(VertexBuffer *, uint32_t) {}
void Renderer::ReleaseIndexBuffer(IndexBuffer *) {}



// ---------------------------------------------------------------------------------------------
// Slots that do nothing in the base renderer

void Renderer::AddAdapter(RendererAdapter *) {}
void Renderer::RemoveAdapter(RendererAdapter *) {}
int Renderer::GetBestVolume(Surface *, void **, int, int) { return 0; }
int Renderer::GetBestSurface(Surface *, void **, int, int, int) { return 0; }
void Renderer::ReleaseBestSurface(Surface *, void *, int) {}
void Renderer::SetRenderFlags(uint32_t, uint32_t, int) {}
void Renderer::BindSectionGeometry(MeshSection *, View *, VertexBuffer *, Shader *, int) {}
void Renderer::BindSectionBuffers(MeshSection *, VertexBuffer *) {}
void Renderer::SetStreamSource(VertexStream *) {}
void Renderer::SetIndices(IndexBuffer *) {}
void Renderer::BindShaderPass(MeshSection *, Shader *, int, int) {}
int Renderer::SetRenderState(int, uint32_t) { return 0; }
void Renderer::BindMaterialStages(Material *, MeshSection *) {}
void Renderer::DrawProjectors(Scene *, View *) {}
void Renderer::DrawShadows(ShadowSet *, View *, Scene *) {}
void Renderer::DrawDepthPrepass(void *, View *) {}
void Renderer::SetZWrite(int) {}
void Renderer::CopyPixels(const void *, int, void *, int, int, int, uint32_t, int) {}
void Renderer::FillPixels(void *, int, int, int, uint32_t, int) {}
void Renderer::DrawMeshDebug(void *, void *, Instance *, MeshSection *) {}
// Reports 0 although no device exists; GetDevice still returns null afterwards.
int Renderer::CreateDevice(DisplayAdapter *, void *, int, int, int, int, int, int) { return 0; }
void Renderer::ReleaseDevice(int) {}
void Renderer::SetModeLimits(int, int, int, int) {}
int Renderer::SetShaderVersions(int, uint32_t, uint32_t) { return 0; }
void Renderer::DestroyRenderWindow(void *, void *, void *) {}
int *Renderer::GetDeviceInfo() { return nullptr; }
void Renderer::SetDeviceInfo(int, int, int, int, int, int) {}
Surface *Renderer::GetRenderTarget() { return nullptr; }
void Renderer::SetRenderTargetRecord(Surface *) {}
void *Renderer::GetDevice() { return nullptr; }
int Renderer::GetTextureFormat(int, int) { return PIXEL_FORMAT_UNKNOWN; }
uint32_t Renderer::GetAvailableTextureMemory() { return 0; }
int Renderer::GetCurrentAdapterIndex() { return 0; }
int Renderer::SetColorWriteMask(uint32_t) { return 0; }
int Renderer::QuerySurface(Surface *, int) { return 0; }
int Renderer::CreateDeviceTexture(Surface *, int, int, int, int) { return 0; }
int Renderer::SaveSurface(Surface *, int, int, int, int, const char *) { return 0; }
int Renderer::InitDeviceState() { return 0; }
void Renderer::ReleaseDeviceState() {}
int Renderer::CreateZBuffer(DisplayAdapter *, Surface *, int, int) { return 0; }
int Renderer::ReleaseZBuffer(Surface *) { return 0; }
int Renderer::CopySurface(Surface *, int, Surface *, int, int) { return 0; }
int Renderer::CopySurfaceLevel(Surface *, Surface *, int) { return 0; }
int Renderer::LoadSurfaceImage(const void *, int, Surface *, int, int) { return 0; }
bool Renderer::IsDdsImage(const void *, int) { return false; }
void *Renderer::GetCubeFaceSurface(Surface *, int) { return nullptr; }
int Renderer::Get16BitTargetFormat() { return PIXEL_FORMAT_UNKNOWN; }
int Renderer::Get32BitTargetFormat() { return PIXEL_FORMAT_UNKNOWN; }
// ReflectionMapper::AllocateTarget gets the same unknown format from this as it uses when there is
// no renderer at all.
int Renderer::GetDisplayTextureFormat(int) { return PIXEL_FORMAT_UNKNOWN; }
int Renderer::BlitSurfaceRect(Surface *, int, int, Surface *, int, int, int, int, uint32_t, int, int) { return 0; }
int Renderer::FillSurfaceRect(Surface *, int, int, int, int, uint32_t) { return 0; }
void Renderer::UnlockSurface(Surface *, int, int, int) {}
int Renderer::RefreshSurface(Surface *, int, int) { return 0; }
int Renderer::RefreshTexture(Surface *, int, int) { return 0; }
int Renderer::CreateCachedTexture(Surface *) { return 0; }
int Renderer::EvictCachedTexture(Surface *, int) { return 0; }
void Renderer::EvictTextureCache(int) {}
void Renderer::ReleasePolygonBuffers() {}
int Renderer::DestroyBufferPools() { return 0; }
void Renderer::LockBufferPools() {}
void Renderer::UnlockBufferPools(int) {}
void Renderer::CompactBufferPools() {}
// This and the three slots below return 0 without writing their buffer and offset outputs, so
// callers need to initialise those variables themselves.
int Renderer::AllocDynamicVertices(BufferPool *, int, int, uint32_t, VertexBuffer **, int *, int) { return 0; }
int Renderer::AllocDynamicIndices(BufferPool *, int, int, IndexBuffer **, int *, int) { return 0; }
int Renderer::AllocStaticVertices(BufferPool *, int, int, uint32_t, VertexBuffer **, int *, uint32_t, int) { return 0; }
int Renderer::AllocStaticIndices(BufferPool *, int, int, IndexBuffer **, int *, uint32_t, int) { return 0; }
void Renderer::UploadSection(MeshSection *, int, int) {}
void Renderer::LockVertexBuffer(VertexBuffer *, int, int, uint32_t) {}
void Renderer::UnlockVertexBuffer(VertexBuffer *, uint32_t) {}
void Renderer::DrawVertices(VertexBuffer *, int, int, Shader *, Texture *, uint32_t, uint32_t, int, int) {}
void Renderer::DrawParticleBatch(View *, ParticleBatch *) {}
// A result of 0 does not mean a query exists; the caller has to test the pointer, which is nulled
// here.
int Renderer::CreateQuery(const char *, int, RenderQuery **queryOut) {
  if (queryOut) *queryOut = nullptr;
  return 0;
}
void Renderer::DestroyQueryByName(const char *) {}
void Renderer::DestroyQuery(RenderQuery *) {}
RenderQuery *Renderer::FindQuery(const char *) { return nullptr; }
void Renderer::LockIndexBuffer(IndexBuffer *, int, int) {}
void Renderer::UnlockIndexBuffer(IndexBuffer *) {}
int Renderer::PresentFrame() { return 0; }
int Renderer::ClearView(View *, uint32_t) { return 0; }
int Renderer::SetGammaRamp(const uint16_t *) { return 0; }
void Renderer::FadeGammaRamp(const uint16_t *, const uint16_t *, float, int) {}
// Not drawn, but recorded when a draw log is active. Each line is eight floats, laid out like the
// record built in DrawScreenLine.
void Renderer::DrawScreenLines(void *, const float *lines, uint32_t colour, int count) {
  if (drawLog) DrawLogLines(lines, 8, count, colour);
}
void Renderer::DrawScreenLine(void *, const float *a, const float *b, uint32_t colour) {
  if (!drawLog || !a || !b) return;
  // Two xyz ends and two zeros fill the eight floats of a log entry: (10, 20, 0) to (30, 40, 0)
  // becomes 10, 20, 0, 30, 40, 0, 0, 0.
  const float record[8] = {a[0], a[1], a[2], b[0], b[1], b[2], 0.0f, 0.0f};
  DrawLogLines(record, 8, 1, colour);
}
void Renderer::DrawWorldLines(View *, void *, const float *, uint32_t, int) {}
void Renderer::DrawWorldLine(View *, void *, const float *, const float *, uint32_t) {}
void Renderer::DrawBox(void *, const float *, uint32_t) {}
void Renderer::DrawAxes(void *, const float *, uint32_t) {}
int Renderer::FillTextureWithPower(Surface *, float) { return 0; }
int Renderer::FillCubeNormalizer(Surface *) { return 0; }
int Renderer::ClearTarget(ShadowCaster *) { return 0; }
int Renderer::DrawCasterMesh(ShadowCaster *, Mesh *, Shader *, int) { return 0; }
uint32_t Renderer::GetCompressedFormatCaps() { return 0; }
int Renderer::HasCubeMaps() { return 0; }
int Renderer::HasAnisotropy() { return 0; }
int Renderer::GetMaxAnisotropy() { return 0; }
void Renderer::SetMipLodBias(float bias) { mipLodBias = bias; }
int Renderer::SetTextureFilter(int, int) { return 0; }
void Renderer::SetCullMode(int) {}
void Renderer::SetTransform(int, const float *) {}
void Renderer::SetViewport(View *) {}
void Renderer::SetRenderTarget(Surface *, View *) {}
int Renderer::SetFog(Scene *) { return 0; }
int Renderer::CompileShader(const char *, int, const void *, const char *, const char *, uint32_t, void **codeOut, int,
                            int) {
  if (codeOut) *codeOut = nullptr;
  return 0;
}
void Renderer::GetShaderLevels(int *vertexLevel, int *pixelLevel, int *combined) {
  if (vertexLevel) *vertexLevel = vertexShaderLevel;
  if (pixelLevel) *pixelLevel = pixelShaderLevel;
  if (combined) *combined = shaderLevel;
}

// Replaces the three level bits together and leaves the other renderer flags alone, so a level not
// passed is switched off. The return value is the argument as given, with any bits outside the
// mask still in it.
uint32_t Renderer::SetShaderLevelFlags(uint32_t levelFlags) {
  const uint32_t bits = RENDERER_SHADER_LEVEL0 | RENDERER_SHADER_LEVEL1 | RENDERER_SHADER_LEVEL2;
  flags = (flags & ~bits) | (levelFlags & bits);
  return levelFlags;
}
void Renderer::BeginFrameHook() {}

void Renderer::KeepPictures(int) {}

// Only remembers the two pointers, without owning them, so they must not be used once the scene or
// view is gone.
void Renderer::SetViewShaderConstants(Scene *scene, View *view) {
  constantsScene = scene;
  constantsView = view;
}
