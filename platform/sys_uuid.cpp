/*
 * Writes a random libuuid identifier, checking the size libuuid itself cannot.
 */
#include "platform/sys_uuid.h"

#include <uuid/uuid.h>

bool Sys_UuidText(char *out, size_t outSize) {
  if (!out || outSize < 37) return false;
  uuid_t id;
  uuid_generate_random(id);
  uuid_unparse_lower(id, out);
  return true;
}
