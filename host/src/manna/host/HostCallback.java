package manna.host;

/** How the host reports events to the shell: the callback interface of the bridge. */
public interface HostCallback {
    void onEvent(String key, int intValue, String strValue);
}
