/*
 * Reads shader files and fills the renderer's lists of vertex shaders, pixel shaders and shaders.
 * LoadShaderFiles walks the loose .GFX files of the search paths, then the core archive, and hands
 * each file to the renderer. ReadShaderFileInto descends through shader, level, pass and code
 * blocks with one function for each depth; all draw lines from the same reader, so each must use
 * up its own block end before it returns. A ReadState carries the renderer, its capabilities and
 * the current shader's texts down that path. Records are made once per name, so reading order
 * decides which definition stays, and the first failure stops the load.
 */
#include "engine/scene/shaderfile.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/filehelp.h"
#include "engine/masfile.h"
#include "engine/scene/material.h"
#include "engine/scene/renderer.h"
#include "engine/scene/shader.h"
#include "engine/str.h"

// ---------------------------------------------------------------------------------------------
// Words

struct Word {
  const char *text;
  uint32_t value;
};

// Linear search without regard to case, where the first match wins. A miss leaves *out alone, and
// callers must test the result and not the value, because 0 is a real entry (NONE, WRAP).
static bool LookUp(const Word *table, int n, const char *word, uint32_t *out) {
  for (int i = 0; i < n; i++)
    if (CompareNoCase(table[i].text, word) == 0) {
      *out = table[i].value;
      return true;
    }
  return false;
}

// DeviceRenderer::SetVertexShaderConstants tests bits of the word built from this table, so the
// values must agree with the VSCONST_ ones. DEFAULT is VIEWPROJ, WORLD and MATLIGHT together: 0x1
// + 0x2 + 0x4 = 0x7. USERDEFINED makes that method return before it sends anything, whatever words
// stand beside it.
static const Word vertexWords[] = {
    {"NONE", 0},       {"VIEWPROJ", 0x1},    {"WORLD", 0x2},       {"MATLIGHT", 0x4},   {"DEFAULT", 0x7},
    {"SHADOWPROJECT", 0x8}, {"FOG", 0x10},   {"OMNILIGHT", 0x20},  {"SPOTLIGHT", 0x40}, {"BONES", 0x80},
    {"BUMPMAP", 0x100}, {"SHADOWDRAW", 0x200}, {"USERDEFINED", 0x1000},
};
// The pixel words begin at 0x10000, above the highest vertex word (0x1000), so the two sets share
// no bit.
static const Word pixelWords[] = {
    {"NONE", 0}, {"LIGHTING", 0x10000}, {"CUBEMAPBLEND", 0x20000}, {"SHADOWPROJECT", 0x40000}, {"SPECPOWER", 0x80000},
};
// COMPUTATIONAL and MATH are two spellings of one map, as MULTIPLY and MODULATE are of one
// operation in the next table.
static const Word mapWords[] = {
    {"DIFFUSEMAP", MAP_DIFFUSE},   {"SPECULARMAP", MAP_SPECULAR}, {"OPACITYMAP", MAP_OPACITY},
    {"BUMPMAP", MAP_BUMP},         {"SPECULARPOWERMAP", MAP_SPECULARPOWER}, {"SPHEREMAP", MAP_SPHERE},
    {"CUBEMAP", MAP_CUBE},         {"NORMALIZER", MAP_NORMALIZER}, {"COMPUTATIONAL", MAP_COMPUTATIONAL},
    {"MATH", MAP_COMPUTATIONAL},
};
static const Word operationWords[] = {
    {"DEFAULT", STAGEOP_DEFAULT}, {"REPLACE", STAGEOP_REPLACE}, {"ADD", STAGEOP_ADD},   {"MULTIPLY", STAGEOP_MULTIPLY},
    {"MODULATE", STAGEOP_MULTIPLY}, {"SHADER", STAGEOP_SHADER}, {"LERP", STAGEOP_LERP}, {"DIFFUSE", STAGEOP_DIFFUSE},
    {"BLEND", STAGEOP_BLEND},     {"MULTIPLYADD", STAGEOP_MULTIPLYADD},
};
// These numbers go unchanged into addressU, addressV and addressW of a ShaderSampler.
static const Word addressWords[] = {{"WRAP", 0}, {"CLAMP", 1}, {"MIRROR", 2}};

