// SPDX-License-Identifier: GPL-3.0-or-later
// The units behind Channel, one file per kind, and what they share: the bodies they send and the
// way they read a reply.
#pragma once

#include "notify/Channel.h"

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace KorvelSoft::Notify {

std::unique_ptr<Channel> MakePushPlus(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeServerChan(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeWeCom(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeDingTalk(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeBark(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeTelegram(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeNtfy(const ChannelSetup& setup);
std::unique_ptr<Channel> MakeWebhook(const ChannelSetup& setup);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX", so that a
// secret or a text can neither end nor add a parameter or a path segment.
std::string UrlEncode(std::string_view text);

// The value as compact JSON, UTF-8 as it is (no \u escapes).
std::string JsonText(const ::Json::Value& value);

// A JSON POST of the value.
HttpPost JsonPost(std::string url, const ::Json::Value& value);
// A form POST (application/x-www-form-urlencoded) of name and value pairs.
HttpPost FormPost(std::string url,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

// The title and the text as one message, for the services that take a single text.
std::string OneText(const Notice& notice);

// The group bots' text message (WeCom, DingTalk): {"msgtype":"text","text":{"content":...}}.
::Json::Value BotText(std::string content);
// Reads a group bot's reply: sent when it says "errcode" 0, else its "errmsg" says why.
bool ReadBotReply(const HttpReply& reply, std::string& text);

// Reads a JSON reply: sent when the status is 2xx and success holds for the parsed body; else
// text gets the body's errorField (a text), or, when there is none, the status and the start of
// the body.
bool ReadJsonReply(const HttpReply& reply, const std::function<bool(const ::Json::Value&)>& success,
                   std::string_view errorField, std::string& text);

// What a reply without the service's own words says: "HTTP <status>" and the start of its body.
std::string StatusText(const HttpReply& reply);

} // namespace KorvelSoft::Notify
