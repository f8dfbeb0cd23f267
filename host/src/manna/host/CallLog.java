package manna.host;

import java.util.ArrayList;
import java.util.List;

/**
 * A record of every call the bridge received, in order, for tests and
 * diagnostics. A call is kept as it came (what may change later is copied)
 * and written as JSON only when the record is read: the app's calls pay for
 * no formatting.
 */
public final class CallLog {
    private static final List<Entry> records = new ArrayList<>();
    private static volatile boolean enabled = true;

    private CallLog() {}

    private interface Entry {
        String json();
    }

    /** A bridge call: {"method", "key", "intValue"?, "boolValue"?, "strValue", "objectClass"?, "object"?}. */
    private static final class BridgeCall implements Entry {
        private final String method;
        private final String key;
        private final Integer intValue;
        private final Boolean boolValue;
        private final String strValue;
        private final boolean hasObject;
        private final Class<?> objectClass;  // null for a null object
        private final String object;          // its text at the time of the call

        BridgeCall(String method, String key, Integer intValue, Boolean boolValue, String strValue,
                   Object anyObject, boolean hasObject) {
            this.method = method;
            this.key = key;
            this.intValue = intValue;
            this.boolValue = boolValue;
            this.strValue = strValue;
            this.hasObject = hasObject;
            this.objectClass = anyObject == null ? null : anyObject.getClass();
            this.object = hasObject && anyObject != null ? String.valueOf(anyObject) : null;
        }

        @Override
        public String json() {
            StringBuilder b = new StringBuilder("{\"method\":").append(Json.quote(method));
            b.append(",\"key\":").append(Json.quote(key));
            if (intValue != null) b.append(",\"intValue\":").append(intValue);
            if (boolValue != null) b.append(",\"boolValue\":").append(boolValue);
            b.append(",\"strValue\":").append(Json.quote(strValue));
            if (hasObject) {
                b.append(",\"objectClass\":").append(objectClass == null ? "null" : Json.quote(objectClass.getName()));
                b.append(",\"object\":").append(object == null ? "null" : Json.quote(object));
            }
            return b.append('}').toString();
        }
    }

    /** A call of another native class: {"method", "args", "answer" | "thrown"}. */
    private static final class NativeCall implements Entry {
        private final String method;
        private final Object[] args;  // each as valueAt made it
        private final Object answer;
        private final String thrown;

        NativeCall(String method, Object[] args, Object answer, String thrown) {
            this.method = method;
            this.args = new Object[args.length];
            for (int i = 0; i < args.length; i++) this.args[i] = valueAt(args[i]);
            this.answer = valueAt(answer);
            this.thrown = thrown;
        }

        @Override
        public String json() {
            StringBuilder b = new StringBuilder("{\"method\":").append(Json.quote(method)).append(",\"args\":[");
            for (int i = 0; i < args.length; i++) {
                if (i > 0) b.append(',');
                b.append(valueAsJson(args[i]));
            }
            b.append(']');
            if (thrown != null) b.append(",\"thrown\":").append(Json.quote(thrown));
            else b.append(",\"answer\":").append(valueAsJson(answer));
            return b.append('}').toString();
        }
    }

    /** JSON text written at the time of the call, for a value that may change afterwards. */
    private static final class Written {
        final String json;

        Written(String json) {
            this.json = json;
        }
    }

    /** The class of a value recorded by its class name. */
    private static final class ClassOf {
        final Class<?> type;

        ClassOf(Class<?> type) {
            this.type = type;
        }
    }

    static void add(String method, String key, Integer intValue, Boolean boolValue, String strValue,
                    Object anyObject, boolean hasObject) {
        if (!enabled) return;
        Entry e = new BridgeCall(method, key, intValue, boolValue, strValue, anyObject, hasObject);
        synchronized (records) {
            records.add(e);
        }
    }

    /**
     * A call of another native class: its arguments, and its answer or the
     * message of what it threw.
     */
    static void addNative(String method, Object[] args, Object answer, String thrown) {
        if (!enabled) return;
        Entry e = new NativeCall(method, args, answer, thrown);
        synchronized (records) {
            records.add(e);
        }
    }

    /** What a value is kept as: itself when it cannot change, else a copy or its class. */
    private static Object valueAt(Object v) {
        if (v == null || v instanceof String || v instanceof Boolean || v instanceof Number) return v;
        if (v instanceof String[]) return ((String[]) v).clone();
        if (v instanceof Intent) return new Written(((Intent) v).extrasAsJson());
        return new ClassOf(v.getClass());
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
        if (v instanceof Written) return ((Written) v).json;
        return Json.quote(((ClassOf) v).type.getName());
    }

    /** The record as a JSON array of call objects. */
    public static String asJson() {
        synchronized (records) {
            StringBuilder b = new StringBuilder("[");
            for (int i = 0; i < records.size(); i++) {
                if (i > 0) b.append(',');
                b.append(records.get(i).json());
            }
            return b.append(']').toString();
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