// Works on real arrays only: for a pointer, such as an array parameter, it would divide the size
// of the pointer.
#define COUNT(table) (int)(sizeof(table) / sizeof(table[0]))

// An unknown word gives 0, the same as NONE, so it adds no bit when ReadCodeBlock combines the
// words of a line, and no error is raised.
uint32_t VertexConstantWord(const char *word) {
  uint32_t v = 0;
  return LookUp(vertexWords, COUNT(vertexWords), word, &v) ? v : 0;
}

uint32_t PixelConstantWord(const char *word) {
  uint32_t v = 0;
  return LookUp(pixelWords, COUNT(pixelWords), word, &v) ? v : 0;
}

// Unknown words give -1, which MakePixelShader takes as a sign to leave the sampler's default map
// in place. StageOperationWord follows the same rule for the blend operation.
int StageMapWord(const char *word) {
  uint32_t v = 0;
  return LookUp(mapWords, COUNT(mapWords), word, &v) ? (int)v : -1;
}

int StageOperationWord(const char *word) {
  uint32_t v = 0;
  return LookUp(operationWords, COUNT(operationWords), word, &v) ? (int)v : -1;
}

int SamplerAddressWord(const char *word) {
  uint32_t v = 0;
  return LookUp(addressWords, COUNT(addressWords), word, &v) ? (int)v : -1;
}

// ---------------------------------------------------------------------------------------------
// The reader

ShaderFileReader::ShaderFileReader(FileBlock *block, bool own, const char *name) : lines(block, own) {
  SafeCopy(fileName, name ? name : "");
}

ShaderFileReader::ShaderFileReader(const char *text, size_t size, const char *name) : lines(text, size) {
  SafeCopy(fileName, name ? name : "");
}

