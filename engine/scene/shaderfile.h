// Shader files (".GFX"): the text descriptions of the renderer's shaders, read at start-up from
// the shader directory's files and the core shader archive's entries. A file holds shader
// blocks; each names its shader and, per shader level (SHADERLEVEL 0 to 3, classes 1, 2, 3 and
// 2), its passes, each pairing a vertex shader (a declaration, constant words, code or a
// fixed-function format) with a pixel shader (code or fixed-function stages, its samplers):
//
//   SHADERNAME=L0DIFFUSET0
//   {
//     SHADERDESC="Diffuse"
//     SHADERLEVEL=(0)
//     {
//       PASS=(0)
//       {
//         VERTEXSHADER="vs_plain"
//         {
//           VERTEXDECL=NSHADEDECL
//           SHADERCONSTANTS=(VIEWPROJ,MATLIGHT)
//         }
//         PIXELSHADER="ps_diffuse"
//         {
//           STAGESTATE=(0,DIFFUSEMAP,MULTIPLY)
//           SAMPLERSTATE=(0,WRAP,WRAP,WRAP)
//         }
//       }
//     }
//   }
//
// Levels the renderer cannot run are skipped, and so is a shader whose name already exists at
// that class; every renderer makes the same records (the base renderer's carry no code). The
// input is checked: a pass outside 0 to 7 ("Invalid shader pass"), a sampler index outside 0
// to 7 ("Invalid sampler count for pixel shader %s"), more than eight constant words, more than
// 32 defines or a define name or value over 31 characters ("Invalid shader definition in %s"),
// a name over 63 characters ("Invalid shader name %s") fail the file; blocks still open at the
// end of a file end there.
#pragma once
#include <cstdint>

#include "engine/scene/scenefilereader.h"

class Renderer;
struct FileBlock;

enum {
  SHADER_MAX_DEFINES = 32,
  SHADER_DEFINE_SIZE = 32,   // at most 31 characters
  SHADER_MAX_CONSTANT_WORDS = 8,
};

// The defines handed to CompileShader: a count, then the names, then the values.
struct ShaderDefines {
  int32_t count;
  char names[SHADER_MAX_DEFINES][SHADER_DEFINE_SIZE];
  char values[SHADER_MAX_DEFINES][SHADER_DEFINE_SIZE];
};

// What CompileShader gets for a shader block: the text of the file its FILE line names (found
// through the search paths and archives) with its length, or none (the from-file argument then
// 1: FILE=asm or FILE=hlsl, or no FILE line); the ShaderDefines; the shader's name as the entry;
// the level's profile; the language below as the flags word; the assembly switch for ASM.
// The language of the source (LANGUAGE, or FILE=asm / FILE=hlsl):
enum : uint32_t {
  SHADER_SOURCE_DEFAULT = 0,  // no LANGUAGE line
  SHADER_SOURCE_ASM = 1,
  SHADER_SOURCE_HLSL = 2,
  SHADER_SOURCE_GLSL = 3,     // the language of our device
  SHADER_SOURCE_OTHER = 4,
};

// The vertex-shader constant words and the pixel-shader ones (unknown words add nothing).
uint32_t VertexConstantWord(const char *word);
uint32_t PixelConstantWord(const char *word);
// Stage map and operation words; -1 for a word that is none of them.
int StageMapWord(const char *word);
int StageOperationWord(const char *word);
// Sampler address words: WRAP 0, CLAMP 1, MIRROR 2, any other -1.
int SamplerAddressWord(const char *word);

// The renderer's shader levels as the reader uses them: which classes a level makes.
struct ShaderLevelCaps {
  int vertexLevel;    // 1 none, 2 version 1, 4 or 8 version 2
  int pixelLevel;     // 256 none, 512 version 1, 1024 version 2
  uint32_t pixelVersion;  // raw version word (low 16 bits major.minor)
};

// One shader file's text being read for a renderer.
struct ShaderFileReader {
  SceneFileReader lines;
  char fileName[256];

  // Reads the block (owned when own is true), named for messages.
  ShaderFileReader(FileBlock *block, bool own, const char *name);
  ShaderFileReader(const char *text, size_t size, const char *name);
};

// Reads every shader block of the file into the renderer's lists (ReadShaderFile of every
// renderer); 0, or -1 with the engine's last error at the first failure.
int ReadShaderFileInto(Renderer *renderer, ShaderFileReader *reader);

// LoadShaders after the built-in records: unless the renderer skips shader files, every
// "*.GFX" file of every directory of the first search-path list (the shader directory added to
// it for the while) and every ".GFX" entry of the core shader archive; 0, or -1 with the
// error reported.
int LoadShaderFiles(Renderer *renderer);
