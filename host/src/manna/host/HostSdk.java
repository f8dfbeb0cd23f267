package manna.host;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A desktop stand-in for the host SDK: device values, remote configuration
 * from a JSON file, a server clock and ads that load after a delay. Events
 * are reported to the callback on the SDK's own threads, as a device does.
 *
 * System properties: manna.host.remoteConfig (file path), manna.host.adLoadMs,
 * manna.host.eventDelayMs.
 */
public final class HostSdk {
    // The answers that mean "no value", as the shell expects them.
    static final int NO_INT = -1;
    static final long NO_LONG = -1L;
    static final float NO_FLOAT = -1f;
    static final double NO_DOUBLE = -1d;
    static final String NO_STRING = "";

    private final Map<String, Object> device = new ConcurrentHashMap<>();
    private final Map<String, Object> remoteConfig = new HashMap<>();
    private final Map<String, Object> abValues = new HashMap<>();
    private final Map<String, Object> jsonConfig = new HashMap<>();
    private final Map<Integer, Boolean> adReady = new ConcurrentHashMap<>();
    private final ScheduledExecutorService threads;
    private final long adLoadMs;
    private final long eventDelayMs;
    private volatile HostCallback callback;
    private volatile boolean serverTimeSynced;
    private volatile boolean remoteConfigReady;
    private volatile boolean startupReports = true;

    HostSdk() {
        adLoadMs = Long.getLong("manna.host.adLoadMs", 100L);
        eventDelayMs = Long.getLong("manna.host.eventDelayMs", 20L);
        AtomicInteger count = new AtomicInteger();
        ThreadFactory factory = r -> {
            Thread t = new Thread(r, "manna-host-" + count.incrementAndGet());
            t.setDaemon(true);
            return t;
        };
        ScheduledThreadPoolExecutor pool = new ScheduledThreadPoolExecutor(2, factory);
        threads = pool;
        // Starts the pool's threads and loads its task classes now, with the
        // SDK, rather than inside the app's first requests that schedule work:
        // a thread's start waits until the new thread runs, which on a busy
        // machine can take milliseconds.
        pool.prestartAllCoreThreads();
        threads.execute(() -> {});
        prepareFirstUse();
        device.put(Actions.GetLanguageCode, "en");
        device.put(Actions.GetCountryCode, "US");
        device.put(Actions.GetServerCountryCode, "US");
        device.put(Actions.GetAppName, "Manna");
        device.put(Actions.GetVersionName, "1.0.0");
        device.put(Actions.GetPackageName, "org.manna.bible");
        device.put(Actions.GetPlatformId, "desktop");
        device.put(Actions.GetIfa, "00000000-0000-0000-0000-000000000000");
        device.put(Actions.GetVersionCode, 100);
        device.put(Actions.GetInstalledDays, 0);
        device.put(Actions.GetNorchHeightPx, 0);
        device.put(Actions.GetNativeLayoutID, 0);
        device.put(Actions.GetScreenSafeTopPx, 0f);
        device.put(Actions.GetScreenSafeBottomPx, 0f);
        device.put(Actions.GetScreenSafeStatusbarPx, 0f);
        device.put(Actions.GetScreenScaleRate, 1f);
        device.put(Actions.GetTotalLtv, 0d);
        device.put(Actions.IsNetworkAvailable, true);
        loadRemoteConfig(System.getProperty("manna.host.remoteConfig", ""));
    }

    /** Overrides one device value (a String, Integer, Float, Double or Boolean). */
    public void setDeviceValue(String key, Object value) {
        device.put(key, value);
    }

    @SuppressWarnings("unchecked")
    private void loadRemoteConfig(String path) {
        if (path.isEmpty()) return;
        try {
            Object root = Json.parse(new String(Files.readAllBytes(Paths.get(path)), StandardCharsets.UTF_8));
            if (!(root instanceof Map)) throw new IllegalArgumentException("top level is not an object");
            Map<String, Object> map = (Map<String, Object>) root;
            copyObject(map.get("remoteConfig"), remoteConfig);
            copyObject(map.get("abValues"), abValues);
            copyObject(map.get("jsonConfig"), jsonConfig);
        } catch (IOException | IllegalArgumentException e) {
            System.err.println("Failed to load remote config '" + path + "': " + e.getMessage());
        }
    }

    @SuppressWarnings("unchecked")
    private static void copyObject(Object from, Map<String, Object> to) {
        if (from instanceof Map) to.putAll((Map<String, Object>) from);
    }

    /** Whether attaching reports remote config and server time (tests turn it off). */
    public void setStartupReports(boolean on) {
        startupReports = on;
    }

    /** Called when the shell hands over its callback: starts the SDK's own work. */
    void attach(HostCallback cb) {
        callback = cb;
        if (!startupReports) {
            remoteConfigReady = true;
            serverTimeSynced = true;
            return;
        }
        threads.schedule(new RemoteConfigFetched(), eventDelayMs, TimeUnit.MILLISECONDS);
        threads.schedule(new ServerTimeSynced(), eventDelayMs, TimeUnit.MILLISECONDS);
    }

    void report(String key, int intValue, String strValue) {
        HostCallback cb = callback;
        if (cb != null) cb.onEvent(key, intValue, strValue);
    }

    // --- ads ---

    void loadAd(int position) {
        threads.schedule(new AdLoaded(position, false), adLoadMs, TimeUnit.MILLISECONDS);
    }

