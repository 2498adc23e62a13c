#include "login/QQLogin.h"

#include "login/HelpPage.h"
#include "platform/Public.h"
#include "ui/BusyGate.h"
#include "ui/FormFont.h"
#include "ui/QtText.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

using KorvelSoft::MessageIcon;
namespace Flow = KorvelSoft::Login;

namespace {

bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// What a captcha fetch needs, read from the dialog on the UI thread.
struct CaptchaJob {
    std::u16string qq;
    std::u16string vcType;
    std::shared_ptr<SessionShare> session;
};

// The first step of a captcha fetch: hide the picture, say that an image is on its way, and
// take the number and the vc_type of the last check.
CaptchaJob BeginCaptcha(TQQLogin& form) {
    form.Image1->hide();
    form.SetStatus(LoginText::Fetching);
    return {form.CheckedQQ, form.VerifyCode, form.Request};
}

// The rest of a captcha fetch: the request on this worker, then the result on the dialog.
void FetchCaptcha(DialogRef& dialog, CaptchaJob job) {
    Flow::CaptchaImage captcha;
    if (!job.session->Use([&](VIDUZRequest& request) {
            captcha = Flow::FetchCaptcha(request, job.qq, job.vcType);
        })) {
        return;
    }
    job.session.reset();
    dialog.OnDialog([&](TQQLogin& form) {
        if (captcha.image) {
            form.ShowCaptcha(*captcha.image);
            return;
        }
        // A reply that is no picture is not the request's failure: only the status says it.
        if (captcha.failure.kind != KorvelSoft::FailureKind::BadData &&
            !captcha.failure.text.empty()) {
            form.ShowError(captcha.failure.text);
        }
        form.SetStatus(LoginText::CaptchaFailed);
    });
}

} // namespace

TQQLogin::TQQLogin(LoginHost& host, const KorvelSoft::Settings& settings,
                   KorvelSoft::MessageSink& messages, QWidget* owner, bool useLastLogin)
    : QDialog(owner), Document(KorvelSoft::DataProtector()), UseLastLogin(useLastLogin),
      host_(host), messages_(messages), state_(std::make_shared<DialogState>(settings)) {
    state_->Dialog = this;
    CreateControls();
    busy_ = new TBusyGate(this);

    // The account book says what went wrong with the file or its folder, owned by no window.
    for (const KorvelSoft::MessageBox& box : Document.Open(Flow::WorkingFolder())) {
        messages_.Show(box);
    }
    ConfigFile = Document.Path();
    Handle([this] { FormCreate(); });
}

TQQLogin::~TQQLogin() {
    // The controls go after this body, moving the focus as they go: none of that may reach
    // the handlers of a dialog that is half gone.
    disconnect(focusWatch_);
    for (QObject* watched :
         {static_cast<QObject*>(ComboBox1), static_cast<QObject*>(ComboBox1->lineEdit()),
          static_cast<QObject*>(Edit1), static_cast<QObject*>(Edit2)}) {
        watched->removeEventFilter(this);
    }
    FormDestroy();
    // From here on no step of a worker reaches the dialog; workers still running finish on
    // their own, with the session they hold.
    state_->Dialog = nullptr;
    state_->Ui.Close();
}

