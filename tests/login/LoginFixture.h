// SPDX-License-Identifier: GPL-3.0-or-later
// What the login dialog's tests share: a local login service on 127.0.0.1 that answers the
// check, captcha and login requests from a script and records what it receives; a stand-in for
// the main window that records the sessions handed to it; a message recorder; and a temporary
// working folder and configuration folder for the account file and the key.
#pragma once

#include "accounts/AccountFile.h"
#include "login/LoginHost.h"
#include "login/QQLogin.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "support/LoginControls.h"
#include "support/RecordingServer.h"

#include <QBuffer>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace LoginControls;
using KorvelSoft::Login::LoginController;

namespace LoginTesting {

using KorvelSoft::Testing::RecordedRequest;

// The stored hash of the password "abc123".
inline constexpr const char* Abc123Hash = "FFEF6D39507DA4FFE0023D4AAD9CED80";

inline QString Q(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

// A captcha picture as the service sends it: a small JPEG.
inline std::string CaptchaJpeg() {
    QImage picture(130, 53, QImage::Format_RGB32);
    picture.fill(QColor(236, 242, 250));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(40, 90, 160), 2));
    for (int x = 0; x < 130; x += 9) {
        painter.drawLine(x, 0, x + 30, 53);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(160, 30, 40));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("K7vQ"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return bytes.toStdString();
}

// The login service: /check, /getimage and /login, each answered from a script. A path can be
// made to stall until Release(), to hold a request under way.
class LoginService {
public:
    LoginService() : jpeg_(CaptchaJpeg()) {
        Answer("/check", &Replies::check, "text/html", stallCheck, checkStatus);
        Answer("/getimage", &Replies::captcha, "image/jpeg", stallCaptcha, captchaStatus);
        Answer("/login", &Replies::login, "text/html", stallLogin, loginStatus);
        server.Reply("/update/viduz.html",
                     "<html><head><meta charset=\"utf-8\"></head><body><h1>帮助说明</h1>"
                     "<p>Korvel help</p><a href=\"other.html\">more</a>"
                     "<a href=\"file:///etc/passwd\">local</a></body></html>",
                     "text/html");
        SetCheckReply("ptui_checkVC('0','!ABC','\\x00\\x00\\x27\\x11');");
        SetLoginReply("ptuiCB('0','0','http://127.0.0.1/loginsucc','1','登录成功！', 'k');");
        SetCaptcha(jpeg_);
    }
    ~LoginService() { Release(); }

    void SetCheckReply(std::string body) {
        Edit([&](Replies& r) { r.check = std::move(body); });
    }
    void SetLoginReply(std::string body) {
        Edit([&](Replies& r) { r.login = std::move(body); });
    }
    void SetCaptcha(std::string body) {
        Edit([&](Replies& r) { r.captcha = std::move(body); });
    }
    // A check reply whose verify-code field is the given text (four characters: no captcha).
    void SetVerifyField(const std::string& field) {
        SetCheckReply("ptui_checkVC('1','" + field + "','\\x00\\x00\\x27\\x11');");
    }
    void SetResultCode(const std::string& code) {
        SetLoginReply("ptuiCB('" + code + "','0','','0','message', 'k');");
    }

    // The requests received on a path, in the order they finished.
    std::vector<RecordedRequest> Requests(const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (RecordedRequest& request : server.Requests()) {
            if (request.path == path) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }
    int Count(const std::string& path) const { return static_cast<int>(Requests(path).size()); }
    // Requests that have reached a handler, finished or not.
    int Arrived(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = arrived_.find(path);
        return found == arrived_.end() ? 0 : found->second;
    }
    static std::string Param(const RecordedRequest& request, const std::string& name) {
        const auto found = request.params.find(name);
        return found == request.params.end() ? std::string("<absent>") : found->second;
    }

    void Release() { server.Release(); }
    const std::string& Jpeg() const { return jpeg_; }

    KorvelSoft::Settings Settings() const {
        KorvelSoft::Settings settings;
        settings.loginServer = server.Address();
        settings.captchaServer = server.Address();
        settings.gameServer = server.Address();
        settings.loginReturn = "http://127.0.0.1/qzone/v5/loginsucc.html?para=izone";
        settings.forumAddress = "https://bbs.korvel.example/";
        settings.connectTimeoutMs = 5000;
        settings.transferTimeoutMs = 20000;
        settings.maxBodyBytes = 1 << 20;
        return settings;
    }

    std::atomic<bool> stallCheck{false};
    std::atomic<bool> stallCaptcha{false};
    std::atomic<bool> stallLogin{false};
    // The HTTP status of the replies; anything but 2xx is a failed request.
    std::atomic<int> checkStatus{200};
    std::atomic<int> captchaStatus{200};
    std::atomic<int> loginStatus{200};
    // A pause before every captcha reply, so that two fetches overlap.
    std::atomic<int> captchaDelayMs{0};

    KorvelSoft::Testing::RecordingServer server;

private:
    struct Replies {
        std::string check, captcha, login;
    };
    Replies Script() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return replies_;
    }
    template <class Change>
    void Edit(Change&& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(replies_);
    }
    void Answer(const std::string& path, std::string Replies::*body, const char* type,
                std::atomic<bool>& stall, std::atomic<int>& status) {
        server.On(path, [this, path, body, type, &stall, &status](const httplib::Request&,
                                                                  httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++arrived_[path];
            }
            if (stall.load()) {
                server.Stall();
            }
            if (path == "/getimage" && captchaDelayMs.load() > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(captchaDelayMs.load()));
            }
            response.status = status.load();
            response.set_content(Script().*body, type);
        });
    }

    const std::string jpeg_;
    mutable std::mutex mutex_;
    Replies replies_;
    std::map<std::string, int> arrived_;
};

