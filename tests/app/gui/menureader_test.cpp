// The menu-description reader: every key of the blocks, the failures, block ends, brace
// counting, attribute-set geometry, translated captions, the archive pre-pass and the intro.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/masfile.h"
#include "gamesetup/dictionary.h"
#include "gui/attributeset.h"
#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/guifont.h"
#include "gui/guisurface.h"
#include "gui/textgizmo.h"
#include "tests/app/gui/menu_fixture.h"

using namespace ktrn;
using guitest::MenuTest;

namespace {

// The text lines up with the checks in EveryKeyOfAWholeMenu, so a changed number or a moved block
// here changes an expected value there. Order counts too: DOPAGE stands last because it can only
// show a page that has already been read, and the reader's record is compared in file order.
const char kFullMenu[] =
    "SOURCE_MAS=\"missing.zek\"  // an archive that is not there is passed over\n"
    "OPTIONSFONT=\"Big\"\n"
    "{\n"
    "  FILE=\"FIXTURE\"\n"
    "  COLORARGB=(255,16,32,48)\n"
    "  SCALE=(0.5, 2)\n"
    "}\n"
    "ATTRIBUTESET=\"ButtonLook\"\n"
    "{\n"
    "  SIZE=(120,-4)\n"
    "  FONT1=\"Big\"\n"
    "  FONT2=\"FIXTURE.BMP\"\n"
    "  OFFSET_PAIR=(1,2)\n"
    "  SECONDARYOFFSET=(5,6,7,8)\n"
    "  FRAME=1\n"
    "  {\n"
    "    SURFACE=\"red.tga\"\n"
    "    POS-W-H=(0,0,40,20)\n"
    "    ANIMDELTA=\"0.25\"\n"
    "    ANIMRULE=\"1\"\n"
    "    SUBANIMFRAME=1\n"
    "    {\n"
    "      LOCATION=(20,40,0,40)\n"
    "      SURFACE=\"red.tga\"\n"
    "    }\n"
    "  }\n"
    "  FRAME=2\n"
    "  {\n"
    "    ANIMDELTA=\"0.5\"  // no picture: no frame\n"
    "    LOCATION=(0,1,0,1)\n"
    "  }\n"
    "}\n"
    "LAYER=\"normal\"\n"
    "{\n"
    "  NAME=\"base\"\n"
    "  SOUND_FOCUS=\"focus.wav\"\n"
    "  PAGE\n"
    "  {\n"
    "    NAME=\"Main Menu\"\n"
    "    POS-W-H=(0,0,800,600)\n"
    "    ENTERTARGET=\"ok\"\n"
    "    ESCTARGET=\"quit\"\n"
    "    LOCATION2=(10,20,30,40)\n"
    "    GIZMO=\"Generic_Button_Normal\"\n"
    "    {\n"
    "      NAME=\"ok\"\n"
    "      POSITION=(10,20)\n"
    "      CAPTION1=\"Start\"\n"
    "      CAPTION2=\"Keep Case\"\n"
    "      TOOLTIP3=\"Only the third\"\n"
    "      ToolTipBGColorARGB=(1,2,3,4)\n"
    "      ToolTipFontScale=(0.5,0.75)\n"
    "      FRIENDGIZMO=\"quit\"\n"
    "      ACTIONS=\"RELEASE\"\n"
    "      {\n"
    "        DO_PAGE=\"Second\"\n"
    "        SIMULATECLICK=\"quit\"\n"
    "        DO_LAYER=\"base\"\n"
    "        DROP_POPUPS\n"
    "        DO_LAST_PAGE\n"
    "        EXIT_GAME\n"
    "      }\n"
    "      ACTIONS=\"click\"\n"
    "      {\n"
    "        DO_PAGE=\"Main Menu\"\n"
    "      }\n"
    "      ACTIONS=\"WHENEVER\"\n"
    "      {\n"
    "        EXIT_GAME\n"
    "      }\n"
    "      CHILD=\"Generic_Text_Align_Right\"\n"
    "      {\n"
    "        NAME=\"label\"\n"
    "        POS-W-H=(1,2,30,40)\n"
    "      }\n"
    "    }\n"
    "    GIZMO=\"Generic_CheckBox\"\n"
    "    {\n"
    "      NAME=\"check\"\n"
    "      WIDTH_HEIGHT=(50,0)\n"
    "      POS2-OFFSET=(1,2,3,4)\n"
    "      OFFSET=(5,6)\n"
    "    }\n"
    "  }\n"
    "  PAGE\n"
    "  {\n"
    "    NAME=\"second\"\n"
    "    LOCATION=(10,20,30,40)\n"
    "    PAGE_POINTER=\"main menu\"\n"
    "  }\n"
    "  GIZMO=\"Generic_Text_Align_Center\"\n"
    "  {\n"
    "    NAME=\"layerText\"\n"
    "    POS-W-H=(5,5,10,10)\n"
    "  }\n"
    "}\n"
    "GIZMO=\"Generic_Text_Box\"\n"
    "{\n"
    "  NAME=\"global\"\n"
    "}\n"
    "DISABLE_GIZMO=\"ok\"\n"
    "LOADINGSCREENPAGE=\"second\"\n"
    "SYSTEMFONT=\"Big\"\n"
    "DOPAGE\n";

TEST_F(MenuTest, EveryKeyOfAWholeMenu) {
  // The engine and manager are set up by hand, and ReadMenu is then called with up = false,
  // because the font and the picture have to be in place before the read. With up = true ReadMenu
  // would replace the manager once more.
  Up();
  delete manager;
  manager = new guitest::MenuManager;
  FixtureFont();
  // The picture is 40 x 40 so that the frame's 40 x 20 area and the sub-frame's rows 20 to 40 both
  // lie inside it.
  ASSERT_TRUE(guitest::WritePicture("red.tga", 40, 40, 0xFFCC3333));
  ASSERT_EQ(ReadMenu(kFullMenu, false), 0);
  EXPECT_EQ(guitest::exitCalls, 0);

  GuiFont *big = manager->FindFont("BIG");
  ASSERT_NE(big, nullptr);
  EXPECT_STREQ(big->file, "FIXTURE");
  // The four COLORARGB numbers become bytes from the top down: 255, 16, 32, 48 give FF, 10, 20,
  // 30.
  EXPECT_EQ(big->colour, 0xFF102030u);
  EXPECT_FLOAT_EQ(big->scaleX, 0.5f);
  EXPECT_FLOAT_EQ(big->scaleY, 2.0f);
  EXPECT_EQ(manager->systemFont, big);

  AttributeSet *set = manager->FindAttributeSet("ButtonLook");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->width, 120);
  EXPECT_EQ(set->height, 0) << "a negative size becomes 0";
  EXPECT_STREQ(set->GetFont(0), "Big");
  EXPECT_STREQ(set->GetFont(1), "FIXTURE") << "cut at .BMP";
  // OFFSET_PAIR=(1,2) adds one pair. SECONDARYOFFSET=(5,6,7,8) carries two, so the set ends with
  // two entries, not three.
  ASSERT_EQ(set->anchors.Count(), 2);
  int ax = 0, ay = 0;
  set->anchors.Get(0, &ax, &ay);
  // Both coordinates are packed into one number: 5 * 100 + 6 = 506. Had the first OFFSET_PAIR
  // survived, it would be 102.
  EXPECT_EQ(ax * 100 + ay, 506) << "SECONDARYOFFSET overwrites the first pair";
  ASSERT_EQ(set->frameCount, 1) << "the frame without SURFACE is not made";
  AnimFrame *f = set->GetFrame(0);
  ASSERT_NE(f, nullptr);
  // POS-W-H is x, y, width, height, and the far edges are sums: right = 0 + 40, bottom = 0 + 20.
  EXPECT_EQ(f->right, 40);
  EXPECT_EQ(f->bottom, 20);
  EXPECT_FLOAT_EQ(f->frameTime, 0.25f);
  EXPECT_EQ(f->rule, 1);
  EXPECT_EQ(f->subFrameCount, 1);
  ASSERT_NE(f->firstSubFrame, nullptr);
  // LOCATION lists top, bottom, left, right, unlike POS-W-H: (20,40,0,40) starts at row 20.
  EXPECT_EQ(f->firstSubFrame->top, 20);

