/*
 * Brackets drawing with a device query and reads the answer back later, one round at a time:
 * Begin, End, then GetResult until it succeeds. The issued field carries the state between them:
 * Begin sets it, End and GetResult demand it, and a successful GetResult clears it.
 */
#include "engine/scene/renderquery.h"

#include <cstring>

#include "engine/engine.h"
#include "platform/sys_gfx.h"

RenderQuery::RenderQuery() : type(0), query(nullptr), issued(0) { memset(name, 0, sizeof name); }

RenderQuery::~RenderQuery() { ReleaseDevice(); }

void RenderQuery::ReleaseDevice() {
  if (query) query->Release();
  query = nullptr;
}

int RenderQuery::Begin() {
  if (!query) {
    SetEngineError(ENGINE_FAILURE, "No hw query object for %s", name);
    return ENGINE_FAILURE;
  }
  if (issued) {
    SetEngineError(ENGINE_FAILURE, "Query already issued for %s", name);
    return ENGINE_FAILURE;
  }
  if (query->Issue(SYS_GFX_ISSUE_BEGIN) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Error issuing query begin.");
    return ENGINE_FAILURE;
  }
  issued = 1;
  return ENGINE_OK;
}

int RenderQuery::End() {
  if (!query) {
    SetEngineError(ENGINE_FAILURE, "No hw query object for %s", name);
    return ENGINE_FAILURE;
  }
  if (!issued) {
    SetEngineError(ENGINE_FAILURE, "No pending query for %s", name);
    return ENGINE_FAILURE;
  }
  if (query->Issue(SYS_GFX_ISSUE_END) != SYS_GFX_OK) {
    SetEngineError(ENGINE_FAILURE, "Error issuing query end.");
    return ENGINE_FAILURE;
  }
  // issued stays set here: the query is pending until its data have been read, and Begin refuses a
  // new round before that.
  return ENGINE_OK;
}

int RenderQuery::GetResult(void *data, int size, int flush) {
  if (!query) {
    SetEngineError(ENGINE_FAILURE, "No hw query object for %s", name);
    return ENGINE_FAILURE;
  }
  if (!issued) {
    SetEngineError(ENGINE_FAILURE, "No pending query for %s", name);
    return ENGINE_FAILURE;
  }
  // A read that fails keeps issued set, so the caller can ask again later.
  if (query->GetData(data, size, flush != 0) != SYS_GFX_OK) return ENGINE_FAILURE;
  issued = 0;
  return ENGINE_OK;
}
