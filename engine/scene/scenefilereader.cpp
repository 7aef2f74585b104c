// The scene-file line reader, and the scene's reading of its files: the top level, VIEW and
// LIGHT blocks, INSTANCE blocks with their mesh and instance keys, and the blocks that are read
// without effect.
#include "engine/scene/scenefilereader.h"

#include "engine/scene/actor.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/light.h"
#include "engine/scene/mesh.h"
#include "engine/scene/material.h"
#include "engine/scene/projector.h"
#include "engine/scene/reflectionmapper.h"
#include "engine/scene/shadowcaster.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"

// Turns scene text into engine objects. The reader takes one line at a time, classes it as blank,
// content, block end or end of data, and tidies a content line into KEY=value pairs. Its value
// methods look a key up in that line without changing it, so one line can be asked for many keys.
// Scene::LoadFile opens a file and ParseFile passes block lines to the Parse methods, which read
// on from the same reader to the closing line and set up their object. INCLUDEFILE comes back into
// LoadFile with a reader of its own. The counting functions walk the same blocks without building
// anything.
static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static void UpperCase(char *s) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
  // have.
  for (; *s; s++) *s = (char)toupper((unsigned char)*s);
}

// Changes the text in place and hands the same pointer back, so that a value can be upper-cased
// inside a strcmp call.
static const char *Upper(char *s) {
  UpperCase(s);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The reader

SceneFileReader::SceneFileReader(FileBlock *block, bool own) : file(nullptr), state(SCENE_LINE_END_OF_DATA) {
  line[0] = work[0] = '\0';
  if (!block) return;
  if (own) {
    // The reader takes the block over, reading position included, and the destructor deletes it.
    // The caller must not use or delete it afterwards.
    file = block;
  } else {
    // A view of the caller's block: a copy keeps the ownership simple.
    file = new FileBlock;
    file->data = static_cast<uint8_t *>(malloc((size_t)block->size + 1));
    if (file->data) {
      memcpy(file->data, block->data, block->size);
      file->data[block->size] = 0;
      file->size = block->size;
      // Reading goes on where the caller's block stood. A position beyond the size is drawn back
      // to the size, which ReadLine takes as the end of data.
      file->position = block->position <= block->size ? block->position : block->size;
    }
  }
}

SceneFileReader::SceneFileReader(const char *text, size_t size) : file(new FileBlock), state(SCENE_LINE_END_OF_DATA) {
  line[0] = work[0] = '\0';
  // The block holds its size in 32 bits, and one more byte is allocated for the closing zero. With
  // the limit at 0xFFFFFFFE, size + 1 is at most 0xFFFFFFFF and does not wrap even where size_t
  // has 32 bits.
  if (size >= 0xFFFFFFFFu) size = 0xFFFFFFFEu;
  file->data = static_cast<uint8_t *>(malloc(size + 1));
  if (!file->data) return;
  if (size) memcpy(file->data, text, size);
  file->data[size] = 0;
  file->size = (uint32_t)size;
}

SceneFileReader::~SceneFileReader() { delete file; }

// Cuts the next line out of the block, strips it and classes it. The class is returned and also
// kept in state, which FindPair checks, so keys can be read only while the current line is a
// content line.
int SceneFileReader::ReadLine() {
  line[0] = '\0';
  work[0] = '\0';
  // Once the end is reached each further call gives the end again. Nested block readers rely on
  // this: when data stops inside a block, every level sees the end in turn and returns.
  if (!file || !file->data || file->position >= file->size) return state = SCENE_LINE_END_OF_DATA;
  const uint8_t *start = file->data + file->position;
  const size_t left = file->size - file->position;
  const uint8_t *feed = static_cast<const uint8_t *>(memchr(start, '\n', left));
  if (!feed) {
    // A last line without its line feed is not read.
    file->position = file->size;
    return state = SCENE_LINE_END_OF_DATA;
  }
  size_t length = (size_t)(feed - start);
  // The position moves by the full length found, line feed included, before the length is cut
  // below. That is why the tail of an overlong line is dropped and not read as a line of its own.
  file->position += (uint32_t)length + 1;
  if (length && start[length - 1] == '\r') length--;
  if (length > SCENE_LINE_SIZE - 1) length = SCENE_LINE_SIZE - 1;  // the rest is skipped
  memcpy(line, start, length);
  line[length] = '\0';

  char *s = line;
  while (IsBlank(*s)) s++;
  if (s != line) memmove(line, s, strlen(s) + 1);
  // Quotes are not looked at yet, so a // inside a quoted value also ends the line.
  if (char *comment = strstr(line, "//")) *comment = '\0';
  // Trailing blanks go only after the comment is cut, since the cut can leave some behind:
  // "POS=(1,2,3)  // door" becomes "POS=(1,2,3)". A line that held only a comment ends up empty
  // and counts as blank.
  size_t n = strlen(line);
  while (n && (IsBlank(line[n - 1]) || line[n - 1] == '\r')) line[--n] = '\0';
  if (n == 0) return state = SCENE_LINE_BLANK;
  // The last character decides, so a pair standing before the brace on the same line is never
  // read: the state is no longer content and FindPair refuses it. A lone opening brace needs no
  // case of its own; it is a content line without a pair, and no key matches it.
  if (line[n - 1] == '}') return state = SCENE_LINE_BLOCK_END;
  Normalise(line);
  return state = SCENE_LINE_CONTENT;
}

// Keys upper-cased, quoted values kept whole, blanks after commas dropped.
void SceneFileReader::Normalise(char *text) {
  char out[SCENE_LINE_SIZE];
  size_t o = 0;
  // True while the characters belong to a key. A blank turns it on and the first '=' after that
  // turns it off, so "pos=(1, 2) Name=Door" becomes "POS=(1,2) NAME=Door", the value keeping its
  // case.
  bool inKey = true;
  bool inQuote = false;
  for (size_t i = 0; text[i] && o < sizeof out - 1; i++) {
    const char c = text[i];
    // Inside quotes characters are copied as they are, blanks and tabs included. Without a closing
    // quote this lasts to the end of the line.
    if (inQuote) {
      out[o++] = c;
      if (c == '"') inQuote = false;
      continue;
    }
    if (IsBlank(c)) {
      out[o++] = ' ';
      inKey = true;
      continue;
    }
    // FindPair ends an unquoted value at the first blank, so "(1, 2, 3)" would stop after "(1,".
    // Dropping the blanks behind each comma keeps the tuple in one piece. Blanks before a comma
    // stay and do end the value.
    if (c == ',') {
      out[o++] = c;
      while (IsBlank(text[i + 1])) i++;
      continue;
    }
    if (c == '=' && inKey) {
      out[o++] = c;
      inKey = false;
      // Only a quote straight after the '=' opens a quoted value. One further inside, as in a
      // tuple, is an ordinary character, and a blank behind it still splits the pair.
      if (text[i + 1] == '"') {
        out[o++] = '"';
        i++;
        inQuote = true;
      }
      continue;
    }
    out[o++] = inKey ? (char)toupper((unsigned char)c) : c;
  }
  out[o] = '\0';
  // The text never grows, because each character written stands for at least one read. The result
  // therefore fits back into the buffer it came from.
  memcpy(text, out, o + 1);
}

// Finds the pair of that key among the line's blank-separated pairs.
bool SceneFileReader::FindPair(const char *key, const char **value, size_t *length) {
  if (state != SCENE_LINE_CONTENT || !key) return false;
  const size_t keyLength = strlen(key);
  const char *p = line;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char *tokenKey = p;
    while (*p && *p != '=' && *p != ' ') p++;
    if (*p != '=') continue;  // a word without a value
    const size_t foundLength = (size_t)(p - tokenKey);
    const char *v = ++p;
    // A quoted value is stepped over as a whole, so that blanks and '=' signs inside it are not
    // taken for further pairs.
    if (*p == '"') {
      p++;
      while (*p && *p != '"') p++;
      if (*p == '"') p++;
    }
    while (*p && *p != ' ') p++;
    // Lengths are compared first, so a key does not match a longer one it begins: LOD is not found
    // in LODIN=(5).
    if (foundLength == keyLength && strncasecmp(tokenKey, key, keyLength) == 0) {
      *value = v;
      *length = (size_t)(p - v);
      return true;
    }
  }
  return false;
}

