/*
 * Converts text between UTF-8 and UTF-16 and moves it in and out of Java strings. Going to Java,
 * DecodeOne reads code points that Utf8ToUtf16 writes as UTF-16 units; coming back, Utf16ToUtf8
 * joins surrogate pairs and AppendUtf8 writes the bytes. Pure ASCII skips the decoding on the way
 * back, and on the way out when it is short. The functions share no state, and the Java references
 * they return are local ones owned by the caller.
 */
#include "platform/java/JniText.h"

#include <vector>

#include "platform/java/JavaError.h"
#include "platform/java/JniCore.h"

namespace manna::java {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at text[i] and advances i; malformed
// sequences (overlong forms, surrogates, truncation) give U+FFFD and consume
// one byte, so decoding always makes progress.
char32_t DecodeOne(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this sequence length. C0 80 decodes to 0, below 0x80, so
    // it is refused as overlong and gives two U+FFFD, one per byte.
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte sits at i + extra. With 3 bytes of text, i = 1 and extra = 2 that is index 3,
    // one past the end.
    if (i + extra >= text.size()) {  // truncated sequence
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

// Does not check cp; the caller replaces lone surrogates first. U+1F600 becomes F0 9F 98 80.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Always enough, since decoding yields at most one unit per byte consumed.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = DecodeOne(utf8, i);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 leaves v = 0xF600: the top ten bits, 0x3D, make D83D and the low ten, 0x200,
            // make DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char32_t u = utf16[i];
        // The bound on i + 1 is tested before the read, so a high surrogate at the very end falls
        // to the replacement branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

jstring NewJavaString(JNIEnv* env, std::string_view utf8) {
    // Short ASCII texts (action identifiers, keys) skip the UTF-16 buffer.
    // The test and the widening are separate loops without early exits, so
    // that the compiler can vectorise both.
    jchar small[128];
    bool ascii = utf8.size() <= std::size(small);
    if (ascii) {
        // ORing the bytes keeps a top bit set by any of them, so seen stays below 0x80 only for
        // pure ASCII. Empty text passes too and gives an empty Java string, not null.
        unsigned char seen = 0;
        for (const char c : utf8)
            seen |= static_cast<unsigned char>(c);
        ascii = seen < 0x80;
    }
    jstring result;
    if (ascii) {
        for (size_t i = 0; i < utf8.size(); ++i)
            small[i] = static_cast<unsigned char>(utf8[i]);
        result = env->NewString(small, static_cast<jsize>(utf8.size()));
    } else {
        const std::u16string wide = Utf8ToUtf16(utf8);
        result = env->NewString(reinterpret_cast<const jchar*>(wide.data()),
                                static_cast<jsize>(wide.size()));
    }
    // NewString fails only with an exception pending (out of memory).
    if (!result)
        ThrowIfPending(env, "creating a Java string");
    return result;
}

jstring NewJavaString(JNIEnv* env, const std::optional<std::string>& utf8) {
    return utf8 ? NewJavaString(env, std::string_view(*utf8)) : nullptr;
}

jobjectArray NewJavaStringArray(JNIEnv* env, const std::vector<std::string>& texts) {
    const JniCore& core = JniCore::Get(env);
    jobjectArray array =
        env->NewObjectArray(static_cast<jsize>(texts.size()), core.stringClass, nullptr);
    if (!array)
        ThrowIfPending(env, "creating a Java string array");
    for (size_t i = 0; i < texts.size(); ++i) {
        jstring element = nullptr;
        try {
            element = NewJavaString(env, std::string_view(texts[i]));
        } catch (...) {
            // The caller never receives the array on this path, so it is freed here.
            env->DeleteLocalRef(array);
            throw;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
        // The array now holds the element. Freeing the local reference each round keeps a long
        // list from filling the local reference table, and JNI allows this call with an exception
        // pending.
        env->DeleteLocalRef(element);
        if (env->ExceptionCheck()) {
            env->DeleteLocalRef(array);
            ThrowIfPending(env, "filling a Java string array");
        }
    }
    return array;
}

std::optional<std::string> FromJavaString(JNIEnv* env, jstring value) {
    if (!value)
        return std::nullopt;
    const jsize length = env->GetStringLength(value);
    jchar small[128];
    std::vector<jchar> large;
    jchar* buffer = small;
    // Up to 128 units fit on the stack; 129 go to the vector.
    if (length > static_cast<jsize>(std::size(small))) {
        large.resize(static_cast<size_t>(length));
        buffer = large.data();
    }
    env->GetStringRegion(value, 0, length, buffer);
    ThrowIfPending(env, "reading a Java string");
    bool ascii = true;
    for (jsize i = 0; ascii && i < length; ++i)
        ascii = buffer[i] < 0x80;
    // Below 0x80 one unit is exactly one UTF-8 byte, so plain narrowing loses nothing.
    if (ascii)
        return std::string(buffer, buffer + length);
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer),
                                           static_cast<size_t>(length)));
}

}  // namespace manna::java
