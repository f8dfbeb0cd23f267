package manna.host;

/**
 * The native quick-action manager: publishes the home-screen shortcut and
 * rotates its message. On desktop "publishing" is recorded in CallLog, where
 * every call appears with its arguments and its answer (or what it threw);
 * NativeCalls.failOn makes any of its methods throw.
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
    private String published = "";

    private QuickActionManager() {}

    /** The next getInstance makes a new manager (tests start from a fresh device). */
    public static synchronized void reset() {
        instance = null;
    }

    private static void call(String method, Object answer, Object... args) {
        NativeCalls.record("QuickActionManager." + method, answer, args);
    }

    public static synchronized QuickActionManager getInstance(MainActivity activity) {
        call("getInstance", null, activity);
        if (activity == null) throw new IllegalArgumentException("activity is null");
        if (instance == null) instance = new QuickActionManager();
        return instance;
    }

    public synchronized void initialize() {
        call("initialize", null);
        initialized = true;
    }

    public synchronized void setConfigurationData(String[] titles, String[] types, String[] icons, String[] messages) {
        call("setConfigurationData", null, titles, types, icons, messages);
        if (titles == null || types == null || icons == null || messages == null)
            throw new IllegalArgumentException("configuration arrays must not be null");
        if (titles.length != types.length || titles.length != icons.length || titles.length != messages.length)
            throw new IllegalArgumentException("configuration arrays differ in length");
        this.titles = titles.clone();
        this.types = types.clone();
        this.icons = icons.clone();
        this.messages = messages.clone();
        if (index >= titles.length) index = 0;
    }

    public synchronized void setQuickActionEnabled(boolean on) {
        call("setQuickActionEnabled", null, on);
        enabled = on;
    }

    public synchronized void setDebugLoggingEnabled(boolean on) {
        call("setDebugLoggingEnabled", null, on);
        debugLogging = on;
    }

    /**
     * Publishes the shortcut: the current item's title, or none while disabled.
     * Refreshing a shortcut that already shows the current item moves on to the
     * next one, so the message rotates each time the app leaves.
     */
    public synchronized void updateQuickAction() {
        call("updateQuickAction", null);
        if (!enabled || titles.length == 0) {
            published = "";
            return;
        }
        if (published.equals(titles[index])) index = (index + 1) % titles.length;
        published = titles[index];
    }

    /** True when the intent came from the shortcut: its item becomes the current one. */
    public synchronized boolean handleQuickAction(Intent intent) {
        boolean fromShortcut = intent != null && intent.getStringExtra("shortcut_type") != null;
        call("handleQuickAction", fromShortcut, intent);
        if (!fromShortcut) return false;
        int configIndex = intent.getIntExtra("configIndex", -1);
        if (configIndex >= 0 && configIndex < titles.length) index = configIndex;
        return true;
    }

    public synchronized int getCurrentMessageIndex() {
        call("getCurrentMessageIndex", index);
        return index;
    }

    public synchronized void rotateToNextMessage() {
        int next = titles.length > 0 ? (index + 1) % titles.length : index;
        call("rotateToNextMessage", null);
        index = next;
    }

    /** The shortcut's title as last published ("" when none or disabled). */
    public synchronized String publishedTitle() {
        return published;
    }

    public synchronized void debugPrintCurrentState() {
        call("debugPrintCurrentState", null);
        String state = "initialized=" + initialized + " enabled=" + enabled + " debug=" + debugLogging
                + " index=" + index + " items=" + titles.length + " published=" + Json.quote(published);
        if (debugLogging) System.out.println("[QuickActionManager native] " + state);
    }
}
