// Runs a piece of test code on several threads at once. The win32 thread model of the cross compiler
// has no std::thread, so there the system's own threads run it.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>

#include <thread>
#endif

namespace yptest {

namespace threads_detail {

struct Start {
    const std::function<void(int)>* body;
    std::atomic<int>* started;
    int count;
    int index;
};

// Waits until every thread has started, so that they all run at once, then runs its part.
inline void startAndRun(Start* start) {
    start->started->fetch_add(1);
    while (start->started->load() < start->count) {
#if defined(_WIN32)
        Sleep(0);
#else
        sched_yield();
#endif
    }
    (*start->body)(start->index);
}

#if defined(_WIN32)
inline DWORD WINAPI threadMain(LPVOID start) {
    startAndRun(static_cast<Start*>(start));
    return 0;
}
#endif

}  // namespace threads_detail

// Calls body(0) ... body(count - 1), each on a thread of its own, and returns when all have ended.
// body must not use GoogleTest's assertions.
inline void runOnThreads(int count, const std::function<void(int)>& body) {
    std::atomic<int> started{0};
    std::vector<threads_detail::Start> starts;
    for (int i = 0; i < count; ++i) starts.push_back({&body, &started, count, i});
#if defined(_WIN32)
    std::vector<HANDLE> threads;
    for (threads_detail::Start& start : starts) {
        threads.push_back(CreateThread(nullptr, 0, &threads_detail::threadMain, &start, 0, nullptr));
        if (threads.back() == nullptr) {
            std::fprintf(stderr, "runOnThreads: no thread could be made\n");
            std::abort();  // the others would wait for it forever
        }
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    std::vector<std::thread> threads;
    for (threads_detail::Start& start : starts) threads.emplace_back(threads_detail::startAndRun, &start);
    for (std::thread& thread : threads) thread.join();
#endif
}

}  // namespace yptest