bool SceneFileReader::HasKey(const char *key) {
  const char *v;
  size_t n;
  return FindPair(key, &v, &n);
}

static void CopySpan(char *out, size_t outSize, const char *from, size_t length) {
  if (!outSize) return;
  // An overlong value is cut to the buffer, one byte being kept for the terminator.
  if (length > outSize - 1) length = outSize - 1;
  memcpy(out, from, length);
  out[length] = '\0';
}

// A missing key leaves out as it was, which lets callers preset a default. Case is kept, so
// callers that compare with upper-case words convert the value first.
bool SceneFileReader::ReadValue(const char *key, char *out, size_t outSize) {
  const char *v;
  size_t n;
  if (!FindPair(key, &v, &n)) return false;
  if (n && v[0] == '"') {
    v++;
    n--;
    // The closing quote is removed only if it is there; an unclosed value just loses its opening
    // one.
    if (n && v[n - 1] == '"') n--;
  }
  CopySpan(out, outSize, v, n);
  return true;
}

// Splits the value in work at '(' and ','; pieces upper-cased and cut at ')'. Gives the
// number of pieces stored.
static int SplitTuple(char *value, char *fields, int count, size_t fieldSize) {
  // "3(a,b)" gives "3", "A" and "B". Separators in a row are passed together, so empty pieces are
  // not stored: "(a,,b)" gives two pieces, and b moves up to the second place.
  int n = 0;
  char *p = value;
  while (n < count) {
    while (*p == '(' || *p == ',') p++;
    if (!*p) break;
    char *end = p;
    while (*end && *end != '(' && *end != ',') end++;
    // The separator is overwritten to end the piece, which also keeps the search for ')' inside
    // it. It has to be put back before the next pass: p starts there, and a zero left in its place
    // would end the loop after the first piece.
    const char saved = *end;
    *end = '\0';
    if (char *close = strchr(p, ')')) *close = '\0';
    // The fields are rows of fieldSize bytes in one flat array, and the n-th piece goes into the
    // n-th row. Rows beyond the returned number are not written, so callers check the number
    // before using a row.
    char *field = fields + (size_t)n * fieldSize;
    SafeCopy(field, p, fieldSize - 1);
    UpperCase(field);
    n++;
    *end = saved;
    p = end;
  }
  return n;
}

// Returns how many pieces were stored, 0 also when the key is missing. The pieces arrive
// upper-cased, so callers can compare them directly with words such as "TRUE".
int SceneFileReader::ReadTuple(const char *key, char *fields, int count, size_t fieldSize) {
  if (state != SCENE_LINE_CONTENT || !key || !fields || count <= 0 || fieldSize == 0) return 0;
  int equals = 0;
  const char *firstEquals = nullptr;
  for (const char *p = line + 1; *p; p++)
    if (*p == '=') {
      if (!firstEquals) firstEquals = p;
      equals++;
    }
  // With several pairs a blank has to end the value, but with a single one it need not: "KEY=(a
  // b,c)" gives "A B" and "C" here, where FindPair would stop after "(a".
  if (equals == 1 && line[0] != '=') {
    // One pair: everything after the '=' is the value.
    const size_t keyLength = (size_t)(firstEquals - line);
    if (keyLength != strlen(key) || strncasecmp(line, key, keyLength) != 0) return 0;
    SafeCopy(work, firstEquals + 1);
  } else {
    const char *v;
    size_t n;
    if (!FindPair(key, &v, &n)) return 0;
    // SplitTuple writes into its input, so it works on a copy. The work buffer is overwritten by
    // the next tuple or number read, and nothing in it may be kept between calls.
    CopySpan(work, sizeof work, v, n);
  }
  if (count > SCENE_TUPLE_MAX) count = SCENE_TUPLE_MAX;
  return SplitTuple(work, fields, count, fieldSize);
}

// Returns how many numbers were read, at most 4. A short tuple still fills the first places of
// out, so callers read into a scratch array and take it over only when the count is complete;
// otherwise a default would be half replaced.
int SceneFileReader::ReadFloats(const char *key, float *out, int count) {
  const char *v;
  size_t length;
  if (!out || !FindPair(key, &v, &length)) return 0;
  CopySpan(work, sizeof work, v, length);
  if (count > 4) count = 4;
  int n = 0;
  const char *p = work;
  while (n < count && *p) {
    // One character is skipped before each number. "(1.5,2)" goes: skip '(', read 1.5, skip ',',
    // read 2. A single number needs its parenthesis too, as RADIUS=(5), because the first
    // character is skipped whatever it is.
    p++;  // the opening parenthesis, then each comma
    char *end = nullptr;
    const float f = strtof(p, &end);
    // strtof leaves end at p when there is no number, for instance after the closing parenthesis
    // has been skipped. The numbers read so far still count.
    if (end == p) break;
    out[n++] = f;
    p = end;
  }
  return n;
}

int SceneFileReader::ReadInts(const char *key, int *out, int count) {
  const char *v;
  size_t length;
  if (!out || !FindPair(key, &v, &length)) return 0;
  CopySpan(work, sizeof work, v, length);
  if (count > 4) count = 4;
  int n = 0;
  const char *p = work;
  while (n < count && *p) {
    p++;
    char *end = nullptr;
    const long l = strtol(p, &end, 10);
    if (end == p) break;
    // long can be wider than int, so larger values are held at the int limits: 3000000000 becomes
    // 2147483647 where int has 32 bits.
    out[n++] = l > INT_MAX ? INT_MAX : (l < INT_MIN ? INT_MIN : (int)l);
    p = end;
  }
  return n;
}

