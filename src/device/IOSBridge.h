#pragma once
// The place of the iOS bridge; empty in this Android build.

namespace SDK::Bridge {

class IOSBridge {
public:
    IOSBridge() = default;
};

}  // namespace SDK::Bridge