namespace {

enum { NAME_BUFFER = 256, MAX_LEVELS_PER_BLOCK = 16 };

// What a vertex or pixel shader block held.
struct CodeBlock {
  char name[SHADER_NAME_SIZE];
  // Empty when the block names no file; Compile then hands the renderer a null source of length 0.
  char file[NAME_BUFFER];
  char desc[SHADER_NAME_SIZE];
  char declaration[NAME_BUFFER];
  uint32_t language;
  bool assembly;
  bool altProfile;
  ShaderDefines defines;
  uint32_t constants;
  int constantWords;  // words of the longest SHADERCONSTANTS line, -1 without one
  // One more than the highest index named by a STAGESTATE or SAMPLERSTATE line, so at most 8.
  int samplerCount;
  // Counts every STAGESTATE line, also those past the eight that the arrays keep. MakePixelShader
  // stays inside the arrays because it also stops at samplerCount. The same holds for
  // addressLines.
  int stageLines;
  int stageMap[SHADER_MAX_SAMPLERS], stageOp[SHADER_MAX_SAMPLERS];
  int addressLines;
  int address[SHADER_MAX_SAMPLERS][3];
};

struct ReadState {
  Renderer *r;
  ShaderFileReader *file;
  SceneFileReader &lines;
  ShaderLevelCaps caps;
  // The shader block being read.
  char shaderName[SHADER_NAME_SIZE];
  char desc[SHADER_NAME_SIZE];
  DynString longDesc;
  int isPublic;
  // Shaders made from the current block, borrowed from the renderer. They are kept until the block
  // ends, when ReadShaderBlock gives them their downgrade and upgrade names.
  Shader *created[MAX_LEVELS_PER_BLOCK];
  int createdCount;
};

// Sets the error and returns its code, so a caller can fail in a single return statement. The
// format must hold exactly one %s, which takes arg.
int Fail(const char *format, const char *arg) {
  SetEngineError(ENGINE_FAILURE, format, arg);
  return ENGINE_FAILURE;
}

// A name from a string tuple; false (and the error) for one over 63 characters.
bool ReadName(SceneFileReader &lines, const char *key, char out[SHADER_NAME_SIZE], bool *found) {
  char field[1][NAME_BUFFER];
  *found = lines.ReadTuple(key, field) > 0;
  // A line without the key is no error: out keeps what an earlier line put there, and only *found
  // tells the caller.
  if (!*found) return true;
  if (strlen(field[0]) >= SHADER_NAME_SIZE) {
    Fail("Invalid shader name %s", field[0]);
    return false;
  }
  SafeCopy(out, field[0], SHADER_NAME_SIZE - 1);
  return true;
}

uint32_t LanguageOf(const char *word) {
  if (CompareNoCase(word, "ASM") == 0) return SHADER_SOURCE_ASM;
  if (CompareNoCase(word, "HLSL") == 0) return SHADER_SOURCE_HLSL;
  if (CompareNoCase(word, "GLSL") == 0) return SHADER_SOURCE_GLSL;
  return SHADER_SOURCE_OTHER;
}

// The lines of a vertex (pixel false) or pixel shader block.
int ReadCodeBlock(ReadState &st, bool pixel, CodeBlock &b) {
  SceneFileReader &lines = st.lines;
  // Each line is tried against every key in turn. End of data closes the block just as a block end
  // does, so a file that stops early counts as complete.
  for (;;) {
    const int s = lines.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) return 0;
    if (s != SCENE_LINE_CONTENT) continue;
    char words[SCENE_TUPLE_MAX][NAME_BUFFER];
    if (lines.ReadTuple("FILE", words) > 0) {
      // ASM or HLSL in place of a file name chooses the language and leaves the block without a
      // file, dropping a name from an earlier FILE line.
      if (CompareNoCase(words[0], "ASM") == 0) {
        b.assembly = true;
        b.language = SHADER_SOURCE_ASM;
        b.file[0] = '\0';
      } else if (CompareNoCase(words[0], "HLSL") == 0) {
        b.language = SHADER_SOURCE_HLSL;
        b.file[0] = '\0';
      } else {
        // The file's own spelling: the tuple upper-cases, the lookup does not care.
        SafeCopy(b.file, words[0]);
      }
    }
    if (lines.ReadTuple("LANGUAGE", words) > 0) {
      b.language = LanguageOf(words[0]);
      if (b.language == SHADER_SOURCE_ASM) b.assembly = true;
    }
    if (lines.ReadTuple("DESC", words) > 0) SafeCopy(b.desc, words[0]);
    if (!pixel && lines.ReadTuple("VERTEXDECL", words) > 0) SafeCopy(b.declaration, words[0]);
    if (pixel && lines.ReadTuple("ALTPROFILE", words) > 0) b.altProfile = strcmp(words[0], "TRUE") == 0;
    char pair[2][NAME_BUFFER];
    const int definePieces = lines.ReadTuple("DEFINE", pair);
    if (definePieces > 0) {
      // Checked before the copies, so a define is never cut short: a full table, or a name or
      // value with no room for its terminator, ends the read with an error.
      if (b.defines.count >= SHADER_MAX_DEFINES || strlen(pair[0]) >= SHADER_DEFINE_SIZE ||
          (definePieces > 1 && strlen(pair[1]) >= SHADER_DEFINE_SIZE))
        return Fail("Invalid shader definition in %s", b.name);
      SafeCopy(b.defines.names[b.defines.count], pair[0]);
      SafeCopy(b.defines.values[b.defines.count], definePieces > 1 ? pair[1] : "");
      b.defines.count++;
    }
    // The tuple reader stops at eight pieces: a ninth word is seen by counting the commas.
    char raw[SCENE_LINE_SIZE];
    if (lines.ReadValue("SHADERCONSTANTS", raw, sizeof raw)) {
      int commas = 0;
      for (const char *c = raw; *c; c++) commas += *c == ',';
      // A line holds one word more than it has commas (7 commas part 8 words), so a comma count
      // that reaches the limit already means one word too many.
      if (commas >= SHADER_MAX_CONSTANT_WORDS) return Fail("Invalid shader definition in %s", b.name);
      const int n = lines.ReadTuple("SHADERCONSTANTS", words);
      // The longest line replaces the others instead of adding to them, and the earlier of two
      // equally long lines stays. VIEWPROJ alone gives 0x1; a later VIEWPROJ,WORLD makes it 0x3,
      // and a further two-word line changes nothing. Starting from -1 lets the first line replace
      // the default.
      if (n > b.constantWords) {
        b.constantWords = n;
        b.constants = 0;
        for (int i = 0; i < n; i++) b.constants |= pixel ? PixelConstantWord(words[i]) : VertexConstantWord(words[i]);
      }
    }
    if (pixel) {
      int index = 0;
      char fields[3][NAME_BUFFER];
      const int stagePieces = lines.ReadIndexedTuple("STAGESTATE", &index, fields[0], 2, NAME_BUFFER);
      if (lines.HasKey("STAGESTATE")) {
        if (index < 0 || index >= SHADER_MAX_SAMPLERS) return Fail("Invalid sampler count for pixel shader %s", b.name);
        // The index only raises the sampler count, while the words are stored in line order. A
        // single STAGESTATE line with index 3 gives four samplers, and its words go to sampler 0.
        if (index + 1 > b.samplerCount) b.samplerCount = index + 1;
        if (b.stageLines < SHADER_MAX_SAMPLERS) {
          b.stageMap[b.stageLines] = stagePieces > 0 ? StageMapWord(fields[0]) : -1;
          b.stageOp[b.stageLines] = stagePieces > 1 ? StageOperationWord(fields[1]) : -1;
        }
        b.stageLines++;
      }
      index = 0;
      const int addressPieces = lines.ReadIndexedTuple("SAMPLERSTATE", &index, fields[0], 3, NAME_BUFFER);
      if (lines.HasKey("SAMPLERSTATE")) {
        if (index < 0 || index >= SHADER_MAX_SAMPLERS) return Fail("Invalid sampler count for pixel shader %s", b.name);
        if (index + 1 > b.samplerCount) b.samplerCount = index + 1;
        // Pieces left out of the line become 0, which is wrap.
        if (b.addressLines < SHADER_MAX_SAMPLERS)
          for (int k = 0; k < 3; k++) b.address[b.addressLines][k] = k < addressPieces ? SamplerAddressWord(fields[k]) : 0;
        b.addressLines++;
      }
    }
  }
}

