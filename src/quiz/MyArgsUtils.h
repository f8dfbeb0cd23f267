#pragma once
// The typed reader of untyped argument lists (std::vector<std::any>, where a
// boxed value matches only its exact type). Errors carry the shell's fixed
// messages; an invalid cast names the short type name ("Int32").

#include <fmt/format.h>
#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Errors.h"

namespace Main::Question::Quiz {

// The short name of a type as the shell names it in messages.
template <typename T>
struct ShortTypeName {
    static std::string Get() { return "Object"; }
};
template <>
struct ShortTypeName<int32_t> {
    static std::string Get() { return "Int32"; }
};
template <>
struct ShortTypeName<int64_t> {
    static std::string Get() { return "Int64"; }
};
template <>
struct ShortTypeName<float> {
    static std::string Get() { return "Single"; }
};
template <>
struct ShortTypeName<double> {
    static std::string Get() { return "Double"; }
};
template <>
struct ShortTypeName<bool> {
    static std::string Get() { return "Boolean"; }
};
template <>
struct ShortTypeName<std::string> {
    static std::string Get() { return "String"; }
};
template <>
struct ShortTypeName<std::function<void()>> {
    static std::string Get() { return "Action"; }
};

class MyArgsUtils {
public:
    MyArgsUtils() = delete;

    // The element at index as a T. An absent list is an argument-null error,
    // an index outside it an argument-out-of-range error, an element of
    // another type an invalid-cast error; an absent element (an empty any)
    // gives T's default.
    template <typename T>
    static T GetBaseVale(const std::vector<std::any>* args, int32_t index) {
        if (!args)
            throw manna::core::ArgumentNullError("args", "Arguments array cannot be null.");
        if (index < 0 || static_cast<size_t>(index) >= args->size())
            throw manna::core::ArgumentOutOfRangeError("index", "Index is out of range.");
        const std::any& element = (*args)[static_cast<size_t>(index)];
        if (!element.has_value())
            return T{};
        if (const T* value = std::any_cast<T>(&element))
            return *value;
        throw manna::core::InvalidCastError(fmt::format("Cannot cast value at index {} to type {}.",
                                                        index, ShortTypeName<T>::Get()));
    }
    template <typename T>
    static T GetBaseVale(const std::vector<std::any>& args, int32_t index) {
        return GetBaseVale<T>(&args, index);
    }
};

}  // namespace Main::Question::Quiz
