package manna.host;

import java.util.Arrays;

/**
 * The native quick-action manager: publishes the home-screen shortcut and
 * rotates its message. On desktop "publishing" is recorded in CallLog.
 */
public final class QuickActionManager {
    private static QuickActionManager instance;

    private String[] titles = new String[0];
    private String[] types = new String[0];
    private String[] icons = new String[0];
    private String[] messages = new String[0];
    private boolean enabled;
    private boolean debugLogging;
    private boolean initialized;
    private int index;

    private QuickActionManager() {}

    public static synchronized QuickActionManager getInstance(MainActivity activity) {
        if (activity == null) throw new IllegalArgumentException("activity is null");
        if (instance == null) instance = new QuickActionManager();
        return instance;
    }

    private void record(String method, String detail) {
        CallLog.addNative("QuickActionManager." + method, detail);
    }

    public synchronized void initialize() {
        initialized = true;
        record("initialize", "");
    }

    public synchronized void setConfigurationData(String[] titles, String[] types, String[] icons, String[] messages) {
        if (titles == null || types == null || icons == null || messages == null)
            throw new IllegalArgumentException("configuration arrays must not be null");
        if (titles.length != types.length || titles.length != icons.length || titles.length != messages.length)
            throw new IllegalArgumentException("configuration arrays differ in length");
        this.titles = titles.clone();
        this.types = types.clone();
        this.icons = icons.clone();
        this.messages = messages.clone();
        if (index >= titles.length) index = 0;
        record("setConfigurationData", Arrays.toString(titles));
    }

    public synchronized void setQuickActionEnabled(boolean on) {
        enabled = on;
        record("setQuickActionEnabled", Boolean.toString(on));
    }

    public synchronized void setDebugLoggingEnabled(boolean on) {
        debugLogging = on;
        record("setDebugLoggingEnabled", Boolean.toString(on));
    }

    public synchronized void updateQuickAction() {
        String shown = enabled && titles.length > 0 ? titles[index] : "";
        record("updateQuickAction", shown);
    }

    /** True when the intent came from the shortcut: its item becomes the current one. */
    public synchronized boolean handleQuickAction(Intent intent) {
        if (intent == null || intent.getStringExtra("shortcut_type") == null) return false;
        int configIndex = intent.getIntExtra("configIndex", -1);
        if (configIndex >= 0 && configIndex < titles.length) index = configIndex;
        record("handleQuickAction", intent.getStringExtra("shortcut_type"));
        return true;
    }

    public synchronized int getCurrentMessageIndex() {
        return index;
    }

    public synchronized void rotateToNextMessage() {
        if (titles.length > 0) index = (index + 1) % titles.length;
        record("rotateToNextMessage", Integer.toString(index));
    }

    public synchronized void debugPrintCurrentState() {
        String state = "initialized=" + initialized + " enabled=" + enabled + " debug=" + debugLogging
                + " index=" + index + " items=" + titles.length;
        if (debugLogging) System.out.println("[QuickActionManager native] " + state);
        record("debugPrintCurrentState", state);
    }
}
