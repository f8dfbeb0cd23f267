#include "platform/java/ClassInfo.h"

#include "platform/java/JavaError.h"
#include "platform/java/JniCore.h"
#include "platform/java/JniText.h"
#include "platform/java/Jvm.h"
#include "platform/java/LocalRef.h"

namespace manna::java {

namespace {

// "int" -> "I", "a.b.C" -> "La/b/C;", "[I" and "[La.b.C;" -> "[I", "[La/b/C;".
std::string SignatureOfTypeName(const std::string& name) {
    static const std::pair<const char*, const char*> primitives[] = {
        {"int", "I"},  {"boolean", "Z"}, {"long", "J"},  {"float", "F"}, {"double", "D"},
        {"byte", "B"}, {"char", "C"},    {"short", "S"}, {"void", "V"}};
    for (const auto& [java, sig] : primitives)
        if (name == java)
            return sig;
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '.')
            c = '/';
    return name[0] == '[' ? slashed : "L" + slashed + ";";
}

}  // namespace

bool IsValidJavaName(std::string_view name, bool allowDots) {
    if (name.empty())
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '$' || (allowDots && c == '.');
        if (!ok)
            return false;
    }
    return name.front() != '.' && name.back() != '.';
}

std::string ClassNameOf(JNIEnv* env, jclass cls) {
    const JniCore& core = JniCore::Get(env);
    LocalRef<jstring> name(env,
                           static_cast<jstring>(env->CallObjectMethod(cls, core.classGetName)));
    ThrowIfPending(env, "reading a Java class name");
    return FromJavaString(env, name.get()).value_or("");
}

ClassInfo::ClassInfo(JNIEnv* env, jclass cls, std::string name)
    : cls_(static_cast<jclass>(env->NewGlobalRef(cls))), name_(std::move(name)) {}

ClassInfo::~ClassInfo() {
    if (!cls_)
        return;
    // Handles may die on a thread that never touched Java, or at process exit.
    if (JavaVM* vm = Jvm::Vm()) {
        JNIEnv* env = nullptr;
        if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10) == JNI_OK)
            env->DeleteGlobalRef(cls_);
    }
}

jmethodID ClassInfo::Method(JNIEnv* env, std::string_view method, const std::string& signature,
                            bool isStatic) {
    std::lock_guard lock(mutex_);
    for (const auto& m : methods_)
        if (m.signature == &signature && m.isStatic == isStatic && m.name == method)
            return m.id;
    if (method != "<init>" && !IsValidJavaName(method, false))
        throw JavaError("Invalid Java method name '" + std::string(method) + "' on '" + name_ +
                        "'");
    const std::string methodName(method);
    jmethodID id = isStatic ? env->GetStaticMethodID(cls_, methodName.c_str(), signature.c_str())
                            : env->GetMethodID(cls_, methodName.c_str(), signature.c_str());
    if (!id || env->ExceptionCheck()) {
        env->ExceptionClear();
        throw JavaError("Java method '" + name_ + "." + methodName + signature + "' not found");
    }
    methods_.push_back({methodName, &signature, isStatic, id});
    return id;
}

const ClassInfo::Field& ClassInfo::StaticField(JNIEnv* env, std::string_view field) {
    std::lock_guard lock(mutex_);
    for (const auto& f : fields_)
        if (f.name == field)
            return f.field;
    const std::string fieldName(field);
    const std::string where = "Java field '" + name_ + "." + fieldName + "'";
    if (!IsValidJavaName(field, false))
        throw JavaError("Invalid " + where);
    const JniCore& core = JniCore::Get(env);
    LocalRef<jstring> jname(env, NewJavaString(env, std::string_view(fieldName)));
    LocalRef<jobject> reflected(env, env->CallObjectMethod(cls_, core.classGetField, jname.get()));
    ThrowIfPending(env, where + " not found");
    const jint modifiers = env->CallIntMethod(reflected.get(), core.fieldGetModifiers);
    ThrowIfPending(env, where);
    constexpr jint kStatic = 0x0008;
    if ((modifiers & kStatic) == 0)
        throw JavaError(where + " is not static");
    LocalRef<jclass> type(
        env, static_cast<jclass>(env->CallObjectMethod(reflected.get(), core.fieldGetType)));
    ThrowIfPending(env, where);
    Field result{env->FromReflectedField(reflected.get()),
                 SignatureOfTypeName(ClassNameOf(env, type.get()))};
    ThrowIfPending(env, where);
    fields_.push_back({fieldName, std::move(result)});
    return fields_.back().field;
}

}  // namespace manna::java
