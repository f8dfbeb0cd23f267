package manna.host;

import java.util.ArrayList;
import java.util.List;

/** A record of every call the bridge received, in order, for tests and diagnostics. */
public final class CallLog {
    private static final List<String> records = new ArrayList<>();
    private static volatile boolean enabled = true;

    private CallLog() {}

    static void add(String method, String key, Integer intValue, Boolean boolValue, String strValue,
                    Object anyObject, boolean hasObject) {
        if (!enabled) return;
        StringBuilder b = new StringBuilder("{\"method\":").append(Json.quote(method));
        b.append(",\"key\":").append(Json.quote(key));
        if (intValue != null) b.append(",\"intValue\":").append(intValue);
        if (boolValue != null) b.append(",\"boolValue\":").append(boolValue);
        b.append(",\"strValue\":").append(Json.quote(strValue));
        if (hasObject) {
            b.append(",\"objectClass\":").append(anyObject == null ? "null" : Json.quote(anyObject.getClass().getName()));
            b.append(",\"object\":").append(anyObject == null ? "null" : Json.quote(String.valueOf(anyObject)));
        }
        b.append('}');
        synchronized (records) {
            records.add(b.toString());
        }
    }

    /** A call of another native class (its method and one detail text). */
    static void addNative(String method, String detail) {
        add(method, detail, null, null, null, null, false);
    }

    /** The record as a JSON array of call objects. */
    public static String asJson() {
        synchronized (records) {
            return "[" + String.join(",", records) + "]";
        }
    }

    public static void clear() {
        synchronized (records) {
            records.clear();
        }
    }

    /** Recording off keeps long benchmark runs from growing the record. */
    public static void setEnabled(boolean on) {
        enabled = on;
    }
}