void InitCodeBlock(CodeBlock &b, const char *name) {
  // Clearing by bytes is valid only while CodeBlock and the ShaderDefines inside it stay plain
  // data; a member with a constructor, such as a DynString, would be overwritten.
  memset(&b, 0, sizeof b);
  SafeCopy(b.name, name);
  // This default serves vertex shaders. MakePixelShader ignores it and uses 0 unless constantWords
  // shows that a SHADERCONSTANTS line was read.
  b.constants = VSCONST_DEFAULT;
  b.constantWords = -1;
}

// The source of a named file, through the search paths and archives; null with the error.
FileBlock *LoadSource(const CodeBlock &b, bool pixel) {
  FileBlock *source = Engine::LoadFile(b.file);
  if (!source) {
    // What the search found (an archive's damaged entry, nothing at all) is the reason.
    char why[ENGINE_ERROR_SIZE];
    // The reason has to be fetched before SetEngineError, which replaces the last error with the
    // longer message.
    Engine::GetLastError(nullptr, why, sizeof why);
    SetEngineError(ENGINE_FAILURE, "Error opening %s shader file %s: %s", pixel ? "pixel" : "vertex", b.file,
                   why[0] ? why : "not found in the search paths or archives");
  }
  return source;
}

// Compiles a block's source (none without a file); false with the error.
bool Compile(ReadState &st, const CodeBlock &b, bool pixel, const char *profile, void **code) {
  *code = nullptr;
  FileBlock *source = nullptr;
  if (b.file[0] && !(source = LoadSource(b, pixel))) return false;
  int result = st.r->CompileShader(source ? reinterpret_cast<const char *>(source->data) : nullptr,
                                   source ? (int)source->size : 0, &b.defines, b.name, profile, b.language, code,
                                   source ? 0 : 1, b.assembly ? 1 : 0);
  if (result != 0 && pixel && b.altProfile) {
    // The device refused the code: once more for the alternative profile.
    ShaderDefines again = b.defines;
    // The extra define goes into a copy, as the block itself is const. With a full table the retry
    // still runs for ps_1_1, only without the ALTPROFILE define.
    if (again.count < SHADER_MAX_DEFINES) {
      SafeCopy(again.names[again.count], "ALTPROFILE");
      SafeCopy(again.values[again.count], "1");
      again.count++;
    }
    result = st.r->CompileShader(source ? reinterpret_cast<const char *>(source->data) : nullptr,
                                 source ? (int)source->size : 0, &again, b.name, "ps_1_1", b.language, code,
                                 source ? 0 : 1, b.assembly ? 1 : 0);
  }
  // Freed only here, because the second attempt compiles the same text again.
  delete source;
  if (result != 0) {
    Fail(pixel ? "Fatal error compiling pixel shader %s.  Please compile offline for more info."
               : "Fatal error compiling vertex shader %s.  Please compile offline for more info.",
         b.name);
    return false;
  }
  return true;
}

