// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Tjson.h"

#include "platform/Text.h"

namespace KorvelSoft::Json {

bool TJson::IsEmpty() const {
    if (value_->isArray() || value_->isObject()) {
        return value_->empty();
    }
    return true;
}

const ::Json::Value* TJson::Find(const char* key) const {
    if (!value_->isObject()) {
        return nullptr;
    }
    // Passing the key's length to find only reads, whereas operator[] would add an absent member
    // to the document.
    return value_->find(key, key + std::char_traits<char>::length(key));
}

std::string TJson::GetText(const char* key) const {
    const ::Json::Value* member = Find(key);
    if (member == nullptr || !member->isString()) {
        return {};
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString gives a byte range, so a string with embedded NUL bytes is copied whole.
    member->getString(&begin, &end);
    return begin == nullptr ? std::string() : std::string(begin, end);
}

std::int32_t TJson::GetInt(const char* key) const {
    return AnsiToLong(GetText(key));
}

// Each caller passes its own field as the cache, so every text keeps its own buffer, which is
// freed along with the entity that owns that field.
const char16_t* TJson::GetWideText(const char* key, Common::TArrayPointer<char16_t>& cache) const {
    if (cache.IsEmpty()) {
        cache = AnsiToWide(GetText(key).c_str());
    }
    return cache;
}

} // namespace KorvelSoft::Json
