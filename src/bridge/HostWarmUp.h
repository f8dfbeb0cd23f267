#pragma once
// The host's one-time start-up costs, paid on a worker thread while the boot
// waits: the first use of the host's classes loads, verifies and initialises
// them (the bridge object builds the host SDK), and the first callback proxy
// makes its class. Done on the main thread, MobileBase::Init(false) would pay
// them all in the frame the game starts (tens of ms).
//
// The worker only reads the descriptor and prepares classes, as their first
// use would: it calls none of the bridge's methods, so the host sees the same
// calls in the same order. Start: after the JVM has started and the
// application class loader is cached. Await: main thread, before the host's
// first use.

#include <functional>
#include <optional>
#include <string>

#include "platform/java/JavaObject.h"

namespace MobileApp {

class HostWarmUp {
public:
    HostWarmUp() = delete;

    // Names a host class that another layer uses in the game's first frame,
    // from the player's current activity (native classes ship in its package),
    // or none. Runs on the worker.
    using ClassNamer = std::function<std::optional<std::string>(const manna::java::JavaObject&)>;

    // Adds a class for the worker to prepare too (initialised, its public
    // methods listed). Register before the host starts (a static
    // registration): a worker already started does not see it. A class that
    // cannot be prepared is left for its first use, which reports it.
    static void AlsoPrepare(ClassNamer namer);

    // Starts the worker unless one has been started already.
    static void Start(const std::string& playerClass);
    // Waits until the worker has finished; at once when none was started.
    // MobileBase::Init calls it, so the host's first calls never overlap it.
    static void Await();
};

}  // namespace MobileApp
