// The GUI manager's resources: surfaces (lazy load, the ".DDS" preference, reload, blank),
// sprites, GUI fonts and text, attribute sets and frames, and the fatal options error.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/imagefile.h"
#include "engine/scene/polygon.h"
#include "engine/scene/texture.h"
#include "gui/attributeset.h"
#include "gui/guifont.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "tests/app/gui/gui_fixture.h"

using namespace ktrn;

namespace {

// A one-level 32-bit DDS picture of one colour.
bool WriteDds(const std::string &path, int w, int h) {
  std::vector<uint32_t> px((size_t)w * h, 0xFF00FF00);
  ImageView v = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = WriteDdsImage(f, &v, 1, false);
  // fclose comes first so that the file is closed even when writing failed, and its result counts
  // because buffered bytes may only reach the disk then.
  return fclose(f) == 0 && ok;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SurfaceTest : public guitest::GuiTest {};

TEST_F(SurfaceTest, LoadedLazilyIntoAPowerOfTwoTexture) {
  Up();
  ASSERT_TRUE(guitest::WritePicture("PANEL.TGA", 300, 200));
  GuiSurface *s = manager->LoadSurface("panel.tga", false, false, true, 0, 0, 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->image, nullptr) << "nothing loads before first use";
  // The size is known before the pixels are loaded, and it is the picture's size, not the
  // texture's.
  EXPECT_EQ(s->width, 300);
  EXPECT_EQ(manager->LoadSurface("PANEL.TGA", false, false, true, 0, 0, 0, 0), s) << "names without regard to case";
  Texture *t = s->GetImage();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 512);
  EXPECT_EQ(t->height, 256);
  // The share of the texture that the picture covers: 300 / 512 across and 200 / 256 down. Drawing
  // with the full 0 to 1 range would show the unused rest as well.
  EXPECT_FLOAT_EQ(s->u, 0.5859375f);
  EXPECT_FLOAT_EQ(s->v, 0.78125f);
  // Released and reloaded on the next use; a surface not releasable keeps its image.
  EXPECT_TRUE(manager->ReleaseSurfaceImage("PANEL.TGA"));
  EXPECT_EQ(s->image, nullptr);
  EXPECT_NE(s->GetImage(), nullptr);
  // With the flag cleared, ReleaseImage(false) has no effect, so the image loaded just above is
  // still there.
  s->releasable = 0;
  s->ReleaseImage(false);
  EXPECT_NE(s->image, nullptr);
  // Reload makes a new record at once; remove forgets it.
  GuiSurface *again = manager->ReloadSurface("PANEL.TGA", 0, 0, 0, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->image, nullptr);
  // The new record took the place of the old one, so s must not be used after the reload.
  EXPECT_EQ(manager->surfaceCount, 1);
  EXPECT_TRUE(manager->RemoveSurface("panel.TGA"));
  EXPECT_EQ(manager->FindSurface("PANEL.TGA"), nullptr);
  EXPECT_EQ(manager->LoadSurface("NONE.TGA", true, true, true, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(guitest::exitCalls, 0) << "a missing picture is no error";
}

TEST_F(SurfaceTest, ADdsBesideThePictureIsPreferred) {
  Up();
  ASSERT_TRUE(guitest::WritePicture("PANEL.BMP", 16, 16));
  // The two pictures differ in size, so the width of 32 below tells which file was read.
  ASSERT_TRUE(WriteDds("PANEL.DDS", 32, 8));
  GuiSurface *s = manager->LoadSurface("PANEL.BMP", false, false, true, 0, 0, 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "PANEL.DDS");
  EXPECT_EQ(s->width, 32);
  // The record carries the name of the file it was loaded from. A search for the BMP name
  // therefore finds nothing, and the next load by that name cannot reuse the first record.
  EXPECT_EQ(manager->FindSurface("PANEL.BMP"), nullptr);
  GuiSurface *second = manager->LoadSurface("PANEL.BMP", false, false, true, 0, 0, 0, 0);
  EXPECT_NE(second, s) << "a second record for the same file";
  EXPECT_EQ(manager->surfaceCount, 2);
}

TEST_F(SurfaceTest, BlankSurfacesAreMadeOnce) {
  Up();
  GuiSurface *b = manager->CreateBlankSurface("X_128_64", 100, 60);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->blank, 1);
  // The name asks for 128 x 64 while the used part is 100 x 60, so u is 100 / 128 = 0.78125.
  EXPECT_FLOAT_EQ(b->u, 100.0f / 128.0f);
  // Only the name is compared, without regard to case; the 5 x 5 of this call is dropped.
  EXPECT_EQ(manager->CreateBlankSurface("x_128_64", 5, 5), b) << "an existing record comes back unchanged";
  EXPECT_EQ(manager->LoadSurface("NONE.TGA", true, true, true, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(guitest::exitCalls, 0) << "a missing picture is simply missing";
}

class SpriteTest : public guitest::GuiTest {};

TEST_F(SpriteTest, GeneratedNamesMakeABlankSurfaceOfTheCellSize) {
  Up();
  Sprite s;
  ASSERT_TRUE(s.Create(true));
  s.generatedName = 1;
  s.SetBaseName("X");
  // Each side of the cell is rounded up to a power of two, 100 to 128 and 60 to 64, and these
  // rounded sizes go into the generated name.
  s.SetCellSize(100, 60);
  EXPECT_EQ(s.cellWidth, 128);
  EXPECT_EQ(s.cellHeight, 64);
  // No surface of that name exists yet: FindSurface makes the blank one and leaves its name in the
  // sprite.
  GuiSurface *surface = s.FindSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_STREQ(surface->name, "X_128_64");
  EXPECT_STREQ(s.surfaceName, "X_128_64");
}

TEST_F(SpriteTest, PlacedInMenuUnitsAndRebindsAfterARelease) {
  Up(1024, 768);
  ASSERT_TRUE(guitest::WritePicture("PIC.TGA", 64, 32));
  // The surface is registered before the sprite names it; a sprite whose name has no surface does
  // not draw, as the end of this test shows.
  ASSERT_NE(manager->LoadSurface("PIC.TGA", false, false, true, 0, 0, 0, 0), nullptr);
  Sprite s;
  ASSERT_TRUE(s.Create(false));
  s.SetSurfaceName("PIC.TGA");
  s.SetPosition(100, 50);
  ASSERT_TRUE(s.Draw());
  // The first draw loads the picture into its texture, then draws the quad.
  EXPECT_EQ(log.Count("copy"), 1);
  // Both axes scale by 1.28, from 1024 / 800 and 768 / 600: left is 100 * 1.28 = 128.00 and right
  // is (100 + 64) * 1.28 = 209.92.
  EXPECT_EQ(Lines("quad"), (std::vector<std::string>{"quad PIC.TGA 128.00 64.00 128.00 104.96 209.92 104.96 209.92 64.00 FFFFFFFF"}));
  int x, y, w, h;
  // Position and size read back in menu units, untouched by the scaling of the quad.
  s.GetPosition(&x, &y);
  s.GetSize(&w, &h);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  // The image goes; the next draw loads it again and binds the sprite to the new texture.
  Texture *before = manager->FindSurface("PIC.TGA")->image;
  ASSERT_NE(before, nullptr);
  manager->ReleaseSurfaceImage("PIC.TGA");
  log.Clear();
  ASSERT_TRUE(s.Draw());
  EXPECT_EQ(log.Count("quad"), 1);
  EXPECT_NE(manager->FindSurface("PIC.TGA")->image, nullptr);
  // The polygon holds its own texture pointer, so a draw after a release has to renew it; the old
  // one would refer to a texture that is gone.
  EXPECT_EQ(s.polygon->texture, static_cast<Surface *>(manager->FindSurface("PIC.TGA")->image));
  // Released: no quad, nothing drawn; a name without a surface draws nothing either.
  s.Release();
  EXPECT_FALSE(s.Draw());
  Sprite lost;
  ASSERT_TRUE(lost.Create(true));
  lost.SetSurfaceName("GONE.TGA");
  EXPECT_FALSE(lost.Draw());
}

class FontTextTest : public guitest::GuiTest {};

TEST_F(FontTextTest, FontsByNameAndTheCurrentFont) {
  Up();
  ASSERT_TRUE(guitest::WriteFixtureFont("FIXTURE.TGA"));
  // The font is given by its bare name; the manager adds the file extension when it looks for the
  // picture.
  ASSERT_TRUE(manager->LoadFont("FIXTURE"));
  ASSERT_NE(manager->FindFont("fixture"), nullptr);
  EXPECT_NE(manager->FindFont("FIXTURE")->font, nullptr);
  EXPECT_FALSE(manager->LoadFont("MISSING"));
  EXPECT_FALSE(manager->HasFont("MISSING"));
  // With no current font before it, a failed SetFont leaves none behind.
  EXPECT_EQ(manager->SetFont("MISSING"), nullptr);
  EXPECT_EQ(manager->GetCurrentFontName(), nullptr);
  EXPECT_NE(manager->SetFont("FIXTURE"), nullptr);
  EXPECT_STREQ(manager->GetCurrentFontName(), "FIXTURE");
}

TEST_F(FontTextTest, ABmpFontIsFoundWhenNoTgaExists) {
  Up();
  // The fixture image as BMP: the grid's colours survive 24 bits.
  ASSERT_TRUE(guitest::WriteFixtureFont("TMP.TGA"));
  std::vector<uint8_t> storage;
  // The view holds a pointer, not pixels of its own, so bytes and storage have to stay alive until
  // the BMP is written.
  ImageView view;
  const std::string bytes = ReadFileText("TMP.TGA");
  ASSERT_EQ(ReadImageLevel(bytes.data(), bytes.size(), 0, 0, &storage, &view), IMAGE_OK);
  FILE *f = fopen("BMPFONT.BMP", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WriteBmpImage(f, view.pixels, view.pitch, view.width, view.height));
  // Closed before the font is loaded, since the last bytes may still sit in the stream's buffer.
  fclose(f);
  ASSERT_TRUE(manager->LoadFont("BMPFONT"));
  int w = 0, h = 0;
  EXPECT_TRUE(manager->MeasureTextWithFont("BMPFONT", "AB", &w, &h, false));
  // Two characters of 10: the cell grid was recognised in the BMP as well. The font is measured by
  // name without being made current.
  EXPECT_EQ(w, 20);
}

TEST_F(FontTextTest, SystemFontFallbacksAndNarrowScales) {
  Up();
  ASSERT_TRUE(guitest::WriteFixtureFont("FIXTURE.TGA"));
  int w = -1, h = -1;
  EXPECT_FALSE(manager->MeasureTextWithFont(nullptr, "AB", &w, &h, false)) << "no system font yet";
  // A failed measurement still writes the width, here over the -1 set above.
  EXPECT_EQ(w, 0);
  manager->SetSystemFont("");
  EXPECT_EQ(manager->systemFont, nullptr);
  manager->SetSystemFont("MISSING");
  EXPECT_EQ(manager->systemFont, nullptr) << "no font at all";
  // From here on the list has one font, so the next unknown system font name has something to fall
  // back on.
  ASSERT_TRUE(manager->LoadFont("FIXTURE"));
  manager->SetSystemFont("STILLMISSING");
  ASSERT_NE(manager->systemFont, nullptr);
  EXPECT_STREQ(manager->systemFont->name, "FIXTURE") << "the first font of the list";
  // Unknown fonts fall back to the system font; a narrowed scale measures 1.05 times wider.
  EXPECT_TRUE(manager->MeasureTextWithFont("UNKNOWN", "ABCDEFGHIJ", &w, &h, false));
  EXPECT_EQ(w, 100);
  // The system font is the FIXTURE record itself, so the measurement by name below sees the new
  // scale: 100 * 0.8 * 1.05 = 84.
  manager->systemFont->scaleX = 0.8f;
  EXPECT_TRUE(manager->MeasureTextWithFont("FIXTURE", "ABCDEFGHIJ", &w, &h, false));
  EXPECT_EQ(w, 84);
}

TEST_F(FontTextTest, TextInMenuUnitsScaledToTheScreen) {
  Up(1600, 1200);
  ASSERT_TRUE(guitest::WriteFixtureFont("FIXTURE.TGA"));
  ASSERT_TRUE(manager->LoadFont("FIXTURE"));
  log.Clear();
  EXPECT_EQ(manager->DrawText("AB", 0, 100, 10, false), 0) << "no current font: nothing, 0";
  EXPECT_TRUE(log.lines.empty());
  ASSERT_NE(manager->SetFont("FIXTURE"), nullptr);
  // Null text is reported as -1 once a font is current, and it adds no line to the log.
  EXPECT_EQ(manager->DrawText(nullptr, 0, 100, 10, false), -1);
  EXPECT_EQ(manager->DrawText("AB", 0, 100, 10, false), 0);
  EXPECT_EQ(manager->DrawTextRight("AB", 0, 100, 400, false), 0);
  EXPECT_EQ(manager->DrawTextCentred("AB", 0, 100, 0, 800, false), 0);
  // Band 0..100, text 16 high: y 42; at twice the menu space the pixels double.
  const std::vector<std::string> texts = Lines("text");
  ASSERT_EQ(texts.size(), 3u) << log.Text();
  // The vertical place is (100 - 16) / 2 = 42, doubled to 84, the same for all three. Across, the
  // left edge 10 becomes 20, the right-aligned text starts at 400 - 20 = 380 and gives 760, and
  // the centred one starts at (800 - 20) / 2 = 390 and gives 780.
  EXPECT_EQ(texts[0], "text FIXTURE 20 84 2.000 2.000 FFFFFFFF \"AB\"");
  EXPECT_EQ(texts[1], "text FIXTURE 760 84 2.000 2.000 FFFFFFFF \"AB\"");
  EXPECT_EQ(texts[2], "text FIXTURE 780 84 2.000 2.000 FFFFFFFF \"AB\"");
  // Shortened texts end in "..." and never grow; one that fits stays as it is.
  char fitted[16] = "ABCDEFGH";
  // The dots count towards the width: "AB..." takes 50 of the 55 units, and a third letter would
  // make it 60.
  manager->FitText(55, fitted, false);
  EXPECT_STREQ(fitted, "AB...");
  char fits[16] = "ABC";
  manager->FitText(35, fits, false);
  EXPECT_STREQ(fits, "ABC");
  char narrow[8] = "ABCD";
  // The three dots alone are 30 wide, more than the 15 allowed, but the text is not cut below
  // them.
  manager->FitText(15, narrow, false);
  EXPECT_STREQ(narrow, "...");
}

class AttributeSetTest : public guitest::GuiTest {};

TEST_F(AttributeSetTest, FramesWithAndWithoutParentAndAMissingPicture) {
  Up();
  ASSERT_TRUE(guitest::WritePicture("BTN.TGA", 64, 32));
  // A local set that is not given to the manager; it is destroyed when the test body ends, before
  // TearDown deletes the manager it was built with.
  AttributeSet set(manager);
  // The numbers are top, bottom, left, right. They count because the first flag is false; with it
  // true, as in the next frame, the rectangle is the whole 64 x 32 picture.
  AnimFrame *a = set.AddFrame(1, 2, 3, 4, "BTN.TGA", false, true, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->left, 3);
  EXPECT_EQ(a->bottom, 2);
  AnimFrame *b = set.AddFrame(0, 0, 0, 0, "BTN.TGA", true, true, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->right, 64);
  EXPECT_EQ(b->bottom, 32);
  // Set before the chained frames are added, which then carry the parent's time.
  a->frameTime = 0.25f;
  AnimFrame *sub1 = set.AddFrame(0, 0, 0, 0, "BTN.TGA", true, true, a);
  AnimFrame *sub2 = set.AddFrame(0, 0, 0, 0, "BTN.TGA", true, true, a);
  // Frames added behind a parent do not count as entries of the set.
  EXPECT_EQ(set.frameCount, 2);
  EXPECT_EQ(set.CountSubFrames(0), 2);
  EXPECT_EQ(a->firstSubFrame, sub1);
  // The chain runs from frame to frame through firstSubFrame: naming a as the parent again puts
  // sub2 behind sub1, not directly behind a.
  EXPECT_EQ(sub1->firstSubFrame, sub2);
  EXPECT_FLOAT_EQ(sub2->frameTime, 0.25f);
  EXPECT_EQ(set.GetFrame(1), b);
  EXPECT_EQ(set.GetFrame(2), nullptr) << "n equal to the frame count";
  // A parent of another set counts as none: the frame joins this set's list.
  AttributeSet other(manager);
  AnimFrame *foreign = other.AddFrame(0, 0, 0, 0, "BTN.TGA", true, true, nullptr);
  EXPECT_NE(set.AddFrame(0, 0, 0, 0, "BTN.TGA", true, true, foreign), nullptr);
  EXPECT_EQ(set.frameCount, 3);
  // A missing picture: a message box, no frame, the program goes on.
  EXPECT_EQ(set.AddFrame(0, 0, 0, 0, "NOPE.TGA", false, true, nullptr), nullptr);
  EXPECT_EQ(set.AddFrame(0, 0, 0, 0, nullptr, false, true, nullptr), nullptr);
  EXPECT_EQ(set.frameCount, 3);
  EXPECT_EQ(guitest::exitCalls, 0);
}

TEST_F(AttributeSetTest, AnchorsNeedThreeEntriesAndSizesAreNotNegative) {
  Up();
  AttributeSet set(manager);
  set.anchors.Append(1, 2);
  // Index 1 is just past the end of the one-entry list, and Set adds the entry there; without it
  // the Append below would make only two pairs and GetAnchors would still fail.
  set.anchors.Set(1, 3, 4);
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  EXPECT_FALSE(set.GetAnchors(&x1, &y1, &x2, &y2));
  set.anchors.Append(5, 6);
  EXPECT_TRUE(set.GetAnchors(&x1, &y1, &x2, &y2));
  EXPECT_EQ(x2, 3);
  EXPECT_EQ(y2, 4);
  set.anchors.Get(9, &x1, &y1);
  // An index outside the list writes 0 instead of leaving the caller's earlier value.
  EXPECT_EQ(x1, 0);
  set.SetSize(-3, 7);
  int w = 0, h = 0;
  set.GetSize(&w, &h);
  // The width is raised to 0 on its own; the height of the same call is kept.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 7);
  EXPECT_STREQ(set.GetSound(SOUND_CLICK), "");
  set.SetSound(SOUND_CLICK, "click.wav");
  EXPECT_STREQ(set.GetSound(SOUND_CLICK), "click.wav");
}

TEST_F(AttributeSetTest, OptionsErrorCutsItsTextAndEndsWithCodeOne) {
  Up();
  std::string longName(300, 'Q');
  // SetUp has put RecordExit in place of the real exit, so the call returns and its code can be
  // checked. The text of the message is not compared.
  ShowOptionsError("Unable to load surface \"%s\"", longName.c_str());
  EXPECT_EQ(guitest::exitCalls, 1);
  EXPECT_EQ(guitest::exitCode, 1);
}

TEST_F(AttributeSetTest, SoundsMissingPlayNothing) {
  Up();
  EXPECT_FALSE(manager->LoadSound("click.wav")) << "no audio device, no sample";
  EXPECT_EQ(manager->FindSound("click.wav"), nullptr);
  playerFile.soundFXVolume.value = 3.0f;
  manager->PlaySound(nullptr);
  // The volume setting of 3.0 is limited to 1.0, even for a call that has no sound to play.
  EXPECT_EQ(manager->soundVolume, 1.0f);
  // The player file is global and outlives the fixture, so the 3.0 must not stay behind for tests
  // that run later in the same process.
  playerFile.soundFXVolume.value = 0.87f;
}

}  // namespace
