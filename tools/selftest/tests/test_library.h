// Export macro of the test libraries that stand in for a plug-in file.
#pragma once

#if defined(_WIN32)
#define YP_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define YP_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif
