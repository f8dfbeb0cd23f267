// libmanna's own translation unit; the shell's code comes from the subsystem
// libraries linked in whole.
#include "platform/core/Version.h"

namespace manna {
const char* Version() {
    return kVersion;
}
}  // namespace manna
