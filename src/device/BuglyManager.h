#pragma once
// Entry point of the second crash-reporting service; nothing to start in this
// build.

namespace SDK::Bugly {

class BuglyManager {
public:
    BuglyManager() = delete;
    static void Init() {}
};

}  // namespace SDK::Bugly