// A vertex shader record from its block, unless one of that name exists.
int MakeVertexShader(ReadState &st, const CodeBlock &b, int shaderClass, const char *profile) {
  // The first block of a name wins, and a later one is not even compiled. A shader file can
  // therefore name the same vertex shader in several passes and share one record.
  if (FindVertexShaderRecord(st.r, b.name)) return 0;
  VertexDeclaration *declaration = nullptr;
  // Resolved before compiling, so that a failure here leaves no compiled code behind.
  if (b.declaration[0] && st.r->FindVertexDeclaration(b.declaration, &declaration) != 0)
    return Fail("Error creating vertex declaration for shader %s", b.name);
  void *code = nullptr;
  if (!Compile(st, b, false, profile, &code)) return ENGINE_FAILURE;
  uint32_t fvf = 0;
  // The format is taken from the first four bytes of the compiled code, copied with memcpy so that
  // alignment does not matter. Without code it stays 0.
  if (code) memcpy(&fvf, code, sizeof fvf);
  VertexShaderRecord *v = new VertexShaderRecord(b.name, b.desc, fvf, b.constants);
  v->declaration = VertexDeclarationId(declaration);
  v->code = code;
  v->shaderClass = shaderClass;
  st.r->vertexShaders.Append(v, true);
  return 0;
}

// A pixel shader record with its samplers from its block, unless one of that name exists.
int MakePixelShader(ReadState &st, const CodeBlock &b, int shaderClass, const char *profile) {
  if (FindPixelShaderRecord(st.r, b.name)) return 0;
  void *code = nullptr;
  if (!Compile(st, b, true, profile, &code)) return ENGINE_FAILURE;
  PixelShaderRecord *p = new PixelShaderRecord(b.name, b.desc, b.samplerCount, b.constantWords >= 0 ? b.constants : 0);
  p->code = code;
  p->shaderClass = shaderClass;
  // Sampler j takes the j-th stage line and the j-th address line; the indices only size.
  for (int j = 0; j < p->samplerCount; j++) {
    ShaderSampler &sampler = p->samplers[j];
    if (j < b.stageLines) {
      if (b.stageMap[j] >= 0) sampler.mapType = (uint32_t)b.stageMap[j];
      if (b.stageOp[j] >= 0) sampler.blendOp = (uint32_t)b.stageOp[j];
    }
    if (j < b.addressLines) {
      sampler.addressU = b.address[j][0];
      sampler.addressV = b.address[j][1];
      sampler.addressW = b.address[j][2];
    }
    // Normalizer and specular power maps are read without filtering, which is otherwise on by
    // default.
    if (sampler.mapType == MAP_NORMALIZER || sampler.mapType == MAP_SPECULARPOWER) sampler.filtering = 0;
    if (j < b.stageLines) {
      // A cube map marks its own stage for the blend, a LERP operation the stage below it (stage 0
      // marks itself). A cube map at stage 1 and a LERP at stage 3 set lerpByte on samplers 1 and
      // 2, and lerpStage ends as 2 because the last match wins.
      int lerp = -1;
      if (sampler.mapType == MAP_CUBE) lerp = j;
      else if (sampler.blendOp == STAGEOP_LERP) lerp = j > 0 ? j - 1 : 0;
      if (lerp >= 0) {
        p->lerpStage = lerp;
        p->samplers[lerp].lerpByte = 1;
      }
    }
  }
  st.r->pixelShaders.Append(p, true);
  return 0;
}

