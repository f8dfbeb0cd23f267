package manna.host;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The host's bridge object: the eleven methods the shell calls, with exactly
 * the parameter and result types it sends. Every call is recorded in CallLog.
 */
public final class Bridge {
    public static final Bridge instance = new Bridge();

    /** A key whose requests fail inside the host, to exercise error paths. */
    public static final String FAILING_KEY = "HostFailsHere";

    private final HostSdk sdk = new HostSdk();
    private volatile HostCallback callback;

    private Bridge() {}

    public HostSdk sdk() {
        return sdk;
    }

    private static void failIfAsked(String key) {
        if (FAILING_KEY.equals(key)) throw new IllegalStateException("host failed on " + key);
    }

    public void onEvent(String key, int intValue, String strValue) {
        CallLog.add("on", key, intValue, null, strValue, null, false);
        failIfAsked(key);
    }

    public void doRequest(String key, int intValue, boolean boolValue, String strValue) {
        CallLog.add("Do", key, intValue, boolValue, strValue, null, false);
        failIfAsked(key);
        if (Actions.LoadAD.equals(key)) sdk.loadAd(intValue);
        else if (Actions.Load2ShowAD.equals(key)) sdk.loadAndShowAd(intValue);
        else if (Actions.DestroyAD.equals(key)) sdk.destroyAd(intValue);
    }

    public boolean isTrue(String key, int intValue, String strValue) {
        CallLog.add("Is", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        if (Actions.CallShowAD.equals(key)) return sdk.showAd(intValue);
        if (Actions.IsADCacheExisted.equals(key) || Actions.IsADCacheExistedForFrequently.equals(key))
            return sdk.isAdReady(intValue);
        if (Actions.IsAppExisted.equals(key)) return "org.manna.bible".equals(strValue);
        return sdk.isCondition(key, strValue);
    }

    public boolean open(String key, String strValue, int intValue) {
        CallLog.add("open", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        return !Actions.OpenAppWithPackage.equals(key) || "org.manna.bible".equals(strValue);
    }

    public void set(String key, int intValue, boolean boolValue, String strValue, Object anyObject) {
        CallLog.add("set", key, intValue, boolValue, strValue, anyObject, true);
        failIfAsked(key);
        if ("game".equals(key) && anyObject instanceof HostCallback) {
            callback = (HostCallback) anyObject;
            sdk.attach(callback);
        }
    }

    public int getInt(String key, int intValue, String strValue) {
        CallLog.add("get_int", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        return sdk.intValue(key, strValue);
    }

    public String getString(String key, int intValue, String strValue) {
        CallLog.add("get_string", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        if ("EchoForTest".equals(key)) return strValue;
        return sdk.stringValue(key, strValue);
    }

    public long getLong(String key, int intValue, String strValue) {
        CallLog.add("get_long", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        return sdk.longValue(key);
    }

    public float getFloat(String key, int intValue, String strValue) {
        CallLog.add("get_float", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        return sdk.floatValue(key, strValue);
    }

    public double getDouble(String key, int intValue, String strValue) {
        CallLog.add("get_double", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        return sdk.doubleValue(key, strValue);
    }

    public Object getObject(String key, int intValue, String strValue) {
        CallLog.add("get_object", key, intValue, null, strValue, null, false);
        failIfAsked(key);
        return sdk.objectValue(key);
    }

    // --- test and diagnostic controls ---

    /** Whether the SDK reports remote config and server time when the callback arrives. */
    public static void setStartupReports(boolean on) {
        instance.sdk.setStartupReports(on);
    }

    /** The callback the shell handed over under "game"; null before. */
    public static Object callback() {
        return instance.callback;
    }

    /** Reports one event on a new host thread and waits until it has been reported. */
    public static void reportFromHostThread(String key, int intValue, String strValue) throws InterruptedException {
        Thread t = new Thread(() -> instance.sdk.report(key, intValue, strValue), "manna-host-report");
        t.start();
        t.join();
    }

    private static java.util.concurrent.ExecutorService burstThreads;
    private static int burstThreadCount;

    /**
     * Reports events from several host threads at once (threads kept from one
     * burst to the next). Each event carries a sequence number taken under
     * one lock together with the report, so the numbers give the order in
     * which the events reached the shell.
     */
    public static synchronized void reportFromThreads(String key, int threadCount, int perThread)
            throws InterruptedException, java.util.concurrent.ExecutionException {
        if (burstThreads == null || burstThreadCount != threadCount) {
            if (burstThreads != null) burstThreads.shutdown();
            AtomicInteger names = new AtomicInteger();
            burstThreads = java.util.concurrent.Executors.newFixedThreadPool(threadCount, r -> {
                Thread t = new Thread(r, "manna-host-burst-" + names.incrementAndGet());
                t.setDaemon(true);
                return t;
            });
            burstThreadCount = threadCount;
        }
        Object lock = new Object();
        AtomicInteger sequence = new AtomicInteger();
        CountDownLatch start = new CountDownLatch(1);
        java.util.List<java.util.concurrent.Future<?>> done = new java.util.ArrayList<>();
        for (int i = 0; i < threadCount; i++) {
            final int index = i;
            done.add(burstThreads.submit(() -> {
                try {
                    start.await();
                } catch (InterruptedException e) {
                    return;
                }
                for (int k = 0; k < perThread; k++) {
                    synchronized (lock) {
                        int n = sequence.getAndIncrement();
                        instance.sdk.report(key, n, index + ":" + k);
                    }
                }
            }));
        }
        start.countDown();
        for (java.util.concurrent.Future<?> f : done) f.get();
    }

    /** Calls the callback with an arbitrary method name and arguments, on the calling thread. */
    public static void invokeCallback(String method, Object[] args) throws Throwable {
        Object cb = instance.callback;
        if (cb == null) throw new IllegalStateException("no callback registered");
        java.lang.reflect.InvocationHandler handler = java.lang.reflect.Proxy.getInvocationHandler(cb);
        handler.invoke(cb, findMethod(cb, method), args);
    }

    private static java.lang.reflect.Method findMethod(Object cb, String name) throws NoSuchMethodException {
        for (Class<?> iface : cb.getClass().getInterfaces())
            for (java.lang.reflect.Method m : iface.getMethods())
                if (m.getName().equals(name)) return m;
        return Shapes.class.getMethod(name);
    }

    /** Methods whose names the tests send to the callback's handler. */
    public static final class Shapes {
        public void ONEVENT() {}
        public void OnEvent() {}
        public void somethingElse() {}
    }
}
