// A list of pointers in one block, as small as one pointer while empty:
// the module records keep 60 hash chains each, most of them empty, so the
// chains' own size counts for a link of many modules.  Appending keeps the
// order; erase_if drops entries and keeps the order of the rest.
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
    static_assert(std::is_trivially_copyable_v<T>, "ptr_list holds plain values such as pointers");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    ptr_list() = default;
    ptr_list(const ptr_list& o) {
        if (o.size() == 0) return;
        reserve(o.size());
        std::memcpy(items(), o.items(), o.size() * sizeof(T));
        rep_->size = o.rep_->size;
    }
    ptr_list(ptr_list&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
    ptr_list& operator=(const ptr_list& o) {
        if (this != &o) {
            ptr_list t(o);
            std::swap(rep_, t.rep_);
        }
        return *this;
    }
    ptr_list& operator=(ptr_list&& o) noexcept {
        if (this != &o) {
            ptr_list t(std::move(o));
            std::swap(rep_, t.rep_);
        }
        return *this;
    }
    ~ptr_list() { ::operator delete(rep_); }

    std::size_t size() const { return rep_ ? rep_->size : 0; }
    bool empty() const { return size() == 0; }
    T* begin() { return rep_ ? items() : nullptr; }
    T* end() { return rep_ ? items() + rep_->size : nullptr; }
    const T* begin() const { return rep_ ? items() : nullptr; }
    const T* end() const { return rep_ ? items() + rep_->size : nullptr; }
    T& operator[](std::size_t i) { return items()[i]; }
    const T& operator[](std::size_t i) const { return items()[i]; }
    T& at(std::size_t i) {
        if (i >= size()) throw std::out_of_range("ptr_list::at");
        return items()[i];
    }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("ptr_list::at");
        return items()[i];
    }
    T& back() { return items()[rep_->size - 1]; }
    const T& back() const { return items()[rep_->size - 1]; }

    void push_back(T x) {
        if (!rep_ || rep_->size == rep_->cap) reserve(rep_ ? 2 * static_cast<std::size_t>(rep_->cap) : 1);
        items()[rep_->size++] = x;
    }
    void clear() {
        if (rep_) rep_->size = 0;
    }

    // Drops the entries for which pred is true; returns how many.
    template <class Pred>
    friend std::size_t erase_if(ptr_list& l, Pred pred) {
        const std::size_t n = l.size();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!pred(l.items()[i])) l.items()[kept++] = l.items()[i];
        if (l.rep_) l.rep_->size = static_cast<std::uint32_t>(kept);
        return n - kept;
    }

private:
    struct Head {
        std::uint32_t size;
        std::uint32_t cap;
    };
    static_assert(alignof(T) <= sizeof(Head), "the items follow the head");

    T* items() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(rep_) + sizeof(Head)); }

    void reserve(std::size_t cap) {
        if (cap > 0xFFFFFFFFu) throw std::bad_alloc();
        auto* r = static_cast<Head*>(::operator new(sizeof(Head) + cap * sizeof(T)));
        r->size = rep_ ? rep_->size : 0;
        r->cap = static_cast<std::uint32_t>(cap);
        if (rep_) {
            std::memcpy(reinterpret_cast<char*>(r) + sizeof(Head), items(), rep_->size * sizeof(T));
            ::operator delete(rep_);
        }
        rep_ = r;
    }

    Head* rep_ = nullptr;
};

}  // namespace zollink