// Class, profiles and what the renderer can make at a SHADERLEVEL; false when it makes nothing.
struct LevelInfo {
  int shaderClass;
  const char *vertexProfile;
  const char *pixelProfile;
  bool vertexOk, pixelOk;
};

// Levels 0 to 2 are always described, with flags telling which half the renderer can make; level 3
// gives false outright when its pixel profile is out of reach.
bool Level(const ShaderLevelCaps &caps, int level, LevelInfo *out) {
  const bool vs1 = caps.vertexLevel > 1, ps1 = caps.pixelLevel > 256;
  switch (level) {
    case 0: *out = {SHADER_CLASS_LEVEL0, "vs_1_1", "NULL", true, true}; return true;
    case 1: *out = {SHADER_CLASS_LEVEL1, "vs_1_1", "ps_1_2", vs1, ps1}; return true;
    case 2: *out = {SHADER_CLASS_LEVEL2, "vs_2_0", "ps_2_0", caps.vertexLevel >= 4, caps.pixelLevel >= 1024}; return true;
    case 3: {
      // The low 16 bits of the version hold major and minor, so 0x0104 is 1.4. At pixel level 512
      // a version of 0xFFFF0104 passes and 0xFFFF0103 does not; from 1024 up the version is not
      // asked. Level 3 shares its class with level 1, so when both can run, the one written first
      // in the file keeps the place.
      const bool ps14 = caps.pixelLevel >= 1024 || (caps.pixelLevel >= 512 && (caps.pixelVersion & 0xFFFF) >= 0x0104);
      if (!ps14) return false;
      *out = {SHADER_CLASS_LEVEL1, "vs_1_1", "ps_1_4", vs1, ps1};
      return true;
    }
    default: return false;
  }
}

// One PASS block of a level.
int ReadPass(ReadState &st, const LevelInfo &level, int pass, Shader **levelShader, bool *levelSkipped) {
  SceneFileReader &lines = st.lines;
  char vertexName[SHADER_NAME_SIZE] = "", pixelName[SHADER_NAME_SIZE] = "";
  bool conditional = false;
  for (;;) {
    const int s = lines.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) break;
    if (s != SCENE_LINE_CONTENT) continue;
    char word[1][NAME_BUFFER];
    if (lines.ReadTuple("CONDITIONAL", word) > 0 && strcmp(word[0], "TRUE") == 0) conditional = true;
    char quoted[SCENE_LINE_SIZE];
    const bool isVertex = lines.ReadQuoted("VERTEXSHADER", quoted, sizeof quoted);
    const bool isPixel = !isVertex && lines.ReadQuoted("PIXELSHADER", quoted, sizeof quoted);
    if (!isVertex && !isPixel) continue;
    if (strlen(quoted) >= SHADER_NAME_SIZE) return Fail("Invalid shader name %s", quoted);
    CodeBlock *b = new CodeBlock;
    InitCodeBlock(*b, quoted);
    int result = ReadCodeBlock(st, isPixel, *b);
    if (result == 0) {
      if (isVertex) {
        SafeCopy(vertexName, quoted);
        if (level.vertexOk) result = MakeVertexShader(st, *b, level.shaderClass, level.vertexProfile);
      } else {
        SafeCopy(pixelName, quoted);
        if (level.pixelOk) result = MakePixelShader(st, *b, level.shaderClass, level.pixelProfile);
      }
    }
    // Deleted before the result is tested, so the failing path frees the block too.
    delete b;
    if (result != 0) return result;
  }
  // A shader needs both halves. If only one can be made, its record may already be in the
  // renderer's list, but no shader is built from it.
  if (!level.vertexOk || !level.pixelOk) return 0;
  // Applied after the loop because CONDITIONAL may stand after the shader lines. The mark sits on
  // the record, so every shader sharing that vertex shader gets it; SetVertexShaderConstants masks
  // the top bit off before it reads the constant words.
  if (conditional)
    if (VertexShaderRecord *v = FindVertexShaderRecord(st.r, vertexName)) v->constants |= 0x80000000u;
  // Set by pass 0 and kept for the rest of the level, so later passes do not extend a shader that
  // was defined elsewhere. Their vertex and pixel records have been made by now all the same.
  if (*levelSkipped) return 0;
  if (pass == 0) {
    if (st.r->FindShader(st.shaderName, level.shaderClass)) {
      *levelSkipped = true;  // the first definition at this class stays
      return 0;
    }
    Shader *shader = st.r->CreateShader(st.shaderName, level.shaderClass, st.desc, vertexName, pixelName,
                                        st.longDesc.Get(), st.isPublic);
    if (!shader) return ENGINE_FAILURE;
    *levelShader = shader;
    if (st.createdCount < MAX_LEVELS_PER_BLOCK) st.created[st.createdCount++] = shader;
    return 0;
  }
  // Pass 0 has to come first in the level: until it has created the shader, a later pass has
  // nothing to join and is dropped without an error.
  if (*levelShader && (vertexName[0] || pixelName[0]))
    return st.r->AddShaderPass(*levelShader, pass, vertexName, pixelName);
  return 0;
}

