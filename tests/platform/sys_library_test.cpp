#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_library.h"
#include "platform/sys_movie.h"

namespace {

std::vector<std::string> reportedLibraryFailures;
void KeepLibraryReport(const char *text) { reportedLibraryFailures.push_back(text); }

int MainProgramBase(struct dl_phdr_info *info, size_t, void *out) {
  *static_cast<ElfW(Addr) *>(out) = info->dlpi_addr;
  return 1;  // the first object listed is the program itself
}

// The libraries this program names for the loader to map at its start (its DT_NEEDED entries).
std::vector<std::string> NeededAtStart() {
  std::vector<std::string> names;
  ElfW(Addr) base = 0;
  dl_iterate_phdr(MainProgramBase, &base);
  ElfW(Addr) table = 0;
  for (const ElfW(Dyn) *d = _DYNAMIC; d->d_tag != DT_NULL; ++d)
    if (d->d_tag == DT_STRTAB) table = d->d_un.d_ptr;
  if (!table) return names;
  // The loader moves the address by the program's base where the section can be written to.
  const char *strings = reinterpret_cast<const char *>(table < base ? table + base : table);
  for (const ElfW(Dyn) *d = _DYNAMIC; d->d_tag != DT_NULL; ++d)
    if (d->d_tag == DT_NEEDED) names.emplace_back(strings + d->d_un.d_val);
  return names;
}

}  // namespace

TEST(SysLibrary, OpensBySonameFindsSymbolsAndReportsAMissingOneOnce) {
  reportedLibraryFailures.clear();
  Sys_SetLibraryReport(KeepLibraryReport);
  char why[256] = "";
  SysLibrary *m = Sys_LibraryOpen("libm.so.6", why, sizeof why);
  ASSERT_NE(m, nullptr) << why;
  EXPECT_EQ(Sys_LibraryOpen("libm.so.6", nullptr, 0), m) << "a second open gives the same library";
  typedef double (*Unary)(double);
  Unary cubeRoot = reinterpret_cast<Unary>(Sys_LibrarySymbol(m, "cbrt"));
  ASSERT_NE(cubeRoot, nullptr);
  EXPECT_DOUBLE_EQ(cubeRoot(27.0), 3.0);
  EXPECT_EQ(Sys_LibrarySymbol(m, "no_such_function_here"), nullptr);
  EXPECT_EQ(Sys_LibrarySymbol(nullptr, "cbrt"), nullptr);

  // Missing: null, the reason says which, and the log hears of it once however often it is asked.
  EXPECT_EQ(Sys_LibraryOpen("libzek-not-installed.so.9", why, sizeof why), nullptr);
  EXPECT_NE(strstr(why, "libzek-not-installed.so.9"), nullptr) << why;
  why[0] = 0;
  EXPECT_EQ(Sys_LibraryOpen("libzek-not-installed.so.9", why, sizeof why), nullptr);
  EXPECT_NE(strstr(why, "libzek-not-installed.so.9"), nullptr) << why;
  ASSERT_EQ(reportedLibraryFailures.size(), 1u);
  EXPECT_NE(reportedLibraryFailures[0].find("libzek-not-installed.so.9"), std::string::npos);

  // Only names the system looks up: a path is refused without being opened.
  for (const char *bad : {"", "/usr/lib/x86_64-linux-gnu/libm.so.6", "../libm.so.6"}) {
    EXPECT_EQ(Sys_LibraryOpen(bad, why, sizeof why), nullptr) << bad;
  }
  EXPECT_EQ(Sys_LibraryOpen(nullptr, why, sizeof why), nullptr);
  EXPECT_EQ(reportedLibraryFailures.size(), 1u);
  Sys_SetLibraryReport(nullptr);
}

// The video libraries are opened with the first movie, not mapped at every start; the movie
// layer still works through them.
TEST(SysLibrary, VideoLibrariesAreNotLinkedButMoviesPlay) {
  const std::vector<std::string> needed = NeededAtStart();
  ASSERT_FALSE(needed.empty());
  for (const std::string &n : needed)
    for (const char *video : {"libavformat", "libavcodec", "libavutil", "libswscale"})
      EXPECT_NE(n.rfind(video, 0), 0u) << n << " is linked";

  char why[256] = "";
  const std::string path = ::testing::TempDir() + "zek_library_clip.nut";
  ASSERT_TRUE(Sys_MovieWriteClip(path.c_str(), 32, 16, 3, 10, false, nullptr, nullptr, why, sizeof why)) << why;
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  remove(path.c_str());
  SysMovie *movie = Sys_MovieOpenMemory(bytes.data(), bytes.size(), false, why, sizeof why);
  ASSERT_NE(movie, nullptr) << why;
  EXPECT_EQ(Sys_MovieFrameCount(movie), 3);
  ASSERT_TRUE(Sys_MovieGotoFrame(movie, 2));
  int pitch = 0;
  const uint8_t *px = Sys_MovieFramePixels(movie, &pitch);
  ASSERT_NE(px, nullptr);
  // Below the bit blocks of the top rows the frame is its solid colour.
  uint32_t pixel;
  memcpy(&pixel, px + (size_t)(16 - 1) * pitch, 4);
  EXPECT_EQ(pixel, Sys_MovieClipColour(2));
  Sys_MovieClose(movie);
}
