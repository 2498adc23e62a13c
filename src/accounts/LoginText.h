// The login's texts, in one place: what the login flow, the login dialog and the programs
// without a window say.
#pragma once

#include "korvel/BuildSettings.h"

#include <string_view>

namespace LoginText {
// The caption of every input error and failed login.
inline constexpr std::u16string_view LoginFailed = u"登陆失败";
inline constexpr std::u16string_view NoNumber = u"QQ账号不能为空";
inline constexpr std::u16string_view BadNumber = u"QQ号码错误，请重试！";
inline constexpr std::u16string_view NoPassword = u"QQ密码不能为空";
inline constexpr std::u16string_view BadCaptchaLength = u"验证码必须为4位";
// A typed password with a character that has no GBK form: the login cannot carry it.
inline constexpr std::u16string_view PasswordNotSendable =
    u"密码中含有QQ登陆不支持的字符，请重新输入！";
// A login of an account whose session would not take the client; %s is the QQ number text.
inline constexpr std::u16string_view AlreadyLoggedIn = u"帐号%s已经登陆！";
inline constexpr std::u16string_view AlreadyLoggedInCaption = u"提示";
// The account book's messages (caption "错误" or "提示").
inline constexpr std::u16string_view NoConfigFolder = u"创建配置目录失败";
// %s: the path the unreadable file was moved to.
inline constexpr std::u16string_view UnreadableMovedAside =
    u"账号文件无法读取，已原样保存为%s，将使用新的账号文件。";
// %s: the account file's path, then the reason the move failed.
inline constexpr std::u16string_view UnreadableKept =
    u"账号文件%s无法读取，也无法另存（%s）。为保留它，本次登陆不保存账号。";
// A runner's account whose check asks for a captcha when nobody can read one.
inline constexpr std::u16string_view NeedsCaptcha = u"needs a captcha: log in once in the window";
// "清除记录": its caption, its questions (%s: the QQ number text; %d: how many records) and
// what it says when there is nothing to forget.
inline constexpr std::u16string_view ClearCaption = u"清除记录";
inline constexpr std::u16string_view ClearOne =
    u"确定要清除QQ号码%s的保存记录（号码和记住的密码）吗？";
inline constexpr std::u16string_view ClearAll = u"要清除全部%d个保存的记录吗？";
inline constexpr std::u16string_view NumberHasNone = u"QQ号码%s没有保存的记录。";
inline constexpr std::u16string_view NothingSaved = u"没有保存的记录。";
// The dialog's captcha status.
inline constexpr std::u16string_view Fetching = u"正在获取验证码...";
inline constexpr std::u16string_view NoCaptcha = u"不需要输入验证码!!";
inline constexpr std::u16string_view CaptchaFailed = u"获取验证码出错！点击重试";
// The caption of the standard error box: the application's title.
inline constexpr std::u16string_view ErrorCaption = KorvelSoft::Build::ProductTitle;
} // namespace LoginText
