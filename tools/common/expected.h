// What the programs' steps give back: a value, or the one line that says why there is none.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace yptool {

struct Failure {
    std::string why;  // one line, without the program's name
};

template <class T>
class Expected {
public:
    Expected(T value) : held(std::move(value)) {}
    Expected(Failure failure) : problem(std::move(failure.why)) {}

    explicit operator bool() const { return held.has_value(); }
    T& operator*() { return *held; }
    const T& operator*() const { return *held; }
    T* operator->() { return &*held; }
    const T* operator->() const { return &*held; }
    const std::string& error() const { return problem; }
    Failure failure() const { return Failure{problem}; }  // to pass the failure on as another step's

private:
    std::optional<T> held;
    std::string problem;
};

// A step that gives nothing back but may fail.
template <>
class Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : failed(true), problem(std::move(failure.why)) {}

    explicit operator bool() const { return !failed; }
    const std::string& error() const { return problem; }
    Failure failure() const { return Failure{problem}; }

private:
    bool failed = false;
    std::string problem;
};

}  // namespace yptool
