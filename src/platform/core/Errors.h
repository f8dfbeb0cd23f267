/*
 * Defines a family of exceptions rooted in std::runtime_error, so a plain catch of std::exception
 * still works. The base class keeps the bare message apart from what(). ArgumentError builds the
 * longer text and passes both through the protected constructor, while the null and range errors
 * only supply a default message.
 */
#pragma once
// The faults the shell raises. Each carries its exact message and, where the
// shell names one, the parameter; the full text follows the shell's own form:
// "<message> (Parameter '<name>')".

#include <exception>
#include <stdexcept>
#include <string>

namespace manna::core {

class ShellError : public std::runtime_error {
public:
    explicit ShellError(const std::string& message, std::exception_ptr inner = nullptr)
        : std::runtime_error(message), message_(message), inner_(std::move(inner)) {}

    // The message without the parameter suffix.
    const std::string& Message() const { return message_; }
    // Null unless a cause was passed in, so test it before handing it to std::rethrow_exception.
    const std::exception_ptr& Inner() const { return inner_; }

protected:
    // For derived classes whose what() differs from Message(): fullText goes to the standard base
    // and message is kept bare.
    ShellError(const std::string& message, const std::string& fullText, std::exception_ptr inner)
        : std::runtime_error(fullText), message_(message), inner_(std::move(inner)) {}

private:
    std::string message_;
    std::exception_ptr inner_;
};

class ArgumentError : public ShellError {
public:
    // The base is initialised before paramName_, so WithParam reads paramName before it is moved
    // from.
    explicit ArgumentError(const std::string& message, std::string paramName = {},
                           std::exception_ptr inner = nullptr)
        : ShellError(message, WithParam(message, paramName), std::move(inner)),
          paramName_(std::move(paramName)) {}

    const std::string& ParamName() const { return paramName_; }

private:
    // Static because it runs before the object exists. "Bad value" with "count" gives "Bad value
    // (Parameter 'count')".
    static std::string WithParam(const std::string& message, const std::string& param) {
        return param.empty() ? message : message + " (Parameter '" + param + "')";
    }
    std::string paramName_;
};

class ArgumentNullError : public ArgumentError {
public:
    // The parameter name comes first here, the reverse of ArgumentError; both are strings, so a
    // swap still compiles.
    explicit ArgumentNullError(std::string paramName,
                               const std::string& message = "Value cannot be null.")
        : ArgumentError(message, std::move(paramName)) {}
};

class ArgumentOutOfRangeError : public ArgumentError {
public:
    explicit ArgumentOutOfRangeError(
        std::string paramName,
        const std::string& message = "Specified argument was out of the range of valid values.")
        : ArgumentError(message, std::move(paramName)) {}
};

class InvalidCastError : public ShellError {
public:
    explicit InvalidCastError(const std::string& message = "Specified cast is not valid.")
        : ShellError(message) {}
};

class InvalidOperationError : public ShellError {
public:
    explicit InvalidOperationError(const std::string& message) : ShellError(message) {}
};

}  // namespace manna::core
