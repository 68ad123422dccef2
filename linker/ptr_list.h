// A list of non-null object pointers, as small as one pointer: the module
// records keep 60 hash chains each, most of them empty or holding a single
// entry, so the chains' own size counts for a link of many modules.  One
// entry lives in the list's own word; more go to one block on the heap
// (marked by the low bit of the word, which no object pointer has).
// Appending keeps the order; erase_if drops entries and keeps the order of
// the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zollink {

template <class T>
class ptr_list {
    static_assert(std::is_pointer_v<T> && alignof(std::remove_pointer_t<T>) >= 2,
                  "ptr_list holds pointers to objects, whose low bit is free");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    ptr_list() = default;
    ptr_list(const ptr_list& o) {
        for (T x : o) push_back(x);
    }
    ptr_list(ptr_list&& o) noexcept : word_(std::exchange(o.word_, nullptr)) {}
    ptr_list& operator=(const ptr_list& o) {
        if (this != &o) {
            ptr_list t(o);
            std::swap(word_, t.word_);
        }
        return *this;
    }
    ptr_list& operator=(ptr_list&& o) noexcept {
        if (this != &o) {
            ptr_list t(std::move(o));
            std::swap(word_, t.word_);
        }
        return *this;
    }
    ~ptr_list() {
        if (on_heap()) ::operator delete(head());
    }

    std::size_t size() const { return on_heap() ? head()->size : (word_ != nullptr ? 1 : 0); }
    bool empty() const { return size() == 0; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& at(std::size_t i) {
        if (i >= size()) throw std::out_of_range("ptr_list::at");
        return data()[i];
    }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("ptr_list::at");
        return data()[i];
    }
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }

    // x must not be null (a null entry would read as an empty list).
    void push_back(T x) {
        if (word_ == nullptr) {
            word_ = x;
            return;
        }
        if (!on_heap()) {
            Head* h = allocate(4);
            h->size = 1;
            items(h)[0] = word_;
            set_head(h);
        } else if (head()->size == head()->cap) {
            Head* h = allocate(2 * static_cast<std::size_t>(head()->cap));
            h->size = head()->size;
            std::memcpy(items(h), items(head()), head()->size * sizeof(T));
            ::operator delete(head());
            set_head(h);
        }
        items(head())[head()->size++] = x;
    }
    void clear() {
        if (on_heap())
            head()->size = 0;
        else
            word_ = nullptr;
    }

    // Drops the entries for which pred is true; returns how many.
    template <class Pred>
    friend std::size_t erase_if(ptr_list& l, Pred pred) {
        if (!l.on_heap()) {
            if (l.word_ == nullptr || !pred(l.word_)) return 0;
            l.word_ = nullptr;
            return 1;
        }
        Head* h = l.head();
        const std::size_t n = h->size;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!pred(items(h)[i])) items(h)[kept++] = items(h)[i];
        h->size = static_cast<std::uint32_t>(kept);
        return n - kept;
    }

private:
    struct Head {
        std::uint32_t size;
        std::uint32_t cap;
    };
    static_assert(alignof(T) <= sizeof(Head), "the items follow the head");

    std::uintptr_t bits() const { return reinterpret_cast<std::uintptr_t>(word_); }
    bool on_heap() const { return (bits() & 1u) != 0; }
    Head* head() const { return reinterpret_cast<Head*>(bits() & ~std::uintptr_t{1}); }
    void set_head(Head* h) { word_ = reinterpret_cast<T>(reinterpret_cast<std::uintptr_t>(h) | 1u); }
    static T* items(Head* h) { return reinterpret_cast<T*>(reinterpret_cast<char*>(h) + sizeof(Head)); }
    // The entries: in the block, or the one entry in the list's own word.
    T* data() const {
        if (on_heap()) return items(head());
        return word_ != nullptr ? const_cast<T*>(&word_) : nullptr;
    }
    static Head* allocate(std::size_t cap) {
        if (cap > 0xFFFFFFFFu) throw std::bad_alloc();
        auto* h = static_cast<Head*>(::operator new(sizeof(Head) + cap * sizeof(T)));
        h->size = 0;
        h->cap = static_cast<std::uint32_t>(cap);
        return h;
    }

    T word_ = nullptr;   // null, the one entry, or the block's address | 1
};

}  // namespace zollink
