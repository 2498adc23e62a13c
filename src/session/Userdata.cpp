// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/Userdata.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>

namespace {

// The game refuses a fight with these words in its message when the stamina is spent.
bool SaysNoStamina(const char16_t* message) {
    return message != nullptr &&
           std::u16string_view(message).find(u"体力不足") != std::u16string_view::npos;
}

} // namespace

UserData::UserData(VIDUZRequest* request, int qq, SessionView* view)
    : QQ(qq), Request(request), view_(view) {
    Request->SetOwner(this);
    HearRefusals();
}

UserData::~UserData() {
    // The client first, which ends the account's HTTP session and drops its cookies; then the
    // replies; the log goes with the members.
    Request = nullptr;
    UserInfo = nullptr;
    FriendList = nullptr;
    MemberList = nullptr;
}

void UserData::Start() {
    Log(ltSystem, u"登陆成功，程序开始运行");
    Visit();
    if (!IsExpired()) {
        ViewFriends();
    }
}

void UserData::ReplaceRequest(VIDUZRequest* request) {
    const bool stopped = IsStopped();
    Request = request;
    Request->SetOwner(this);
    HearRefusals();
    if (stopped) {
        Request->Stop();
    }
}

void UserData::Stop() {
    Request->Stop();
}

bool UserData::IsStopped() const {
    return Request->IsStopped();
}

bool UserData::IsExpired() const {
    return Request->IsExpired();
}

void UserData::HearRefusals() {
    Request->SetRefusalHook(
        [this](std::u16string_view command) { LogFormat(ltError, RefusedCommandText, command); });
}

bool UserData::StopWhenExpired() {
    if (!IsExpired()) {
        return false;
    }
    Log(ltError, ExpiredText);
    return true;
}

void UserData::Log(int type, std::u16string_view text) {
    Logs.Add(type)->Msg = text;
    view_->RefreshLog(this);
}

void UserData::Visit() {
    if (IsStopped()) {
        return;
    }
    UserInfo = nullptr; // the old reply goes before the new one is asked for
    UserInfo = Request->Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, QQ);
    StopWhenExpired();
    view_->ShowUserInfo(this);
}

void UserData::ViewFriends() {
    if (IsStopped()) {
        return;
    }
    FriendList = nullptr; // the old reply goes before the new one is asked for
    FriendList = Request->Query<Entity::FriendList>(VIDUZRequest::CmdFriends);
    StopWhenExpired();
    view_->ShowList(this);
}

void UserData::ViewMember() {
    if (IsStopped()) {
        return;
    }
    MemberList = nullptr; // the old reply goes before the new one is asked for
    MemberList = Request->Query<Entity::MemberList>(VIDUZRequest::CmdMembers);
    StopWhenExpired();
    view_->ShowList(this);
}

void UserData::GetGift() {
    const std::unique_ptr<Entity::GiftResult> reply(
        Request->Query<Entity::GiftResult>(VIDUZRequest::CmdGift));
    if (!reply) {
        StopWhenExpired();
        return;
    }
    if (reply->IsSuccess()) {
        LogFormat(ltInfo, u"成功领取今日奖励：%s", reply->GetName());
        ++Done.giftsClaimed;
    } else {
        LogFormat(ltError, u"领取今日奖励失败：%s", reply->GetMsg());
    }
}

void UserData::GetExp() {
    const std::unique_ptr<Entity::Result> reply(
        Request->Query<Entity::Result>(VIDUZRequest::CmdExp));
    if (!reply) {
        StopWhenExpired();
        return;
    }
    if (!reply->IsSuccess()) {
        LogFormat(ltError, u"领取今日经验失败：%s", reply->GetMsg());
        return;
    }
    // The amounts are not in the reply: they come from the apprentice list of the player info
    // held, up to the first apprentice flagged "1". Without player info the list is empty.
    std::u16string text;
    long long total = 0;
    if (UserInfo) {
        for (Entity::BaseUserInfo* apprentice : *UserInfo->GetApprentices()) {
            if (apprentice->GetFlag() == '1') {
                break;
            }
            text += KorvelSoft::AnsiToUtf16(apprentice->GetText("name"));
            text += u" (Lv";
            text += KorvelSoft::AnsiToUtf16(apprentice->GetText("level"));
            text += u")贡献";
            text += KorvelSoft::AnsiToUtf16(apprentice->GetText("get"));
            text += u"; ";
            total += apprentice->GetInt("get");
        }
    }
    LogFormat(ltInfo, u"成功领取今日经验+%d (%s)", total, text);
    ++Done.experienceClaims;
    Done.experience += total;
}

void UserData::UseItem(int itemId) {
    Use(itemId, false);
}

void UserData::UseItemIfAny(int itemId) {
    Use(itemId, true);
}

void UserData::Use(int itemId, bool refusalIsNormal) {
    const std::unique_ptr<Entity::Result> reply(
        Request->Query<Entity::Result>(VIDUZRequest::CmdUse, QQ, itemId));
    if (!reply) {
        StopWhenExpired();
        return;
    }
    if (reply->IsSuccess()) {
        LogFormat(ltInfo, u"%s", reply->GetMsg());
        ++Done.itemsUsed;
        Visit();
    } else if (refusalIsNormal) {
        LogFormat(ltInfo, u"未使用体力药水：%s", reply->GetMsg());
    } else {
        LogFormat(ltError, u"使用道具的请求失败：%s", reply->GetMsg());
    }
}

