/*
 * Turns one source folder into the pit crew's output in a single pass over its sorted file names.
 * Texts are written out as they are met, while recipes are built in memory and collected in one
 * list, which becomes the archive only after the whole folder has been read. The first failure
 * stops the run, and files written before it stay in place.
 */
#include "tools/zektool/gencrew.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/masfile.h"
#include "sound/pitsounds.h"
#include "sound/wavfile.h"
#include "tools/zektool/genanim.h"
#include "tools/zektool/gentext.h"

namespace zekgen {

namespace {

bool HasTail(const std::string &s, const char *tail) {
  const size_t n = strlen(tail);
  // A name shorter than the tail fails the size test first, which keeps the subtraction from
  // wrapping below zero.
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

bool ReadText(const std::string &path, std::string &out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  out.clear();
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  // fread returns 0 on an error as well as at the end, so the stream is asked which it was before
  // it is closed.
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// The names a '$' in a file name stands for: each of the letters, or the name itself.
std::vector<std::string> Expand(const std::string &name, const char *letters) {
  // Just the first '$' is replaced: "x$y" with "RF" gives "xRy" and "xFy".
  const size_t at = name.find('$');
  if (at == std::string::npos) return {name};
  std::vector<std::string> out;
  for (const char *c = letters; *c; ++c) {
    std::string s = name;
    s[at] = *c;
    out.push_back(s);
  }
  return out;
}

struct PackedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

bool AddRecipe(const std::string &path, std::vector<PackedFile> &files) {
  AnimRecipe r;
  std::string error;
  if (!ReadAnimRecipe(path.c_str(), r, error)) {
    fprintf(stderr, "zektool: %s\n", error.c_str());
    return false;
  }
  files.push_back({r.file, BuildAnimActor(r)});
  if (!r.mesh.empty()) {
    std::vector<uint8_t> mesh;
    if (!BuildAnimMesh(r, mesh, error)) {
      fprintf(stderr, "zektool: %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    // The mesh is built once and the same bytes are stored under each name.
    for (const std::string &name : Expand(r.mesh, "RF")) files.push_back({name, mesh});
  }
  for (const AnimMotionSpec &m : r.motions) {
    const std::vector<uint8_t> bytes = BuildAnimMotion(r, m);
    for (const std::string &name : Expand(m.file, "1234")) files.push_back({name, bytes});
  }
  return true;
}

}  // namespace

bool GenerateSamplePitCrew(const std::string &srcDir, const std::string &outDir) {
  const std::string folder = OutPath(srcDir, "characters/pit");
  std::vector<std::string> names;
  // A folder that cannot be opened leaves the names empty, which ends in the "no pit crew lists"
  // error below.
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so sorting keeps the archive's item order the same between runs.
  std::sort(names.begin(), names.end());
  std::vector<PackedFile> packed;
  bool haveList = false;
  for (const std::string &name : names) {
    const std::string path = folder + "/" + name;
    if (HasTail(name, ".anim")) {
      if (!AddRecipe(path, packed)) return false;
      continue;
    }
    std::string text;
    const bool marshal = strcasecmp(name.c_str(), "PitMarshall.ani") == 0;
    if (!marshal && !HasTail(name, ".ANI") && !HasTail(name, ".TXT")) continue;
    if (!ReadText(path, text)) {
      fprintf(stderr, "zektool: cannot read %s\n", path.c_str());
      return false;
    }
    const std::string out = marshal ? "GameData/Animations/Objects/" + name : "Scripts/" + name;
    if (!WriteOutFile(outDir, out, text)) return false;
    haveList = haveList || HasTail(name, ".ANI");
  }
  if (!haveList || packed.empty()) {
    fprintf(stderr, "zektool: no pit crew lists or recipes in %s\n", folder.c_str());
    return false;
  }
  std::vector<MasPackItem> items;
  // The items point into the strings and bytes of packed, which must stay unchanged until the
  // archive is written.
  for (const PackedFile &f : packed) items.push_back({f.name.c_str(), f.bytes.data(), uint32_t(f.bytes.size())});
  if (!MakeOutFolder(outDir, "Scripts")) return false;
  const std::string archive = OutPath(outDir, "Scripts/PITANIMS.ZEK");
  if (WriteMasFile(archive.c_str(), items.data(), int(items.size()), false) != 0) {
    fprintf(stderr, "zektool: cannot write the pit archive %s\n", archive.c_str());
    return false;
  }
  return true;
}

}  // namespace zekgen
