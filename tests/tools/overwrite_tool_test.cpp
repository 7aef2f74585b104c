// Every zektool verb that writes refuses an output that is one of its inputs, however the two
// names are spelt: the same name, another case, or a link.
#include <unistd.h>

#include <string>

#include "tests/tools/tool_run.h"

namespace {

class OverwriteTool : public ToolRunTest {};

TEST_F(OverwriteTool, OutputThatIsAnInputIsRefusedAndTheInputKept) {
  const std::string text = "some text the user keeps\n";
  Write("same.txt", text);
  ASSERT_EQ(symlink(P("same.txt").c_str(), P("link.txt").c_str()), 0);
  ASSERT_EQ(Tool("mas pack " + P("a.mas") + " " + P("same.txt")), 0) << err;
  const std::string archive = Read("a.mas");
  ASSERT_EQ(Tool("cipher encode --key 7 " + P("same.txt") + " " + P("coded.dat")), 0) << err;
  const std::string coded = Read("coded.dat");

  struct Case {
    std::string words, input, bytes;
  } cases[] = {
      {"datafile write --compress 0 same.txt same.txt", "same.txt", text},
      {"datafile write --compress 9 same.txt SAME.TXT", "same.txt", text},
      {"datafile write --compress 0 same.txt link.txt", "same.txt", text},
      {"cipher encode --key 7 same.txt Same.Txt", "same.txt", text},
      {"cipher decode --key 7 coded.dat CODED.DAT", "coded.dat", coded},
      {"mas pack a.mas same.txt a.mas", "a.mas", archive},
      {"mas pack a.mas same.txt A.MAS", "a.mas", archive},
      {"mas extract a.mas same.txt a.mas", "a.mas", archive},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tool(c.words), 1) << c.words;
    EXPECT_NE(err.find("is the same file as the input"), std::string::npos) << c.words << ": " << err;
    EXPECT_EQ(Read(c.input), c.bytes) << c.words;
  }
  // A different file of its own is written as ever.
  EXPECT_EQ(Tool("datafile write --compress 0 same.txt other.txt"), 0) << err;
  EXPECT_EQ(Tool("mas extract a.mas same.txt copy.txt"), 0) << err;
  EXPECT_EQ(Read("copy.txt"), text);
}

}  // namespace