void TQQLogin::CreateControls() {
    setObjectName(QStringLiteral("QQLogin"));
    setWindowTitle(QStringLiteral("登陆QQ"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setFixedSize(264, 273);

    const auto name = [](QObject* object, const char* text) {
        object->setObjectName(QString::fromLatin1(text));
    };

    PageControl1 = new QTabWidget(this);
    name(PageControl1, "PageControl1");
    PageControl1->setGeometry(0, 0, 265, 273);
    TabSheet1 = new QWidget();
    name(TabSheet1, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("普通登陆"));
    TabSheet2 = new QWidget();
    name(TabSheet2, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("帮助说明"));
    PageControl1->setCurrentIndex(0);

    GroupBox1 = new QGroupBox(TabSheet1);
    name(GroupBox1, "GroupBox1");
    GroupBox1->setGeometry(3, 3, 246, 234);

    Label1 = new QLabel(QStringLiteral("QQ号码："), GroupBox1);
    name(Label1, "Label1");
    Label1->setGeometry(22, 20, 52, 13);

    ComboBox1 = new QComboBox(GroupBox1);
    name(ComboBox1, "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(80, 17, 145, 21);

    Label2 = new QLabel(QStringLiteral("QQ密码："), GroupBox1);
    name(Label2, "Label2");
    Label2->setGeometry(22, 51, 52, 13);

    Edit1 = new QLineEdit(GroupBox1);
    name(Edit1, "Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    Edit1->setGeometry(80, 48, 145, 21);

    Label3 = new QLabel(QStringLiteral("请输入右边的验证码↓"), GroupBox1);
    name(Label3, "Label3");
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setGeometry(22, 79, 62, 34);

    Edit2 = new QLineEdit(GroupBox1);
    name(Edit2, "Edit2");
    Edit2->setMaxLength(4);
    Edit2->setGeometry(22, 111, 62, 21);

    Image1 = new TClickLabel(GroupBox1);
    name(Image1, "Image1");
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(95, 79, 130, 53);

    Label5 = new TClickLabel(GroupBox1);
    name(Label5, "Label5");
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->move(114, 99);
    Label5->adjustSize();
    Label5->raise();

    Button2 = new QPushButton(QStringLiteral("立即登陆"), GroupBox1);
    name(Button2, "Button2");
    Button2->setGeometry(22, 142, 97, 25);

    Button1 = new QPushButton(QStringLiteral("清除记录"), GroupBox1);
    name(Button1, "Button1");
    Button1->setGeometry(128, 142, 97, 25);

    // Enter belongs to the key handlers, not to a default button.
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    Label4 = new TClickLabel(GroupBox1);
    name(Label4, "Label4");
    Label4->setText(QStringLiteral("欢迎使用［Korvel］网页游戏辅助"));
    QPalette red = Label4->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label4->setPalette(red);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setGeometry(30, 177, 180, 13);

    CheckBox2 = new QCheckBox(QStringLiteral("自动提交登陆"), GroupBox1);
    name(CheckBox2, "CheckBox2");
    CheckBox2->setChecked(true);
    CheckBox2->setGeometry(136, 200, 97, 17);

    CheckBox1 = new QCheckBox(QStringLiteral("记住用户密码"), TabSheet1);
    name(CheckBox1, "CheckBox1");
    CheckBox1->setChecked(true);
    CheckBox1->setGeometry(25, 203, 97, 17);
    CheckBox1->raise(); // over the group box, which it overlaps

    WebBrowser1 = new THelpBrowser(TabSheet2);
    name(WebBrowser1, "WebBrowser1");
    WebBrowser1->setGeometry(0, 0, 254, 242);

    connect(ComboBox1, &QComboBox::activated, this, [this](int index) {
        Handle([this, index] {
            ItemIndex = index;
            ComboBox1Select();
        });
    });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { ItemIndex = -1; });
    connect(Button2, &QPushButton::clicked, this, [this] { Handle([this] { Button2Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Handle([this] { Button1Click(); }); });
    connect(Edit2, &QLineEdit::textEdited, this, [this] { Handle([this] { Edit2Change(); }); });
    // Whatever the user changes, the dialog no longer shows the account it opened with.
    connect(ComboBox1, &QComboBox::activated, this, [this] { autoLogin_ = false; });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { autoLogin_ = false; });
    connect(Edit1, &QLineEdit::textEdited, this, [this] { autoLogin_ = false; });
    connect(Image1, &TClickLabel::clicked, this, [this] { Handle([this] { Image1Click(); }); });
    connect(Label5, &TClickLabel::clicked, this, [this] { Handle([this] { Label5Click(); }); });
    connect(Label4, &TClickLabel::clicked, this, [this] { Handle([this] { Label4Click(); }); });
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { OpenHelpLink(link); });
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { FocusChanged(now); });
    for (QObject* watched :
         {static_cast<QObject*>(ComboBox1), static_cast<QObject*>(ComboBox1->lineEdit()),
          static_cast<QObject*>(Edit1), static_cast<QObject*>(Edit2)}) {
        watched->installEventFilter(this);
    }
}

template <class Handler>
void TQQLogin::Handle(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(KorvelSoft::Utf8ToUtf16(error.what()));
    } catch (...) {
        ShowError(u"");
    }
}

bool TQQLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        bool used = false;
        if (watched == ComboBox1 || watched == ComboBox1->lineEdit()) {
            Handle([&] { used = ComboBox1KeyPress(key); });
        } else if (watched == Edit1) {
            Handle([&] { used = Edit1KeyPress(key); });
        } else if (watched == Edit2) {
            Handle([&] { used = Edit2KeyPress(key); });
        }
        return used;
    }
    if (event->type() == QEvent::FocusOut && watched == ComboBox1) {
        // Opening the drop-down list or switching to another window does not leave the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            Handle([this] { ComboBox1Exit(); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TQQLogin::FocusChanged(QWidget* now) {
    if (now == nullptr || !isAncestorOf(now)) {
        return;
    }
    const auto inPages = [this](QWidget* widget) {
        return widget != nullptr && (widget == PageControl1 || PageControl1->isAncestorOf(widget));
    };
    const bool entered = inPages(now) && !inPages(lastFocus_.data());
    lastFocus_ = now;
    if (entered) {
        Handle([this] { PageControl1Enter(); });
    }
}

