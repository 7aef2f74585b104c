// The program texts of the graphics device layer: the shared include every program of the
// renderer is compiled with (inputs, constants, samplers and what a vertex program hands to a
// pixel program), and the programs the layer writes for fixed-function drawing from the
// vertex format and the texture-stage states. Text only: the OpenGL device compiles them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sys_gfx.h"

namespace {

const char kVertexPrelude[] =
    "uniform vec4 c[256];\n"
    "layout(location = 0) in vec4 inPosition;\n"
    "layout(location = 1) in vec3 inNormal;\n"
    "layout(location = 2) in vec4 inColour0;\n"
    "layout(location = 3) in vec4 inColour1;\n"
    "layout(location = 4) in vec2 inTex0;\n"
    "layout(location = 5) in vec2 inTex1;\n"
    "layout(location = 6) in vec2 inTex2;\n"
    "layout(location = 7) in vec2 inTex3;\n"
    "layout(location = 8) in vec2 inTex4;\n"
    "layout(location = 9) in vec2 inTex5;\n"
    "layout(location = 10) in vec2 inTex6;\n"
    "layout(location = 11) in vec2 inTex7;\n"
    "layout(location = 12) in vec3 inTangent;\n"
    "layout(location = 13) in vec3 inBinormal;\n"
    "layout(location = 14) in vec3 inBlendWeight;\n"
    "layout(location = 15) in vec4 inBlendIndices;\n"
    "out vec4 zekColour0;\n"
    "out vec4 zekColour1;\n"
    "out vec4 zekTex[8];\n"
    "out float zekFog;\n"
    // A point times the four registers from r, as the registers hold a transposed matrix.
    "vec4 zekMul4(vec4 p, int r) { return vec4(dot(p, c[r]), dot(p, c[r + 1]), dot(p, c[r + 2]), dot(p, c[r + 3])); }\n"
    "vec3 zekMul3(vec3 v, int r) { return vec3(dot(v, c[r].xyz), dot(v, c[r + 1].xyz), dot(v, c[r + 2].xyz)); }\n";

const char kPixelPrelude[] =
    "uniform vec4 pc[8];\n"
    "uniform sampler2D s0, s1, s2, s3, s4, s5, s6, s7;\n"
    // The same units seen as cube maps; a program samples a unit one way only.
    "uniform samplerCube cube0, cube1, cube2, cube3, cube4, cube5, cube6, cube7;\n"
    "uniform vec4 zekBound[2];\n"     // 1 where a sampler has a texture
    "uniform vec4 zekFogColour;\n"    // rgb, and a: fog on
    "uniform vec4 zekAlphaTest;\n"    // x: compare function (0 off), y: reference 0..255
    "uniform vec4 zekFactor;\n"       // the texture factor
    "in vec4 zekColour0;\n"
    "in vec4 zekColour1;\n"
    "in vec4 zekTex[8];\n"
    "in float zekFog;\n"
    "out vec4 zekTarget;\n"
    // A stage without a texture reads white.
    "vec4 zekSample(sampler2D s, float bound, vec2 uv) { return bound > 0.5 ? texture(s, uv) : vec4(1.0); }\n"
    "bool zekPasses(float alpha) {\n"
    "  int f = int(zekAlphaTest.x + 0.5);\n"
    "  float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5), r = zekAlphaTest.y;\n"
    "  if (f == 0 || f == 8) return true;\n"
    "  if (f == 1) return false;\n"
    "  if (f == 2) return a < r;\n"
    "  if (f == 3) return a == r;\n"
    "  if (f == 4) return a <= r;\n"
    "  if (f == 5) return a > r;\n"
    "  if (f == 6) return a != r;\n"
    "  return a >= r;\n"
    "}\n"
    "void zekOutput(vec4 colour) {\n"
    // Without an alpha test the program has no discard at all: a renderer may then test depth
    // before it colours a pixel, and pixels behind nearer ones cost next to nothing.
    "#ifndef ZEK_NO_ALPHA_TEST\n"
    "  if (!zekPasses(colour.a)) discard;\n"
    "#endif\n"
    "  if (zekFogColour.a > 0.5) colour.rgb = mix(zekFogColour.rgb, colour.rgb, clamp(zekFog, 0.0, 1.0));\n"
    "  zekTarget = colour;\n"
    "}\n";

void Add(std::string &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string &s, const char *format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  s += buf;
}

// An argument of a stage in GLSL.
const char *Argument(uint32_t arg) {
  switch (arg & 0xF) {
    case 0: return "zekColour0";
    case 1: return "cur";
    case 2: return "tex";
    case 3: return "zekFactor";
    case 4: return "zekColour1";
    default: return "cur";
  }
}

// One stage operation on two arguments (part: ".rgb" or ".a").
std::string Operation(uint32_t op, uint32_t arg1, uint32_t arg2, const char *part) {
  const std::string a = std::string(Argument(arg1)) + part, b = std::string(Argument(arg2)) + part;
  switch (op) {
    case 2: return a;
    case 3: return b;
    case 5: return "clamp(" + a + " * " + b + " * 2.0, 0.0, 1.0)";
    case 7: return "clamp(" + a + " + " + b + ", 0.0, 1.0)";
    case 14: return "mix(" + b + ", " + a + ", tex.a)";
    case 24: {
      // The dot product of two colours taken as signed vectors, in every channel.
      const std::string d = "clamp(dot(" + std::string(Argument(arg1)) + ".rgb * 2.0 - 1.0, " + Argument(arg2) +
                            ".rgb * 2.0 - 1.0), 0.0, 1.0)";
      return strcmp(part, ".a") == 0 ? d : "vec3(" + d + ")";
    }
    case 25: return "clamp(" + a + " * " + b + " + cur" + part + ", 0.0, 1.0)";
    default: return a + " * " + b;  // modulate, and what this layer does not know
  }
}

}  // namespace

