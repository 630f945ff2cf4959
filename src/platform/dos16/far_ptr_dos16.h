#pragma once
// The far pointer of the real-mode DOS build: a segment and a 16-bit offset.
// Included by dos/far_ptr.h when SFX_DOS16 is defined; the host build never
// sees this file.
//
// The program is a tiny-model image (code, data and stack in one segment, CS =
// DS = ES = SS), so a near pointer is an offset in DS. The three DOS memory
// blocks lie in other segments; every access to them goes through a segment
// register loaded for that access:
//
// - element access (*p, p[i]) yields a FarRef, a small proxy whose load and
//   store each load GS and touch memory through it (address space 256) in one
//   inline function, so two far pointers into different segments can meet in
//   one expression (out[i] = from[i]);
// - member access (p->field) loads FS and returns a pointer in address space
//   257, which clang accesses FS-relative. Only the decoder state is reached
//   this way, and it lies in one block for the whole run, so FS only ever
//   holds that one segment. The FS load is therefore a plain asm without a
//   memory clobber that passes the offset through: every access depends on
//   it, so none can be scheduled before it, and the compiler may merge the
//   loads of one function into one (the image shrinks by some 900 bytes that
//   way, most of it in the decoders' entries, which copy twenty fields into
//   locals). The decoders call no DOS service, so nothing between a merged
//   load and its uses changes FS. A second segment reached through -> would
//   break this; element access is the form for anything else.
//
// The GS load of element access is a volatile asm with a memory clobber, so
// the compiler neither moves a far access across another one nor keeps far
// bytes in registers across a segment change.
//
// Offsets are 16 bits and wrap like the processor's; the stub never forms an
// offset past the end of a block (each block is at most 65,024 bytes and is
// used from offset 0).

#include <stddef.h>
#include <stdint.h>

#if !defined(__clang__)
#error "the DOS build needs clang++ (address spaces for FS-relative member access)"
#endif

#define SFX_DOS16_GS_SPACE __attribute__((address_space(256)))
#define SFX_DOS16_FS_SPACE __attribute__((address_space(257)))

namespace dos {

namespace dos16 {

template <typename T>
struct RemoveConst {
    using Type = T;
};
template <typename T>
struct RemoveConst<const T> {
    using Type = T;
};

// The program's own segment: DS, which no C++ code changes.
inline uint16_t dataSegment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

template <typename T>
inline T farLoad(uint16_t segment, uint16_t offset) {
    asm volatile("movw %0, %%gs" : : "r"(segment) : "memory");
    return *reinterpret_cast<const SFX_DOS16_GS_SPACE T*>(static_cast<uintptr_t>(offset));
}

template <typename T>
inline void farStore(uint16_t segment, uint16_t offset, T value) {
    asm volatile("movw %0, %%gs" : : "r"(segment) : "memory");
    *reinterpret_cast<SFX_DOS16_GS_SPACE T*>(static_cast<uintptr_t>(offset)) = value;
    asm volatile("" : : : "memory");
}

}  // namespace dos16

// One element in far memory: reads and writes go through GS.
template <typename T>
class FarRef {
    using Value = typename dos16::RemoveConst<T>::Type;

public:
    FarRef(uint16_t segment, uint16_t offset) : segment_(segment), offset_(offset) {}

    operator Value() const { return dos16::farLoad<Value>(segment_, offset_); }  // NOLINT: acts as a T&

    const FarRef& operator=(Value value) const {
        dos16::farStore<Value>(segment_, offset_, value);
        return *this;
    }
    const FarRef& operator=(const FarRef& other) const { return *this = static_cast<Value>(other); }
    template <typename U>
    const FarRef& operator=(const FarRef<U>& other) const {
        return *this = static_cast<Value>(static_cast<typename dos16::RemoveConst<U>::Type>(other));
    }

