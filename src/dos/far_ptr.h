#pragma once
// Far pointers: the only way to reach the three DOS memory blocks (the decoder
// state area, the input buffer and the output buffer).
//
// On DOS such a pointer is segment:offset and every access goes through a
// segment register. On the host the blocks lie in an emulated real-mode address
// space (the stub) or in the program's own buffers (the tool), so FarPtr wraps
// a plain pointer and every operation is an inline no-op wrapper around it.
// Code outside src/platform never converts a FarPtr to a plain pointer.

#if defined(SFX_DOS16)
// The real-mode DOS build: segment:offset (src/platform/dos16).
#include "platform/dos16/far_ptr_dos16.h"
#else

#include <stddef.h>
#include <stdint.h>

namespace dos {

template <typename T>
class FarPtr {
public:
    constexpr FarPtr() = default;
    constexpr explicit FarPtr(T* pointer) : pointer_(pointer) {}

    template <typename U>
    constexpr FarPtr(FarPtr<U> other) : pointer_(other.pointer_) {}  // NOLINT: T* from U* rules

    T& operator*() const { return *pointer_; }
    T* operator->() const { return pointer_; }
    T& operator[](ptrdiff_t index) const { return pointer_[index]; }

    FarPtr operator+(ptrdiff_t count) const { return FarPtr(pointer_ + count); }
    FarPtr operator-(ptrdiff_t count) const { return FarPtr(pointer_ - count); }
    ptrdiff_t operator-(FarPtr other) const { return pointer_ - other.pointer_; }
    FarPtr& operator+=(ptrdiff_t count) { pointer_ += count; return *this; }
    FarPtr& operator-=(ptrdiff_t count) { pointer_ -= count; return *this; }
    FarPtr& operator++() { ++pointer_; return *this; }
    FarPtr operator++(int) { FarPtr before = *this; ++pointer_; return before; }
    FarPtr& operator--() { --pointer_; return *this; }

    bool operator==(FarPtr other) const { return pointer_ == other.pointer_; }
    bool operator!=(FarPtr other) const { return pointer_ != other.pointer_; }
    bool operator<(FarPtr other) const { return pointer_ < other.pointer_; }
    bool operator<=(FarPtr other) const { return pointer_ <= other.pointer_; }

    // The same place seen as another type (a state record over its block).
    template <typename U>
    FarPtr<U> as() const { return FarPtr<U>(reinterpret_cast<U*>(pointer_)); }

private:
    template <typename U>
    friend class FarPtr;
    template <typename U>
    friend U* hostPointer(FarPtr<U> far);

    T* pointer_ = nullptr;
};

// The host address behind a far pointer. Only src/platform/host, the tool and
// tests use it; the stub's own code never does.
template <typename T>
T* hostPointer(FarPtr<T> far) {
    return far.pointer_;
}

// A value's bytes loaded from far memory, or stored into it, at once: for
// the host's fast paths that work on sixteen bytes in a vector register.
template <typename T>
inline void farLoad(T& value, FarPtr<const uint8_t> from) {
    __builtin_memcpy(&value, hostPointer(from), sizeof value);
}
template <typename T>
inline void farStore(FarPtr<uint8_t> to, const T& value) {
    __builtin_memcpy(hostPointer(to), &value, sizeof value);
}

// Copies between far memory and near (program) memory, byte by byte so that
// the same code serves a segmented build.
template <typename T>
inline void farCopy(FarPtr<T> destination, FarPtr<const T> source, size_t count) {
    for (size_t i = 0; i < count; ++i) destination[static_cast<ptrdiff_t>(i)] = source[static_cast<ptrdiff_t>(i)];
}

}  // namespace dos

#endif  // SFX_DOS16
