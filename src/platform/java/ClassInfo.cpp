/*
 * Resolves and caches JNI method and field ids for Java classes. ClassInfo::Of keeps one shared
 * record per class, which holds a global reference to it. Method first searches the record's list
 * without a lock, then asks JNI for the exact signature, and falls back to Resolve, which goes
 * through the class's members by reflection and accepts compatible types. StaticField works by
 * reflection and caches by name. SignatureOfTypeName turns reflected type names into JNI form, so
 * they can be compared with the signatures callers pass in.
 */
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
    // Array names already carry their brackets and, for objects, the L and semicolon; only a plain
    // class name needs them added.
    return name[0] == '[' ? slashed : "L" + slashed + ";";
}

// "(ILjava/lang/String;[I)V" -> {"I", "Ljava/lang/String;", "[I"}, "V".
void SplitSignature(const std::string& sig, std::vector<std::string>& params, std::string& result) {
    size_t i = 1;
    // Reads one type from i and moves i past it: brackets first, then a name up to its semicolon
    // or a single letter. In the example above, i goes 1, 2, 20, 22. The signature must be well
    // formed.
    const auto token = [&]() {
        const size_t start = i;
        while (sig[i] == '[')
            ++i;
        if (sig[i] == 'L')
            i = sig.find(';', i);
        ++i;
        return sig.substr(start, i - start);
    };
    while (i < sig.size() && sig[i] != ')')
        params.push_back(token());
    ++i;
    result = token();
}

bool IsReference(const std::string& t) {
    return t[0] == 'L' || t[0] == '[';
}

bool ArgumentFits(const std::string& wanted, const std::string& declared) {
    if (wanted == declared)
        return true;
    if (!IsReference(wanted) || !IsReference(declared))
        return false;
    if (wanted == "Ljava/lang/Object;")
        return true;
    if (wanted == "Ljava/lang/String;")
        return declared == "Ljava/lang/Object;" || declared == "Ljava/lang/CharSequence;";
    return false;
}

// Any reference result fits any other: a wanted Object accepts a declared List. Void and
// primitives must be equal.
bool ResultFits(const std::string& wanted, const std::string& declared) {
    return wanted == declared || (IsReference(wanted) && IsReference(declared));
}

std::vector<std::string> ParameterSignatures(JNIEnv* env, jobject member, jmethodID getTypes) {
    LocalRef<jobjectArray> types(
        env, static_cast<jobjectArray>(env->CallObjectMethod(member, getTypes)));
    ThrowIfPending(env, "reading parameter types");
    std::vector<std::string> out;
    const jsize n = env->GetArrayLength(types.get());
    for (jsize k = 0; k < n; ++k) {
        LocalRef<jclass> type(env, static_cast<jclass>(env->GetObjectArrayElement(types.get(), k)));
        ThrowIfPending(env, "reading parameter types");
        out.push_back(SignatureOfTypeName(ClassNameOf(env, type.get())));
    }
    return out;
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
    // Matters only with allowDots: ".a" and "a." are refused, "a.b" passes.
    return name.front() != '.' && name.back() != '.';
}

std::string ClassNameOf(JNIEnv* env, jclass cls) {
    const JniCore& core = JniCore::Get(env);
    LocalRef<jstring> name(env,
                           static_cast<jstring>(env->CallObjectMethod(cls, core.classGetName)));
    ThrowIfPending(env, "reading a Java class name");
    return FromJavaString(env, name.get()).value_or("");
}

// The global reference keeps the class loaded, which keeps cached method and field ids valid, and
// lets other threads use it after the caller's own reference is gone.
ClassInfo::ClassInfo(JNIEnv* env, jclass cls, std::string name)
    : cls_(static_cast<jclass>(env->NewGlobalRef(cls))), name_(std::move(name)) {}

std::shared_ptr<ClassInfo> ClassInfo::Of(JNIEnv* env, jclass cls) {
    // Never destroyed: records are handed out for the whole process.
    static auto& mutex = *new std::mutex;
    static auto& records = *new std::vector<std::shared_ptr<ClassInfo>>;
    {
        std::lock_guard lock(mutex);
        // Compared by identity, not name: separate references can denote one class, and two class
        // loaders can each define a class of the same name.
        for (const auto& record : records)
            if (env->IsSameObject(record->cls_, cls))
                return record;
    }
    // Built with the mutex released, so the Java call for the name does not hold up other threads.
    // If another thread was faster, this record is dropped on return.
    auto record = std::make_shared<ClassInfo>(env, cls, ClassNameOf(env, cls));
    std::lock_guard lock(mutex);
    for (const auto& other : records)
        if (env->IsSameObject(other->cls_, cls))
            return other;  // another thread made it meanwhile
    records.push_back(record);
    return record;
}

