/*
 * Finds Java classes by dotted name and keeps those found for the life of the process. One mutex
 * guards both the application loader and the name map, and it is not held during JNI calls:
 * loading a class can run Java code, and the mutex is not recursive. Failed lookups are not
 * remembered, so a name that FindClass could not see can still be found once the application
 * loader is set.
 */
#include "platform/java/JavaClass.h"

#include <unordered_map>

#include "platform/java/JniCore.h"

namespace manna::java {

namespace {

// Never destroyed: class references stay valid for the whole process.
std::mutex& Mutex() {
    static auto& mutex = *new std::mutex;
    return mutex;
}
JavaObject& ApplicationLoader() {
    static auto& loader = *new JavaObject;
    return loader;
}

// FindClass wants slashes where Class.forName wants dots: "java.lang.Integer" becomes
// "java/lang/Integer". The parameter is a copy, so the caller's name stays as it was.
std::string Slashed(std::string name) {
    for (char& c : name)
        if (c == '.')
            c = '/';
    return name;
}

// Answers a local reference the caller must release, and may leave an exception pending, which
// Find clears. With a loader it uses Class.forName, whose JNI_FALSE argument loads the class
// without running its static initialisers.
jclass FindLocal(JNIEnv* env, const std::string& dottedName, const JavaObject& loader) {
    if (!loader)
        return env->FindClass(Slashed(dottedName).c_str());
    const JniCore& core = JniCore::Get(env);
    LocalRef<jstring> name(env, NewJavaString(env, std::string_view(dottedName)));
    return static_cast<jclass>(env->CallStaticObjectMethod(core.classClass, core.classForName,
                                                           name.get(), JNI_FALSE, loader.get()));
}

}  // namespace

void JavaClass::SetApplicationClassLoader(const JavaObject& loader) {
    std::lock_guard lock(Mutex());
    ApplicationLoader() = loader;
}

bool JavaClass::UseClassLoaderOf(const std::string& anchorClass) {
    if (!IsValidJavaName(anchorClass, true))
        return false;
    JNIEnv* env = Jvm::Env();
    LocalRef<jclass> cls(env, env->FindClass(Slashed(anchorClass).c_str()));
    if (!cls || env->ExceptionCheck()) {
        // A failed FindClass leaves a Java error pending; it is cleared here so that the caller
        // can go on using JNI after a plain false.
        env->ExceptionClear();
        return false;
    }
    const JniCore& core = JniCore::Get(env);
    // Checked before the answer is adopted: taking a reference with an
    // exception pending is a JNI error.
    const jobject local = env->CallObjectMethod(cls.get(), core.classGetClassLoader);
    ThrowIfPending(env, "reading the class loader of '" + anchorClass + "'");
    JavaObject loader = JavaObject::Adopt(env, local);
    if (!loader)
        return false;  // the bootstrap loader: FindClass sees its classes anyway
    SetApplicationClassLoader(loader);
    return true;
}

JavaClass JavaClass::Find(const std::string& dottedName) {
    static auto& classes = *new std::unordered_map<std::string, std::shared_ptr<ClassInfo>>;
    JavaObject loader;
    {
        std::lock_guard lock(Mutex());
        // A cached name needs no validity check, since it passed one before it was stored.
        if (auto it = classes.find(dottedName); it != classes.end())
            return JavaClass(it->second);
        // Copied under the lock, so the lookup below keeps its loader alive even if another thread
        // sets a new one meanwhile.
        loader = ApplicationLoader();
    }
    if (!IsValidJavaName(dottedName, true))
        throw JavaError("Invalid Java class name '" + dottedName + "'");
    JNIEnv* env = Jvm::Env();
    LocalRef<jclass> local(env, FindLocal(env, dottedName, loader));
    if (!local || env->ExceptionCheck()) {
        env->ExceptionClear();
        throw JavaError("Java class '" + dottedName + "' not found");
    }
    auto info = ClassInfo::Of(env, local.get());
    std::lock_guard lock(Mutex());
    // Two threads may look up the same name at once. emplace leaves an existing entry alone, so
    // the later one drops its own result and both return the first.
    auto [it, _] = classes.emplace(dottedName, std::move(info));
    return JavaClass(it->second);
}

JavaClass JavaClass::Prepare(const std::string& dottedName) {
    JavaClass cls = Find(dottedName);
    JNIEnv* env = Jvm::Env();
    const JniCore& core = JniCore::Get(env);
    JavaObject loader;
    {
        std::lock_guard lock(Mutex());
        loader = ApplicationLoader();
    }
    // Initialising runs the class's static initialisers (linking verifies it
    // first); the public methods' list is what a call by declared types reads.
    LocalRef<jstring> name(env, NewJavaString(env, std::string_view(cls.Name())));
    LocalRef<jobject> initialised(
        env, env->CallStaticObjectMethod(core.classClass, core.classForName, name.get(), JNI_TRUE,
                                         loader.get()));
    ThrowIfPending(env, "initialising '" + cls.Name() + "'");
    LocalRef<jobject> methods(env, env->CallObjectMethod(cls.get(), core.classGetMethods));
    ThrowIfPending(env, "listing the methods of '" + cls.Name() + "'");
    return cls;
}

}  // namespace manna::java