// The main window as the dialog sees it: the numbers with a session, and the clients handed
// over (owned here, as a session would own them).
class StubHost : public LoginHost {
public:
    bool IsLoggedIn(std::u16string_view qqText) const override {
        return loggedIn.count(WideToLong(qqText)) != 0;
    }
    bool AddUser(VIDUZRequest* request, int qq) override {
        added.push_back(qq);
        if (loggedIn.count(qq) != 0) {
            return false;
        }
        loggedIn.insert(qq);
        sessions.emplace_back(request);
        return true;
    }
    QWidget* OwnerWidget() override { return owner; }
    void NoteLogin(int qq, std::u16string_view text) override {
        notes.push_back(QString::number(qq) + QStringLiteral(": ") +
                        QString::fromStdU16String(std::u16string(text)));
    }

    // The wide-text integer conversion: leading blanks, a sign, the digits that follow.
    static long WideToLong(std::u16string_view text) {
        std::size_t i = 0;
        while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
            ++i;
        }
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            negative = text[i++] == u'-';
        }
        long value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            value = value * 10 + (text[i] - u'0');
        }
        return negative ? -value : value;
    }

    std::set<long> loggedIn;
    std::vector<int> added; // every AddUser call, accepted or not
    QStringList notes;      // every NoteLogin, as "QQ: text"
    std::vector<std::unique_ptr<VIDUZRequest>> sessions;
    QWidget* owner = nullptr;
};

// A world for one test: working folder, key folder, service, window stand-in and messages.
class LoginWorld {
public:
    LoginWorld() : oldFolder_(QDir::currentPath()) {
        QVERIFY(folder_.isValid());
        QDir::setCurrent(folder_.path());
        qputenv("XDG_CONFIG_HOME", (folder_.path() + QStringLiteral("/xdg")).toUtf8());
        settings = service.Settings();
    }
    ~LoginWorld() {
        delete dialog.data();
        // Every worker gone before the service and the folders go.
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, 30000);
        QDir::setCurrent(oldFolder_);
    }
    LoginWorld(const LoginWorld&) = delete;
    LoginWorld& operator=(const LoginWorld&) = delete;

    std::string ConfigPath() const {
        return (folder_.path() + QStringLiteral("/Config/main.xml")).toStdString();
    }

    // Writes the account file: the accounts with their hashes (empty: not remembered) and the
    // last login, as earlier logins would have.
    void SaveAccounts(const std::vector<std::pair<std::u16string, std::string>>& accounts) {
        QDir(folder_.path()).mkpath(QStringLiteral("Config"));
        AccountFile file{KorvelSoft::DataProtector()};
        file.LoadFile(ConfigPath());
        for (const auto& [qq, hash] : accounts) {
            file.Remember(qq, hash);
        }
        KorvelSoft::Failure failure;
        QVERIFY(file.SaveFile(ConfigPath(), failure));
    }

    // Reads the account file back as the dialog would.
    std::unique_ptr<AccountFile> LoadAccounts() const {
        auto file = std::make_unique<AccountFile>(KorvelSoft::DataProtector());
        file->LoadFile(ConfigPath());
        return file;
    }

    QString FileText() const {
        QFile file(QString::fromStdString(ConfigPath()));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Creates the dialog, shows it and makes it the active window. "自动提交登陆" is cleared
    // before any check can end unless autoSubmit is set, so that only the tests of it see it.
    TQQLogin* Open(bool useLastLogin = false, QWidget* owner = nullptr, bool autoSubmit = false) {
        dialog = new TQQLogin(host, settings, messages, owner, useLastLogin);
        CheckBox2(dialog)->setChecked(autoSubmit);
        dialog->show();
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog)) {
            qWarning("the dialog did not become active");
        }
        return dialog;
    }

    // Types a QQ number into the combo box and leaves it with Tab.
    void EnterNumber(const QString& qq) {
        ComboBox1(dialog)->setFocus(Qt::MouseFocusReason);
        ComboBox1(dialog)->lineEdit()->clear();
        QTest::keyClicks(ComboBox1(dialog), qq);
        QTest::keyClick(ComboBox1(dialog), Qt::Key_Tab);
    }

    std::vector<KorvelSoft::MessageBox> Shown() const { return messages.Shown(); }

    LoginService service;
    KorvelSoft::Settings settings;
    StubHost host;
    KorvelSoft::RecordingMessageSink messages;
    QPointer<TQQLogin> dialog;

private:
    QTemporaryDir folder_;
    QString oldFolder_;
};

} // namespace LoginTesting
