#pragma once
// A callable that can be found again: two delegates are equal when made from
// the same free function, or from the same object and member function. Lists of
// delegates (DelegateList) keep registration order and broadcast over the list
// as it was when the broadcast began.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace manna::core {

template <typename Sig>
class Delegate;

template <typename R, typename... Args>
class Delegate<R(Args...)> {
public:
    Delegate() = default;

    // From a free function: identity is the function's address.
    Delegate(R (*fn)(Args...))  // NOLINT(google-explicit-constructor)
        : call_(fn), target_(reinterpret_cast<const void*>(fn)), method_(0) {}

    // From an object and one of its member functions.
    template <typename T>
    Delegate(T* object, R (T::*member)(Args...))
        : call_([object, member](Args... args) {
              return (object->*member)(std::forward<Args>(args)...);
          }),
          target_(object),
          method_(MemberId(member)) {}

    // From any callable. Such a delegate equals only its own copies, so it can
    // be removed through the token that a list returns for it.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Delegate> &&
                                                      std::is_invocable_r_v<R, F&, Args...> &&
                                                      !std::is_convertible_v<F, R (*)(Args...)>>>
    Delegate(F&& fn)  // NOLINT(google-explicit-constructor)
        : call_(std::forward<F>(fn)), target_(nullptr), method_(NextLambdaId()) {}

    R operator()(Args... args) const { return call_(std::forward<Args>(args)...); }
    explicit operator bool() const { return static_cast<bool>(call_); }

    bool operator==(const Delegate& other) const {
        return target_ == other.target_ && method_ == other.method_ &&
               static_cast<bool>(call_) == static_cast<bool>(other.call_);
    }

private:
    template <typename M>
    static std::uintptr_t MemberId(M member) {
        // Member pointers have no stable ordering; hash their bytes.
        std::uintptr_t id = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&member);
        for (size_t i = 0; i < sizeof(M); ++i)
            id = (id ^ bytes[i]) * 1099511628211ull;
        return id | 1;  // never 0, which marks free functions
    }
    static std::uintptr_t NextLambdaId() {
        static std::uintptr_t next = 0;
        return (++next) << 1;  // even and non-zero: never equal to a member id
    }

    std::function<R(Args...)> call_;
    const void* target_ = nullptr;
    std::uintptr_t method_ = 0;
};

// An ordered list of delegates: registration order is broadcast order, and a
// broadcast runs over the list as it was when it began, so handlers may add
// or remove handlers while it runs. The list is replaced, never changed, on
// registration: a broadcast holds the one it began with instead of copying
// it, since broadcasts (every host event) far outnumber registrations.
template <typename Sig>
class DelegateList;

template <typename... Args>
class DelegateList<void(Args...)> {
public:
    using Handler = Delegate<void(Args...)>;

    void Add(Handler handler) {
        auto grown = Copy();
        grown->push_back(std::move(handler));
        handlers_ = std::move(grown);
    }

    // Adds the handler unless an equal one is already registered.
    bool AddOnce(Handler handler) {
        if (Contains(handler))
            return false;
        Add(std::move(handler));
        return true;
    }

    // Removes the last registration equal to the handler; false when none.
    bool Remove(const Handler& handler) {
        const auto& list = *handlers_;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (*it == handler) {
                auto shrunk = Copy();
                shrunk->erase(shrunk->begin() + (std::next(it).base() - list.begin()));
                handlers_ = std::move(shrunk);
                return true;
            }
        }
        return false;
    }

    bool Contains(const Handler& handler) const {
        for (const auto& h : *handlers_)
            if (h == handler)
                return true;
        return false;
    }

    void Clear() { handlers_ = Empty() ? handlers_ : std::make_shared<const List>(); }
    size_t Count() const { return handlers_->size(); }
    bool Empty() const { return handlers_->empty(); }

    void Broadcast(Args... args) const {
        const auto snapshot = handlers_;
        for (const auto& h : *snapshot)
            h(args...);
    }

private:
    using List = std::vector<Handler>;
    std::shared_ptr<List> Copy() const { return std::make_shared<List>(*handlers_); }

    std::shared_ptr<const List> handlers_ = std::make_shared<const List>();
};

}  // namespace manna::core