bool SceneFileReader::ReadQuoted(const char *key, char *out, size_t outSize) {
  if (state != SCENE_LINE_CONTENT || !key || !out || !outSize) return false;
  const size_t keyLength = strlen(key);
  // Unlike FindPair this takes only a key at the very start of the line with a quote right behind
  // its '='. The order of the tests keeps the reads inside the line: the characters after the key
  // are looked at only once the key has matched.
  if (strncasecmp(line, key, keyLength) != 0 || line[keyLength] != '=' || line[keyLength + 1] != '"') return false;
  const char *text = line + keyLength + 2;
  const char *close = strchr(text, '"');
  // Without a closing quote the text runs to the end of the line.
  CopySpan(out, outSize, text, close ? (size_t)(close - text) : strlen(text));
  return true;
}

// Splits a tuple whose first piece is a number: "KEY=3(a,b)" sets *index to 3, stores "A" and "B"
// and returns 2. An index alone returns 0 like a missing key, although *index is then set.
int SceneFileReader::ReadIndexedTuple(const char *key, int *index, char *fields, int count, size_t fieldSize) {
  const char *v;
  size_t length;
  if (!fields || count <= 0 || fieldSize == 0 || !FindPair(key, &v, &length)) return 0;
  CopySpan(work, sizeof work, v, length);
  if (count > SCENE_TUPLE_MAX) count = SCENE_TUPLE_MAX;
  // One row more than the caller can ask for, since the index takes up a piece as well.
  char pieces[SCENE_TUPLE_MAX + 1][SCENE_FIELD_SIZE];
  const int n = SplitTuple(work, pieces[0], count + 1, SCENE_FIELD_SIZE);
  if (n == 0) return 0;
  if (index) *index = (int)strtol(pieces[0], nullptr, 10);
  for (int i = 1; i < n; i++) SafeCopy(fields + (size_t)(i - 1) * fieldSize, pieces[i], fieldSize - 1);
  return n - 1;
}

// Reads up to five pieces: two words, two numbers and a last word. Outputs whose piece is missing
// are left alone, so callers set them beforehand. fieldSize is the size of each of the three text
// buffers.
int SceneFileReader::ReadShadowTuple(const char *key, char *a, char *b, int *i, int *j, char *c, size_t fieldSize) {
  const char *v;
  size_t length;
  if (!FindPair(key, &v, &length)) return 0;
  CopySpan(work, sizeof work, v, length);
  char pieces[5][SCENE_FIELD_SIZE];
  const int n = SplitTuple(work, pieces[0], 5, SCENE_FIELD_SIZE);
  if (n > 0 && a) SafeCopy(a, pieces[0], fieldSize - 1);
  if (n > 1 && b) SafeCopy(b, pieces[1], fieldSize - 1);
  if (n > 2 && i) *i = (int)strtol(pieces[2], nullptr, 10);
  if (n > 3 && j) *j = (int)strtol(pieces[3], nullptr, 10);
  if (n > 4 && c) SafeCopy(c, pieces[4], fieldSize - 1);
  return n;
}

// Gives 1 for TRUE, 0 for FALSE, 2 for another word and -1 when the key is missing. Callers that
// test for >= 0 and then compare with 1 treat another word as false; ParseLight accepts only 0 and
// 1 and so keeps its default.
int SceneFileReader::ReadBool(const char *key) {
  char word[1][SCENE_FIELD_SIZE];
  if (ReadTuple(key, word) == 0) return -1;
  if (strcmp(word[0], "TRUE") == 0) return 1;
  if (strcmp(word[0], "FALSE") == 0) return 0;
  return 2;
}

// ---------------------------------------------------------------------------------------------
// Reading a scene file

const char *const sceneSkipNames[SKIP_KINDS] = {"REFLECTIONMAPPER", "PROJECTOR", "SHADOWCASTER", "SHADOWOBJECT",
                                               "REPEATEDMESH"};

// Drops what the file added (archives and search paths of the second lists) and lets lookups
// reach the first lists again.
static void EndSceneFile() {
  while (masFiles[1].head) Engine::CloseMasFile(static_cast<MasFile *>(masFiles[1].head->item), true);
  searchPaths[1].Clear();
  Engine::SetSearchFirstList(true);
}

int Scene::LoadFile(const char *name, int loadFlags) {
  const uint32_t load = (uint32_t)loadFlags;
  // Unless told to keep the search, lookups leave out the first lists while the file is read. The
  // setting is global, so each way out of this method has to turn it back on.
  if (!(load & SCENE_KEEP_SEARCH)) Engine::SetSearchFirstList(false);
  flags |= (load & SCENE_FILE_LOAD_FLAGS) | SCENE_STATIC_RECEIVERS | SCENE_FROM_FILE;
  if (!name || !name[0]) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene file name %s", name ? name : "(null)");
    Engine::SetSearchFirstList(true);
    return ENGINE_FAILURE;
  }
  // A file that includes itself would otherwise recurse until the stack runs out.
  if (includeDepth >= SCENE_MAX_INCLUDE_DEPTH) {
    SetEngineError(ENGINE_FAILURE, "Too many nested scene files at %s", name);
    Engine::SetSearchFirstList(true);
    return ENGINE_FAILURE;
  }
  FileBlock *block = Engine::LoadFile(name);
  if (!block) {
    SetEngineError(ENGINE_FAILURE, "Error opening scene file name %s", name);
    Engine::SetSearchFirstList(true);
    return ENGINE_FAILURE;
  }
  // The reader owns the block from here on, so it is deleted on failure and success alike.
  SceneFileReader reader(block, true);
  // Raised only around the parse and lowered before the result is looked at, so a failed include
  // leaves the depth right for the next load.
  includeDepth++;
  const int result = ParseFile(reader);
  includeDepth--;
  if (result != 0) {
    Engine::SetSearchFirstList(true);
    ReportEngineError();
    return ENGINE_FAILURE;
  }
  // Materials that name one of the mappers show its target from now on.
  BindReflections();
  EndSceneFile();
  UploadMeshes(true, false);
  return 0;
}

