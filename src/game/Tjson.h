// SPDX-License-Identifier: GPL-3.0-or-later
// JSON-backed views of the game's replies: TJson is a thin view over one JSON value that reads
// members on demand, TJsonArray<T> a typed view of a JSON array with one T per element.
#pragma once

#include "game/Common.h"
#include "platform/JsonReader.h"

#include <cstdint>
#include <json/value.h>
#include <memory>
#include <string>
#include <string_view>

namespace KorvelSoft::Json {

class TJson {
public:
    // value is never null; with owner set, this object deletes it.
    TJson(::Json::Value* value, bool owner) : value_(value), owner_(owner) {}
    ~TJson() {
        if (owner_) {
            delete value_;
        }
    }
    TJson(const TJson&) = delete;
    TJson& operator=(const TJson&) = delete;

    // True for null and for anything that iterates to nothing: an empty object or array, and
    // every scalar.
    bool IsEmpty() const;

    // The member's string as the reply's bytes (ANSI code page). Empty when the member is
    // absent, null or not a string, or when this value is not an object. Never changes the
    // document.
    std::string GetText(const char* key) const;

    // GetText read `atol`-style; 0 without digits.
    std::int32_t GetInt(const char* key) const;

    // The member's text in UTF-16, converted on the first call and kept in cache, which owns it;
    // later calls return the same buffer.
    const char16_t* GetWideText(const char* key, Common::TArrayPointer<char16_t>& cache) const;

    ::Json::Value* Value() const { return value_; }

protected:
    // Creates the sub-entity S over the member key on the first call and keeps it in holder.
    // An absent member is added to the document as null, so the sub-entity always has a value
    // to point at. When this value is not an object (a reply of the wrong shape), the
    // sub-entity gets a null value of its own instead and the document is left alone.
    template <class S>
    S* SubEntity(Common::TPointer<S>& holder, const char* key) {
        if (holder.IsEmpty()) {
            if (value_->isObject() || value_->isNull()) {
                holder = new S(&(*value_)[key], false);
            } else {
                holder = new S(new ::Json::Value(), true);
            }
        }
        return holder.get();
    }

    // The member key, or null when it is absent or this value is not an object.
    const ::Json::Value* Find(const char* key) const;

private:
    ::Json::Value* value_;
    bool owner_;
};

// One T per element of a JSON array, made at construction. A null value, or one that is not an
// array (an absent member reads as null), gives no elements.
template <class T>
class TJsonArray : public Collections::List<T> {
public:
    TJsonArray(::Json::Value* value, bool owner) : value_(value), owner_(owner) {
        if (value_ == nullptr || !value_->isArray()) {
            return;
        }
        const ::Json::ArrayIndex count = value_->size();
        this->reserve(count);
        for (::Json::ArrayIndex i = 0; i < count; ++i) {
            this->push_back(new T(&(*value_)[i], false));
        }
    }
    // Deletes its own value first (when it owns one); the list then deletes the elements.
    ~TJsonArray() {
        if (owner_) {
            delete value_;
        }
    }

private:
    ::Json::Value* value_;
    bool owner_;
};

} // namespace KorvelSoft::Json
