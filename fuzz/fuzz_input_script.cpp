// The input script: the input is a script file, loaded as the "inputscript=" switch loads it;
// a script that loads is then played event by event against the devices it drives.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "input/inputscript.h"

using ktrn::InputScript;

// Stores the input as play.txt, loads it into a heap-allocated script and checks either outcome. A
// refused script must carry an error text and no events. An accepted one has its clock moved to
// each event's time in turn, and after each move the keyboard is read and every reported
// controller is described, opened and read. The events must therefore already be in time order,
// and the script must report itself finished after the last one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteFile("play.txt", data, size)) Fuzz_Fail("cannot store the input on disk");
  InputScript *s = new InputScript;
  const bool loaded = s->Load("play.txt");
  if (strnlen(s->error, sizeof s->error) >= sizeof s->error) Fuzz_Fail("error text not terminated");
  if (!loaded) {
    if (!s->error[0]) Fuzz_Fail("a refused script without an error");
    if (!s->events.empty()) Fuzz_Fail("a refused script kept events");
    delete s;
    return 0;
  }
  // Equal times are allowed, and a script of no events or one event passes untested.
  for (size_t i = 1; i < s->events.size(); ++i)
    if (s->events[i - 1].time > s->events[i].time) Fuzz_Fail("events out of time order");
  s->CreateInterface();
  for (size_t i = 0; i < s->events.size(); ++i) {
    s->BeginFrame(s->events[i].time);
    uint8_t keys[256];
    s->ReadKeyboard(keys);
    const int count = s->JoystickCount();
    if (count < 0 || count > ktrn::SCRIPT_JOYSTICKS) Fuzz_Fail("controller count out of range");
    for (int j = 0; j < count; ++j) {
      SysJoystickInfo info;
      if (!s->DescribeJoystick(j, &info)) Fuzz_Fail("a present controller cannot be described");
      if (strnlen(info.name, sizeof info.name) >= sizeof info.name) Fuzz_Fail("controller name not terminated");
      const int h = s->OpenJoystick(j);
      SysJoystickState st;
      if (h < 0 || !s->ReadJoystick(h, &st)) Fuzz_Fail("a present controller cannot be read");
      for (int32_t a : st.axes)
        if (a < 0 || a > 65535) Fuzz_Fail("axis value out of range");
    }
  }
  // This also holds for an accepted script with no events, where the loop above never ran.
  if (!s->Finished()) Fuzz_Fail("events left after the last event's time");
  delete s;
  return 0;
}