// Runs the top level until the data ends. The key tests are not exclusive, so one line may carry
// several keys. Blank lines and stray closing braces are passed over.
int Scene::ParseFile(SceneFileReader &r) {
  Engine::StepLoadProgress(1);
  char text[SCENE_LINE_SIZE];
  char word[1][SCENE_FIELD_SIZE];
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA) return 0;
    if (s != SCENE_LINE_CONTENT) continue;

    if (r.ReadValue("INCLUDEFILE", text, sizeof text)) {
      // The included file goes through the whole of LoadFile, EndSceneFile and the mesh upload
      // included, before the next line here is read. This reader's line is unaffected by it.
      if (LoadFile(text, 0) != 0) return ENGINE_FAILURE;
    }
    if (r.ReadValue("SEARCHPATH", text, sizeof text)) Engine::AddSearchPath(text, true);
    if (r.ReadValue("MASFILE", text, sizeof text)) {
      if (Engine::OpenMasFile(nullptr, text, true) != 0) return ENGINE_FAILURE;
    }
    int ints[4];
    float floats[4];
    // Takes effect only with all three numbers; a shorter tuple is ignored as if the key were
    // missing. The other number keys here follow the same rule.
    if (r.ReadInts("AMBIENTCOLOR", ints, 3) == 3) SetAmbientColour(ints[0], ints[1], ints[2]);
    if (r.ReadTuple("FOGMODE", word) > 0) {
      if (strcmp(word[0], "LINEAR") == 0) SetFogMode(FOG_LINEAR);
      else if (strcmp(word[0], "EXP") == 0) SetFogMode(FOG_EXP);
      else if (strcmp(word[0], "EXP2") == 0) SetFogMode(FOG_EXP2);
    }
    if (r.ReadInts("FOGCOLOR", ints, 3) == 3) SetFogColour(ints[0], ints[1], ints[2]);
    // These three are stored as they stand, without the setters' checks.
    if (r.ReadFloats("FOGIN", floats, 1) == 1) fogStart = floats[0];
    if (r.ReadFloats("FOGOUT", floats, 1) == 1) fogEnd = floats[0];
    if (r.ReadFloats("FOGDENSITY", floats, 1) == 1) fogDensity = floats[0];
    if (r.ReadFloats("REFLECTPLANE", floats, 4) == 4) SetReflectPlane(floats[0], floats[1], floats[2], floats[3]);
    if (r.ReadValue("VIEW", text, sizeof text)) {
      // ParseView reads on with the same reader and leaves it on the closing line or at the end of
      // data. The state is then not content, so the remaining key tests of this pass find nothing.
      // The other block calls work the same way.
      if (ParseView(r, text, nullptr) != 0) return ENGINE_FAILURE;
    }
    if (r.ReadValue("INSTANCE", text, sizeof text)) {
      if (ParseInstance(r, text, nullptr) != 0) return ENGINE_FAILURE;
    }
    if (r.ReadValue("LIGHT", text, sizeof text)) {
      if (ParseLight(r, text, nullptr) != 0) return ENGINE_FAILURE;
    }
    if (r.ReadValue("REFLECTIONMAPPER", text, sizeof text)) {
      if (ParseReflectionMapper(r, text) != 0) return ENGINE_FAILURE;
    }
  }
}

// A REFLECTIONMAPPER block: its TYPE line makes the mapper; the keys after it apply to the
// mapper the last TYPE line made (before any TYPE they have nothing to apply to).
int Scene::ParseReflectionMapper(SceneFileReader &r, const char *name) {
  ReflectionMapper *m = nullptr;
  char word[SCENE_LINE_SIZE];
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) return 0;
    if (s != SCENE_LINE_CONTENT) continue;
    if (r.ReadValue("TYPE", word, sizeof word)) {
      // Any word but SPHERICAL makes a cubic mapper.
      const uint32_t kind = strcmp(Upper(word), "SPHERICAL") == 0 ? MAPPER_SPHERICAL : MAPPER_CUBIC;
      if (CreateReflectionMapper(&m, name, kind, false, nullptr) != 0) {
        SetEngineError(ENGINE_FAILURE, "Error creating reflection mapper %s", name);
        return ENGINE_FAILURE;
      }
    }
    if (!m) continue;
    int ints[1];
    float f[1];
    if (r.ReadInts("TEXTURESIZE", ints, 1) == 1) m->textureSize = ints[0];
    if (r.ReadFloats("UPDATERATE", f, 1) == 1) m->updateRate = f[0];
    if (r.ReadFloats("STATICSWITCH", f, 1) == 1) m->staticSwitch = f[0];
    // The name is looked up as the line is read, so an instance whose block comes further down the
    // file cannot be found yet.
    if (r.ReadValue("TRACKINGINS", word, sizeof word)) m->SetTrackedInstance(FindInstance(Upper(word), nullptr));
    if (r.ReadValue("REFLECTOR", word, sizeof word)) {
      if (m->AddReflector(word, this) != 0) return ENGINE_FAILURE;
    }
  }
}

// A PROJECTOR block: the projector is made at the block's end.
int Scene::ParseProjector(SceneFileReader &r, const char *name, Instance *owner) {
  float position[3] = {0, 0, 0}, direction[3] = {0, 0, 0}, radius = 1.0f, offset = 100000.0f, lodOut = 10000.0f;
  // The blend numbers are places in kBlends counted from 1, so 2 and 1 stand for ONE and ZERO, the
  // pair that needs no blending.
  uint32_t receiverMask = PROJECTOR_FILTER_OMNI, kind = PROJECTOR_TEXTURED, src = 2, dst = 1;
  char texture[SCENE_LINE_SIZE] = "";
  int frames = 1;
  bool on = true, movable = false;
  static const char *const kBlends[] = {"ZERO", "ONE", "SRCCOLOR", "INVSRCCOLOR", "SRCALPHA",
                                        "INVSRCALPHA", "DSTALPHA", "INVDSTALPHA", "DSTCOLOR", "INVDSTCOLOR"};
  static const char *const kAnimations[] = {"CYCLE", "ONESHOT", "PENDULUM", "TRANSIENT", "RANDOM", "MANUAL", "VIDEO"};
  char word[SCENE_FIELD_SIZE];
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) break;
    if (s != SCENE_LINE_CONTENT) continue;
    float f[3];
    if (r.ReadFloats("POS", f, 3) == 3) memcpy(position, f, sizeof position);
    if (r.ReadFloats("DIR", f, 3) == 3) memcpy(direction, f, sizeof direction);
    if (r.ReadFloats("RADIUS", f, 1) == 1) radius = f[0];
    if (r.ReadFloats("OFFSET", f, 1) == 1) offset = f[0];
    if (r.ReadFloats("LODOUT", f, 1) == 1) lodOut = f[0];
    if (r.ReadValue("FILTER", word, sizeof word))
      receiverMask = strcmp(Upper(word), "SHADOW") == 0 ? PROJECTOR_FILTER_SHADOW : PROJECTOR_FILTER_OMNI;
    char pair[2][SCENE_FIELD_SIZE];
    if (r.ReadTuple("BLEND", pair) == 2) {
      // Both start from the defaults again, so an unknown name gives ONE or ZERO and not what an
      // earlier BLEND line chose. "BLEND=(SRCALPHA,INVSRCALPHA)" finds places 4 and 5 and gives
      // src 5 and dst 6.
      src = 2;
      dst = 1;
      for (uint32_t i = 0; i < 10; i++) {
        if (!strcmp(Upper(pair[0]), kBlends[i])) src = i + 1;
        if (!strcmp(Upper(pair[1]), kBlends[i])) dst = i + 1;
      }
    }
    // The body is empty because ReadValue does the work: texture is filled if the key is there and
    // keeps its text if not.
    if (r.ReadValue("TEXMAP", texture, sizeof texture)) {}
    int ints[1];
    if (r.ReadInts("FRAMES", ints, 1) == 1) frames = ints[0];
    // Only the fact that a known word was given is kept; which of the words it was is not passed
    // on.
    if (r.ReadValue("ANIMTYPE", word, sizeof word)) {
      UpperCase(word);
      for (const char *a : kAnimations)
        if (!strcmp(word, a)) kind |= PROJECTOR_ANIMATED;
    }
    int b;
    if ((b = r.ReadBool("DYN")) == 1) kind |= PROJECTOR_DYNAMIC;
    if ((b = r.ReadBool("ACTIVE")) >= 0) on = b == 1;
    if ((b = r.ReadBool("MOVEABLE")) >= 0) movable = b == 1;
  }
  // Tested after the whole block, because a later BLEND line may have gone back to ONE and ZERO.
  if (src != 2 || dst != 1) kind |= PROJECTOR_BLENDED;
  Projector *p = nullptr;
  if (CreateProjector(&p, name, position, direction, radius, offset, texture, frames, kind) != 0) return ENGINE_FAILURE;
  p->srcBlend = src;
  p->dstBlend = dst;
  p->lodOut = lodOut;
  if (on) p->SetOn();
  else p->SetOff();
  if (movable) p->flags |= PROJECTOR_MOVABLE;
  p->receiverMask = receiverMask;
  p->owner = owner;
  return 0;
}

