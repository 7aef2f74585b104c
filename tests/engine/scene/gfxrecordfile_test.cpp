// The text description of recording graphics adapters: what each key gives, and the line and
// reason of what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/gfxrecordfile.h"
#include "platform/sys_gfx.h"

namespace {

// The length travels with the pointer, so a zero byte inside the text reaches the parser instead
// of ending it. `why` is overwritten on success too, with whatever the parser left in the
// initially empty buffer.
bool Parse(const std::string &text, SysGfxRecordDesc *desc, std::string *why = nullptr) {
  char reason[256] = "";
  const bool ok = ParseGfxRecordText(text.data(), text.size(), desc, reason, sizeof reason);
  if (why) *why = reason;
  return ok;
}

// The text mixes spellings on purpose: a CRLF ending, a lower-case key and format name, spaces
// inside parentheses, and a trailing comment after a Mode.
TEST(GfxRecordFile, KeysFillTheAdapters) {
  const std::string text =
      "// a comment line\r\n"
      "[ADAPTER]\n"
      "Description=\"Card One (rev 2)\"\n"
      "vendor=0x104a\n"
      "MaxTexture=( 4096 , 1024 )\n"
      "Pairs=0x84000000\n"
      "Caps=0x5\n"
      "Mode=(640,480,X8R8G8B8,60)\n"
      "Mode=(800,600,x1r5g5b5,70)  // 15 bits\n"
      "Multisample=(2,4,16)\n"
      "QualityLevels=(3)\n"
      "Driver=(6,14)\n"
      "Shaders=(0x101,0x104)\n"
      "TextureMemory=1048576\n"
      "TextureFormats=(A8R8G8B8,DXT5)\n"
      "TargetFormats=(R5G6B5)\n"
      "DepthFormats=(D16)\n"
      "Desktop=(1024,768,R5G6B5,85)\n"
      "\n"
      "[ADAPTER]\n"
      "Caps=NONE\n"
      "Description=\"\"\n";
  SysGfxRecordDesc d;
  std::string why;
  // These two must be ASSERTs, because the code below indexes both adapters.
  ASSERT_TRUE(Parse(text, &d, &why)) << why;
  ASSERT_EQ(d.adapters.size(), 2u);
  const SysGfxRecordAdapter &a = d.adapters[0];
  EXPECT_STREQ(a.info.description, "Card One (rev 2)");
  EXPECT_EQ(a.info.vendorId, 0x104Au);
  EXPECT_EQ(a.caps.maxTextureWidth, 4096);
  EXPECT_EQ(a.caps.maxTextureHeight, 1024);
  EXPECT_EQ(a.pairs, 0x84000000u);
  EXPECT_TRUE(a.capsReadable);
  EXPECT_EQ(a.caps.bits, 0x5u);
  ASSERT_EQ(a.modes.size(), 2u);
  EXPECT_EQ(a.modes[1].width, 800);
  EXPECT_EQ(a.modes[1].format, SYS_GFX_X1R5G5B5);
  EXPECT_EQ(a.modes[1].refresh, 70);
  // A count n is kept as bit n, so (2,4,16) becomes 0x10014.
  EXPECT_EQ(a.multisampleCounts, (1u << 2) | (1u << 4) | (1u << 16));
  EXPECT_EQ(a.qualityLevels, 3u);
  EXPECT_EQ(a.info.driverVersion[0], 6u);
  EXPECT_EQ(a.info.driverVersion[1], 14u);
  EXPECT_EQ(a.caps.vertexShaderVersion, 0x101u);
  EXPECT_EQ(a.caps.pixelShaderVersion, 0x104u);
  EXPECT_EQ(a.textureMemory, 1048576u);
  // The format masks work the same way, with the SYS_GFX_ value as the bit number.
  EXPECT_EQ(a.textureFormats, (1u << SYS_GFX_A8R8G8B8) | (1u << SYS_GFX_DXT5));
  EXPECT_EQ(a.targetFormats, 1u << SYS_GFX_R5G6B5);
  EXPECT_EQ(a.depthFormats, 1u << SYS_GFX_D16);
  EXPECT_TRUE(a.hasDesktop);
  EXPECT_EQ(a.desktop.refresh, 85);
  // The second keeps the defaults it was not given.
  const SysGfxRecordAdapter &b = d.adapters[1];
  // Caps=NONE turns capsReadable off, while a number such as 0x5 above leaves it on and fills the
  // bits.
  EXPECT_FALSE(b.capsReadable);
  EXPECT_STREQ(b.info.description, "");
  // Comparing with a fresh adapter keeps this right when the default value changes.
  EXPECT_EQ(b.pairs, SysGfxRecordAdapter().pairs);
  EXPECT_TRUE(b.modes.empty());
}

TEST(GfxRecordFile, WrongLinesAreNamed) {
  const struct {
    const char *text;
    const char *why;
  } cases[] = {
      {"Pairs=0x1\n", "line 1: a key before the first [ADAPTER]"},
      {"[ADAPTER]\nColour=1\n", "line 2: unknown key"},
      {"[ADAPTER]\nnonsense\n", "line 2: KEY=value expected"},
      {"[ADAPTER]\nMode=(640,480,Y8,60)\n", "line 2: Mode wants (W,H,FORMAT,HZ)"},
      {"[ADAPTER]\nMode=(640,480,X8R8G8B8)\n", "line 2: Mode wants (W,H,FORMAT,HZ)"},
      {"[ADAPTER]\nMode=(0,480,X8R8G8B8,60)\n", "line 2: Mode wants (W,H,FORMAT,HZ)"},
      {"[ADAPTER]\nMode=(-640,480,X8R8G8B8,60)\n", "line 2: Mode wants (W,H,FORMAT,HZ)"},
      {"[ADAPTER]\nVendor=0x1FFFFFFFF\n", "line 2: Vendor wants a number"},
      {"[ADAPTER]\nMultisample=(1,4)\n", "line 2: Multisample counts run from 2 to 16"},
      {"[ADAPTER]\nMaxTexture=(4096)\n", "line 2: MaxTexture wants (W,H)"},
      {"[ADAPTER]\nMaxTexture=(4096,1024\n", "line 2: MaxTexture wants (W,H)"},
      {"[ADAPTER]\nDescription=Plain\n", "line 2: Description wants a quoted text"},
      {"[ADAPTER]\nCaps=often\n", "line 2: Caps wants a number or NONE"},
      {"[ADAPTER]\nDepthFormats=(D16,Z8)\n", "line 2: DepthFormats wants format names"},
      {"[ADAPTER]\n=5\n", "line 2: unknown key"},
  };
  for (const auto &c : cases) {
    SysGfxRecordDesc d;
    std::string why;
    EXPECT_FALSE(Parse(c.text, &d, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
  SysGfxRecordDesc d;
  std::string why;
  // Key, quotes and text make 314 characters, and the length is reported rather than anything
  // about the description.
  EXPECT_FALSE(Parse("[ADAPTER]\nDescription=\"" + std::string(300, 'x') + "\"\n", &d, &why));
  EXPECT_EQ(why, "line 2: line longer than 255 characters");
  // The explicit 22 carries the string past its embedded zero; built from the bare literal it
  // would end after 0x1.
  EXPECT_FALSE(Parse(std::string("[ADAPTER]\nPairs=0x1\0\n", 22), &d, &why));
  EXPECT_EQ(why, "line 2: a zero byte in the text");
  std::string many;
  for (int i = 0; i < 65; i++) many += "[ADAPTER]\n";
  EXPECT_FALSE(Parse(many, &d, &why));
  EXPECT_EQ(why, "line 65: too many adapters");
  // A missing file must fail even when the caller passes no reason buffer.
  EXPECT_FALSE(ReadGfxRecordFile("/nonexistent/zek.txt", &d, nullptr, 0));
}

}  // namespace
