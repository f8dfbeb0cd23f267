#pragma once
// A Java class held as a global reference, with its method and field ids looked
// up once and cached. Shared by every handle of the class. Any thread: the
// caches are guarded, and JNI ids are valid on every thread.

#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace manna::java {

class ClassInfo {
public:
    // The one record of the class `cls` refers to, for the process: made on
    // first use, then shared by every handle of that class (classes of one
    // name from different loaders get one each).
    static std::shared_ptr<ClassInfo> Of(JNIEnv* env, jclass cls);

    // Takes a new global reference to `cls`.
    ClassInfo(JNIEnv* env, jclass cls, std::string name);
    ~ClassInfo();
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    jclass get() const { return cls_; }
    // The dotted name ("java.lang.Integer").
    const std::string& name() const { return name_; }

    // The id of the method with this signature: exactly, or else a public
    // method of that name whose declared types the arguments fit (an object
    // handle fits any class, a string String, CharSequence or Object; an
    // object result any class). Raises JavaError naming it when none fits. `signature` must outlive
    // the class (the call layer passes signatures built once per type combination).
    jmethodID Method(JNIEnv* env, std::string_view method, const std::string& signature,
                     bool isStatic);

    // How many method ids are cached (diagnostics, tests).
    size_t CachedMethodCount() const {
        size_t n = 0;
        for (const MethodEntry* m = methods_.load(std::memory_order_acquire); m; m = m->next)
            ++n;
        return n;
    }

    struct Field {
        jfieldID id;
        std::string signature;  // the declared type ("I", "Ljava/lang/Object;")
    };
    // A public static field found by name, whatever its type.
    const Field& StaticField(JNIEnv* env, std::string_view field);

private:
    jmethodID Resolve(JNIEnv* env, const std::string& method, const std::string& signature,
                      bool isStatic);

    // Found methods, newest first. Nodes are immutable once published and
    // live as long as the class, so lookups read the list without a lock.
    struct MethodEntry {
        std::string name;
        const std::string* signature;
        bool isStatic;
        jmethodID id;
        const MethodEntry* next;
    };
    struct FieldEntry {
        std::string name;
        Field field;
    };

    jclass cls_;
    std::string name_;
    std::mutex mutex_;
    std::atomic<const MethodEntry*> methods_{nullptr};
    std::vector<FieldEntry> fields_;
};

// Names that reach JNI come from configuration and the host's descriptor;
// anything but a plain Java name is refused before JNI sees it.
bool IsValidJavaName(std::string_view name, bool allowDots);

// A Java class's dotted name ("[I" for arrays, as Class.getName gives it).
std::string ClassNameOf(JNIEnv* env, jclass cls);

}  // namespace manna::java
