// The dictionary as the game reads it: the tool's translations and the game's start-up load.
#include <zlib.h>

#include <string>

#include "tests/tools/tool_run.h"

namespace {

using DictTool = ToolRunTest;

const char kDictionary[] =
    "// the German texts\n"
    "\"Race\" = \"Rennen\"\n"
    "\"Pit\" = \"Box\" // a comment\n"
    "\"Same\" = \"Same\"\n"
    "\"race\" = \"klein\"\n"
    "\"__OSC_LOCALE_STRING\" = \"C\"\n";

}  // namespace

// Keys are exact: a key in another case is another key; a line whose text is its key and a
// key without an entry come back unchanged. A gzip-compressed file reads the same.
TEST_F(DictTool, PrintsWhatTheGameShows) {
  Write("GAME.DIC", kDictionary);
  ASSERT_EQ(Tool("dict " + P("GAME.DIC") + " Race Pit race RACE Same Unknown"), 0) << err;
  EXPECT_EQ(out, "Rennen\nBox\nklein\nRACE\nSame\nUnknown\n");
  EXPECT_NE(err.find("4 entries"), std::string::npos) << err;

  gzFile z = gzopen(P("packed.dic").c_str(), "wb");
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(gzputs(z, kDictionary), int(sizeof kDictionary - 1));
  ASSERT_EQ(gzclose(z), Z_OK);
  ASSERT_EQ(Tool("dict " + P("packed.dic") + " Pit"), 0) << err;
  EXPECT_EQ(out, "Box\n");

  EXPECT_EQ(Tool("dict " + P("missing.dic") + " Pit"), 1);
  EXPECT_NE(err.find("cannot read the dictionary"), std::string::npos) << err;
}
