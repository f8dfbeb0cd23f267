#include "platform/java/Jvm.h"

#include <dlfcn.h>

#include <cstdlib>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "platform/java/JavaError.h"

namespace manna::java {

namespace {

std::atomic<JavaVM*> g_vm{nullptr};
std::mutex g_startMutex;
std::function<void(const std::string&)> g_onOutput;  // set once before the JVM starts

// Formats a second time only when needed: 1023 characters fit small with the terminator, while
// 1024 need the heap. The first pass reads a copy because a va_list cannot be read twice.
jint JNICALL PrintHook(FILE* stream, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[1024];
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (length >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    } else if (length > 0) {
        text.assign(small, static_cast<size_t>(length));
    }
    std::fputs(text.c_str(), stream ? stream : stderr);
    if (g_onOutput)
        g_onOutput(text);
    return length;
}

using GetCreatedJavaVMs = jint(JNICALL*)(JavaVM**, jsize, jsize*);
using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// libjvm is opened when a JVM is first wanted, not linked: a run without the
// Java host neither maps its 20 MB nor runs its relocations and start-up code.
// The pinned JDK's library first, then whichever the loader's search finds.
constexpr const char* kJvmLibraries[] = {MANNA_JVM_LIBRARY, "libjvm.so"};

// An entry point of a JVM library already in the process (a device's, or the
// one a Java launcher opened), or of ours once opened; null when none is.
void* LoadedJvmSymbol(const char* name) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name))
        return symbol;
    for (const char* library : kJvmLibraries)
        if (void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD))
            if (void* symbol = dlsym(handle, name))
                return symbol;
    return nullptr;
}

CreateJavaVM OpenJvmLibrary(const std::string& chosen) {
    std::vector<std::string> libraries(std::begin(kJvmLibraries), std::end(kJvmLibraries));
    // A machine whose JDK is not where the SDK was built names its own.
    if (const char* home = std::getenv("JAVA_HOME"); home && *home == '/')
        libraries.insert(libraries.begin(), std::string(home) + "/lib/server/libjvm.so");
    if (!chosen.empty())
        libraries = {chosen};
    std::string errors;
    for (const auto& library : libraries) {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* why = dlerror();
            errors += errors.empty() ? "" : "; ";
            errors += why ? why : library;
            continue;
        }
        if (void* create = dlsym(handle, "JNI_CreateJavaVM"))
            return reinterpret_cast<CreateJavaVM>(create);
        errors += errors.empty() ? "" : "; ";
        errors += library + " has no JNI_CreateJavaVM";
    }
    throw JavaError("Failed to start the Java VM: cannot load libjvm: " + errors);
}

// Detaches a thread that this layer attached, when the thread ends.
struct ThreadAttachment {
    JNIEnv* env = nullptr;
    // Stays false for a thread that was already attached when Env first saw it, and for the one
    // that created the VM, so neither is detached here.
    bool attachedHere = false;
    ~ThreadAttachment() {
        if (attachedHere)
            if (JavaVM* vm = g_vm.load())
                vm->DetachCurrentThread();
    }
};
// Initial-exec: every call into Java reads it, and the shell's library is
// loaded at start-up, never opened later.
__attribute__((tls_model("initial-exec"))) thread_local ThreadAttachment t_attachment;

}  // namespace

bool Jvm::AttachRunning() {
    if (g_vm.load())
        return true;
    const auto getCreated =
        reinterpret_cast<GetCreatedJavaVMs>(LoadedJvmSymbol("JNI_GetCreatedJavaVMs"));
    if (!getCreated)
        return false;
    JavaVM* vms[1];
    jsize count = 0;
    if (getCreated(vms, 1, &count) != JNI_OK || count == 0)
        return false;
    g_vm.store(vms[0]);
    return true;
}

void Jvm::Start(const JvmOptions& options) {
    std::lock_guard lock(g_startMutex);
    if (AttachRunning())
        return;
    const CreateJavaVM create = OpenJvmLibrary(options.library);

    std::vector<std::string> texts;
    if (!options.classPath.empty())
        texts.push_back("-Djava.class.path=" + options.classPath);
    texts.insert(texts.end(), options.options.begin(), options.options.end());
    std::vector<JavaVMOption> vmOptions;
    for (auto& t : texts)
        vmOptions.push_back({t.data(), nullptr});
    if (options.onOutput) {
        g_onOutput = options.onOutput;
        vmOptions.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&PrintHook)});
    }

    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(vmOptions.size());
    args.options = vmOptions.data();
    args.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint rc = create(&vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK)
        throw JavaError("Failed to start the Java VM: JNI_CreateJavaVM returned " +
                        std::to_string(rc));
    g_vm.store(vm);
    t_attachment.env = env;  // the creating thread stays attached for the process
}

bool Jvm::IsRunning() {
    return g_vm.load() != nullptr;
}

JavaVM* Jvm::Vm() {
    return g_vm.load();
}

JNIEnv* Jvm::Env() {
    if (t_attachment.env)
        return t_attachment.env;
    JavaVM* vm = g_vm.load();
    if (!vm)
        throw JavaError("No Java VM is running");
    JNIEnv* env = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10);
    if (rc == JNI_EDETACHED) {
        // A daemon thread does not hold up the VM's shutdown.
        if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
            throw JavaError("Failed to attach a thread to the Java VM");
        t_attachment.attachedHere = true;
    } else if (rc != JNI_OK) {
        throw JavaError("Failed to get the Java environment: GetEnv returned " +
                        std::to_string(rc));
    }
    // Cached only after success, so a call that threw is tried afresh next time.
    t_attachment.env = env;
    return env;
}

}  // namespace manna::java
