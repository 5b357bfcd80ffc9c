// The plug-in's own allocation operators: the C allocator, with null when memory runs out, so that no
// C++ runtime (and none of its exception machinery) goes into the plug-in file. Test programs that link
// the module code keep their runtime's operators: these are compiled into the plug-in file only.
#include <cstdlib>
#include <new>

namespace {

void* allocate(std::size_t bytes) noexcept { return std::malloc(bytes != 0 ? bytes : 1); }

}  // namespace

// The tag of the nothrow forms, which the C++ runtime library would otherwise supply.
const std::nothrow_t std::nothrow{};

// The plain forms answer null too: the module's code is built without exceptions and allocates only
// through the nothrow forms, so nothing in it relies on a throw.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
