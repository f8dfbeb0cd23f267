package manna.host;

import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * The calls the shell makes on the host's native classes other than the
 * bridge: each is recorded in CallLog with its arguments and its answer, and
 * tests can make any of them throw ("QuickActionManager.initialize",
 * "Intent.removeExtra").
 */
public final class NativeCalls {
    private static final Set<String> failing = ConcurrentHashMap.newKeySet();

    private NativeCalls() {}

    /** From now on the named call throws IllegalStateException("native <name> failed"). */
    public static void failOn(String name) {
        failing.add(name);
    }

    /** Every call works again. */
    public static void failNothing() {
        failing.clear();
    }

    /** Records the call with its answer, or throws when tests asked it to fail. */
    static void record(String name, Object answer, Object... args) {
        if (failing.contains(name)) {
            String message = "native " + name + " failed";
            CallLog.addNative(name, args, null, message);
            throw new IllegalStateException(message);
        }
        CallLog.addNative(name, args, answer, null);
    }
}
