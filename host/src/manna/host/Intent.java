package manna.host;

import java.util.LinkedHashMap;
import java.util.Map;

/** The launch intent of the activity, with its extras, as the shell reads it. */
public final class Intent {
    private final Map<String, Object> extras = new LinkedHashMap<>();

    public synchronized Intent putExtra(String name, String value) {
        extras.put(name, value);
        return this;
    }

    public synchronized Intent putExtra(String name, int value) {
        extras.put(name, value);
        return this;
    }

    public synchronized String getStringExtra(String name) {
        Object v = extras.get(name);
        return v instanceof String ? (String) v : null;
    }

    public synchronized int getIntExtra(String name, int defaultValue) {
        Object v = extras.get(name);
        return v instanceof Integer ? (Integer) v : defaultValue;
    }

    public synchronized boolean hasExtra(String name) {
        return extras.containsKey(name);
    }

    public synchronized void removeExtra(String name) {
        NativeCalls.record("Intent.removeExtra", null, name);
        extras.remove(name);
    }

    /** The launch intent of a tap on the shortcut showing item `configIndex` of type `type`. */
    public static Intent fromShortcut(String type, int configIndex) {
        return new Intent().putExtra("shortcut_type", type).putExtra("configIndex", configIndex);
    }

    /** The extras as a JSON object, for the call record. */
    synchronized String extrasAsJson() {
        StringBuilder b = new StringBuilder("{");
        for (Map.Entry<String, Object> e : extras.entrySet()) {
            if (b.length() > 1) b.append(',');
            Object v = e.getValue();
            b.append(Json.quote(e.getKey())).append(':').append(v instanceof String ? Json.quote((String) v) : String.valueOf(v));
        }
        return b.append('}').toString();
    }
}