const char *Sys_GfxProgramPrelude(int kind) {
  return kind == SYS_GFX_PROGRAM_VERTEX ? kVertexPrelude : kind == SYS_GFX_PROGRAM_PIXEL ? kPixelPrelude : nullptr;
}

int Sys_GfxFixedStages(const uint32_t stageStates[SYS_GFX_STAGES][SYS_GFX_TSS_COUNT]) {
  int n = 0;
  while (n < SYS_GFX_STAGES && stageStates[n][SYS_GFX_TSS_COLOROP] > 1) n++;
  return n;
}

std::string Sys_GfxFixedVertexSource(uint32_t layout) {
  std::string s = kVertexPrelude;
  s += "uniform mat4 zekMatrix;\n"      // world, view and projection
       "uniform mat4 zekWorldView;\n"
       "uniform vec4 zekViewport;\n"    // x, y, width, height
       "uniform vec4 zekFogParams;\n";  // start, end, density, vertex mode
  s += "void main() {\n";
  if (layout & SYS_GFX_VF_XYZRHW) {
    // Pixel positions, rows from the top, as the device's target counts them.
    s += "  vec2 ndc = vec2((inPosition.x - zekViewport.x) / zekViewport.z * 2.0 - 1.0,\n"
         "                  1.0 - (inPosition.y - zekViewport.y) / zekViewport.w * 2.0);\n"
         "  gl_Position = vec4(ndc, inPosition.z, 1.0);\n"
         "  zekFog = 1.0;\n";
  } else {
    s += "  vec4 p = vec4(inPosition.xyz, 1.0);\n"
         "  gl_Position = zekMatrix * p;\n"
         "  float d = abs((zekWorldView * p).z);\n"
         "  int mode = int(zekFogParams.w + 0.5);\n"
         "  if (mode == 1) zekFog = exp(-zekFogParams.z * d);\n"
         "  else if (mode == 2) zekFog = exp(-(zekFogParams.z * d) * (zekFogParams.z * d));\n"
         "  else zekFog = zekFogParams.y > zekFogParams.x ? (zekFogParams.y - d) / (zekFogParams.y - zekFogParams.x) : 1.0;\n";
  }
  s += (layout & SYS_GFX_VF_DIFFUSE) ? "  zekColour0 = inColour0;\n" : "  zekColour0 = vec4(1.0);\n";
  s += (layout & SYS_GFX_VF_SPECULAR) ? "  zekColour1 = inColour1;\n" : "  zekColour1 = vec4(0.0);\n";
  const int texCount = (int)((layout >> 8) & 0xF);
  for (int i = 0; i < 8; i++) {
    if (i < texCount) Add(s, "  zekTex[%d] = vec4(inTex%d, 0.0, 1.0);\n", i, i);
    else Add(s, "  zekTex[%d] = vec4(0.0);\n", i);
  }
  s += "}\n";
  return s;
}

std::string Sys_GfxFixedPixelSource(const uint32_t stageStates[SYS_GFX_STAGES][SYS_GFX_TSS_COUNT], bool specularAdd) {
  std::string s = kPixelPrelude;
  s += "void main() {\n  vec4 cur = zekColour0;\n  vec4 tex = vec4(1.0);\n";
  const int n = Sys_GfxFixedStages(stageStates);
  for (int i = 0; i < n; i++) {
    const uint32_t *st = stageStates[i];
    const uint32_t *ca = &st[SYS_GFX_TSS_COLORARG1], *aa = &st[SYS_GFX_TSS_ALPHAARG1];
    const bool usesTexture = ca[0] == 2 || ca[1] == 2 || (st[SYS_GFX_TSS_ALPHAOP] > 1 && (aa[0] == 2 || aa[1] == 2)) ||
                             st[SYS_GFX_TSS_COLOROP] == 14;
    if (usesTexture)
      Add(s, "  tex = zekSample(s%d, zekBound[%d].%c, zekTex[%u].xy);\n", i, i / 4, "xyzw"[i % 4],
          st[SYS_GFX_TSS_TEXCOORDINDEX] & 7);
    s += "  {\n    vec3 rgb = " + Operation(st[SYS_GFX_TSS_COLOROP], ca[0], ca[1], ".rgb") + ";\n";
    if (st[SYS_GFX_TSS_ALPHAOP] > 1) s += "    float a = " + Operation(st[SYS_GFX_TSS_ALPHAOP], aa[0], aa[1], ".a") + ";\n";
    else s += "    float a = cur.a;\n";
    s += "    cur = vec4(rgb, a);\n  }\n";
  }
  if (specularAdd) s += "  cur.rgb = clamp(cur.rgb + zekColour1.rgb, 0.0, 1.0);\n";
  s += "  zekOutput(cur);\n}\n";
  return s;
}
