// The lobby's news text as the news page reads it: split at ";" and turned into rows by its
// markers. Every piece of the text comes back once in order; no marker and no line holding
// "[" is ever shown; a row's font follows only a marker line just before it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/str.h"
#include "fuzz/fuzz_common.h"
#include "screens/onlinenews.h"

using namespace ktrn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The page reads the lobby's text into a buffer of 2048 characters, terminated.
  char text[NEWS_TEXT_CHARS + 1];
  const size_t n = size < NEWS_TEXT_CHARS ? size : NEWS_TEXT_CHARS;
  memcpy(text, data, n);
  text[n] = '\0';
  std::vector<std::string> lines;
  SplitNews(text, &lines);
  std::string joined;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].find(';') != std::string::npos) Fuzz_Fail("a line holds the separator");
    joined += (i ? ";" : "") + lines[i];
  }
  if (joined != text) Fuzz_Fail("the lines do not make the text again");
  std::vector<NewsRow> rows;
  NewsRows(lines, &rows);
  if (rows.size() > lines.size()) Fuzz_Fail("more rows than lines");
  size_t at = 0;
  for (const NewsRow &row : rows) {
    if (row.text.find('[') != std::string::npos) Fuzz_Fail("a line with '[' is shown");
    if (CompareNoCase(row.text.c_str(), "<HEADER>") == 0 || CompareNoCase(row.text.c_str(), "<HEADER2>") == 0)
      Fuzz_Fail("a marker is shown");
    // The row is the next line of that text at or after the last one.
    while (at < lines.size() && lines[at] != row.text) at++;
    if (at == lines.size()) Fuzz_Fail("a row that is no line");
    const std::string before = at ? lines[at - 1] : std::string();
    const int font = CompareNoCase(before.c_str(), "<HEADER>") == 0 ? 1 : CompareNoCase(before.c_str(), "<HEADER2>") == 0 ? 2 : 0;
    if (row.font != font) Fuzz_Fail("a row's font does not follow the line before it");
    at++;
  }
  return 0;
}
