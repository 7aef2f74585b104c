// The program's words joined into the one command line every component searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/entry.h"

using namespace ktrn;

TEST(CommandLine, WordsWithBlanksOrQuotesAreQuotedAgain) {
  struct Case {
    std::vector<std::string> words;  // after the program name
    std::string joined;
  };
  const Case cases[] = {
      {{}, ""},
      {{"trace=2", "+auto"}, "trace=2 +auto"},
      {{"+gamename", "My Race", "trace=2"}, "+gamename \"My Race\" trace=2"},
      {{"+password", "tab\there"}, "+password \"tab\there\""},
      {{"+name", "\"Ann Lee\""}, "+name \"Ann Lee\""},           // quoted already: kept
      {{"+name", "Bob \"the\" Builder"}, "+name \"Bob the Builder\""},  // a quote would end it
      {{"+name", "say\"hi"}, "+name \"sayhi\""},
      {{"", "x"}, " x"},
  };
  for (const Case &c : cases) {
    std::vector<char *> argv{const_cast<char *>("ZEK")};
    for (const std::string &w : c.words) argv.push_back(const_cast<char *>(w.c_str()));
    std::string line = "left over";
    JoinCommandLine(int(argv.size()), argv.data(), line);
    EXPECT_EQ(line, c.joined);
  }
}
