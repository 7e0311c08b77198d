#pragma once

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace kit {

// Runs one blocking call on a fresh thread of its own and hands back its value
// or rethrows its error in the caller. The caller waits; stopping it does not
// interrupt the call. There is no pool and no limit.
class Offload
{
public:
    template <class F>
    static std::invoke_result_t<F> run(F&& work)
    {
        using R = std::invoke_result_t<F>;
        std::exception_ptr error;
        if constexpr (std::is_void_v<R>) {
            std::thread([&] {
                try {
                    std::forward<F>(work)();
                } catch (...) {
                    error = std::current_exception();
                }
            }).join();
            if (error) {
                std::rethrow_exception(error);
            }
        } else {
            std::optional<R> result;
            std::thread([&] {
                try {
                    result.emplace(std::forward<F>(work)());
                } catch (...) {
                    error = std::current_exception();
                }
            }).join();
            if (error) {
                std::rethrow_exception(error);
            }
            return std::move(*result);
        }
    }
};

}  // namespace kit
