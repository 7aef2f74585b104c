// The option pages of the sample menu through `zektool frontend run`: the control list's capture
// popup binds a key, refuses a reserved one and unbinds with Escape; the display page corrects a
// value above its box's range and its special-effects box steps.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class OptionPagesTool : public ToolRunTest {};

TEST_F(OptionPagesTool, TheControlListCapturesKeys) {
  ASSERT_EQ(RunShell("mkdir -p '" + P("UIData") + "' '" + P("Profiles") + "' && cp '" + std::string(ZEK_DATA_DIR) +
                     "'/UIData/* '" + P("UIData") + "'/"),
            0);
  Write("Config.ini", "[COMPONENTS]\nOPTIONSDIR=UIData\\\nSAVEDIR=Profiles\\\n");
  // Escape drops the forced popup; Options, Control List, the "Steer Left" row; key A; the row
  // again, F1 (reserved: the popup stays), Escape (unbinds).
  Write("keys.txt",
        "0.20 key down 0x01\n0.25 key up 0x01\n"
        "0.40 mouse move 550 430\n0.50 mouse button left down\n0.55 mouse button left up\n"
        "1.00 mouse move 550 312\n1.10 mouse button left down\n1.15 mouse button left up\n"
        "1.50 mouse move 200 160\n1.60 mouse button left down\n1.65 mouse button left up\n"
        "2.00 key down 0x1E\n2.05 key up 0x1E\n"
        "2.50 mouse button left down\n2.55 mouse button left up\n"
        "3.00 key down 0x3B\n3.05 key up 0x3B\n3.50 key down 0x01\n3.55 key up 0x01\n");
  ASSERT_EQ(Tool("frontend run . --input keys.txt --frames 73 --show 'setting:Control - Steer Left' "
                 "--show 'setting:Control - Accelerate' --show 'setting:Basic Controls'"),
            0)
      << err;
  const char *pages[] = {"frame 1.15 page \"PAGES\" \"OPTIONS_CONTROL_LIST\"",
                         "frame 1.60 page \"POPUPS\" \"POPUP_CONTROL_SET\"",
                         "frame 2.05 page \"PAGES\" \"OPTIONS_CONTROL_LIST\"",
                         "frame 2.50 page \"POPUPS\" \"POPUP_CONTROL_SET\"",
                         "frame 3.55 page \"PAGES\" \"OPTIONS_CONTROL_LIST\""};
  size_t at = 0;
  for (const char *p : pages) {
    at = out.find(p, at);
    ASSERT_NE(at, std::string::npos) << p << "\n" << out;
  }
  EXPECT_EQ(out.find("frame 3.0"), std::string::npos) << "F1 leaves the popup waiting\n" << out;
  EXPECT_NE(out.find("setting Control - Steer Left \"(0, 89)\""), std::string::npos) << out;
  EXPECT_NE(out.find("setting Control - Accelerate \"(0, 89)\""), std::string::npos)
      << "key A moved from its default control\n" << out;
  EXPECT_NE(out.find("setting Basic Controls \"0\""), std::string::npos) << out;

  // The profile the first run made, with a dust detail above the box's range: the display page
  // brings it down to 3 at its first frame, and a click raises the special effects from 3 to 4,
  // which leaves the particle details and makes the basic display Custom.
  ASSERT_EQ(RunShell("sed -i -e 's/^Dust Detail=.*/Dust Detail=\"4\"/' -e 's/^Special FX=.*/Special FX=\"3\"/' "
                     "-e 's/^Skid Detail=.*/Skid Detail=\"3\"/' -e 's/^Basic Display=.*/Basic Display=\"0\"/' '" +
                     P("Profiles/PlayerNameNeverUsed/PlayerNameNeverUsed.PLR") + "'"),
            0);
  Write("display.txt",
        "0.40 mouse move 550 430\n0.50 mouse button left down\n0.55 mouse button left up\n"
        "1.00 mouse move 250 60\n1.10 mouse button left down\n1.15 mouse button left up\n"
        "1.50 mouse move 530 438\n1.60 mouse button left down\n1.65 mouse button left up\n");
  ASSERT_EQ(Tool("frontend run . --input display.txt --frames 34 --show 'setting:Dust Detail' "
                 "--show 'setting:Special FX' --show 'setting:Skid Detail' --show 'setting:Basic Display'"),
            0)
      << err;
  EXPECT_NE(out.find("page \"PAGES\" \"OPTIONS_DISPLAY\""), std::string::npos) << out;
  for (const char *line : {"setting Dust Detail \"3\"", "setting Special FX \"4\"", "setting Skid Detail \"3\"",
                           "setting Basic Display \"0\""})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