bool UserData::OneClickFight() {
    if (StopWhenExpired()) {
        return true;
    }
    if (!UserInfo) {
        // The stamina is unknown: saying that it is spent would be untrue.
        Log(ltError, NoUserInfoText);
        return true;
    }
    int budget = UserInfo->GetBaseInfo()->GetInt("sp") / 10;
    if (budget <= 0) {
        return false;
    }
    if (!FriendList) {
        // Opponents are found through the friend list; without it there is nobody to fight.
        Log(ltError, NoFriendListText);
        return true;
    }

    std::vector<Entity::FriendInfo*> targets;
    int chosen = 0;
    auto choose = [&](const KorvelSoft::Json::TJson* person) {
        Entity::FriendInfo* entry = FriendList->FindByUin(person->GetInt("uin"));
        if (entry != nullptr && entry->IsUsable()) {
            targets.push_back(entry);
            ++chosen;
        }
    };

    for (Entity::BaseUserInfo* apprentice : UserInfo->ListedApprentices()) {
        choose(apprentice);
    }
    if (Entity::BaseUserInfo* master = UserInfo->GetMaster(); !master->IsEmpty()) {
        choose(master);
    }
    SelectFriendTargets(targets, budget - chosen);

    const int ownQQ = UserInfo->GetUin();
    for (Entity::FriendInfo* entry : targets) {
        if (IsStopped()) {
            return true;
        }
        if (entry->GetInt("enable") <= 0 || entry->GetInt("uin") == ownQQ) {
            continue;
        }
        const std::unique_ptr<Entity::FightResult> reply(
            Request->Query<Entity::FightResult>(VIDUZRequest::CmdFight, entry->GetInt("uin")));
        if (reply) {
            if (reply->IsSuccess()) {
                // Read before logging: a record without a readable experience ends the run
                // here, with this fight unlogged and its entry still usable.
                const int experience = reply->GetExperience();
                LogFormat(ltInfo,
                          reply->IsWin() ? u"你成功的击败了%s (Lv%d)，经验+%d"
                                         : u"与%s (Lv%d)的乐斗，你输了，经验+%d",
                          entry->GetName(), entry->GetInt("lilian"), experience);
                ++(reply->IsWin() ? Done.fightsWon : Done.fightsLost);
                Done.experience += experience;
            } else if (SaysNoStamina(reply->GetMsg())) {
                // The stamina was spent since the player info was read (by another program, or
                // in the game itself): every further fight would be refused the same way. The
                // fight did not happen, so the friend stays usable.
                Log(ltInfo, NoStaminaText);
                break;
            } else {
                LogFormat(ltError, u"与%s (Lv%d)的乐斗记请求失败：%s", entry->GetName(),
                          entry->GetInt("lilian"), reply->GetMsg());
            }
            entry->Disable();
            // The view is told at once, so that the friend fought shows grey without waiting
            // for something else to repaint the list.
            view_->ShowList(this);
        } else if (StopWhenExpired()) {
            // Every further command would be refused the same way, the final refresh too.
            return true;
        }
        if (--budget == 0) {
            break;
        }
    }
    Visit();
    return true;
}

void UserData::SelectFriendTargets(std::vector<Entity::FriendInfo*>& targets, int count) {
    Entity::FriendInfoArray& friends = *FriendList->GetFriends();
    const int ownQQ = UserInfo->GetUin();
    std::size_t own = 0;
    while (own < friends.size() && friends[own]->GetInt("uin") != ownQQ) {
        ++own;
    }
    if (own == friends.size()) {
        view_->ShowMessage(
            {u"错误", u"在好友列表中没有找到自己！！！", KorvelSoft::MessageIcon::Error});
        return;
    }

    const long long ownLevel = UserInfo->GetBaseInfo()->GetInt("lilian");
    // Cursors as signed indices; -1 above the first entry and friends.size() below the last
    // mean "none".
    long long upper = static_cast<long long>(own) - 1;
    long long lower = static_cast<long long>(own) + 1;
    const long long end = static_cast<long long>(friends.size());
    // Only what this search appends counts: the apprentices and the master chosen before are
    // already paid for by the count the caller passes.
    const std::size_t first = targets.size();
    const long long wanted = 2LL * count;
    auto upperDifference = [&] { return friends[upper]->GetInt("lilian") - ownLevel; };
    auto lowerDifference = [&] { return ownLevel - friends[lower]->GetInt("lilian"); };
    long long distance = 0;
    while ((upper >= 0 || lower < end) && static_cast<long long>(targets.size() - first) < wanted) {
        while (upper >= 0 && upperDifference() <= distance) {
            if (upperDifference() < distance) {
                upper = -1; // out of order: this side can never reach the distance again
                break;
            }
            if (friends[upper]->IsUsable()) {
                targets.push_back(friends[upper]);
            }
            --upper;
        }
        while (lower < end && lowerDifference() <= distance) {
            if (lowerDifference() < distance) {
                lower = end;
                break;
            }
            if (friends[lower]->IsUsable()) {
                targets.push_back(friends[lower]);
            }
            ++lower;
        }
        // No entry matches a distance between this one and the nearest cursor's difference, so
        // jump there: the same selection as counting up one by one, without spinning through
        // billions of empty rings when a level is far off.
        long long next = distance + 1;
        if (upper >= 0 || lower < end) {
            next = std::numeric_limits<long long>::max();
            if (upper >= 0) {
                next = std::min(next, upperDifference());
            }
            if (lower < end) {
                next = std::min(next, lowerDifference());
            }
        }
        distance = std::max(distance + 1, next);
    }
}

UserData* UserDataList::Find(int qq) const {
    for (UserData* session : *this) {
        if (session->QQ == qq) {
            return session;
        }
    }
    return nullptr;
}

UserData* UserDataList::Add(VIDUZRequest* request, int qq) {
    auto session = std::make_unique<UserData>(request, qq, view_);
    push_back(session.get());
    return session.release();
}
