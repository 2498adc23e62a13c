// SPDX-License-Identifier: GPL-3.0-or-later
// Replies judged by their "result" and "msg": the plain result, the gift claim and the fight.
#pragma once

#include "game/Tjson.h"

namespace Entity {

// Any command reply with an outcome; used as it is for the experience claim and the item use.
class Result : public KorvelSoft::Json::TJson {
public:
    Result(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // The "result" text begins with "0".
    bool IsSuccess() const;
    // The "msg" text in UTF-16, converted once.
    const char16_t* GetMsg() { return GetWideText("msg", msg_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> msg_;
};

// The daily gift claim.
class GiftResult : public Result {
public:
    GiftResult(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The reward received, "" when absent.
    const char16_t* GetName() { return GetWideText("name", name_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
};

// One fight; its record "string" says who won and the experience gained.
class FightResult : public Result {
public:
    FightResult(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The record contains "&Win:0".
    bool IsWin() const;
    // The number between "&Exp:" and the next ";" within the five characters after "&Exp:".
    // Raises KorvelSoft::EConvertError naming the text found there when it is not a whole
    // integer, and when the record has no "&Exp:" at all.
    int GetExperience() const;
};

} // namespace Entity