// Reads a block by the line rules and makes nothing of it.
void Scene::SkipBlock(SceneFileReader &r, int kind) {
  // Tallies the block under its kind. Reading stops at the first closing line, so the block must
  // not hold another one.
  skipped[kind]++;
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) return;
  }
}

// SIZE and CENTER values: one not above 1 is a fraction of the screen.
static float ScreenValue(float value, int screen) { return value <= 1.0f ? value * (float)screen : value; }

int Scene::ParseView(SceneFileReader &r, const char *name, View *parent) {
  View *view = nullptr;
  if (CreateView(&view, name, 0) != 0) {
    SetEngineError(ENGINE_FAILURE, "Error creating view from scene file");
    return ENGINE_FAILURE;
  }
  // A block without FOV or CLIPPLANES keeps the view's own angle and distances.
  float position[3] = {0, 0, 0}, orientation[3] = {0, 0, 0};
  // Taken from the new view before reading, so that the setters at the end can be called without
  // asking which keys were given.
  float vertical = view->fovV, nearClip = view->nearClip, farClip = view->farClip;
  float size[2] = {0, 0}, centre[2] = {0, 0};
  int colour[3] = {72, 72, 72};
  bool clear = false;
  char text[SCENE_LINE_SIZE];
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) break;
    if (s != SCENE_LINE_CONTENT) continue;
    // A nested block makes its view at once with this one as parent, while this view's own values
    // are only collected and applied after the loop. After the call the reader stands on the
    // nested closing line, so there is nothing more to read in this pass.
    if (r.ReadValue("VIEW", text, sizeof text)) {
      if (ParseView(r, text, view) != 0) return ENGINE_FAILURE;
      continue;
    }
    float f[4];
    int n[4];
    if (r.ReadFloats("POS", f, 3) == 3) memcpy(position, f, sizeof position);
    if (r.ReadFloats("ORIENT", f, 3) == 3) memcpy(orientation, f, sizeof orientation);
    if (r.ReadFloats("FOV", f, 2) == 2) vertical = f[1] * VIEW_DEGREES;  // the horizontal one follows
    if (r.ReadInts("COLOR", n, 3) == 3) memcpy(colour, n, sizeof colour);
    if (r.ReadFloats("CLIPPLANES", f, 2) == 2) nearClip = f[0], farClip = f[1];
    if (r.ReadFloats("SIZE", f, 2) == 2) size[0] = f[0], size[1] = f[1];
    if (r.ReadFloats("CENTER", f, 2) == 2) centre[0] = f[0], centre[1] = f[1];
    const int b = r.ReadBool("CLEAR");
    if (b >= 0) clear = b == 1;
  }
  // Without a renderer the screen counts as 0 by 0: fractions become 0, while sizes above 1 are
  // kept as they are.
  const int screenW = renderer ? renderer->screenWidth : 0, screenH = renderer ? renderer->screenHeight : 0;
  const float w = ScreenValue(size[0], screenW), h = ScreenValue(size[1], screenH);
  const float cx = ScreenValue(centre[0], screenW), cy = ScreenValue(centre[1], screenH);
  view->flags &= ~(uint32_t)VIEW_PROJECTION_BITS;
  // The file gives the centre, the viewport wants the corner. On an 800 by 600 screen SIZE=(0.5,1)
  // is 400 by 600 and CENTER=(0.5,0.5) is (400,300), so the corner is (400 - 200, 300 - 300) =
  // (200,0).
  view->SetViewport(cx - w * 0.5f, cy - h * 0.5f, w, h, 0);
  view->SetFieldOfView(0.0f, vertical, 0);
  view->SetClipPlanes(nearClip, farClip);
  // Each part is cut to its low 8 bits, not limited: 300 becomes 44. The default 72, 72, 72 packs
  // to 0x484848.
  const uint32_t rgb = ((uint32_t)(colour[0] & 0xFF) << 16) | ((uint32_t)(colour[1] & 0xFF) << 8) | (uint32_t)(colour[2] & 0xFF);
  view->SetClearColour(rgb);
  // The whole word is replaced, so flag bits set by the calls above do not last.
  // SetPositionOrientation comes after it, and bits it may set are kept.
  view->flags = VIEW_BLOCK_FLAGS | (clear ? (uint32_t)VIEW_CLEAR : 0u);
  view->SetPositionOrientation(position[0], position[1], position[2], orientation[0], orientation[1], orientation[2]);
  // Linked only once the child is complete; a top-level view has no parent to join.
  if (parent) parent->AddChild(view);
  return 0;
}

