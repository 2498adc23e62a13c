// SPDX-License-Identifier: GPL-3.0-or-later
// Ownership templates used across the program: an owning list of pointers and two
// single-owner pointers, for an object and for an array.
#pragma once

#include <cstddef>
#include <vector>

namespace KorvelSoft::Collections {

// A vector of pointers that owns its elements: destroying the list deletes every non-null
// element in index order from 0. Everything else is the vector's own.
template <class T>
class List : public std::vector<T*> {
public:
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() {
        for (T* item : *this) {
            delete item;
        }
    }
};

} // namespace KorvelSoft::Collections

namespace KorvelSoft::Common {

// Holds one object made with new, or nothing. Assigning a new pointer deletes the old object.
template <class T>
class TPointer {
public:
    TPointer() = default;
    explicit TPointer(T* p) : p_(p) {}
    TPointer(const TPointer&) = delete;
    TPointer& operator=(const TPointer&) = delete;
    ~TPointer() { delete p_; }

    TPointer& operator=(T* p) {
        if (p != p_) {
            delete p_;
            p_ = p;
        }
        return *this;
    }

    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    T* get() const { return p_; }
    bool IsEmpty() const { return p_ == nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const TPointer& pointer, std::nullptr_t) {
        return pointer.p_ == nullptr;
    }

    // Gives the object up without deleting it.
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};

// The same for an array made with new[], released with delete[]; reads as a plain pointer.
template <class T>
class TArrayPointer {
public:
    TArrayPointer() = default;
    explicit TArrayPointer(T* p) : p_(p) {}
    TArrayPointer(const TArrayPointer&) = delete;
    TArrayPointer& operator=(const TArrayPointer&) = delete;
    ~TArrayPointer() { delete[] p_; }

    TArrayPointer& operator=(T* p) {
        if (p != p_) {
            delete[] p_;
            p_ = p;
        }
        return *this;
    }

    operator T*() const { return p_; }
    T* get() const { return p_; }
    bool IsEmpty() const { return p_ == nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace KorvelSoft::Common