std::shared_ptr<SessionShare> TQQLogin::NewSession() const {
    return std::make_shared<SessionShare>(std::make_unique<VIDUZRequest>(state_->Settings));
}

void TQQLogin::FormCreate() {
    Request = NewSession();
    LoadAccounts(UseLastLogin);
    // The start-up dialog, offering the last login with its remembered password. The dialog
    // opened from the menu waits for the player, who opened it to choose an account.
    const pugi::xml_node account = FindAccount(ComboText());
    autoLogin_ = UseLastLogin && ItemIndex >= 0 && account && !Edit1->text().isEmpty() &&
                 Edit1->text() == QString::fromLatin1(Document.StoredHash(account));
    StartCheck();
}

void TQQLogin::FormDestroy() {
    if (Request) {
        // Workers that have not sent their request yet do not send it; one under way finishes
        // with the session it holds, which goes when the last of them lets go.
        Request->Retire();
        Request.reset();
    }
}

void TQQLogin::LoadAccounts(bool useLastLogin) {
    FillAccountList();
    if (!useLastLogin) {
        Edit1->clear();
        SelectItem(ComboBox1->count() > 0 ? 0 : -1);
        ComboBox1Select();
        return;
    }
    ShowNumber(QString::fromUtf8(Document.LastLogin.attribute("QQ").value()));
    Edit1->setText(QString::fromLatin1(Document.StoredHash(Document.LastLogin)));
}

void TQQLogin::FillAccountList() {
    ComboBox1->clear();
    for (const std::u16string& qq : Flow::AccountsToOffer(Document, host_)) {
        ComboBox1->addItem(ToQString(qq));
    }
}