// One SHADERLEVEL block.
int ReadLevel(ReadState &st, int levelNumber) {
  SceneFileReader &lines = st.lines;
  // A level this renderer cannot run is read (and checked) all the same; it makes nothing.
  LevelInfo level;
  if (!Level(st.caps, levelNumber, &level)) level = {SHADER_CLASS_LEVEL0, "", "", false, false};
  Shader *levelShader = nullptr;
  bool levelSkipped = false;
  for (;;) {
    const int s = lines.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) return 0;
    if (s != SCENE_LINE_CONTENT) continue;
    int pass;
    if (lines.ReadInts("PASS", &pass, 1) != 1) continue;
    if (pass < 0 || pass >= SHADER_MAX_PASSES) {
      SetEngineError(ENGINE_FAILURE, "Invalid shader pass");
      return ENGINE_FAILURE;
    }
    const int result = ReadPass(st, level, pass, &levelShader, &levelSkipped);
    if (result != 0) return result;
  }
}

// One SHADERNAME block.
int ReadShaderBlock(ReadState &st) {
  SceneFileReader &lines = st.lines;
  // Reset for each shader, since one ReadState serves the whole file and texts of the previous
  // shader would otherwise carry over.
  st.desc[0] = '\0';
  st.longDesc.Assign("");
  st.isPublic = 1;
  st.createdCount = 0;
  char downgrade[SHADER_NAME_SIZE] = "", upgrade[SHADER_NAME_SIZE] = "";
  for (;;) {
    const int s = lines.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) break;
    if (s != SCENE_LINE_CONTENT) continue;
    char text[SCENE_LINE_SIZE];
    // The descriptions and SHADERPUBLIC must stand before the SHADERLEVEL blocks they are meant
    // for, because CreateShader receives them while a level is being read.
    if (lines.ReadQuoted("SHADERDESC", text, sizeof text)) SafeCopy(st.desc, text);
    if (lines.ReadQuoted("SHADERLONGDESC", text, sizeof text)) st.longDesc.Assign(text);
    bool found;
    if (!ReadName(lines, "SHADERDOWNGRADE", downgrade, &found)) return ENGINE_FAILURE;
    if (!ReadName(lines, "SHADERUPGRADE", upgrade, &found)) return ENGINE_FAILURE;
    char word[1][NAME_BUFFER];
    if (lines.ReadTuple("SHADERPUBLIC", word) > 0) st.isPublic = strcmp(word[0], "TRUE") == 0 ? 1 : 0;
    int level;
    if (lines.ReadInts("SHADERLEVEL", &level, 1) == 1) {
      const int result = ReadLevel(st, level);
      if (result != 0) return result;
    }
  }
  // Done last, so SHADERDOWNGRADE and SHADERUPGRADE may stand anywhere in the block, even after
  // the levels.
  for (int i = 0; i < st.createdCount; i++) {
    SafeCopy(st.created[i]->downgrade, downgrade);
    SafeCopy(st.created[i]->upgrade, upgrade);
  }
  return 0;
}

}  // namespace