// Collects the keys first and makes the light at the block's end, because the type decides which
// values are used and its line may come after them.
int Scene::ParseLight(SceneFileReader &r, const char *name, Instance *owner) {
  int type = 0;
  float position[3] = {0, 0, 0}, direction[3] = {0, 0, 0};
  int colour[3] = {0, 0, 0};
  float range = 100.0f, cone = 0.0f, intensity = 1.0f;
  bool active = true, castShadow = false, movable = false;
  float planesRead[LIGHT_PLANES][4];
  bool planeGiven[LIGHT_PLANES] = {false, false, false, false, false, false};
  char word[1][SCENE_FIELD_SIZE];
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) break;
    if (s != SCENE_LINE_CONTENT) continue;
    if (r.ReadTuple("TYPE", word) > 0) {
      if (strcmp(word[0], "DIRECTIONAL") == 0) type = LIGHT_DIRECTIONAL;
      else if (strcmp(word[0], "OMNI") == 0) type = LIGHT_OMNI;
      else if (strcmp(word[0], "VOLUME") == 0) type = LIGHT_VOLUME;
      else if (strcmp(word[0], "SPOT") == 0) type = LIGHT_SPOT;
    }
    float f[4];
    int n[4];
    if (r.ReadFloats("POS", f, 3) == 3) memcpy(position, f, sizeof position);
    if (r.ReadFloats("DIR", f, 3) == 3) memcpy(direction, f, sizeof direction);
    if (r.ReadInts("COLOR", n, 3) == 3) memcpy(colour, n, sizeof colour);
    // Both numbers must be given, but only the second is used.
    if (r.ReadFloats("RANGE", f, 2) == 2) range = f[1];
    if (r.ReadFloats("HOTSPOT", f, 1) == 1) cone = f[0] * VIEW_DEGREES;
    if (r.ReadFloats("INTENSITY", f, 1) == 1) intensity = f[0];
    int b;
    if ((b = r.ReadBool("ACTIVE")) == 0 || b == 1) active = b == 1;
    if ((b = r.ReadBool("CASTSHADOW")) == 0 || b == 1) castShadow = b == 1;
    if ((b = r.ReadBool("MOVEABLE")) == 0 || b == 1) movable = b == 1;
    for (int i = 0; i < LIGHT_PLANES; i++) {
      char key[8] = "PLANE0";
      // The digit is put in place to form PLANE0, PLANE1 and so on. One digit is enough only while
      // there are no more than ten planes.
      key[5] = (char)('0' + i);
      if (r.ReadFloats(key, f, 4) == 4) {
        memcpy(planesRead[i], f, sizeof planesRead[i]);
        planeGiven[i] = true;
      }
    }
  }
  Light *light = nullptr;
  if (CreateLight(&light, name, type, 0) != 0) return ENGINE_FAILURE;
  // Values that do not belong to the type are dropped. CASTSHADOW counts only for volume lights:
  // directional ones are set to cast whatever the file says. Without a known TYPE line only the
  // settings after the switch apply.
  switch (type) {
    case LIGHT_DIRECTIONAL:
      light->SetDirection(direction[0], direction[1], direction[2]);
      light->SetCastShadow(true);
      break;
    case LIGHT_OMNI:
      light->SetPosition(position[0], position[1], position[2]);
      light->SetRange(range);
      break;
    case LIGHT_VOLUME:
      light->SetPosition(position[0], position[1], position[2]);
      light->SetCastShadow(castShadow);
      for (int i = 0; i < LIGHT_PLANES; i++)
        if (planeGiven[i]) light->SetPlane(i, planesRead[i][0], planesRead[i][1], planesRead[i][2], planesRead[i][3]);
      break;
    case LIGHT_SPOT:
      light->SetPosition(position[0], position[1], position[2]);
      light->SetDirection(direction[0], direction[1], direction[2]);
      light->SetRange(range);
      light->SetConeAngle(cone);
      break;
    default: break;
  }
  light->SetColour(2, colour[0], colour[1], colour[2]);
  // The colour slots are numbered from 1, so the last one is included in the loop.
  for (int which = 1; which <= LIGHT_COLOURS; which++) light->SetIntensity(which, intensity);
  if (movable) light->flags |= LIGHT_MOVABLE;
  light->SetActive(active);
  if (owner) light->SetInstance(owner);
  return 0;
}

// The scene enables shadow casters for static instances with 0x10000, movable with 0x20000.
static bool CastersEnabledFor(const Scene *scene, const Instance *instance) {
  return (instance->flags & INSTANCE_MOVABLE) ? (scene->flags & SCENE_MOVABLE_CASTERS) != 0
                                              : (scene->flags & SCENE_STATIC_CASTERS) != 0;
}

static void SetOrClear(uint32_t &word, uint32_t bits, bool set) {
  if (set) word |= bits;
  else word &= ~bits;
}

