#include "session/Userdata.h"

#include "game/Qcdldrequest.h"

#include <memory>

UserData::UserData(VIDUZRequest* request, int qq, SessionView* view)
    : QQ(qq), Request(request), view_(view) {
    Request->SetOwner(this);
}

UserData::~UserData() {
    // The client first, which ends the account's HTTP session and drops its cookies; then the
    // replies; the log goes with the members.
    delete Request;
    delete UserInfo;
    delete FriendList;
    delete MemberList;
}

void UserData::Start() {
    Log(ltSystem, u"登陆成功，程序开始运行");
    Visit();
    ViewFriends();
}

void UserData::Log(int type, std::u16string_view text) {
    Logs.Add(type)->Msg = text;
    view_->RefreshLog(this);
}

void UserData::Visit() {
    delete UserInfo;
    UserInfo = nullptr;
    UserInfo = Request->Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, QQ);
    view_->ShowUserInfo(this);
}

void UserData::ViewFriends() {
    delete FriendList;
    FriendList = nullptr;
    FriendList = Request->Query<Entity::FriendList>(VIDUZRequest::CmdFriends);
    view_->ShowList(this);
}

void UserData::ViewMember() {
    delete MemberList;
    MemberList = nullptr;
    MemberList = Request->Query<Entity::MemberList>(VIDUZRequest::CmdMembers);
    view_->ShowList(this);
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
