#pragma once
// A handle to a Java class, found by its dotted name and kept as a global
// reference for the process (handles of the same name share one class and its
// id caches). Static field reads, static calls and construction by the types
// of the C++ arguments (JavaTypes.h). Any thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/java/ClassInfo.h"
#include "platform/java/JavaObject.h"

namespace manna::java {

class JavaClass {
public:
    // Raises JavaError "Java class 'a.b.C' not found" when there is none.
    // Once an application class loader is set, classes are found through it
    // (its parents give the system classes); before, with FindClass.
    static JavaClass Find(const std::string& dottedName);
    // Find, then initialise the class and list its public methods, so that its
    // first use (a static call, a call by declared types) finds it ready.
    static JavaClass Prepare(const std::string& dottedName);

    // On a device a natively attached thread's FindClass sees only the system
    // class loader, not the application's classes (the player, the bridge of
    // the descriptor, the proxy helper): the application's loader is cached
    // once at start and used on every thread from then on.
    static void SetApplicationClassLoader(const JavaObject& loader);
    // Takes the loader of `anchorClass` as found with FindClass on the calling
    // thread (a device's main thread sees the application's classes). False,
    // and nothing changes, when the class is not found there.
    static bool UseClassLoaderOf(const std::string& anchorClass);

    const std::string& Name() const { return info_->name(); }
    jclass get() const { return info_->get(); }
    ClassInfo& Info() const { return *info_; }

    // Reads a public static field; R as for call results. A field whose
    // declared type does not fit R raises JavaError naming both.
    template <typename R>
    R GetStatic(std::string_view field) const;

    template <typename R, typename... Args>
    R CallStatic(std::string_view method, const Args&... args) const;

    // A new object through the constructor with exactly these parameter types.
    template <typename... Args>
    JavaObject New(const Args&... args) const;

private:
    explicit JavaClass(std::shared_ptr<ClassInfo> info) : info_(std::move(info)) {}
    std::shared_ptr<ClassInfo> info_;
};

}  // namespace manna::java

#include "platform/java/JavaClassImpl.h"
