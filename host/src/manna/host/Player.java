package manna.host;

/** The engine's player class on the host: it holds the running activity. */
public final class Player {
    public static MainActivity currentActivity = new MainActivity();

    private Player() {}
}
