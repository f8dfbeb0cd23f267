// Fuzz target: the bridge descriptor, the JSON text the host's activity
// answers. Any text must either parse into the descriptor's parts or fail
// with the shell's error; nothing else may escape, crash or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/AndroidAppBase.h"
#include "platform/core/Errors.h"
#include "platform/java/ClassInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto d = MobileApp::AndroidAppBase::ParseDescriptor(text);
        // The names that would reach JNI go through the same checks.
        for (const auto& name : {d.bridgeClass, d.laneClass})
            if (name)
                manna::java::IsValidJavaName(*name, true);
        for (const auto& name : {d.bridgeInstance, d.laneOn})
            if (name)
                manna::java::IsValidJavaName(*name, false);
        for (const char* logical : {"on", "Do", "Is", "open", "set", "get_int", "get_string",
                                    "get_long", "get_float", "get_double", "get_object"}) {
            try {
                if (auto method = MobileApp::AndroidAppBase::MemberAsString(d.bridge, logical))
                    manna::java::IsValidJavaName(*method, false);
            } catch (const manna::core::ShellError&) {
            }
        }
    } catch (const manna::core::ShellError&) {
    }
    return 0;
}
