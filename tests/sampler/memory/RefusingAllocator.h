// This test program's operator new and delete: malloc and free, except that
// while a RefuseAllocations lives, every single request of its size or more
// throws std::bad_alloc. That is how a load meets an exhausted address space
// in a plain build; under AddressSanitizer a real exhaustion ends the process
// instead of throwing.
#pragma once

#include <cstddef>

namespace sampler_memory_test {

class RefuseAllocations {
public:
    explicit RefuseAllocations(size_t fromBytes);
    ~RefuseAllocations();
    RefuseAllocations(const RefuseAllocations&) = delete;
    RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

} // namespace sampler_memory_test