    boolean showAd(int position) {
        if (adReady.remove(position) == null) return false;
        threads.schedule(new AdShown(position), eventDelayMs, TimeUnit.MILLISECONDS);
        return true;
    }

    void loadAndShowAd(int position) {
        threads.schedule(new AdLoaded(position, true), adLoadMs, TimeUnit.MILLISECONDS);
    }

    void destroyAd(int position) {
        adReady.remove(position);
    }

    boolean isAdReady(int position) {
        return adReady.containsKey(position);
    }

    // The SDK's scheduled work, as named classes rather than lambdas (as a
    // device's build tools turn them into): a lambda's call site is linked the
    // first time it runs, inside the app's request; a class is prepared with
    // the SDK (see prepareFirstUse).

    private final class RemoteConfigFetched implements Runnable {
        @Override
        public void run() {
            remoteConfigReady = true;
            report(Actions.RemoteConfigSuc, 0, "");
        }
    }

    private final class ServerTimeSynced implements Runnable {
        @Override
        public void run() {
            serverTimeSynced = true;
            report(Actions.ServerTimestampUpdateSuc, 0, "");
        }
    }

    private final class AdLoaded implements Runnable {
        private final int position;
        private final boolean thenShow;

        AdLoaded(int position, boolean thenShow) {
            this.position = position;
            this.thenShow = thenShow;
        }

        @Override
        public void run() {
            adReady.put(position, true);
            report(Actions.ADLoaded, position, adPayload(position));
            if (thenShow) showAd(position);
        }
    }

    private final class AdShown implements Runnable {
        private final int position;

        AdShown(int position) {
            this.position = position;
        }

        @Override
        public void run() {
            report(Actions.ADDisplayed, position, adPayload(position));
            if (position == 1) report(Actions.ADRewarded, position, adPayload(position));
            report(Actions.ADClosed, position, adPayload(position));
        }
    }

    /**
     * Loads, verifies and initialises the host's own classes that the app's
     * first requests reach behind the classes it calls (the call record, the
     * scheduled work, the launch intent), as a device's SDK has them ready
     * when the app starts, so that the app's first frame with the SDK does not
     * pay for them. Initialising them has no effect of its own: no call is
     * made and nothing is recorded.
     */
    private static void prepareFirstUse() {
        Class<?>[] classes = {CallLog.class, Json.class, NativeCalls.class, Intent.class,
            RemoteConfigFetched.class, ServerTimeSynced.class, AdLoaded.class, AdShown.class};
        ClassLoader loader = HostSdk.class.getClassLoader();
        for (Class<?> c : classes) {
            try {
                Class.forName(c.getName(), true, loader);
            } catch (ClassNotFoundException e) {
                throw new IllegalStateException("host class " + c.getName() + " is missing", e);
            }
        }
    }

    private static String adPayload(int position) {
        return "{\"position\":" + position + ",\"ecpm\":0.0125}";
    }

    // --- values ---

    boolean isCondition(String key, String strValue) {
        if (Actions.IsServerTimestampUpdated.equals(key)) return serverTimeSynced;
        if (Actions.IsRemoteConfigBoolValue.equals(key)) return remoteConfigReady && Boolean.TRUE.equals(remoteConfig.get(strValue));
        if (Actions.IsJsonConfigBoolValue.equals(key)) return Boolean.TRUE.equals(jsonConfig.get(strValue));
        Object v = device.get(key);
        return Boolean.TRUE.equals(v);
    }

    int intValue(String key, String strValue) {
        Object v;
        if (Actions.GetRemoteConfigINTValue.equals(key)) v = remoteConfigReady ? remoteConfig.get(strValue) : null;
        else if (Actions.GetRemoteAbValue.equals(key)) v = remoteConfigReady ? abValues.get(strValue) : null;
        else if (Actions.GetJsonConfigINTValue.equals(key)) v = jsonConfig.get(strValue);
        else v = device.get(key);
        return v instanceof Number ? ((Number) v).intValue() : NO_INT;
    }

    String stringValue(String key, String strValue) {
        Object v;
        if (Actions.GetRemoteConfigStringValue.equals(key)) v = remoteConfigReady ? remoteConfig.get(strValue) : null;
        else if (Actions.GetJsonConfigStringValue.equals(key)) v = jsonConfig.get(strValue);
        else if (Actions.GetCacheTopEcpm.equals(key)) v = null;
        else v = device.get(key);
        return v instanceof String ? (String) v : NO_STRING;
    }

    long longValue(String key) {
        if (Actions.GetServerTimestamp.equals(key)) return serverTimeSynced ? System.currentTimeMillis() : NO_LONG;
        Object v = device.get(key);
        return v instanceof Number ? ((Number) v).longValue() : NO_LONG;
    }

    float floatValue(String key, String strValue) {
        Object v = Actions.GetRemoteConfigFloatValue.equals(key)
                ? (remoteConfigReady ? remoteConfig.get(strValue) : null)
                : device.get(key);
        return v instanceof Number ? ((Number) v).floatValue() : NO_FLOAT;
    }

    double doubleValue(String key, String strValue) {
        if (Actions.GetCacheTopEcpm.equals(key)) return adReady.isEmpty() ? NO_DOUBLE : 0.0125;
        Object v = device.get(key);
        return v instanceof Number ? ((Number) v).doubleValue() : NO_DOUBLE;
    }

    Object objectValue(String key) {
        return device.get(key);
    }
}
