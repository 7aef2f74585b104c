// zektool datafile: shows the header of a data file, prints its data, or wraps raw bytes in one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/datafile.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "tools/zektool/zektool.h"

namespace {

// The number comes from a file's header and can be outside the known kinds, hence the default.
// Info prints the raw number beside the name.
const char *KindName(uint32_t kind) {
  switch (kind) {
    case DATAFILE_PLAIN: return "plain";
    case DATAFILE_GZIP1: return "gzip level 1";
    case DATAFILE_GZIP4: return "gzip level 4";
    case DATAFILE_GZIP7: return "gzip level 7";
    case DATAFILE_GZIP9: return "gzip level 9";
    case DATAFILE_MEMORY: return "memory";
    default: return "unknown";
  }
}

// The gzip magic at the start of the file on disk.
bool IsCompressedOnDisk(const char *escapedName) {
  FILE *f = Sys_OpenRegularStream(escapedName, nullptr);  // never waits on a FIFO
  if (!f) return false;
  unsigned char magic[2] = {0, 0};
  // A file shorter than two bytes fails the count test and is reported as not compressed.
  bool gz = fread(magic, 1, 2, f) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  fclose(f);
  return gz;
}

// Reads the data to its end before printing anything, so a file that fails halfway gives an error
// and no partial report.
int Info(const char *path) {
  DataFile file;
  if (!file.OpenRead(path, 0)) return ZekFail("cannot open %s", path);
  long long dataBytes = 0;
  char buffer[65536];
  for (int n; (n = file.Read(buffer, sizeof buffer)) > 0;) dataBytes += n;
  // The loop ends on zero or a negative count alike; this call tells a failed read from the end of
  // the data.
  if (file.ReadFailed()) return ZekFail("%s: %s", path, file.failReason);
  printf("file: %s\n", path);
  printf("compressed: %s\n", IsCompressedOnDisk(file.name.Get()) ? "yes" : "no");
  printf("header: %s\n", file.headerFound ? "yes" : "no");
  // These fields are shown only when a header was found, since otherwise they would not describe
  // the file.
  if (file.headerFound) {
    printf("mode: %s\n", file.textFlag == 1 ? "text" : "binary");
    printf("version: %s\n", ZekEscaped(file.version).c_str());
    printf("flag: %s\n", file.flag ? "set" : "clear");
    printf("cipher id: %u\n", file.cipherId);
    printf("key: %u\n", file.keyField);
    printf("recorded kind: %u (%s)\n", file.recordedKind, KindName(file.recordedKind));
  }
  printf("data start: %d\n", file.dataStart);
  printf("data bytes: %lld\n", dataBytes);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

// Passes each block on as it is read, so a failure later in the file is reported after earlier
// blocks have already gone to stdout.
int Cat(const char *path) {
  DataFile file;
  if (!file.OpenRead(path, 0)) return ZekFail("cannot open %s", path);
  char buffer[65536];
  for (int n; (n = file.Read(buffer, sizeof buffer)) > 0;)
    if (fwrite(buffer, 1, (size_t)n, stdout) != (size_t)n) return ZekFail("cannot write to standard output");
  if (file.ReadFailed()) return ZekFail("%s: %s", path, file.failReason);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int Write(const char *level, const char *inPath, const char *outPath) {
  static const struct {
    const char *level;
    int kind;
  } levels[] = {{"0", DATAFILE_PLAIN}, {"1", DATAFILE_GZIP1}, {"4", DATAFILE_GZIP4}, {"7", DATAFILE_GZIP7},
                {"9", DATAFILE_GZIP9}};
  // -1 stands for no match. Levels are compared as text, so "2" and "04" are both refused.
  int kind = -1;
  for (const auto &l : levels)
    if (strcmp(level, l.level) == 0) kind = l.kind;
  if (kind < 0) return ZekFail("--compress takes 0 (plain) or a gzip level of 1, 4, 7 or 9, not \"%s\"", level);

  // Has to come before OpenWrite, which would otherwise start writing over the file being read.
  if (ZekSameFile(outPath, inPath, true)) return 1;
  bool notRegular = false;
  FILE *in = Sys_OpenRegularStream(inPath, &notRegular);
  if (!in) return ZekFail("cannot open %s%s", inPath, notRegular ? ": not a regular file" : "");
  DataFile out;
  if (!out.OpenWrite(outPath, kind, 0, false, true)) {
    fclose(in);
    return ZekFail("cannot create %s", outPath);
  }
  char buffer[65536];
  bool ok = true;
  // A block is at most 65536 bytes, so the cast to int cannot overflow. The first short write ends
  // the copy.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
    if (out.Write(buffer, (int)n) != (int)n) {
      ok = false;
      break;
    }
  // Tested before the input is closed, since fread returns 0 for an error as well as for the end.
  // The output is closed on this path too.
  if (ferror(in)) {
    fclose(in);
    out.Close();
    return ZekFail("cannot read %s", inPath);
  }
  fclose(in);
  // Close stands first in the condition so that it runs even after a failed write.
  if (!out.Close() || !ok) return ZekFail("cannot write %s", outPath);
  return 0;
}

}  // namespace

// argv[0] is the verb itself, so "write --compress 4 IN OUT" makes six words, with the level in
// argv[3].
int VerbDatafile(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "info") == 0) return Info(argv[2]);
  if (argc == 3 && strcmp(argv[1], "cat") == 0) return Cat(argv[2]);
  if (argc == 6 && strcmp(argv[1], "write") == 0 && strcmp(argv[2], "--compress") == 0)
    return Write(argv[3], argv[4], argv[5]);
  return ZekFail("usage: zektool datafile info FILE | cat FILE | write --compress N IN OUT");
}
