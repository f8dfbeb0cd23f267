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

    /**
     * A call of another native class: its arguments, and its answer or the
     * message of what it threw ({"method", "args", "answer" | "thrown"}).
     */
    static void addNative(String method, Object[] args, Object answer, String thrown) {
        if (!enabled) return;
        StringBuilder b = new StringBuilder("{\"method\":").append(Json.quote(method)).append(",\"args\":[");
        for (int i = 0; i < args.length; i++) {
            if (i > 0) b.append(',');
            b.append(valueAsJson(args[i]));
        }
        b.append(']');
        if (thrown != null) b.append(",\"thrown\":").append(Json.quote(thrown));
        else b.append(",\"answer\":").append(valueAsJson(answer));
        b.append('}');
        synchronized (records) {
            records.add(b.toString());
        }
    }

    private static String valueAsJson(Object v) {
        if (v == null) return "null";
        if (v instanceof String) return Json.quote((String) v);
        if (v instanceof Boolean || v instanceof Number) return v.toString();
        if (v instanceof String[]) {
            StringBuilder b = new StringBuilder("[");
            String[] items = (String[]) v;
            for (int i = 0; i < items.length; i++) {
                if (i > 0) b.append(',');
                b.append(Json.quote(items[i]));
            }
            return b.append(']').toString();
        }
        if (v instanceof Intent) return ((Intent) v).extrasAsJson();
        return Json.quote(v.getClass().getName());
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
