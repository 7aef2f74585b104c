// zektool frontend: the factory's type table as the tool prints it.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class FrontendTool : public ToolRunTest {};

TEST_F(FrontendTool, TypeLinesForKnownUniqueNoneAndUnknownNames) {
  ASSERT_EQ(Tool("frontend type app_button_exitgame APP_BUTTON_BACKTOMAIN App_Button_PageFade Generic_Button_Normal "
                 "APP_Text_DrivingSchoolInfo APP_Unique_Selbox_DrivingSchoolTheoryList "
                 "APP_Unique_Selbox_24HourEventSelect 'APP_Text Practice1' APP_Slider_Garage_BasicRide"),
            0)
      << err;
  EXPECT_EQ(out,
            "app_button_exitgame index 85 new ExitGameButton args 85 built yes\n"
            "APP_BUTTON_BACKTOMAIN index 86 new ExitGameButton args 86 built yes\n"
            "App_Button_PageFade index 647 new PlainButton args - built yes\n"
            "Generic_Button_Normal unknown\n"
            "APP_Text_DrivingSchoolInfo index 865 none - args - built no\n"
            "APP_Unique_Selbox_DrivingSchoolTheoryList index 57 unique - args - built no\n"
            "APP_Unique_Selbox_24HourEventSelect index 67 unique ChampionshipList args 66 built no\n"
            "APP_Text Practice1 index 774 new SessionNameText args 1 built no\n"
            "APP_Slider_Garage_BasicRide index 257 new GarageBasicSlider args 2,0,1.0 built no\n");
  EXPECT_NE(Tool("frontend type"), 0);
}

}  // namespace