  ASSERT_EQ(manager->layers.size(), 1u);
  GuiLayer *layer = manager->layers[0];
  // Names of layers, pages and gizmos are kept in upper case, and the lookups below find them in
  // either case. Targets, captions and friend names keep the case of the file.
  EXPECT_STREQ(layer->GetName(), "BASE");
  EXPECT_EQ(layer->type, LAYER_NORMAL);
  EXPECT_STREQ(layer->focusSound, "focus.wav");
  // The LAYER block gives no geometry, so these are the defaults, which name the last pixel (599,
  // 799). The page's POS-W-H below yields x + width and y + height instead, hence 600 and 800.
  EXPECT_EQ(layer->bottom, 599);
  EXPECT_EQ(layer->right, 799);
  ASSERT_EQ(layer->pageCount, 2);
  GuiPage *main = layer->pages, *second = main->next;
  EXPECT_STREQ(main->GetName(), "MAIN MENU");
  EXPECT_EQ(main->bottom, 600);
  EXPECT_EQ(main->right, 800);
  EXPECT_EQ(main->enterTarget, "ok");
  EXPECT_EQ(main->escTarget, "quit");
  // LOCATION2=(10,20,30,40) is read as two anchor points, (10,20) and (30,40); the first x and the
  // last y are checked.
  EXPECT_EQ(main->AnchorX(), 10);
  EXPECT_EQ(main->Anchor2Y(), 40);
  EXPECT_EQ(second->top, 10);
  EXPECT_EQ(second->right, 40);
  // PAGE_POINTER makes the second page stand for another one; Resolve follows it, and the name is
  // matched without regard to case.
  EXPECT_EQ(second->Resolve(), main);
  EXPECT_EQ(manager->loadingScreenPage, second);
  EXPECT_EQ(manager->stackTop, layer);
  EXPECT_STREQ(manager->GetCurrentPageName(), "MAIN MENU");