ClassInfo::~ClassInfo() {
    for (const MethodEntry* m = methods_.load(); m;) {
        const MethodEntry* next = m->next;
        delete m;
        m = next;
    }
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
    const auto find = [&]() -> jmethodID {
        for (const MethodEntry* m = methods_.load(std::memory_order_acquire); m; m = m->next)
            if (m->signature == &signature && m->isStatic == isStatic && m->name == method)
                return m->id;
        return nullptr;
    };
    if (jmethodID id = find())
        return id;
    std::lock_guard lock(mutex_);
    // Looked up again under the lock, since another thread may have added the entry after the
    // first search.
    if (jmethodID id = find())
        return id;
    if (method != "<init>" && !IsValidJavaName(method, false))
        throw JavaError("Invalid Java method name '" + std::string(method) + "' on '" + name_ +
                        "'");
    const std::string methodName(method);
    jmethodID id = isStatic ? env->GetStaticMethodID(cls_, methodName.c_str(), signature.c_str())
                            : env->GetMethodID(cls_, methodName.c_str(), signature.c_str());
    if (!id || env->ExceptionCheck()) {
        // A failed lookup leaves a Java exception pending, and it must be cleared before Resolve
        // makes further JNI calls.
        env->ExceptionClear();
        id = Resolve(env, methodName, signature, isStatic);
    }
    if (!id)
        throw JavaError("Java method '" + name_ + "." + methodName + signature + "' not found");
    // The new entry is complete, including its link to the old head, before the release store
    // publishes it; the acquire load in find relies on that. Entries are const and freed only in
    // the destructor, so readers need no lock.
    methods_.store(new MethodEntry{methodName, &signature, isStatic, id, methods_.load()},
                   std::memory_order_release);
    return id;
}

// Called with mutex_ held. The first member that fits wins, in the order reflection lists them.
// For a wanted (Ljava/lang/Object;)Ljava/lang/Object; a declared method taking String and
// returning List fits, though the exact lookup misses it. Null means that none fits, and Method
// then throws.
jmethodID ClassInfo::Resolve(JNIEnv* env, const std::string& method, const std::string& signature,
                             bool isStatic) {
    std::vector<std::string> wanted;
    std::string wantedResult;
    SplitSignature(signature, wanted, wantedResult);
    const JniCore& core = JniCore::Get(env);
    const bool constructor = method == "<init>";
    LocalRef<jobjectArray> members(
        env, static_cast<jobjectArray>(env->CallObjectMethod(
                 cls_, constructor ? core.classGetConstructors : core.classGetMethods)));
    ThrowIfPending(env, "listing the methods of '" + name_ + "'");
    constexpr jint kStatic = 0x0008;
    const jsize count = env->GetArrayLength(members.get());
    for (jsize k = 0; k < count; ++k) {
        LocalRef<jobject> m(env, env->GetObjectArrayElement(members.get(), k));
        ThrowIfPending(env, "listing the methods of '" + name_ + "'");
        // Constructors have no name or result to compare and cannot be static, so only their
        // parameters decide.
        if (!constructor) {
            LocalRef<jstring> name(
                env, static_cast<jstring>(env->CallObjectMethod(m.get(), core.methodGetName)));
            ThrowIfPending(env, "reading a method name");
            if (FromJavaString(env, name.get()) != method)
                continue;
            const jint modifiers = env->CallIntMethod(m.get(), core.methodGetModifiers);
            ThrowIfPending(env, "reading method modifiers");
            if (((modifiers & kStatic) != 0) != isStatic)
                continue;
            LocalRef<jclass> result(
                env, static_cast<jclass>(env->CallObjectMethod(m.get(), core.methodGetReturnType)));
            ThrowIfPending(env, "reading a result type");
            if (!ResultFits(wantedResult, SignatureOfTypeName(ClassNameOf(env, result.get()))))
                continue;
        }
        const std::vector<std::string> declared = ParameterSignatures(
            env, m.get(),
            constructor ? core.constructorGetParameterTypes : core.methodGetParameterTypes);
        if (declared.size() != wanted.size())
            continue;
        bool fits = true;
        for (size_t p = 0; fits && p < wanted.size(); ++p)
            fits = ArgumentFits(wanted[p], declared[p]);
        if (!fits)
            continue;
        jmethodID id = env->FromReflectedMethod(m.get());
        ThrowIfPending(env, "resolving a method");
        return id;
    }
    return nullptr;
}

const ClassInfo::Field& ClassInfo::StaticField(JNIEnv* env, std::string_view field) {
    // Held for the whole lookup, so concurrent callers resolve a field once. A failure throws
    // before anything is stored, and the next call tries again.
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
    // Pairs the id with the signature of the declared type; an int field gives "I".
    Field result{env->FromReflectedField(reflected.get()),
                 SignatureOfTypeName(ClassNameOf(env, type.get()))};
    ThrowIfPending(env, where);
    fields_.push_back({fieldName, std::move(result)});
    return fields_.back().field;
}

}  // namespace manna::java
