package manna.jni;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;

/**
 * Invocation handler whose calls reach a C++ object of the shell. The shell
 * registers {@link #invoke0} with RegisterNatives and creates proxies through
 * {@link #create}; the handle names the C++ object in the shell's registry.
 */
public final class NativeProxy implements InvocationHandler {
    private final long handle;
    private final String interfaceName;

    private NativeProxy(long handle, String interfaceName) {
        this.handle = handle;
        this.interfaceName = interfaceName;
    }

    public static Object create(String interfaceName, long handle) throws ClassNotFoundException {
        ClassLoader loader = NativeProxy.class.getClassLoader();
        Class<?> iface = Class.forName(interfaceName, true, loader);
        if (!iface.isInterface()) {
            throw new IllegalArgumentException(interfaceName + " is not an interface");
        }
        return Proxy.newProxyInstance(loader, new Class<?>[] {iface}, new NativeProxy(handle, interfaceName));
    }

    /**
     * Makes the proxy class for the interface, which the JDK keeps per loader,
     * so that a later create finds it ready. The proxy made here is dropped
     * unused: handle 0 names no C++ object.
     */
    public static void prepare(String interfaceName) throws ClassNotFoundException {
        create(interfaceName, 0);
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) {
        // Object's own methods answer by identity, so proxies work as keys.
        if (method.getDeclaringClass() == Object.class) {
            switch (method.getName()) {
                case "equals":
                    return proxy == args[0];
                case "hashCode":
                    return System.identityHashCode(proxy);
                default:
                    return "NativeProxy(" + interfaceName + ")@" + Long.toString(handle);
            }
        }
        Object answer = invoke0(handle, method.getName(), args);
        Class<?> type = method.getReturnType();
        if (answer == null && type.isPrimitive() && type != void.class) {
            return zeroOf(type);
        }
        return answer;
    }

    private static Object zeroOf(Class<?> type) {
        if (type == boolean.class) return Boolean.FALSE;
        if (type == int.class) return 0;
        if (type == long.class) return 0L;
        if (type == float.class) return 0f;
        if (type == double.class) return 0d;
        if (type == short.class) return (short) 0;
        if (type == byte.class) return (byte) 0;
        return (char) 0;
    }

    private static native Object invoke0(long handle, String method, Object[] args);
}