  ButtonGizmo *ok = dynamic_cast<ButtonGizmo *>(manager->FindGizmo("OK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->page, main);
  EXPECT_EQ(ok->layer, layer);
  EXPECT_EQ(ok->left, 10);
  EXPECT_EQ(ok->top, 20);
  EXPECT_EQ(ok->right - ok->left, 100) << "no size: 100 x 100";
  EXPECT_EQ(ok->bottom - ok->top, 100);
  EXPECT_EQ(ok->captions[0], "Start");
  EXPECT_EQ(ok->captions[1], "Keep Case");
  EXPECT_EQ(ok->tooltips[2], "Only the third");
  EXPECT_EQ(ok->tooltipBackground, 0x01020304u);
  EXPECT_FLOAT_EQ(ok->tooltipScaleY, 0.75f);
  EXPECT_STREQ(ok->GetFriendName(0), "quit");
  EXPECT_TRUE(ok->IsDisabled()) << "DISABLE_GIZMO";
  std::vector<int> kinds;
  std::vector<std::string> targets;
  // The list is walked from its head, so the kinds must come out in the order of the block's
  // lines. That order is also the key to the numbers: DO_PAGE 1, SIMULATECLICK 6, DO_LAYER 2,
  // DROP_POPUPS 4, DO_LAST_PAGE 7, EXIT_GAME 5.
  for (GizmoAction *a = ok->actions[ACTIONS_RELEASE]; a; a = a->next) {
    kinds.push_back(a->type);
    targets.push_back(a->target);
  }
  EXPECT_EQ(kinds, (std::vector<int>{1, 6, 2, 4, 7, 5}));
  EXPECT_EQ(targets[0], "Second");
  EXPECT_EQ(targets[1], "quit");
  ASSERT_NE(ok->actions[ACTIONS_CLICK], nullptr) << "event names without regard to case";
  EXPECT_EQ(ok->actions[ACTIONS_CLICK]->next, nullptr);
  EXPECT_EQ(ok->actions[ACTIONS_FOCUS], nullptr) << "an unknown event keeps its actions nowhere";
  EXPECT_EQ(ok->actions[ACTIONS_LOSTFOCUS], nullptr);
  ASSERT_EQ(ok->childCount, 1);
  TextGizmo *label = dynamic_cast<TextGizmo *>(ok->firstChild);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->alignment, 3);
  EXPECT_EQ(label->left, 1) << "the page at the origin moves nothing";
  // A child has no PAGE block of its own around it; it takes the page of the gizmo that holds it.
  EXPECT_EQ(label->page, main);

  CheckBoxGizmo *check = dynamic_cast<CheckBoxGizmo *>(manager->FindGizmo("check"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->right - check->left, 100) << "a zero height gets the default size";
  // POS2-OFFSET=(1,2,3,4) supplies the pairs (1,2) and (3,4), and OFFSET=(5,6) appends a third. So
  // x number 1 is 3 and y number 2 is 6.
  ASSERT_EQ(check->anchorXs.size(), 3u);
  EXPECT_EQ(check->anchorXs[1], 3);
  EXPECT_EQ(check->anchorYs[2], 6);

  Gizmo *layerText = manager->FindGizmo("LAYERTEXT");
  ASSERT_NE(layerText, nullptr);
  // A gizmo written straight into a LAYER block belongs to the layer's own list and has no page;
  // one outside every layer goes to the manager's global list.
  EXPECT_EQ(layerText->page, nullptr);
  EXPECT_EQ(layerText->layer, layer);
  EXPECT_EQ(layer->gizmos, layerText);
  Gizmo *global = manager->FindGizmo("global");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(manager->globalGizmos, global);
  EXPECT_NE(dynamic_cast<TextBoxGizmo *>(global), nullptr);

  // The reader's record, in creation order.
  std::vector<int> order;
  // Kind and nesting level share one number: 0 font, 10 attribute set, 20 layer, 30 page, 40
  // gizmo, and 41 for the label, a gizmo one level down inside the button. Ten entries match one
  // font, one set, one layer, two pages and five gizmos.
  for (const MenuItem &m : manager->reader->made) order.push_back(m.kind * 10 + m.level);
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30, 40, 41, 40, 30, 40, 40}));
}