void TQQLogin::ShowNumber(const QString& text) {
    SelectItem(ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ComboBox1->setEditText(text);
}

void TQQLogin::SelectItem(int index) {
    ComboBox1->setCurrentIndex(index);
    ItemIndex = ComboBox1->currentIndex();
}

pugi::xml_node TQQLogin::FindAccount(std::u16string_view qq) {
    return Document.FindAccount(qq);
}

void TQQLogin::ComboBox1Select() {
    if (ItemIndex < 0) {
        return;
    }
    const pugi::xml_node account = FindAccount(ComboText());
    if (account && account.attribute("PSD")) {
        Edit1->setText(QString::fromLatin1(Document.StoredHash(account)));
    }
    StartCheck();
}

void TQQLogin::ComboBox1Exit() {
    StartCheck();
}

bool TQQLogin::ComboBox1KeyPress(int key) {
    if (!IsEnter(key)) {
        return false;
    }
    FocusControl(Edit1);
    return true;
}

bool TQQLogin::Edit1KeyPress(int key) {
    if (!IsEnter(key)) {
        return false;
    }
    if (!Flow::NeedsCaptcha(VerifyCode)) {
        Button2Click();
    } else {
        FocusControl(Edit2);
    }
    return true;
}

bool TQQLogin::Edit2KeyPress(int key) {
    if (!IsEnter(key)) {
        return false;
    }
    Button2Click();
    return true;
}

void TQQLogin::Button2Click() {
    // One login at a time: a submit while one is under way does nothing.
    if (busy_->IsBusy()) {
        return;
    }
    Flow::LoginForm form;
    form.qq = ComboText();
    form.password = ToU16(Edit1->text());
    form.verifyCode = VerifyCode;
    form.typedCode = ToU16(Edit2->text());
    // The stored hash of the saved account the list has selected: a password box holding it
    // was filled from the file.
    if (ItemIndex >= 0) {
        form.storedHash = Document.StoredHash(FindAccount(form.qq));
    }
    const Flow::InputCheck check = Flow::CheckInput(form);
    if (!check) {
        ShowNotice(*check.refused);
        return;
    }
    busy_->Run([this, &check] {
        Handle([this, &check] {
            DoLogin(check.attempt.qq, check.attempt.hash, check.attempt.verifyCode);
        });
    });
}

void TQQLogin::closeEvent(QCloseEvent* event) {
    // A close during the login waits for it, its hand-over and the session start: the gate
    // closes the dialog once they are done.
    if (busy_->IsBusy()) {
        busy_->CloseAfterRun();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TQQLogin::DoLogin(std::u16string_view qq, const std::string& hash,
                       std::u16string_view verifyCode) {
    autoLogin_ = false; // sent once, whoever sent it: a failed login is not repeated by itself
    // The session's QQ number; Button2Click has refused text that is not one.
    const int number = KorvelSoft::StrToInt(qq);
    Flow::LoginReply reply;
    std::unique_ptr<VIDUZRequest> session = Request->LoginThenHandOver([&](VIDUZRequest& request) {
        reply = Flow::SendLogin(request,
                                {std::u16string(qq), number, hash, std::u16string(verifyCode)});
        return reply.LoggedIn();
    });
    Edit2->clear();

    if (session) {
        bool accepted = false;
        try {
            accepted = Flow::HandOver(host_, session, number);
        } catch (...) {
            Request = NewSession();
            throw;
        }
        if (accepted) {
            Request = NewSession(); // the new account session owns the client
        } else {
            Message(KorvelSoft::Format(LoginText::AlreadyLoggedIn, qq),
                    LoginText::AlreadyLoggedInCaption, MessageIcon::Information);
            Request = std::make_shared<SessionShare>(std::move(session));
        }
        if (SaveAccount(qq, hash)) {
            accept();
        }
        return;
    }

    ShowNotice(Flow::ResultNotice(reply.resultCode));
    CheckedQQ.clear();
    StartCheck();
}

bool TQQLogin::SaveAccount(std::u16string_view qq, const std::string& hash) {
    KorvelSoft::Failure failure;
    if (!Document.SaveLogin(qq, hash, CheckBox1->isChecked(), failure)) {
        ShowError(failure.text);
        return false;
    }
    return true;
}

void TQQLogin::Button1Click() {
    const std::u16string qq = ComboText();
    const pugi::xml_node account = FindAccount(qq);
    // The hashes the password box may show from the file: it is emptied when it shows one that
    // goes.
    std::vector<std::string> forgotten;
    const auto forget = [&](pugi::xml_node element) {
        if (const std::string hash = Document.StoredHash(element); !hash.empty()) {
            forgotten.push_back(hash);
        }
    };
    KorvelSoft::Failure failure;
    bool saved = false;
    if (account) {
        if (!Ask(KorvelSoft::Format(u"确定要清除QQ号码%s的保存记录（号码和记住的密码）吗？", qq))) {
            return;
        }
        forget(account);
        if (ToU16(QString::fromUtf8(Document.LastLogin.attribute("QQ").value())) == qq) {
            forget(Document.LastLogin);
        }
        saved = Document.SaveForgetting(qq, failure);
    } else {
        const std::size_t count = Document.AccountNumbers().size();
        if (count == 0) {
            Message(u"没有保存的记录。", u"清除记录", MessageIcon::Information);
            return;
        }
        const std::u16string all =
            KorvelSoft::Format(u"要清除全部%d个保存的记录吗？", static_cast<int>(count));
        const std::u16string question =
            qq.empty() ? all : KorvelSoft::Format(u"QQ号码%s没有保存的记录。", qq) + all;
        if (!Ask(question)) {
            return;
        }
        for (const std::u16string& number : Document.AccountNumbers()) {
            forget(FindAccount(number));
        }
        forget(Document.LastLogin);
        saved = Document.SaveForgettingAll(failure);
    }
    if (!saved) {
        ShowError(failure.text);
    }

    // The list offers what is left; the number box keeps its text.
    const QString text = ComboBox1->currentText();
    FillAccountList();
    ShowNumber(text);
    const std::string shown = Edit1->text().toStdString();
    if (std::find(forgotten.begin(), forgotten.end(), shown) != forgotten.end()) {
        Edit1->clear();
    }
    autoLogin_ = false;
}

void TQQLogin::CheckEnded(bool captchaNeeded) {
    if (!autoLogin_) {
        return;
    }
    autoLogin_ = false;
    if (captchaNeeded || !CheckBox2->isChecked()) {
        return;
    }
    // After the worker's step: the login runs as if the button had been clicked, once, and
    // only for the number the check was made for.
    const std::u16string checked = CheckedQQ;
    QTimer::singleShot(0, this, [this, checked] {
        if (ComboText() == checked && CheckBox2->isChecked()) {
            Handle([this] { Button2Click(); });
        }
    });
}

void TQQLogin::Edit2Change() {
    // The fourth character of the captcha, typed, submits when the number and the password are
    // there; the check box unchecked, nothing does.
    if (!CheckBox2->isChecked() || Edit2->text().size() != 4 || ComboText().empty() ||
        Edit1->text().isEmpty()) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (Edit2->text().size() == 4 && CheckBox2->isChecked()) {
            Handle([this] { Button2Click(); });
        }
    });
}

bool TQQLogin::Ask(std::u16string_view question) {
    return messages_.Ask({u"清除记录", std::u16string(question), MessageIcon::Question,
                          static_cast<const QWidget*>(this)});
}

void TQQLogin::StartCheck() {
    new TMyThread(CheckProc, Ref());
}

void TQQLogin::Image1Click() {
    new TMyThread(VerifyImageProc, Ref());
}

void TQQLogin::Label5Click() {
    new TMyThread(VerifyImageProc, Ref());
}

void TQQLogin::Label4Click() {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(state_->Settings.forumAddress)));
}

