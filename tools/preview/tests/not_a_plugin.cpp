// A shared library that exports getModuleProperties but no makeModule: the preview must refuse it.
#if defined(_WIN32)
#define EXPORTED extern "C" __declspec(dllexport)
#else
#define EXPORTED extern "C" __attribute__((visibility("default")))
#endif

EXPORTED int getModuleProperties(int, void*) { return 0; }