TEST_F(MenuTest, FailuresOfTheFileAndItsBlocks) {
  // No file at all.
  Up();
  delete manager;
  auto *m = new guitest::MenuManager;
  manager = m;
  m->file = "nothing.mnu";
  // A missing file and a null manager give -1. An error inside a file that could be opened still
  // returns 0, as the next read shows, so callers cannot detect it from the result.
  EXPECT_EQ(manager->reader->Read(manager, 0, 0), -1);
  EXPECT_EQ(manager->reader->Read(nullptr, 0, 0), -1);
  m->file = "test.mnu";

  // An unknown layer type: a critical error in osc.err with the file's own line number (the
  // archive pre-pass does not shift it), the exit function asked for code 1, and nothing
  // after the error read.
  ASSERT_EQ(ReadMenu("SOURCE_MAS=\"none.zek\"\n\n// comment\nLAYER=\"Popup\"\n{\n}\nLAYER=\"NORMAL\"\n{\n}\n", false), 0);
  EXPECT_EQ(guitest::exitCalls, 1);
  EXPECT_EQ(guitest::exitCode, 1);
  EXPECT_EQ(ReadFileText("osc.err"), "OSC Critical Error on line 4 : \"undefined layer type Popup\"\n\n");
  EXPECT_TRUE(manager->layers.empty());
}

TEST_F(MenuTest, SkippedAndRefusedBlocks) {
  guitest::MenuManager *m = nullptr;
  Up();
  delete manager;
  manager = m = new guitest::MenuManager;
  FixtureFont();
  TextGizmo *singleton = new TextGizmo(1, -1);  // the page comes to own it
  // The file says App_Singleton while the fixture's CreateGizmo compares with APP_SINGLETON
  // exactly, so this also relies on the reader passing the type in upper case.
  m->factoryGizmo = singleton;
  ASSERT_EQ(ReadMenu("OPTIONSFONT=\"F\"\n{\nFILE=\"FIXTURE\"\n}\n"
                     "OPTIONSFONT=\"f\"\n{\nFILE=\"NOPE\"\n}\n"  // a duplicate: its lines match nothing
                     "OPTIONSFONT=\"Gone\"\n{\nFILE=\"NOPE\"\n}\n"  // no picture: dropped
                     "ATTRIBUTESET=\"S\"\n{\nSIZE=(10,10)\n}\n"
                     "ATTRIBUTESET=\"s\"\n{\nSIZE=(20,20)\n}\n"
                     "LAYER=\"MODAL\"\n{\nNAME=\"pop\"\nPAGE\n{\nNAME=\"p\"\n"
                     "GIZMO=\"Generic_DropDownMenu\"\n{\nNAME=\"dd\"\n}\n"
                     "GIZMO=\"Generic_3DObjectGizmo\"\n{\nNAME=\"later\"\n}\n"
                     "GIZMO=\"App_Singleton\"\n{\nNAME=\"one\"\nCAPTION1=\"a } b\"\nNAME=\"after\"\n"
                     "GIZMO=\"App_Singleton\"\n{\nNAME=\"two\"\n}\n"
                     "GIZMO=\"Unknown\"\nNAME=\"x\"\n"  // no brace: the skip runs into the next block
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"swallowed\"\n}\n"
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"kept\"\n}\n"
                     "}\n}\n",
                     false),
            0);
  EXPECT_EQ(guitest::exitCalls, 0) << "no block here is an error";
  int fonts = 0;
  // Three OPTIONSFONT blocks leave one font. "f" counts as the same name as "F" and the first
  // definition wins; the attribute sets "S" and "s" below follow the same rule, so the width stays
  // 10.
  for (GuiFont *f = manager->fonts; f; f = f->next) fonts++;
  EXPECT_EQ(fonts, 1);
  EXPECT_STREQ(manager->FindFont("F")->file, "FIXTURE");
  EXPECT_EQ(manager->FindAttributeSet("S")->width, 10);
  ASSERT_EQ(manager->layers.size(), 1u);
  EXPECT_EQ(manager->layers[0]->type, LAYER_MODAL);
  GuiPage *p = manager->layers[0]->pages;
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  // The walk follows the page's sibling list in file order. "dd" is missing from the names too:
  // the drop-down type makes no gizmo, and its block is skipped without an error.
  for (Gizmo *g = p->gizmos; g; g = g->nextSibling) names.push_back(g->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"LATER", "ONE", "KEPT"}))
      << "\"}\" in a caption ends the block; a handed-out singleton is refused; an unbraced unknown block "
         "swallows the next";
  EXPECT_EQ(singleton->captions[0], "") << "the caption's line ended the block before it was read";
  EXPECT_STREQ(p->GetName(), "AFTER") << "the rest of the block is read as the page's";
}

TEST_F(MenuTest, AttributeSetGeometryAndTheThreeAnchorRule) {
  Up();
  delete manager;
  manager = new guitest::MenuManager;
  ASSERT_EQ(ReadMenu("ATTRIBUTESET=\"two\"\n{\nSIZE=(60,30)\nOFFSET_PAIR=(1,2)\nOFFSET_PAIR=(3,4)\n}\n"
                     "ATTRIBUTESET=\"three\"\n{\nSIZE=(60,30)\nOFFSET_PAIR=(1,2)\nOFFSET_PAIR=(3,4)\nOFFSET_PAIR=(5,6)\n}\n"
                     "LAYER=\"NORMAL\"\n{\nPAGE\n{\nNAME=\"p\"\nLOCATION=(100,599,50,799)\n"
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"a\"\nPOSITION=(10,10)\nATTRIBUTESET=\"three\"\n}\n"
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"b\"\nWIDTH_HEIGHT=(20,20)\nATTRIBUTESET=\"three\"\n}\n"
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"c\"\nATTRIBUTESET=\"two\"\n}\n"
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"d\"\nPOS2-OFFSET=(7,8,9,10)\nATTRIBUTESET=\"three\"\n}\n"
                     "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"e\"\nATTRIBUTESET=\"undefined\"\n}\n"
                     "}\n}\n",
                     false),
            0);
  // Both sets have the size 60 x 30 and differ only in their number of OFFSET_PAIR lines. An
  // expected ax of -1 means the gizmo must have no anchor.
  const struct {
    const char *name;
    int w, h, ax, ay;
  } cases[] = {
      {"a", 60, 30, 1, 2},    // the set's size and first anchors
      {"b", 20, 20, 1, 2},    // a size given first stays
      {"c", 60, 30, -1, -1},  // two anchor entries pass none on
      {"d", 60, 30, 7, 8},    // POS2-OFFSET first: the gizmo's own anchors
      {"e", 100, 100, -1, -1},
  };
  for (const auto &c : cases) {
    Gizmo *g = manager->FindGizmo(c.name);
    ASSERT_NE(g, nullptr) << c.name;
    EXPECT_EQ(g->right - g->left, c.w) << c.name;
    EXPECT_EQ(g->bottom - g->top, c.h) << c.name;
    // An unset anchor has to be absent in both places a gizmo can hold one: x0 stays -1 and the
    // lists stay empty.
    if (c.ax < 0) {
      EXPECT_EQ(g->x0, -1) << c.name;
      EXPECT_TRUE(g->anchorXs.empty()) << c.name;
    } else if (g->anchorXs.empty()) {
      // A gizmo's anchor sits either in x0 and y0 or in the first entry of its lists, so the check
      // takes whichever is filled.
      EXPECT_EQ(g->x0, c.ax) << c.name;
      EXPECT_EQ(g->y0, c.ay) << c.name;
    } else {
      EXPECT_EQ(g->anchorXs[0], c.ax) << c.name;
    }
  }
  Gizmo *a = manager->FindGizmo("a");
  EXPECT_EQ(a->left, 60) << "moved by the page's left";
  // The page's LOCATION=(100,599,50,799) puts its top at 100 and its left at 50, so
  // POSITION=(10,10) becomes left 50 + 10 = 60 and top 100 + 10 = 110.
  EXPECT_EQ(a->top, 110);
}

