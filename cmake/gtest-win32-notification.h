// GoogleTest's Notification for a toolchain without std::mutex (MinGW's win32 thread model). Only
// GoogleTest's own thread helper waits on it, so a flag that the waiter polls is enough.
#pragma once

#include <atomic>

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified.store(true, std::memory_order_release); }
    void WaitForNotification() {
        while (!notified.load(std::memory_order_acquire)) {
        }
    }

private:
    std::atomic<bool> notified{false};
};

}  // namespace testing::internal
