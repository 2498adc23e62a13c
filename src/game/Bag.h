// SPDX-License-Identifier: GPL-3.0-or-later
// The bag ("cmd=view&kind=0&sub=2&type=4"): the items the player holds, each with its id, name,
// count, kind of storage and price.
#pragma once

#include "game/Result.h"

namespace Entity {

class BagItem : public KorvelSoft::Json::TJson {
public:
    BagItem(::Json::Value* value, bool owner) : TJson(value, owner) {}

    std::int32_t GetId() const { return GetInt("id"); }
    // How many the bag holds.
    std::int32_t GetCount() const { return GetInt("num"); }
    // "5" for a pouch (锦囊).
    std::string GetStorage() const { return GetText("storage"); }
    // "0" for an item that cannot be sold (nor fed to the guild's guardian).
    std::string GetPrice() const { return GetText("price"); }
    const char16_t* GetName() { return GetWideText("name", name_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
};

using BagItemArray = KorvelSoft::Json::TJsonArray<BagItem>;

class Bag : public Result {
public:
    Bag(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The items; an empty list when the reply has none.
    BagItemArray* GetItems() { return SubEntity(items_, "bag"); }

private:
    KorvelSoft::Common::TPointer<BagItemArray> items_;
};

} // namespace Entity