TEST_F(MenuTest, DictionaryKeysAmongCaptionsAndTooltips) {
  // Two words are enough to tell the keys apart: the same "Start" is given to all three captions
  // and to the second tooltip, and only some of them come back as "Begin".
  ASSERT_TRUE(WriteFileText("words.dic", "\"Start\"=\"Begin\"\n\"Tip\"=\"Hint\"\n"));
  ASSERT_GE(dictionary.Load("", "words.dic"), 0);
  ASSERT_EQ(ReadMenu("GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"g\"\nCAPTION1=\"Start\"\nCAPTION2=\"Start\"\n"
                     "CAPTION3=\"Start\"\nTOOLTIP=\"Tip\"\nTOOLTIP2=\"Start\"\nTOOLTIP3=\"Other\"\n}\n"),
            0);
  Gizmo *g = manager->FindGizmo("G");
  // The dictionary is shared by the whole program, so it is emptied before the checks, where a
  // failing ASSERT would leave the test early. The translated texts stay, because the words are
  // looked up while the file is read.
  dictionary.Clear();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->captions[0], "Begin");
  // Only the first caption goes through the dictionary; the second and third are kept as written.
  // Tooltips differ: the first and the second are both translated.
  EXPECT_EQ(g->captions[1], "Start");
  EXPECT_EQ(g->captions[2], "Start");
  EXPECT_EQ(g->tooltips[0], "Hint");
  EXPECT_EQ(g->tooltips[1], "Begin");
  EXPECT_EQ(g->tooltips[2], "Other");
}

TEST_F(MenuTest, DoPageBeforeAnyLayerAndLongLines) {
  // With the key and quotes the caption's line is 611 characters long, more than the reader takes
  // in one piece. The bounds below only fix the cut between 400 and 512 characters, not its exact
  // place.
  const std::string longCaption(600, 'x');
  ASSERT_EQ(ReadMenu("DOPAGE\nLAYER=\"NORMAL\"\n{\nPAGE\n{\nNAME=\"Main Menu\"\n"
                     "GIZMO=\"Generic_Text_Align_Left\"\n{\nNAME=\"t\"\nCAPTION1=\"" +
                     longCaption + "\"\n}\n}\n}\n"),
            0);
  // DOPAGE acts at the moment it is read. The page defined after it is not shown later on its own.
  EXPECT_EQ(manager->stackTop, nullptr) << "no page to show yet";
  Gizmo *t = manager->FindGizmo("T");
  ASSERT_NE(t, nullptr) << "the cut line's rest is not read as lines of the block";
  EXPECT_LT(t->captions[0].size(), 512u);
  EXPECT_GT(t->captions[0].size(), 400u);
}

