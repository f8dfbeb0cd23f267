/*
 * Holds a Java object through one global reference that all copies of a handle share, and drops it
 * with the last copy. An empty handle has no Ref at all and stands for Java null, so methods that
 * touch the object test ref_ first or rely on their caller having done so. The functions at the
 * end build the error texts for the call templates.
 */
#include "platform/java/JavaObject.h"

#include "platform/java/JavaClass.h"
#include "platform/java/JniCore.h"

namespace manna::java {

// The catch matters because an exception leaving a destructor would end the process.
JavaObject::Ref::~Ref() {
    if (!object)
        return;
    try {
        // Attaches a native thread that drops the last copy without having
        // used Java itself.
        Jvm::Env()->DeleteGlobalRef(object);
    } catch (const JavaError&) {
        // No JVM: nothing left to free.
    }
}

// Leaves `local` to the caller. Null gives an empty handle, not an error.
JavaObject JavaObject::FromLocal(JNIEnv* env, jobject local) {
    JavaObject result;
    if (!local)
        return result;
    result.ref_ = std::make_shared<Ref>();
    result.ref_->object = env->NewGlobalRef(local);
    // NewGlobalRef answers null when memory runs out. The half-made Ref is then destroyed with a
    // null object, which its destructor skips.
    if (!result.ref_->object)
        throw JavaError("Failed to create a Java global reference");
    return result;
}

// Like FromLocal, but releases `local` as well, even when FromLocal throws. The release comes
// after the global reference is made, so the object stays reachable throughout.
JavaObject JavaObject::Adopt(JNIEnv* env, jobject local) {
    LocalRef<jobject> owned(env, local);
    return FromLocal(env, local);
}

// Needs a non-empty handle. The class is looked up once per Ref, so copies share the result; if
// the lookup throws, call_once stays unset and the next call tries again.
ClassInfo& JavaObject::Class(JNIEnv* env) const {
    std::call_once(ref_->clsOnce, [&] {
        LocalRef<jclass> cls(env, env->GetObjectClass(ref_->object));
        ref_->cls = ClassInfo::Of(env, cls.get());
    });
    return *ref_->cls;
}

std::optional<std::string> JavaObject::ToString() const {
    return Call<std::optional<std::string>>("toString");
}

std::string JavaObject::ClassName() const {
    if (!ref_)
        return "null";
    return Class(Jvm::Env()).name();
}

// A null object is an instance of nothing, and the class is not even looked up for it. Otherwise
// an unknown class name raises from Find.
bool JavaObject::IsInstanceOf(const std::string& className) const {
    if (!ref_)
        return false;
    const JavaClass cls = JavaClass::Find(className);
    return Jvm::Env()->IsInstanceOf(ref_->object, cls.get()) != JNI_FALSE;
}

bool JavaObject::Same(const JavaObject& other) const {
    // Two empty handles are the same; an empty and a full one are not.
    if (!ref_ || !other.ref_)
        return !ref_ && !other.ref_;
    // Two references to one object can differ as pointers, so JNI has to compare them.
    return Jvm::Env()->IsSameObject(ref_->object, other.ref_->object) != JNI_FALSE;
}

namespace detail {

void ArgRefs::RaiseTooManyArguments() {
    throw JavaError("A Java call takes at most " + std::to_string(kCapacity) +
                    " reference arguments");
}

void RaiseCallFailure(JNIEnv* env, const ClassInfo& cls, std::string_view member) {
    ThrowIfPending(env, "Java call '" + cls.name() + "." + std::string(member) + "' failed");
    // Reached when nothing was pending and ThrowIfPending returned; a [[noreturn]] function must
    // still throw.
    throw JavaError("Java call '" + cls.name() + "." + std::string(member) + "' failed");
}

bool IsJavaString(JNIEnv* env, jobject value) {
    return env->IsInstanceOf(value, JniCore::Get(env).stringClass) != JNI_FALSE;
}

void RaiseNotAString(JNIEnv* env, const ClassInfo& cls, std::string_view member, jobject value) {
    LocalRef<jclass> type(env, env->GetObjectClass(value));
    throw JavaError("Java call '" + cls.name() + "." + std::string(member) + "' answered a " +
                    ClassNameOf(env, type.get()) + ", not a String");
}

void RaiseNullTarget(std::string_view member) {
    throw JavaError("Java call '" + std::string(member) + "' on a null object");
}

void RaiseFieldType(const ClassInfo& cls, std::string_view field, const std::string& declared,
                    std::string_view wanted) {
    throw JavaError("Java field '" + cls.name() + "." + std::string(field) + "' is declared " +
                    declared + ", read as " + std::string(wanted));
}

}  // namespace detail
}  // namespace manna::java
