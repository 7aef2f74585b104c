// Body and joint description files (".SP"): keyed text, plain or enciphered, with [BODY],
// [JOINT], [HINGE], [BAR] and [JOINT&HINGE] sections. RigidBodySystem::Load (rbsystem.h) reads
// one and builds the system; a failed load leaves one line in the error log.
#pragma once

namespace ktrn {

// The error log in the current folder: removed at the start of every load, appended to by a
// failed one.
extern const char *const kBodyErrorLogName;  // "pmodel_error.txt"

// The message of the last failed load in this process ("" after a successful one).
const char *LastBodyLoadError();

}  // namespace ktrn
