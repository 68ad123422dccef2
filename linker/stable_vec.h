// A list that grows at its tail and never moves an element: the records
// of a module point at each other, so their storage must keep its
// addresses.  Elements live in blocks; block c holds First << c elements,
// so an index finds its block with one bit count and a module's few
// records cost one allocation.  An empty list allocates nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zollink {

// Appending and indexing share one piece of arithmetic: block_of turns an index into a block
// number and start_of gives that block's first index. emplace_back asks slot() for raw room at
// index size_, constructs the element there and only then counts it. Iterators keep a direct
// pointer and redo the arithmetic only when they cross into another block. Destruction and both
// assignments end in clear(), which needs size_, first_ and more_ to agree.
template <class T, std::size_t First = 8>
class stable_vec {
    // The shift by kShift in block_of equals a division by First only for a power of two; with
    // First = 8, kShift is 3.
    static_assert(First > 0 && (First & (First - 1)) == 0, "block 0 holds a power of two");
    static constexpr std::size_t kFirst = First;   // elements of block 0
    static constexpr int kShift = std::countr_zero(kFirst);

    template <bool Const>
    class iter {
        using Owner = std::conditional_t<Const, const stable_vec, stable_vec>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        iter() = default;
        iter(Owner* v, std::size_t i) : v_(v), i_(i) { load(); }
        operator iter<true>() const { return iter<true>(v_, i_); }

        reference operator*() const { return *p_; }
        pointer operator->() const { return p_; }
        iter& operator++() {
            ++i_;
            // Inside a block a step is a plain pointer increment; load() runs again only at the
            // block's end, since the next block lies elsewhere in memory.
            if (++p_ == end_) load();
            return *this;
        }
        iter operator++(int) {
            iter t = *this;
            ++*this;
            return t;
        }
        // Only indexes are compared. An iterator that walks to the end of a partly filled block
        // still has a non-null p_, while end() holds null, so comparing pointers would miss the
        // end.
        bool operator==(const iter& o) const { return i_ == o.i_; }

    private:
        // Points at element i_ and at the end of its block.
        void load() {
            if (!v_ || i_ >= v_->size_) {
                p_ = end_ = nullptr;
                return;
            }
            const int c = block_of(i_);
            T* b = v_->block(c);
            p_ = b + (i_ - start_of(c));
            // This is the end of the block's room, not of its constructed elements; the index
            // comparison stops a loop earlier in a partly filled block.
            end_ = b + (kFirst << c);
        }
        Owner* v_ = nullptr;
        std::size_t i_ = 0;
        pointer p_ = nullptr;
        pointer end_ = nullptr;
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = iter<false>;
    using const_iterator = iter<true>;

    stable_vec() = default;
    stable_vec(const stable_vec& o) {
        for (const T& x : o) push_back(x);
    }
    // The blocks change hands whole, so pointers to the elements stay valid and now lead into the
    // new list.
    stable_vec(stable_vec&& o) noexcept
        : first_(std::exchange(o.first_, nullptr)), more_(std::move(o.more_)), size_(std::exchange(o.size_, 0)) {
        o.more_.clear();
    }
    stable_vec& operator=(const stable_vec& o) {
        if (this != &o) {
            // The copy is complete before the swap, so a throw while copying leaves this list as
            // it was; t then frees the old elements.
            stable_vec t(o);
            swap(t);
        }
        return *this;
    }
    stable_vec& operator=(stable_vec&& o) noexcept {
        if (this != &o) {
            stable_vec t(std::move(o));
            swap(t);
        }
        return *this;
    }
    ~stable_vec() { clear(); }

    void swap(stable_vec& o) noexcept {
        std::swap(first_, o.first_);
        more_.swap(o.more_);
        std::swap(size_, o.size_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return *addr(i); }
    const T& operator[](std::size_t i) const { return *addr(i); }
    T& at(std::size_t i) {
        if (i >= size_) throw std::out_of_range("stable_vec::at");
        return *addr(i);
    }
    const T& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("stable_vec::at");
        return *addr(i);
    }
    T& front() { return *addr(0); }
    const T& front() const { return *addr(0); }
    // The list must not be empty: size_ - 1 would wrap around.
    T& back() { return *addr(size_ - 1); }
    const T& back() const { return *addr(size_ - 1); }

    template <class... A>
    T& emplace_back(A&&... a) {
        T* p = slot();
        ::new (static_cast<void*>(p)) T(std::forward<A>(a)...);
        // Counted only after the constructor succeeds. If it throws, size_ still covers
        // constructed elements only, and the next append uses the same slot.
        ++size_;
        return *p;
    }
    void push_back(const T& x) { emplace_back(x); }
    void push_back(T&& x) { emplace_back(std::move(x)); }

    void clear() {
        for (std::size_t i = size_; i > 0; --i) addr(i - 1)->~T();
        size_ = 0;
        // Counted from the blocks rather than from size_, because a block may exist without any
        // element after a constructor threw.
        const int blocks = first_ ? 1 + static_cast<int>(more_.size()) : 0;
        for (int c = 0; c < blocks; ++c) release(block(c), c);
        first_ = nullptr;
        more_.clear();
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    // Block c starts at element kFirst * (2^c - 1).
    static int block_of(std::size_t i) { return std::bit_width((i >> kShift) + 1) - 1; }
    static std::size_t start_of(int c) { return kFirst * ((std::size_t{1} << c) - 1); }
    static constexpr bool kOverAligned = alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static T* acquire(int c) {
        const std::size_t bytes = sizeof(T) * (kFirst << c);
        if constexpr (kOverAligned)
            return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
        else
            return static_cast<T*>(::operator new(bytes));
    }
    // The form of delete must match the form of new chosen in acquire.
    static void release(T* b, int) {
        if constexpr (kOverAligned)
            ::operator delete(b, std::align_val_t{alignof(T)});
        else
            ::operator delete(b);
    }

    T* block(int c) const { return c == 0 ? first_ : more_[static_cast<std::size_t>(c - 1)]; }
    T* addr(std::size_t i) const {
        // With First = 8, index 30 gives (30 >> 3) + 1 = 4, whose bit width 3 means block 2; that
        // block starts at 24, so the offset is 6.
        const int c = block_of(i);
        return block(c) + (i - start_of(c));
    }
    // Room for element size_, taking a new block when the last is full.
    T* slot() {
        const int c = block_of(size_);
        const int blocks = first_ ? 1 + static_cast<int>(more_.size()) : 0;
        if (c >= blocks) {
            // Growing more_ moves only the block pointers, never the elements. With the room
            // reserved, the push_back below cannot throw once the block is acquired.
            if (c > 0) more_.reserve(more_.size() + 1);  // no block is lost to a failed append
            T* b = acquire(c);
            if (c == 0)
                first_ = b;
            else
                more_.push_back(b);
        }
        return block(c) + (size_ - start_of(c));
    }

    T* first_ = nullptr;
    std::vector<T*> more_;   // blocks 1, 2, ...
    std::size_t size_ = 0;
};

}  // namespace zollink