    const FarRef& operator+=(Value value) const { return *this = static_cast<Value>(get() + value); }
    const FarRef& operator-=(Value value) const { return *this = static_cast<Value>(get() - value); }
    const FarRef& operator|=(Value value) const { return *this = static_cast<Value>(get() | value); }
    const FarRef& operator&=(Value value) const { return *this = static_cast<Value>(get() & value); }
    const FarRef& operator^=(Value value) const { return *this = static_cast<Value>(get() ^ value); }
    const FarRef& operator++() const { return *this = static_cast<Value>(get() + 1); }
    const FarRef& operator--() const { return *this = static_cast<Value>(get() - 1); }
    Value operator++(int) const {
        const Value before = get();
        *this = static_cast<Value>(before + 1);
        return before;
    }
    Value operator--(int) const {
        const Value before = get();
        *this = static_cast<Value>(before - 1);
        return before;
    }

private:
    Value get() const { return dos16::farLoad<Value>(segment_, offset_); }

    uint16_t segment_;
    uint16_t offset_;
};

template <typename T>
class FarPtr {
public:
    constexpr FarPtr() = default;
    // A near pointer: an offset in the program's own segment.
    explicit FarPtr(T* pointer)
        : segment_(dos16::dataSegment()), offset_(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer))) {}
    constexpr FarPtr(uint16_t segment, uint16_t offset) : segment_(segment), offset_(offset) {}

    template <typename U>
    constexpr FarPtr(FarPtr<U> other)  // NOLINT: T* from U* rules
        : segment_(other.segment_), offset_(other.offset_) {
        static_assert(sizeof(static_cast<T*>(static_cast<U*>(nullptr))) != 0, "U* must convert to T*");
    }

    FarRef<T> operator*() const { return FarRef<T>(segment_, offset_); }
    FarRef<T> operator[](ptrdiff_t index) const {
        return FarRef<T>(segment_, static_cast<uint16_t>(offset_ + index * static_cast<ptrdiff_t>(sizeof(T))));
    }
    // Member access, FS-relative: see the head of this file for why this asm
    // need not be volatile.
    SFX_DOS16_FS_SPACE T* operator->() const {
        uint16_t offset = offset_;
        asm("movw %1, %%fs" : "+r"(offset) : "r"(segment_));
        return reinterpret_cast<SFX_DOS16_FS_SPACE T*>(static_cast<uintptr_t>(offset));
    }

    FarPtr operator+(ptrdiff_t count) const { return FarPtr(segment_, step(count)); }
    FarPtr operator-(ptrdiff_t count) const { return FarPtr(segment_, step(-count)); }
    ptrdiff_t operator-(FarPtr other) const {
        return static_cast<int16_t>(static_cast<uint16_t>(offset_ - other.offset_)) / static_cast<ptrdiff_t>(sizeof(T));
    }
    FarPtr& operator+=(ptrdiff_t count) { offset_ = step(count); return *this; }
    FarPtr& operator-=(ptrdiff_t count) { offset_ = step(-count); return *this; }
    FarPtr& operator++() { offset_ = step(1); return *this; }
    FarPtr operator++(int) { FarPtr before = *this; offset_ = step(1); return before; }
    FarPtr& operator--() { offset_ = step(-1); return *this; }

    bool operator==(FarPtr other) const { return segment_ == other.segment_ && offset_ == other.offset_; }
    bool operator!=(FarPtr other) const { return !(*this == other); }
    // Pointers into one block: the offsets decide.
    bool operator<(FarPtr other) const { return offset_ < other.offset_; }
    bool operator<=(FarPtr other) const { return offset_ <= other.offset_; }

    template <typename U>
    FarPtr<U> as() const { return FarPtr<U>(segment_, offset_); }

    uint16_t segment() const { return segment_; }
    uint16_t offset() const { return offset_; }

private:
    template <typename U>
    friend class FarPtr;

    uint16_t step(ptrdiff_t count) const {
        return static_cast<uint16_t>(offset_ + count * static_cast<ptrdiff_t>(sizeof(T)));
    }

    uint16_t segment_ = 0;
    uint16_t offset_ = 0;
};

template <typename T>
inline void farCopy(FarPtr<T> destination, FarPtr<const T> source, size_t count) {
    for (size_t i = 0; i < count; ++i) destination[static_cast<ptrdiff_t>(i)] = source[static_cast<ptrdiff_t>(i)];
}

}  // namespace dos
