// Device queries by name: the lens flare counts the samples of its light that pass the depth
// test. The device renderer keeps them in its query list.
#pragma once
#include <cstdint>

class SysGfxQuery;

enum {
  RENDER_QUERY_NAME_SIZE = 64,  // at most 63 characters kept
  RENDER_QUERY_OCCLUSION = 9,   // the query type callers ask for: samples passing the depth test
};

struct RenderQuery {
  char name[RENDER_QUERY_NAME_SIZE];
  int type;
  SysGfxQuery *query;  // the device's object; null once released
  uint8_t issued;      // begun and not yet answered

  RenderQuery();
  ~RenderQuery();  // releases the device object

  // Each failure records its message with the query's name and returns -1.
  int Begin();
  int End();
  // 0 with the data (the query is then answered); -1 without a message while the data are
  // not there yet (flush: let the device start on it) or the device failed.
  int GetResult(void *data, int size, int flush);
  // Lets go of the device object (lost devices, device release).
  void ReleaseDevice();
};
