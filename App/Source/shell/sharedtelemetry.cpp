#include "shell/sharedtelemetry.h"

#include "shell/trace.h"

namespace ktrn {

GRes SharedTelemetry::Open() {
  TRACE(2, "Entered SharedTelemetry::Open()");
  return 0;
}

GRes SharedTelemetry::Reset() {
  TRACE(2, "Entered SharedTelemetry::Reset()");
  return 0;
}

void SharedTelemetry::Update() {}

GRes SharedTelemetry::Close() {
  TRACE(2, "Entered SharedTelemetry::Close()");
  return 0;
}

}  // namespace ktrn