TEST_F(MenuTest, ArchivesOfThePrePass) {
  Up();
  delete manager;
  manager = new guitest::MenuManager;
  ASSERT_TRUE(guitest::WritePicture("tmp.bmp", 8, 4));
  const std::string bytes = ReadFileText("tmp.bmp");
  // The loose file is removed once its bytes are in memory, and the archive stores them under
  // another name, so packed.bmp can only come from pics.zek.
  ASSERT_EQ(remove("tmp.bmp"), 0);
  // The item only points into the string's data, so the string has to live until the archive is
  // written.
  MasPackItem item = {"packed.bmp", bytes.data(), (uint32_t)bytes.size()};
  ASSERT_EQ(WriteMasFile("pics.zek", &item, 1, false), 0);
  std::string menu = "LAYER=\"NORMAL\"\n{\nPAGE\n{\nNAME=\"p\"\nSURFACE=\"packed.bmp\"\n}\n}\n";
  // The count of 33 is the LAYER, NAME and SURFACE lines plus 30 EMPTYKEY lines; the filler
  // comments add nothing to it.
  for (int i = 0; i < 30; i++) menu += "// filler\nEMPTYKEY=1\n";
  menu += "SOURCE_MAS=\"pics.zek\"\n";  // after 33 counted lines: never opened
  ASSERT_EQ(ReadMenu(menu, false), 0);
  EXPECT_EQ(manager->archives, nullptr);
  EXPECT_EQ(manager->layers[0]->pages->background, nullptr) << "the picture is not found: no background";

  delete manager;
  manager = new guitest::MenuManager;
  // The same menu is read again with one line put in front, so the position of SOURCE_MAS is the
  // only difference between the two results.
  ASSERT_EQ(ReadMenu("SOURCE_MAS=\"pics.zek\"\n" + menu, false), 0);
  ASSERT_NE(manager->archives, nullptr);
  GuiPage *p = manager->layers[0]->pages;
  ASSERT_NE(p->background, nullptr) << "the archive was open before the page was read";
  EXPECT_EQ(p->background->width, 8);
  // Without a geometry of its own the page takes the picture's size: (800 - 8) / 2 = 396 across
  // and (600 - 4) / 2 = 298 down.
  EXPECT_EQ(p->left, 396) << "the picture is centred on the layer";
  EXPECT_EQ(p->top, 298);
}

std::vector<std::string> played;
int movieAnswer = 0;
int RecordMovie(const char *file, bool) {
  played.push_back(file);
  // The name is pushed before the size is compared, so 2 means the second movie of the run. That
  // one gets the scripted answer and the others report 0.
  return played.size() == 2 ? movieAnswer : 0;
}
bool RecordImage(const char *file, float seconds, bool skippable) {
  // Time is logged in tenths of a second as a whole number, which keeps the text exact: "30"
  // stands for 3 seconds.
  played.push_back(std::string(file) + " " + std::to_string((int)(seconds * 10)) + (skippable ? " skippable" : ""));
  return true;
}

// The movie names carry the "movies/" folder that SetUp puts into the configuration; the legal
// picture is asked for without it.
TEST_F(MenuTest, TheIntroOncePerRun) {
  auto keptMovie = guiPlayMovie;
  auto keptImage = guiShowImage;
  guiPlayMovie = RecordMovie;
  guiShowImage = RecordImage;
  // An answer of 0 or 1 from the second movie lets the rest play. With -1 the remaining two are
  // dropped, yet the legal picture is still shown.
  const struct {
    int second;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"movies/Zub.bik", "movies/Quorral.bik", "movies/GfxIntro.bik", "movies/GameIntro.bik", "Legal.bmp 30 skippable"}},
      {1, {"movies/Zub.bik", "movies/Quorral.bik", "movies/GfxIntro.bik", "movies/GameIntro.bik", "Legal.bmp 30 skippable"}},
      {-1, {"movies/Zub.bik", "movies/Quorral.bik", "Legal.bmp 30 skippable"}},  // Escape ends the videos
  };
  Up();
  for (const auto &c : cases) {
    delete manager;
    manager = new guitest::MenuManager;
    // The list must be empty before each read, since RecordMovie finds the second movie by the
    // list's length.
    played.clear();
    movieAnswer = c.second;
    // SetUp switches the intro off for all menu tests, so each case has to ask for it again.
    // Reading DOPAGE plays it and clears the flag, even though this file has no page to show.
    guiIntroPending = true;
    ASSERT_EQ(ReadMenu("DOPAGE\n", false), 0);
    EXPECT_EQ(played, c.expected) << c.second;
    EXPECT_FALSE(guiIntroPending);
  }
  played.clear();
  delete manager;
  manager = new guitest::MenuManager;
  // The flag is still false from the last case. It belongs to the program and not to the manager,
  // so a new manager does not bring the intro back.
  ASSERT_EQ(ReadMenu("DOPAGE\n", false), 0);
  EXPECT_TRUE(played.empty()) << "the second start of a run plays nothing";
  guiPlayMovie = keptMovie;
  guiShowImage = keptImage;
}

}  // namespace
