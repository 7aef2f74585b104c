// zektool image and texture: image files read, converted and written on a recording device,
// textures loaded by name under the engine's switches, and the material stages a scene loads.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/imageconvert.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tests/image_read.h"
#include "tests/tools/tool_run.h"

namespace {

// A w x h picture: red x * 4, green y * 8, blue 0x40; the pixel (1, 1) yellow.
std::vector<uint32_t> Picture(int w, int h) {
  std::vector<uint32_t> p((size_t)w * (size_t)h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p[(size_t)y * w + x] = 0xFF000040u | (uint32_t)((x * 4) & 0xFF) << 16 | (uint32_t)((y * 8) & 0xFF) << 8;
  p[(size_t)w + 1] = 0xFFFFFF00u;
  return p;
}

class ImageTool : public ToolRunTest {
protected:
  void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  void WriteTga(const std::string &name, int w, int h, int bits) {
    std::vector<uint32_t> p = Picture(w, h);
    const ImageView v = {reinterpret_cast<uint8_t *>(p.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodeTgaImage(&out, v, bits, bits == 32));
    WriteBytes(name, out);
  }
  // A DDS of one level per face (six for a cube), A8R8G8B8; extra bytes appended.
  void WriteDds(const std::string &name, int side, bool cube, int extra = 0) {
    std::vector<uint32_t> p = Picture(side, side);
    std::vector<ImageView> faces(cube ? 6 : 1, {reinterpret_cast<uint8_t *>(p.data()), side * 4, side, side, SYS_GFX_A8R8G8B8});
    std::vector<uint8_t> out;
    ASSERT_TRUE(EncodeDdsImage(&out, faces.data(), 1, cube));
    out.insert(out.end(), (size_t)extra, 0);
    WriteBytes(name, out);
  }
};

}  // namespace

TEST_F(ImageTool, InfoOfEachFormAndRefusals) {
  WriteTga("plain.tga", 64, 32, 32);
  WriteTga("packed.tga", 64, 32, 24);
  WriteDds("cube.dds", 16, true);
  ASSERT_EQ(Tool("image info plain.tga packed.tga cube.dds"), 0) << err;
  EXPECT_EQ(out,
            "image plain.tga width 64 height 32 format 8 levels 1 dds 0 cube 0 bytes 8192\n"
            "image packed.tga width 64 height 32 format 7 levels 1 dds 0 cube 0 bytes 6144\n"
            "image cube.dds width 16 height 16 format 8 levels 1 dds 1 cube 1 bytes 1024\n"
            "lasterror 0 \n");

  const struct {
    const char *name;
    std::string bytes;
    const char *error;
  } refused[] = {
      {"short.dds", "DDS " + std::string(20, '\0'), "Error reading image file info"},
      {"notimage.tga", "just some text, no picture", "Error reading image file info"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    Write(r.name, r.bytes);
    EXPECT_EQ(Tool(std::string("image info plain.tga ") + r.name), 1);
    EXPECT_EQ(out, "image plain.tga width 64 height 32 format 8 levels 1 dds 0 cube 0 bytes 8192\nlasterror -1 " +
                       std::string(r.error) + "\n");
  }
  WriteDds("long.dds", 16, false, 1);  // one byte more than header and level add up to
  EXPECT_EQ(Tool("image info long.dds"), 1);
  EXPECT_EQ(out, "lasterror -1 DDS file size error for file\n");
  EXPECT_EQ(Tool("image info missing.tga"), 1);
  EXPECT_EQ(Tool("image"), 1);
  EXPECT_NE(err.find("usage: zektool image"), std::string::npos);
}

TEST_F(ImageTool, ConvertChangesFormatAndLevelsAndKeepsThePicture) {
  WriteTga("in.tga", 64, 32, 32);
  // Compressed with a chain, then back out as a picture: DXT5 keeps such smooth colours close.
  ASSERT_EQ(Tool("image convert in.tga mid.dds --format 13 --levels 4"), 0) << err;
  EXPECT_EQ(out, "image mid.dds width 64 height 32 format 13 levels 4\nlasterror 0 \n");
  ASSERT_EQ(Tool("image info mid.dds"), 0);
  EXPECT_EQ(out, "image mid.dds width 64 height 32 format 13 levels 4 dds 1 cube 0 bytes 2720\nlasterror 0 \n");
  ASSERT_EQ(Tool("image convert mid.dds out.png"), 0) << err;
  int w = 0, h = 0;
  const std::vector<uint32_t> png = ReadPng(P("out.png"), &w, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 32);
  const std::vector<uint32_t> want = Picture(64, 32);
  for (int i : {63, 64 * 20 + 30, 64 * 32 - 1}) {  // blocks away from the yellow pixel
    for (int shift : {0, 8, 16}) {
      const int got = (int)(png[(size_t)i] >> shift & 0xFF), expected = (int)(want[(size_t)i] >> shift & 0xFF);
      EXPECT_NEAR(got, expected, 12) << "pixel " << i << " shift " << shift;
    }
  }
  // A DDS chain cut to two levels; and grown to a full chain.
  ASSERT_EQ(Tool("image convert in.tga full.dds --levels 7"), 0) << err;
  ASSERT_EQ(Tool("image convert full.dds two.dds --levels 2"), 0) << err;
  ASSERT_EQ(Tool("image info full.dds two.dds"), 0);
  EXPECT_EQ(out,
            "image full.dds width 64 height 32 format 8 levels 7 dds 1 cube 0 bytes 10924\n"
            "image two.dds width 64 height 32 format 8 levels 2 dds 1 cube 0 bytes 10240\n"
            "lasterror 0 \n");

  // The key makes the yellow pixel transparent black, nothing else.
  ASSERT_EQ(Tool("image convert in.tga keyed.tga --key FFFFFF00"), 0) << err;
  ASSERT_EQ(Tool("image convert in.tga plain.bmp"), 0) << err;
  const std::string keyed = Read("keyed.tga");
  ASSERT_EQ(keyed.size(), 18u + 64 * 32 * 4);
  auto pixel = [&](int x, int y) {
    uint32_t v = 0;
    memcpy(&v, keyed.data() + 18 + ((size_t)y * 64 + (size_t)x) * 4, 4);
    return v;
  };
  // Rows run top-down or bottom-up by the header's bit; either way (1, 1) lands on one of two rows.
  const bool topDown = (keyed[17] & 0x20) != 0;
  EXPECT_EQ(pixel(1, topDown ? 1 : 30), 0u);
  EXPECT_EQ(pixel(2, topDown ? 1 : 30), want[64 + 2]);
  const std::vector<uint32_t> bmp = ReadBmp(P("plain.bmp"), &w, &h);
  ASSERT_EQ(bmp.size(), 64u * 32u);
  EXPECT_EQ(bmp[64 + 1], 0xFFFF00u);
  EXPECT_EQ(bmp[64 * 10 + 5], want[64 * 10 + 5] & 0xFFFFFFu);

  // Refusals: an unknown output form, the same file, a key on a DDS, a bad format.
  EXPECT_EQ(Tool("image convert in.tga out.jpg"), 1);
  EXPECT_NE(err.find("must end in"), std::string::npos);
  EXPECT_EQ(Tool("image convert in.tga ./IN.TGA"), 1);
  EXPECT_EQ(Tool("image convert full.dds k.dds --key FF000000"), 1);
  EXPECT_EQ(Tool("image convert in.tga x.dds --format 99"), 1);
  EXPECT_NE(err.find("usage: zektool image"), std::string::npos);
}

TEST_F(ImageTool, TexturesFollowTheSwitches) {
  WriteTga("big.tga", 256, 128, 32);
  WriteTga("small.tga", 32, 16, 24);
  WriteTga("wide.tga", 128, 64, 32);
  const struct {
    const char *args;
    const char *lines;
  } cases[] = {
      // Shared by name; fitted to the largest side (halved, the 16-pixel floor keeps small ones).
      {"--maxtex 64 big.tga BIG.TGA small.tga",
       "texture BIG.TGA refs 1 frames 1 size 64 32 levels 1 format 8 flags 4 bytes 8192\n"
       "texture BIG.TGA refs 2 frames 1 size 64 32 levels 1 format 8 flags 4 bytes 8192\n"
       "texture SMALL.TGA refs 1 frames 1 size 32 16 levels 1 format 14 flags 4 bytes 2048\n"},
      // Option 0x1 keeps size and format; the reduction halves the rest.
      {"--reduce 2 big.tga:4:1 wide.tga small.tga",
       "texture BIG.TGA refs 1 frames 1 size 256 128 levels 1 format 8 flags 4 bytes 131072\n"
       "texture WIDE.TGA refs 1 frames 1 size 32 16 levels 1 format 8 flags 4 bytes 2048\n"
       "texture SMALL.TGA refs 1 frames 1 size 32 16 levels 1 format 14 flags 4 bytes 2048\n"},
      // Auto-compression picks DXT5 for alpha, DXT1 otherwise; 0x8000 keeps the format; none
      // without DXT on the adapter.
      {"--auto big.tga small.tga:4:8000", "texture BIG.TGA refs 1 frames 1 size 256 128 levels 1 format 13 flags 4 bytes 32768\n"
                                         "texture SMALL.TGA refs 1 frames 1 size 32 16 levels 1 format 14 flags 4 bytes 2048\n"},
      {"--auto --nodxt big.tga", "texture BIG.TGA refs 1 frames 1 size 256 128 levels 1 format 8 flags 4 bytes 131072\n"},
      // Image loading off: the size and format without pixels.
      {"--noimages big.tga", "texture BIG.TGA refs 1 frames 1 size 256 128 levels 1 format 8 flags 8004 bytes 131072\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Tool(std::string("texture ") + c.args), 0) << err;
    EXPECT_EQ(out, std::string(c.lines) + "lasterror 0 \n");
  }
  std::filesystem::create_directories(P("Maps"));
  std::filesystem::rename(P("small.tga"), P("Maps/small.tga"));
  EXPECT_EQ(Tool("texture small.tga"), 1);
  EXPECT_EQ(out, "lasterror -1 Error initializing texture small.tga\n");
  ASSERT_EQ(Tool("texture --path Maps small.tga"), 0) << err;
  EXPECT_EQ(Tool("texture big.tga:zz"), 1);
  EXPECT_NE(err.find("usage: zektool texture"), std::string::npos);
}

// A material whose stage names a texture loads it with the scene: on a recording device with
// its size and format.
TEST_F(ImageTool, SceneInfoListsStagesWithTheirTextures) {
  Write("quad.mtl", "newmtl PAINT\nKd 1 1 1\nmap_Kd STRIPES.TGA\n");
  Write("quad.obj",
        "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nusemtl PAINT\nf 1 2 3\nf 1 3 4\n");
  ASSERT_EQ(Tool("vmh make quad.obj QUAD.VMH"), 0) << err;
  const std::string shaders = ZEK_FIXTURES "/../../data/src/shaders/";
  ASSERT_EQ(Tool("mas pack gfx.zek " + shaders + "CORE.GFX " + shaders + "CORELIT.VSH " + shaders + "CORET0.PSH"), 0)
      << err;
  WriteTga("STRIPES.TGA", 32, 32, 32);
  Write("quad.scn", "INSTANCE=Quad\n{\n  MESHFILE=QUAD.VMH\n}\n");
  ASSERT_EQ(Tool("scene info quad.scn --device"), 0) << err;
  EXPECT_NE(out.find("stage PAINT 0 name STRIPES.TGA map 1 blend 3 frames 1 texture STRIPES.TGA 32 32 levels 1 format 8\n"),
            std::string::npos)
      << out;
  // A texture that is not there fails the scene with the stage's message.
  std::filesystem::remove(P("STRIPES.TGA"));
  EXPECT_EQ(Tool("scene info quad.scn --device"), 1);
  EXPECT_NE(out.find("lasterror -1 "), std::string::npos) << out;
}