int ReadShaderFileInto(Renderer *r, ShaderFileReader *reader) {
  if (!r || !reader) {
    SetEngineError(ENGINE_FAILURE, "Error opening shader file %s", reader ? reader->fileName : "(null)");
    return ENGINE_FAILURE;
  }
  // The initializers follow the field order of ReadState, so a field added in the middle needs its
  // value added here at the same place.
  ReadState *st = new ReadState{r, reader, reader->lines, {}, "", "", DynString(), 1, {}, 0};
  r->GetShaderLevels(&st->caps.vertexLevel, &st->caps.pixelLevel, nullptr);
  st->caps.pixelVersion = r->GetPixelShaderVersion();
  int result = 0;
  for (;;) {
    const int s = reader->lines.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA) break;
    if (s != SCENE_LINE_CONTENT) continue;
    bool found;
    if (!ReadName(reader->lines, "SHADERNAME", st->shaderName, &found)) {
      // Errors leave the loop with break instead of returning, so that the state is deleted below.
      // Shaders made before the error stay in the renderer.
      result = ENGINE_FAILURE;
      break;
    }
    if (!found) continue;
    if ((result = ReadShaderBlock(*st)) != 0) break;
  }
  delete st;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Loading every file

static int ReadOneFile(Renderer *r, FileBlock *block, const char *name) {
  if (!block) {
    SetEngineError(ENGINE_FAILURE, "Error opening shader file %s", name);
    return ENGINE_FAILURE;
  }
  // The reader is told to own the block, so the callers do not free it.
  ShaderFileReader reader(block, true, name);
  return r->ReadShaderFile(&reader);
}

int LoadShaderFiles(Renderer *r) {
  if (!r || r->skipShaderFiles) return 0;
  // The shader directory is searched for the while (unless it was searched anyway).
  const bool added = Engine::AddSearchPath(r->shaderDirectory, false) == ENGINE_OK;
  int result = 0;
  // Loose files are read before the archive. As the first definition of a name stays, a loose file
  // can replace a shader of the core archive.
  for (PtrListNode *n = searchPaths[0].head; n && result == 0; n = n->next) {
    const SearchPathEntry *e = static_cast<const SearchPathEntry *>(n->item);
    FileList files;
    files.Scan("*.GFX", false, e->dir, false);
    for (bool more = files.First(); more && result == 0; more = files.Next()) {
      const char *path = files.CurrentPath();
      if (!path) continue;
      char shown[512];
      SafeCopy(shown, path);
      result = ReadOneFile(r, Engine::LoadFile(path), shown);
    }
  }
  if (result == 0) {
    MasFile *archive = nullptr;
    if (Engine::OpenMasFile(&archive, r->coreShaderArchive, false) != 0) {
      // The engine's message names the archive only; the archive's own open says what is wrong.
      char why[ENGINE_ERROR_SIZE] = "";
      {
        MasFile probe;
        // Opened a second time just to obtain the reason, which is copied out before the probe is
        // destroyed and before the next SetEngineError replaces it.
        if (probe.Open(r->coreShaderArchive) != 0) Engine::GetLastError(nullptr, why, sizeof why);
      }
      SetEngineError(ENGINE_FAILURE, "Error opening core shaders MAS file %s: %s", r->coreShaderArchive,
                     why[0] ? why : "it cannot be read");
      result = ENGINE_FAILURE;
    } else {
      for (int i = 0; i < archive->EntryCount() && result == 0; i++) {
        const MasEntry *entry = archive->GetEntry(i);
        // Entries of other kinds are passed over; only the shader files of the archive are read.
        if (!entry || !FindTextNoCase(entry->name, ".GFX")) continue;
        char name[MAS_NAME_SIZE + 1];
        SafeCopy(name, entry->name);
        FileBlock *block = archive->ReadFile(name);
        if (!block) {
          SetEngineError(ENGINE_FAILURE, "The core shaders MAS file %s is damaged or cut short: its %s cannot be read",
                         r->coreShaderArchive, name);
          result = ENGINE_FAILURE;
          break;
        }
        result = ReadOneFile(r, block, name);
      }
      // Reached on failure as well, because the loop above ends through result or break and never
      // returns.
      Engine::CloseMasFile(archive, false);
    }
  }
  // Removed only if this call added it, so a directory that was on the search path beforehand
  // stays there.
  if (added) Engine::RemoveSearchPath(r->shaderDirectory, false);
  // The functions below only set the error; it is reported once, here.
  if (result != 0) ReportEngineError();
  return result;
}
