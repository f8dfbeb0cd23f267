#pragma once
// A whole round trip through the native host, as the sample game logic runs
// it: initialise the facade (the reference host when the settings say
// "host.kind": "java", the empty host otherwise or when no host can be
// found), commit a few analytics events, read remote values and the server
// time, and show a rewarded ad through a RewardedAd unit. The reward and the
// close are logged as they arrive from the host; Finished() turns true after
// the close. Main thread; the callbacks arrive in later frames.

#include <functional>

namespace MobileApp::Demo {

// Starts the round trip; returns at once. A second call starts nothing.
void RunHostRoundTrip();
// True once RunHostRoundTrip has been called.
bool RoundTripStarted();
// True once the ad's close callback (or its failure) has arrived.
bool RoundTripFinished();

}  // namespace MobileApp::Demo