void TQQLogin::PageControl1Enter() {
    if (!state_->Settings.helpPageAddress.empty()) {
        new TMyThread(HelpPageProc, Ref());
    }
}

void TQQLogin::OpenHelpLink(const QUrl& link) {
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        WebBrowser1->scrollToAnchor(link.fragment());
        return;
    }
    // Only web addresses leave the dialog: a page from the network must not open local files
    // or start programs through other schemes.
    const QUrl target = WebBrowser1->document()->baseUrl().resolved(link);
    if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https")) {
        QDesktopServices::openUrl(target);
    }
}

std::u16string TQQLogin::ComboText() const {
    return ToU16(ComboBox1->currentText());
}

void TQQLogin::SetStatus(std::u16string_view text) {
    Label5->setText(ToQString(text));
    Label5->adjustSize();
}

void TQQLogin::ShowCaptcha(const KorvelSoft::QQ::Image& image) {
    QImage picture(image.width, image.height, QImage::Format_RGB888);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    if (picture.isNull() || image.rgb.size() < rowBytes * static_cast<std::size_t>(image.height)) {
        SetStatus(LoginText::CaptchaFailed);
        return;
    }
    for (int row = 0; row < image.height; ++row) {
        std::memcpy(picture.scanLine(row),
                    image.rgb.data() + rowBytes * static_cast<std::size_t>(row), rowBytes);
    }
    Image1->setPixmap(QPixmap::fromImage(picture));
    SetStatus(u"");
    Image1->show();
}

