package manna.host;

/**
 * The host's main activity. Its toString answers the bridge descriptor: where
 * the bridge object is and which of its methods implements each operation.
 */
public final class MainActivity {
    private static volatile String descriptorOverride;
    private static volatile boolean answerNull;
    private static volatile Intent launchIntent = launchIntentFromProperty();

    /** The intent the app was launched with (extras from a shortcut, if any). */
    public Intent getIntent() {
        return launchIntent;
    }

    /**
     * A launch from the shortcut when manna.host.launchShortcut is "type:index"
     * (the shell checks the setting's form); a plain launch otherwise.
     */
    private static Intent launchIntentFromProperty() {
        String shortcut = System.getProperty("manna.host.launchShortcut", "");
        int colon = shortcut.lastIndexOf(':');
        if (colon <= 0) return new Intent();
        try {
            return Intent.fromShortcut(shortcut.substring(0, colon), Integer.parseInt(shortcut.substring(colon + 1)));
        } catch (NumberFormatException e) {
            return new Intent();
        }
    }

    /** Makes the app look launched with this intent (null: none). */
    public static void setLaunchIntent(Intent intent) {
        launchIntent = intent;
    }

    public static String defaultDescriptor() {
        return "{\"bridge\":{\"clazz\":\"manna.host.Bridge\",\"instance\":\"instance\","
                + "\"on\":\"onEvent\",\"Do\":\"doRequest\",\"Is\":\"isTrue\",\"open\":\"open\","
                + "\"set\":\"set\",\"get_int\":\"getInt\",\"get_string\":\"getString\","
                + "\"get_long\":\"getLong\",\"get_float\":\"getFloat\",\"get_double\":\"getDouble\","
                + "\"get_object\":\"getObject\"},"
                + "\"ILane\":{\"clazz\":\"manna.host.HostCallback\",\"on\":\"onEvent\"}}";
    }

    /** Makes toString answer another text (null: the default again). */
    public static void useDescriptor(String text) {
        descriptorOverride = text;
        answerNull = false;
    }

    /** Makes toString answer null. */
    public static void answerNullDescriptor() {
        answerNull = true;
    }

    @Override
    public String toString() {
        if (answerNull) return null;
        String text = descriptorOverride;
        return text != null ? text : defaultDescriptor();
    }
}
