#pragma once
// Remote configuration, A/B values and server time. Placeholder until the
// analytics facade lands: Init registers nothing.

namespace MobileApp {

class MobileAb {
public:
    MobileAb() = delete;
    // Called by MobileBase::Init, on the main thread.
    static void Init();
};

}  // namespace MobileApp
