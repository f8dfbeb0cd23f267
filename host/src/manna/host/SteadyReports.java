package manna.host;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.locks.LockSupport;

/**
 * Host threads that keep reporting events at a steady rate until stopped, as
 * a busy SDK does while the game runs: each thread reports one event every
 * interval, cycling through the given keys and payloads, on its own schedule
 * (a thread that falls behind catches up without sleeping).
 */
public final class SteadyReports {
    private static final List<Thread> threads = new ArrayList<>();
    private static final AtomicLong sent = new AtomicLong();
    private static volatile boolean running;

    private SteadyReports() {}

    /**
     * Starts threadCount threads, each reporting perSecond events a second;
     * event i of a thread has key keys[i % n], int value i and payload
     * payloads[i % n]. A running set is stopped first.
     */
    public static synchronized void start(String[] keys, String[] payloads, int threadCount, int perSecond) {
        stop();
        if (keys.length == 0 || keys.length != payloads.length)
            throw new IllegalArgumentException("keys and payloads must be non-empty and of one length");
        running = true;
        final long interval = TimeUnit.SECONDS.toNanos(1) / Math.max(1, perSecond);
        for (int t = 0; t < threadCount; t++) {
            final long offset = interval * t / threadCount;
            Thread thread = new Thread(() -> {
                HostSdk sdk = Bridge.instance.sdk();
                long next = System.nanoTime() + offset;
                for (int i = 0; running; i++) {
                    long wait = next - System.nanoTime();
                    if (wait > 0) LockSupport.parkNanos(wait);
                    int k = i % keys.length;
                    sdk.report(keys[k], i, payloads[k]);
                    sent.incrementAndGet();
                    next += interval;
                }
            }, "manna-host-steady-" + t);
            thread.setDaemon(true);
            thread.start();
            threads.add(thread);
        }
    }

    /** Stops the threads and waits for them; returns the events reported since the first start. */
    public static synchronized long stop() {
        running = false;
        for (Thread t : threads) {
            try {
                t.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        threads.clear();
        return sent.get();
    }
}
