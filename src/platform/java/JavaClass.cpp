#include "platform/java/JavaClass.h"

#include <unordered_map>

namespace manna::java {

JavaClass JavaClass::Find(const std::string& dottedName) {
    // Never destroyed: class references stay valid for the whole process.
    static auto& mutex = *new std::mutex;
    static auto& classes = *new std::unordered_map<std::string, std::shared_ptr<ClassInfo>>;
    {
        std::lock_guard lock(mutex);
        if (auto it = classes.find(dottedName); it != classes.end())
            return JavaClass(it->second);
    }
    if (!IsValidJavaName(dottedName, true))
        throw JavaError("Invalid Java class name '" + dottedName + "'");
    JNIEnv* env = Jvm::Env();
    std::string slashed = dottedName;
    for (char& c : slashed)
        if (c == '.')
            c = '/';
    LocalRef<jclass> local(env, env->FindClass(slashed.c_str()));
    if (!local || env->ExceptionCheck()) {
        env->ExceptionClear();
        throw JavaError("Java class '" + dottedName + "' not found");
    }
    auto info = std::make_shared<ClassInfo>(env, local.get(), dottedName);
    std::lock_guard lock(mutex);
    auto [it, _] = classes.emplace(dottedName, std::move(info));
    return JavaClass(it->second);
}

}  // namespace manna::java
