#pragma once
// The ad facade. Placeholder until the ad units land: Init registers nothing.

namespace MobileApp {

class MobileAd {
public:
    MobileAd() = delete;
    // Called once per start-up by MobileBase::Init, on the main thread.
    static void Init();
};

}  // namespace MobileApp