// The keys of a MESHFILE line, applied to the mesh just loaded. *removed tells that a shadow
// object was taken out of the instance (the mesh is gone then).
int Scene::ApplyMeshKeys(SceneFileReader &r, Instance *instance, Mesh *mesh, bool *removed) {
  *removed = false;
  float f[4];
  int n[4];
  int b;
  if (r.ReadFloats("LODIN", f, 1) == 1) mesh->lodIn = f[0];
  if (r.ReadFloats("LODOUT", f, 1) == 1) mesh->lodOut = f[0];
  if (r.ReadInts("ZBIAS", n, 1) == 1) mesh->SetDepthBias((float)n[0]);
  // VISIBLE and RENDER drive the same bit, stored the other way round as hidden. If a line has
  // both, RENDER is read later and decides.
  if ((b = r.ReadBool("VISIBLE")) >= 0) SetOrClear(mesh->flags, MESH_HIDDEN, b != 1);
  if ((b = r.ReadBool("RENDER")) >= 0) SetOrClear(mesh->flags, MESH_HIDDEN, b != 1);
  if ((b = r.ReadBool("DEFORMABLE")) >= 0) SetOrClear(mesh->flags, MESH_DEFORMABLE, b == 1);
  if ((b = r.ReadBool("HATTARGET")) >= 0) {
    // The instance carries the bit as well as the mesh, and it follows the last mesh line that
    // names the key. The next two keys work alike.
    SetOrClear(mesh->flags, MESH_HAT_TARGET, b == 1);
    SetOrClear(instance->flags, INSTANCE_HAT_TARGET, b == 1);
  }
  if ((b = r.ReadBool("COLLTARGET")) >= 0) {
    SetOrClear(mesh->flags, MESH_COLLISION_TARGET, b == 1);
    SetOrClear(instance->flags, INSTANCE_COLLISION_TARGET, b == 1);
  }
  if ((b = r.ReadBool("SPHERETARGET")) >= 0) {
    SetOrClear(mesh->flags, MESH_SPHERE_TARGET, b == 1);
    SetOrClear(instance->flags, INSTANCE_SPHERE_TARGET, b == 1);
  }
  if ((b = r.ReadBool("ZBUFFER")) >= 0) {
    SetOrClear(mesh->flags, MESH_NO_DEPTH, b != 1);
    // The depth test chooses the sort queue: the mesh moves to its new one.
    const int queue = MeshSortQueue(mesh->flags);
    // A mesh with a negative queue has no count to move. The test for > 0 keeps a count from
    // dropping below zero.
    if (mesh->queue >= 0 && queue != mesh->queue) {
      if (queues[mesh->queue].thirdCount > 0) queues[mesh->queue].thirdCount--;
      queues[queue].thirdCount++;
      mesh->queue = queue;
    }
  }

  char kind[SCENE_FIELD_SIZE] = "", map[SCENE_FIELD_SIZE] = "", texture[SCENE_FIELD_SIZE] = "";
  int size = 0, movableSize = 0;
  // A scale of zero or less turns casters off as much as a missing scene flag does. The instance's
  // movable bit is taken as it stands at this line; ParseInstance sorts the casters again when the
  // block is complete.
  const bool castersOn = CastersEnabledFor(this, instance) && shadowSizeScale > 0.0f;
  // The first pass reads SHADOWCASTER, a drawn mesh that also casts; the second reads
  // SHADOWOBJECT, a mesh marked as being there for its shadow.
  for (int object = 0; object < 2; object++) {
    // ReadShadowTuple leaves missing pieces alone, so without this the second pass could see words
    // from the first.
    kind[0] = map[0] = texture[0] = '\0';
    const char *key = object ? "SHADOWOBJECT" : "SHADOWCASTER";
    if (r.ReadShadowTuple(key, kind, map, &size, &movableSize, texture, sizeof kind) <= 0 ||
        (strcmp(kind, "TRUE") && strcmp(kind, "STATIC") && strcmp(kind, "DYNAMIC")))
      continue;
    if (object && !castersOn) {
      // With casters off a shadow object has no use unless collisions need it. This relies on
      // COLLTARGET having been applied above.
      if (mesh->flags & MESH_COLLISION_TARGET) {
        mesh->flags |= MESH_HIDDEN;  // still needed for collisions, never drawn
        continue;
      }
      instance->RemoveMesh(mesh);
      *removed = true;
      // The mesh must not be touched after its removal, so the remaining keys of the line are left
      // unread.
      return 0;
    }
    if (!castersOn) continue;
    // The image name may be quoted; "" names none.
    size_t length = strlen(texture);
    // A pair of quotes alone has length 2, moves nothing and leaves an empty name, so no image is
    // loaded below.
    if (length >= 2 && texture[0] == '"' && texture[length - 1] == '"') {
      memmove(texture, texture + 1, length - 2);
      texture[length - 2] = '\0';
    }
    uint32_t word = 0;
    if (!strcmp(map, "TEXTURE")) word |= CASTER_KIND_TEXTURE;
    if (!strcmp(kind, "DYNAMIC")) word |= CASTER_KIND_DYNAMIC;
    if (object) {
      word |= CASTER_KIND_GHOST;
      mesh->flags |= MESH_SHADOW_OBJECT;
    }
    // "SHADOWCASTER=(DYNAMIC,TEXTURE,256,128)" with a scale of 0.5 asks for sizes 128 and 64 with
    // both the dynamic and the texture bit. TRUE and STATIC set no dynamic bit.
    if (instance->CreateShadowCaster(mesh, nullptr, (int)(shadowSizeScale * (float)size),
                                     (int)(shadowSizeScale * (float)movableSize), word) != 0)
      return ENGINE_FAILURE;
    if (texture[0] && mesh->caster && mesh->caster->LoadImage(texture) != 0) return ENGINE_FAILURE;
  }

  char receiver[2][SCENE_FIELD_SIZE];
  if ((flags & (SCENE_STATIC_CASTERS | SCENE_MOVABLE_CASTERS | SCENE_STATIC_RECEIVERS | SCENE_MOVABLE_RECEIVERS)) &&
      r.ReadTuple("SHADOWRECEIVER", receiver) > 0 && strcmp(receiver[0], "TRUE") == 0) {
    // The second word is compared only if the tuple had one, because its row is not filled
    // otherwise.
    if (r.ReadTuple("SHADOWRECEIVER", receiver) > 1 && strcmp(receiver[1], "TEXTURE") == 0)
      mesh->flags |= MESH_TEXTURE_RECEIVER;
    const bool movableInstance = (instance->flags & INSTANCE_MOVABLE) != 0;
    const uint32_t needed = movableInstance ? SCENE_MOVABLE_RECEIVERS : SCENE_STATIC_RECEIVERS;
    if (flags & needed) {
      if (!(mesh->flags & MESH_TEXTURE_RECEIVER)) mesh->flags |= MESH_SHADOW_RECEIVER;
      Instance *root = instance->Root();
      const uint32_t mark = movableInstance ? INSTANCE_MOVABLE_RECEIVER : INSTANCE_STATIC_RECEIVER;
      // The list holds root instances, and several meshes can lead to the same root. The mark lets
      // it in once per list.
      if (!(root->flags & mark)) {
        root->flags |= mark;
        receivers[movableInstance ? 1 : 0].Append(root, false);
      }
    }
  }

  if ((b = r.ReadBool("REFLECT")) >= 0) {
    const bool on = b == 1;
    SetOrClear(mesh->flags, MESH_REFLECTIVE, on);
    SetOrClear(instance->flags, INSTANCE_REFLECTIVE, on);
    // The sections carry a reflective bit of their own, so they are kept in step with the mesh.
    for (int i = 0; i < mesh->sectionCount; i++) SetOrClear(mesh->sections[i].flags, SECTION_REFLECTIVE, on);
  }
  return 0;
}

