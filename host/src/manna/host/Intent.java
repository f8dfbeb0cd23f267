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
        extras.remove(name);
    }
}
