#include "game/Tjson.h"

#include "platform/Public.h"

#include <json/reader.h>

namespace KorvelSoft::Json {

std::unique_ptr<::Json::Value> ParseDocument(std::string_view body) {
    ::Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["allowComments"] = true;
    builder["allowTrailingCommas"] = true;
    builder["strictRoot"] = false;
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    const std::unique_ptr<::Json::CharReader> reader(builder.newCharReader());
    auto root = std::make_unique<::Json::Value>();
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), root.get(), nullptr)) {
            return nullptr;
        }
    } catch (const std::exception&) {
        // Nesting beyond the reader's stack limit is reported by an exception.
        return nullptr;
    }
    return root;
}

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
    return value_->find(key, key + std::char_traits<char>::length(key));
}

std::string TJson::GetText(const char* key) const {
    const ::Json::Value* member = Find(key);
    if (member == nullptr || !member->isString()) {
        return {};
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    member->getString(&begin, &end);
    return begin == nullptr ? std::string() : std::string(begin, end);
}

std::int32_t TJson::GetInt(const char* key) const {
    return AnsiToLong(GetText(key));
}

const char16_t* TJson::GetWideText(const char* key, Common::TArrayPointer<char16_t>& cache) const {
    if (cache.IsEmpty()) {
        cache = AnsiToWide(GetText(key).c_str());
    }
    return cache;
}

} // namespace KorvelSoft::Json