void TQQLogin::ShowHelpPage(bool received, const std::string& body, const std::u16string& failure) {
    if (!received) {
        WebBrowser1->setPlainText(ToQString(failure));
        return;
    }
    const QByteArray bytes = QByteArray::fromStdString(body);
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    }
    const QString page = decoder.decode(bytes);
    WebBrowser1->document()->setBaseUrl(
        QUrl(QString::fromStdString(state_->Settings.helpPageAddress)));
    WebBrowser1->setHtml(page);
}

void TQQLogin::ShowError(std::u16string_view text) {
    Message(text, LoginText::ErrorCaption, MessageIcon::Error);
}

void TQQLogin::ShowNotice(const Flow::LoginNotice& notice) {
    Message(notice.text, notice.caption, notice.icon);
    QWidget* control = nullptr;
    QLineEdit* text = nullptr;
    switch (notice.field) {
    case Flow::LoginField::None:
        return;
    case Flow::LoginField::Number:
        control = ComboBox1;
        text = ComboBox1->lineEdit();
        break;
    case Flow::LoginField::Password:
        control = text = Edit1;
        break;
    case Flow::LoginField::Captcha:
        control = text = Edit2;
        break;
    }
    if (notice.focus) {
        FocusControl(control);
    }
    if (notice.select) {
        text->selectAll();
    }
}

void TQQLogin::Message(std::u16string_view text, std::u16string_view caption, MessageIcon icon) {
    messages_.Show(
        {std::u16string(caption), std::u16string(text), icon, static_cast<const QWidget*>(this)});
}

void TQQLogin::FocusControl(QWidget* control) {
    if (control->isEnabled()) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

void CheckProc(DialogRef& dialog) {
    std::u16string qq;
    std::shared_ptr<SessionShare> session;
    // Steps 1 and 2, and the status text, as one step.
    dialog.OnDialog([&](TQQLogin& form) {
        const std::u16string text = form.ComboText();
        if (text == form.CheckedQQ) {
            return; // checked already
        }
        form.Image1->hide();
        form.CheckedQQ = text;
        form.VerifyCode.clear();
        if (Flow::NeedsCheck(text)) {
            form.SetStatus(LoginText::Fetching);
        }
        qq = text;
        session = form.Request;
    });
    if (!session) {
        return;
    }

    // A number of four characters or fewer is not checked: it needs a captcha.
    Flow::CheckResult checked;
    if (Flow::NeedsCheck(qq) &&
        !session->Use([&](VIDUZRequest& request) { checked = Flow::CheckNumber(request, qq); })) {
        return;
    }
    session.reset();

    std::optional<CaptchaJob> captcha;
    dialog.OnDialog([&](TQQLogin& form) {
        if (!checked.failure.text.empty()) {
            form.ShowError(checked.failure.text);
        }
        if (checked.replied) {
            form.VerifyCode = checked.verifyCode;
        }
        if (!Flow::NeedsCaptcha(form.VerifyCode)) {
            form.SetStatus(LoginText::NoCaptcha);
            form.Edit2->setEnabled(false);
            form.CheckEnded(false);
            return;
        }
        form.Edit2->setEnabled(true);
        form.CheckEnded(true);
        captcha = BeginCaptcha(form);
    });
    if (captcha) {
        FetchCaptcha(dialog, std::move(*captcha));
    }
}

void VerifyImageProc(DialogRef& dialog) {
    std::optional<CaptchaJob> captcha;
    dialog.OnDialog([&](TQQLogin& form) { captcha = BeginCaptcha(form); });
    if (captcha) {
        FetchCaptcha(dialog, std::move(*captcha));
    }
}

void HelpPageProc(DialogRef& dialog) {
    std::string body;
    std::u16string failure;
    const bool received = FetchHelpPage(dialog.Settings(), body, failure);
    dialog.OnDialog([&](TQQLogin& form) { form.ShowHelpPage(received, body, failure); });
}

void RunLoginDialog(LoginHost& host, const KorvelSoft::Settings& settings,
                    KorvelSoft::MessageSink& messages, bool useLastLogin) {
    QWidget* owner = useLastLogin ? nullptr : host.OwnerWidget();
    // Guarded: an owner that goes while the dialog is open takes the dialog with it.
    QPointer<TQQLogin> dialog = new TQQLogin(host, settings, messages, owner, useLastLogin);
    dialog->exec();
    delete dialog.data();
}
