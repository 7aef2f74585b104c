#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "datafile.h"
#include "filehelp.h"

namespace fs = std::filesystem;

TEST(FileNameEscaping, RoundTripTable) {
  struct Case {
    const char *text, *escaped, *unescaped;  // unescaped null: the text comes back
  } cases[] = {
      {"What?.txt", "What+~3f.txt", nullptr},
      {"What+~3f.txt", "What+~3f.txt", "What?.txt"},  // an existing escape is copied whole
      {"What+~3F.txt", "What+~3F.txt", "What?.txt"},  // of either case
      {"a+b", "a+b", nullptr},                      // a lone "+" is kept
      {"a+~zz", "a+~zz", nullptr},                  // "+~" without hex digits too
      {"CON.TXT", "+~43ON.TXT", nullptr},
      {"con", "+~63on", nullptr},
      {"CONSOLE", "CONSOLE", nullptr},
      {"C:\\DATA\\AUX", "C:\\DATA\\+~41UX", nullptr},
      {"ICON", "I+~43ON", nullptr},
      {"FALCON.TXT", "FAL+~43ON.TXT", nullptr},
      {"clock$", "+~63lock$", nullptr},
      {"COM1.log", "+~43OM1.log", nullptr},
      {"COM0", "COM0", nullptr},
      {"LPT9/x", "+~4cPT9/x", nullptr},
      {"nul:", "+~6eul:", nullptr},
      {"<a|b>*\"", "+~3ca+~7cb+~3e+~2a+~22", nullptr},
      {"tab\there\x7f", "tab+~09here+~7f", nullptr},
      {"Spa @ night (v2) [wet] {x} ~!#$%&',;=^_`", "Spa @ night (v2) [wet] {x} ~!#$%&',;=^_`", nullptr},
      {"Pilote \xe9t\xe9", "Pilote \xe9t\xe9", nullptr},
      {"", "", nullptr},
  };
  for (const Case &c : cases) {
    char out[128], back[128];
    ASSERT_TRUE(EscapeFileName(c.text, out, sizeof out)) << c.text;
    EXPECT_STREQ(out, c.escaped) << c.text;
    ASSERT_TRUE(UnescapeFileName(out, back, sizeof back)) << c.text;
    EXPECT_STREQ(back, c.unescaped ? c.unescaped : c.text) << c.text;
  }
  char out[8];
  EXPECT_FALSE(EscapeFileName(nullptr, out, sizeof out));
  EXPECT_FALSE(EscapeFileName("a", nullptr, 8));
}

TEST(FileNameEscaping, TruncationRules) {
  char small[8];
  // Pieces that do not fit are left out; the scan goes on with what still fits.
  EXPECT_TRUE(EscapeFileName("abcde?fg", small, sizeof small));
  EXPECT_STREQ(small, "abcdefg");
  EXPECT_FALSE(UnescapeFileName("abcdefghij", small, sizeof small));
  EXPECT_STREQ(small, "abcdefg");
  EXPECT_TRUE(UnescapeFileName("abc+~3f", small, 5));
  EXPECT_STREQ(small, "abc?");

  // The escaping of opened paths refuses to cut.
  char path[16];
  EXPECT_TRUE(EscapePathName("What?.txt", path, sizeof path));
  EXPECT_FALSE(EscapePathName("Whatever?.txt", path, sizeof path));
}

TEST(FileNameEscaping, Predicates) {
  EXPECT_TRUE(IsReservedDeviceName("aux"));
  EXPECT_TRUE(IsReservedDeviceName("Aux.dat"));
  EXPECT_TRUE(IsReservedDeviceName("CLOCK$\\x"));
  EXPECT_FALSE(IsReservedDeviceName("AUXX"));
  EXPECT_FALSE(IsReservedDeviceName("CLOCK$$$$"));
  EXPECT_FALSE(IsReservedDeviceName(""));
  EXPECT_TRUE(IsFileNameEscape("+~0A"));
  EXPECT_FALSE(IsFileNameEscape("+~0"));
  EXPECT_FALSE(IsFileNameEscape("+-0a"));
  EXPECT_TRUE(IsPlainFileNameChar('@'));
  EXPECT_TRUE(IsPlainFileNameChar(0xe9));
  EXPECT_FALSE(IsPlainFileNameChar('+'));
  EXPECT_FALSE(IsPlainFileNameChar('?'));
  EXPECT_FALSE(IsPlainFileNameChar(0));

  char flat[] = "A.B/C\\D+~3f";
  FlattenFileName(flat);
  EXPECT_STREQ(flat, "A_B_C_D-~3f");
}

TEST(FileNameEscaping, AbsolutePrefixesAreKept) {
  char out[1024];
  std::string cwd = fs::current_path().string();
  ASSERT_TRUE(EscapePathName((cwd + "/Replays/con.vcr").c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), cwd + "/Replays/+~63on.vcr");
  ASSERT_TRUE(EscapePathName("/home/aux/con/x?.txt", out, sizeof out));
  EXPECT_STREQ(out, "/home/aux/con/x+~3f.txt");
  ASSERT_TRUE(EscapePathName("UserData\\aux\\x", out, sizeof out));
  EXPECT_STREQ(out, "UserData\\+~61ux\\x");
}
