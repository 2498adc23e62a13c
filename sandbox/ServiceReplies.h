// SPDX-License-Identifier: GPL-3.0-or-later
// What the sandbox's services share: the replies they build, the JSON of a pet, and the reading of
// the files they keep in the state folder.
#pragma once

#include "Http.h"
#include "World.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace KorvelSoft::Sandbox {

inline std::string Digits(std::int64_t value) {
    return std::to_string(value);
}

// A kept file's JSON: none when the file cannot be opened (nothing was kept), a null value when it
// holds no JSON.
inline std::optional<Json::Value> ReadKeptJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
        return Json::Value();
    }
    return root;
}

inline std::string WriteJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// A reply of only "result" and "msg": every refusal, and the successes that say no more.
inline Json::Value Outcome(const char* result, const std::string& message) {
    Json::Value reply(Json::objectValue);
    reply["result"] = result;
    reply["msg"] = message;
    return reply;
}

inline HttpReply Text(int status, std::string body,
                      std::string type = "text/plain; charset=utf-8") {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(type);
    return reply;
}

inline HttpReply NotFound() {
    return Text(404, "Not Found\n");
}

inline int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

inline Json::Value PetJson(const Pet& pet, bool numbersAsText) {
    Json::Value node(Json::objectValue);
    node["name"] = pet.name;
    for (const auto& [key, value] : pet.numbers) {
        node[key] = numbersAsText ? Json::Value(Digits(value))
                                  : Json::Value(static_cast<Json::Int64>(value));
    }
    return node;
}

inline int LevelOfState(const Pet& pet) {
    return static_cast<int>(pet.numbers.at("lilian"));
}

} // namespace KorvelSoft::Sandbox
