// Asking the kernel for large pages under big buffers that are about to be written.
//
// A fresh page costs a fault on first touch; on virtual machines that fault is slow
// (about 3 ms per MiB of 4 KiB pages here), and a buffer of hundreds of megabytes written
// once pays more for its faults than for its bytes. Where the system gives transparent
// huge pages to the regions that ask for them (the "madvise" setting), the 2 MiB-aligned
// interior of a buffer marked here is then faulted in 2 MiB at a time; under "always" it
// gets them anyway, and under "never" or off Linux nothing changes. Only the marking changes: the memory, its owner and its contents stay as they
// are, so this works on memory R allocated as well as on our own.
#ifndef LEXILOOM_FRAME_PAGES_H
#define LEXILOOM_FRAME_PAGES_H

#include <Rinternals.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace lexiloom {
namespace pages {

// Marks the whole 2 MiB pages inside [p, p + bytes) for transparent huge pages. Pages are
// still mapped only when first written. Never fails: a refusal leaves ordinary pages.
void prefer_huge(void* p, std::size_t bytes);

// Rf_allocVector for a vector whose data is written right after (a result about to be
// filled), with its data marked as above. Main thread; may raise R's allocation error.
SEXP alloc_filled_vector(SEXPTYPE type, R_xlen_t n);

// A std::vector allocator that marks each buffer as above before the vector writes it:
// for scratch arrays of one entry per element. Entries a vector makes without a value
// (resize(n), a vector of n) are default-initialized, so that plain entries are left
// unwritten rather than zeroed on the calling thread: the scratch is written before it is
// read, by the threads that fill it, and zeroing hundreds of megabytes first on one thread
// (faulting in every page there) can cost more than the work it is for.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: converting
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>().allocate(n);
    prefer_huge(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  // Entries made with a value are constructed by std::allocator_traits as usual.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
};
template <class T, class U>
bool operator==(const HugePageAllocator<T>&, const HugePageAllocator<U>&) {
  return true;
}
template <class T, class U>
bool operator!=(const HugePageAllocator<T>&, const HugePageAllocator<U>&) {
  return false;
}

template <class T>
using large_vector = std::vector<T, HugePageAllocator<T>>;

}  // namespace pages
}  // namespace lexiloom

#endif