int Scene::ParseInstance(SceneFileReader &r, const char *name, Instance *parent) {
  // Owned here until it is attached or added at the end. Failures inside the loop therefore set
  // result and break, so that the instance is destroyed in one place.
  Instance *instance = new Instance(this, parent);
  char text[SCENE_LINE_SIZE];
  std::vector<std::string> meshLines;  // the instance's mesh lines so far, as read
  float position[3] = {0, 0, 0}, orientation[3] = {0, 0, 0};
  int planes = 6;
  bool shadowRemoved = false;
  int result = 0;
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) break;
    if (s != SCENE_LINE_CONTENT) continue;

    int ints[4];
    if (r.ReadInts("VISGROUPS", ints, 1) == 1) {
      const uint32_t groups = (uint32_t)ints[0];
      // One bit outside the load mask is enough to leave the instance out. With mask 1, groups 5
      // leaves bit 4 over and is skipped, while groups 1 is loaded.
      if (groups & ~engineState.loadGroups[0]) {
        // Not loaded: skip to the first line that closes a block.
        int t;
        while ((t = r.ReadLine()) != SCENE_LINE_END_OF_DATA && t != SCENE_LINE_BLOCK_END) {}
        Instance::Destroy(instance);
        return 0;
      }
      instance->visGroups = groups;
    }
    if (r.ReadValue("INSTANCE", text, sizeof text)) {
      if (ParseInstance(r, text, instance) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
    }
    if (r.ReadValue("LIGHT", text, sizeof text)) {
      if (ParseLight(r, text, instance) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
    }
    if (r.ReadValue("PROJECTOR", text, sizeof text)) {
      if (ParseProjector(r, text, instance) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
    }
    if (r.HasKey("MESHFILE")) {
      // A line the instance had already (the same file with the same keys) would only lay the
      // same mesh over the first, at the cost of reading it again: it is counted and left.
      bool repeated = false;
      // The tidied lines are compared, so the case of keys and blanks after commas make no
      // difference. A value in another case or an added key makes it a different line.
      for (const std::string &earlier : meshLines) repeated = repeated || earlier == r.line;
      if (repeated) {
        skipped[SKIP_REPEATEDMESH]++;
        Engine::StepLoadProgress(0);
        continue;
      }
      meshLines.emplace_back(r.line);
    }
    if (r.ReadValue("MESHFILE", text, sizeof text)) {
      // Reset for each mesh line, so after the loop it speaks of the last one only.
      shadowRemoved = false;
      if (instance->LoadMesh(name, text, nullptr, instance->flags) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
      // The mesh just loaded is expected at the tail of the list.
      Mesh *mesh = static_cast<Mesh *>(instance->meshes.tail->item);
      if (ApplyMeshKeys(r, instance, mesh, &shadowRemoved) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
      continue;  // the other keys of this line are mesh keys
    }

    float f[4];
    const int gotPos = r.ReadFloats("POS", f, 3);
    if (gotPos == 3) memcpy(position, f, sizeof position);
    const int gotOrient = r.ReadFloats("ORIENT", f, 3);
    if (gotOrient == 3) memcpy(orientation, f, sizeof orientation);
    // The setter takes both triples, so the last value of each is remembered. POS=(1,2,3) followed
    // by a line with ORIENT=(0,90,0) calls it with 1, 2, 3 and 0, 90, 0, and the position is not
    // lost.
    if (gotPos == 3 || gotOrient == 3)
      instance->SetPositionOrientation(position[0], position[1], position[2], orientation[0], orientation[1],
                                       orientation[2]);
    int b;
    if ((b = r.ReadBool("MOVEABLE")) >= 0) SetOrClear(instance->flags, INSTANCE_MOVABLE, b == 1);
    if ((b = r.ReadBool("STAMP")) >= 0) {
      // A stamp or billboard is movable too. FALSE takes back only its own bit. MOVEABLE is read
      // before these, so on one line STAMP=TRUE wins over MOVEABLE=FALSE, while a MOVEABLE=FALSE
      // further down clears the bit again.
      if (b == 1) instance->flags |= INSTANCE_STAMP | INSTANCE_MOVABLE;
      else instance->flags &= ~INSTANCE_STAMP;
    }
    if ((b = r.ReadBool("BILLBOARD")) >= 0) {
      if (b == 1) instance->flags |= INSTANCE_BILLBOARD | INSTANCE_MOVABLE;
      else instance->flags &= ~INSTANCE_BILLBOARD;
    }
    if ((b = r.ReadBool("RENDER")) >= 0) SetOrClear(instance->flags, INSTANCE_INACTIVE, b != 1);
    if (r.ReadFloats("REFLECTPLANE", f, 4) == 4) instance->SetReflectPlane(f[0], f[1], f[2], f[3]);
    if (r.ReadInts("PLANES", ints, 1) == 1) planes = ints[0];
    if (r.ReadInts("SPECIAL1", ints, 1) == 1) instance->SetUserTag(ints[0], INSTANCE_TAG1);
    if (r.ReadInts("SPECIAL2", ints, 1) == 1) instance->SetUserTag(ints[0], INSTANCE_TAG2);
    // Actor and response names are upper-cased, as every name the file gives.
    char actorName[ACTOR_NAME_SIZE * 2];
    if (r.ReadValue("ACTOR", actorName, sizeof actorName)) {
      UpperCase(actorName);
      if (SetInstanceActor(instance, actorName) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
    }
    char pair[2][ACTOR_NAME_SIZE * 2];
    if (r.ReadTuple("RESPONSE", pair) > 0) {
      UpperCase(pair[0]);
      UpperCase(pair[1]);
      if (AddInstanceResponse(instance, pair[0], pair[1]) != 0) {
        result = ENGINE_FAILURE;
        break;
      }
    }
  }
  if (result != 0) {
    Instance::Destroy(instance);
    return result;
  }
  // Leaves out an instance emptied by the removal of its shadow object. One that never had a mesh
  // is kept, as it may be there to hold children.
  if (shadowRemoved && instance->meshes.Count() == 0) {
    Instance::Destroy(instance);
    return 0;
  }
  for (PtrListNode *n = instance->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    // Applied here so that PLANES reaches meshes from lines above it as well; without the key it
    // is 6.
    mesh->planeCount = planes;
    // MOVEABLE may follow the mesh line: the caster goes to the list the finished instance asks for.
    if (ShadowCaster *c = mesh->caster) {
      const bool movable = (instance->flags & INSTANCE_MOVABLE) != 0;
      // List 0 holds static casters and list 1 movable ones. Remove tells whether the caster was
      // on the other list, and only then is it appended, so one already in the right place is not
      // listed twice.
      if (casters[movable ? 0 : 1].Remove(c, false)) casters[movable ? 1 : 0].Append(c, false);
      if (movable) c->flags &= ~CASTER_STATIC;
      else c->flags |= CASTER_STATIC;
    }
  }
  if (parent) {
    parent->AttachChild(instance);
  } else {
    AddInstance(instance);
    // Only a top-level instance gets this bit, and whether it has children is known only after its
    // nested blocks are read.
    if (instance->children.Count() > 0) instance->flags |= INSTANCE_GROUP_CULLED;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Counting the meshes and instance blocks of a file

struct FileCounts {
  int meshes;
  int instances;
};

static void SkipCountedBlock(SceneFileReader &r, bool views) {
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) return;
    // Views can nest, so an inner block is consumed by its own call; otherwise its closing line
    // would end the outer one. The other blocks skipped here are read without nesting.
    if (views && s == SCENE_LINE_CONTENT && r.HasKey("VIEW")) SkipCountedBlock(r, true);
  }
}

// The lines of an INSTANCE block, its own line already read.
static void CountInstance(SceneFileReader &r, FileCounts &counts) {
  counts.instances++;
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA || s == SCENE_LINE_BLOCK_END) return;
    if (s != SCENE_LINE_CONTENT) continue;
    // The recursion leaves the reader on the inner closing line, so the tests below find nothing
    // and no mesh is counted twice.
    if (r.HasKey("INSTANCE")) CountInstance(r, counts);
    if (r.HasKey("LIGHT")) SkipCountedBlock(r, false);
    if (r.HasKey("PROJECTOR")) SkipCountedBlock(r, false);
    // Each mesh line counts, also a repeated one or one in an instance that VISGROUPS would leave
    // out when loading.
    if (r.HasKey("MESHFILE")) counts.meshes++;
  }
}

static int CountFile(const char *name, FileCounts &counts) {
  // Set before the checks, so the counts are defined on failure too.
  counts.meshes = counts.instances = 0;
  if (!name || !name[0]) {
    SetEngineError(ENGINE_FAILURE, "Invalid scene file name %s", name ? name : "(null)");
    return ENGINE_FAILURE;
  }
  FileBlock *block = Engine::LoadFile(name);
  if (!block) {
    SetEngineError(ENGINE_FAILURE, "Error opening scene file name %s", name);
    return ENGINE_FAILURE;
  }
  SceneFileReader r(block, true);
  // Follows the block structure of ParseFile but not INCLUDEFILE lines, so the counts are those of
  // this one file.
  for (;;) {
    const int s = r.ReadLine();
    if (s == SCENE_LINE_END_OF_DATA) return 0;
    if (s != SCENE_LINE_CONTENT) continue;
    if (r.HasKey("VIEW")) SkipCountedBlock(r, true);
    if (r.HasKey("INSTANCE")) CountInstance(r, counts);
    if (r.HasKey("LIGHT")) SkipCountedBlock(r, false);
    if (r.HasKey("REFLECTIONMAPPER")) SkipCountedBlock(r, false);
  }
}

// Reads the whole file to get its number, without loading a mesh or changing the scene.
int Scene::CountMeshFiles(const char *name) {
  FileCounts counts;
  return CountFile(name, counts) == 0 ? counts.meshes : ENGINE_FAILURE;
}

int Scene::CountInstanceBlocks(const char *name) {
  FileCounts counts;
  return CountFile(name, counts) == 0 ? counts.instances : ENGINE_FAILURE;
}
