// Runs zektool's tree and cipher verbs on small files in a scratch folder.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

using TreeCipherTool = ToolRunTest;

TEST_F(TreeCipherTool, TreeDumpListsNodesWithDepth) {
  Write("doc.txt",
        "Track = Monza   // home of speed\n"
        "{\n"
        "  Laps = 5\n"
        "  Pits\n"
        "  {\n"
        "    Box=2\n"
        "  }\n"
        "}\n");
  ASSERT_EQ(Tool("tree dump doc.txt"), 0);
  EXPECT_EQ(out, "0 Track = Monza\n1   Laps = 5\n1   Pits\n2     Box = 2\n");

  EXPECT_EQ(Tool("tree dump missing.txt"), 1);
  EXPECT_NE(err.find("missing.txt"), std::string::npos);
  EXPECT_NE(Tool("tree"), 0);
}

// Names and values come from the file: printed with control characters escaped.
TEST_F(TreeCipherTool, TreeDumpEscapesControlCharacters) {
  Write("doc.txt", "Na\x1b]0;title\x07me = va\x1b[1mlue\rX\n");
  ASSERT_EQ(Tool("tree dump doc.txt"), 0);
  EXPECT_EQ(out, "0 Na\\x1B]0;title\\x07me = va\\x1B[1mlue\\x0DX\n");
}

TEST_F(TreeCipherTool, CipherRoundTripsAnyFile) {
  // Lines longer than the cipher's buffer, binary bytes and no line feed at the end.
  std::string text = "first\n" + std::string(2500, 'L') + "\n\r\n" + std::string("\0\x01\xff\n", 4) +
                     std::string(1030, 'm') + "\nlast line without a break";
  Write("in.txt", text);
  ASSERT_EQ(Tool("cipher encode --key 4711 in.txt enc.dat"), 0);
  std::string enc = Read("enc.dat");
  ASSERT_EQ(enc.size(), text.size() + 45);  // the data-file header, then one byte per byte
  EXPECT_EQ(enc.compare(0, 6, "//[[qZ"), 0);
  EXPECT_EQ(enc.find(std::string(50, 'L')), std::string::npos);
  ASSERT_EQ(Tool("cipher decode --key 4711 enc.dat out.txt"), 0);
  EXPECT_EQ(Read("out.txt"), text);

  // Its lines as the program reads them.
  ASSERT_EQ(Tool("cipher cat --key 4711 enc.dat"), 0);
  const std::string lines = out;
  EXPECT_EQ(lines.substr(0, 6), "first\n");
  EXPECT_NE(lines.find("\n" + std::string(2500, 'L') + "\n"), std::string::npos);
  EXPECT_EQ(lines.substr(lines.size() - 26), "last line without a break\n");

  // The wrong key, a plain file and a bad key are refused with a message.
  EXPECT_EQ(Tool("cipher decode --key 4712 enc.dat bad.txt"), 1);
  EXPECT_NE(err.find("not enciphered with key 4712"), std::string::npos);
  EXPECT_EQ(Tool("cipher decode --key 4711 in.txt bad.txt"), 1);
  EXPECT_EQ(Tool("cipher encode --key twelve in.txt x.dat"), 1);
  EXPECT_EQ(Tool("cipher encode --key 1 nothere.txt x.dat"), 1);
}

TEST_F(TreeCipherTool, CipherDefaultKeyAndReplacingOutput) {
  Write("in.txt", "abc\n");
  Write("plain.dat", "an existing plain file\n");
  // Without --key the default key is used both ways; an existing plain output is replaced
  // by an enciphered one.
  ASSERT_EQ(Tool("cipher encode in.txt plain.dat"), 0);
  EXPECT_EQ(Read("plain.dat").size(), 4u + 45u);
  EXPECT_EQ(Read("plain.dat").find("abc"), std::string::npos);
  ASSERT_EQ(Tool("cipher decode plain.dat out.txt"), 0);
  EXPECT_EQ(Read("out.txt"), "abc\n");
  EXPECT_EQ(Tool("cipher decode --key 1 plain.dat out.txt"), 1);

  // The configuration's CIPHERKEY: ./Config.ini when present, or the file named by --config.
  Write("Config.ini", "[COMPONENTS]\nCIPHERKEY=4242\n");
  ASSERT_EQ(Tool("cipher encode in.txt conf.dat"), 0);
  ASSERT_EQ(Tool("cipher decode --key 4242 conf.dat out2.txt"), 0);
  EXPECT_EQ(Read("out2.txt"), "abc\n");
  ASSERT_EQ(Tool("cipher decode conf.dat out3.txt"), 0);
  EXPECT_EQ(Read("out3.txt"), "abc\n");
  Write("other.ini", "[COMPONENTS]\nCIPHERKEY=-77\n");
  ASSERT_EQ(Tool("cipher encode --config other.ini in.txt other.dat"), 0);
  ASSERT_EQ(Tool("cipher decode --key -77 other.dat out4.txt"), 0);
  EXPECT_EQ(Read("out4.txt"), "abc\n");
  EXPECT_EQ(Tool("cipher decode --config none.ini other.dat out5.txt"), 1);

  // An empty file round-trips too.
  Write("empty.txt", "");
  ASSERT_EQ(Tool("cipher encode --key -5 empty.txt e.dat"), 0);
  ASSERT_EQ(Tool("cipher decode --key 0xFFFFFFFB e.dat e.txt"), 0);  // the same 32 bits as -5
  EXPECT_EQ(Read("e.txt"), "");
}

}  // namespace
