// SPDX-License-Identifier: GPL-3.0-or-later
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
// The saved-session ways in: a session the game refused (%s: its reply's text or the failed
// request's), the game's play-time limit in force, a session that could not be kept, and the
// caption of a cookie import's message.
inline constexpr std::u16string_view SessionRefused =
    u"保存的登陆已失效，请重新扫码或导入Cookie：%s";
// A saved session the game refused, followed by the remembered password: the dialog's status
// while that login is on its way, then the work log's entry once it went through (%s: the
// refusal's text).
inline constexpr std::u16string_view TryingPassword = u"保存的登陆已失效，正在用记住的密码登陆...";
inline constexpr std::u16string_view PasswordAfterSession =
    u"保存的登陆已失效（%s），已改用记住的密码登陆；重新扫码或导入Cookie可再保存登陆";
inline constexpr std::u16string_view PlayTimeLimited = u"游戏的防沉迷时间限制正在生效。";
inline constexpr std::u16string_view SessionNotSaved = u"无法保护保存的登陆，本次登陆未保存。";
// A session that cannot be kept for its number: its cookies would not read back once saved, or
// they are another number's; %s: which.
inline constexpr std::u16string_view SessionUnsaveable =
    u"无法保存这次登陆（%s），本次登陆未保存。";
inline constexpr std::u16string_view SessionOfAnotherNumber = u"Cookie中的QQ号码与账号不同";
inline constexpr std::u16string_view ImportCaption = u"导入Cookie";
inline constexpr std::u16string_view CheckingSession = u"正在检查保存的登陆...";
inline constexpr std::u16string_view NoSessionNumber = u"Cookie中的QQ号码错误";
// korvel-daily --notify: a saved session the game refused; %s: the QQ number.
inline constexpr std::u16string_view SessionExpiredNotice =
    u"QQ %s：登陆已失效，请扫码登陆（korvel-daily --qr-login）";
// What was being done when a request of the login without a window failed, in front of the
// failure's text.
inline constexpr std::u16string_view DoingCheck = u"检查帐号";
inline constexpr std::u16string_view DoingCaptcha = u"获取验证码";
inline constexpr std::u16string_view DoingLogin = u"登陆";
// The dialog's captcha status.
inline constexpr std::u16string_view Fetching = u"正在获取验证码...";
inline constexpr std::u16string_view NoCaptcha = u"不需要输入验证码!!";
inline constexpr std::u16string_view CaptchaFailed = u"获取验证码出错！点击重试";
// The caption of the standard error box: the application's title.
inline constexpr std::u16string_view ErrorCaption = KorvelSoft::Build::ProductTitle;
} // namespace LoginText
