#include "login/QQLogin.h"

#include "login/HelpPage.h"
#include "platform/Public.h"
#include "ui/FormFont.h"
#include "ui/QtText.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QCheckBox>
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
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using KorvelSoft::MessageIcon;

namespace {

// The input errors are shown without an icon.
constexpr MessageIcon NoIcon = MessageIcon::None;

bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

std::string CurrentFolder() {
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return ".";
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// The folder exists, or has just been made.
bool MakeFolder(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    return ::mkdir(folder.c_str(), 0777) == 0;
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
    std::unique_ptr<KorvelSoft::QQ::Image> image;
    std::u16string failure;
    if (!job.session->Use([&](VIDUZRequest& request) {
            image = request.GetVerifyImage(job.qq, job.vcType, &failure);
        })) {
        return;
    }
    job.session.reset();
    dialog.OnDialog([&](TQQLogin& form) {
        if (image) {
            form.ShowCaptcha(*image);
            return;
        }
        if (!failure.empty()) {
            form.ShowError(failure);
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

    const std::string folder = CurrentFolder() + "/" + std::string(AccountFile::FolderName);
    ConfigFile = folder + "/" + std::string(AccountFile::FileName);
    const AccountFile::LoadResult loaded = Document.Load(ConfigFile);
    if (loaded != AccountFile::LoadResult::Loaded && !MakeFolder(folder)) {
        messages_.Show({u"错误", u"创建配置目录失败", MessageIcon::Error, nullptr});
    }
    if (loaded == AccountFile::LoadResult::Unreadable) {
        KeepUnreadableFile();
    }
    Handle([this] { FormCreate(); });
}

void TQQLogin::KeepUnreadableFile() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::u16string failure;
    if (const auto aside = AccountFile::MoveAside(ConfigFile, local, failure)) {
        messages_.Show(
            {u"提示",
             KorvelSoft::Format(u"账号文件无法读取，已原样保存为%s，将使用新的账号文件。",
                                KorvelSoft::Utf8ToUtf16(*aside)),
             MessageIcon::Information, nullptr});
        return;
    }
    keepConfigFile_ = true;
    messages_.Show(
        {u"错误",
         KorvelSoft::Format(u"账号文件%s无法读取，也无法另存（%s）。为保留它，本次登陆不保存账号。",
                            KorvelSoft::Utf8ToUtf16(ConfigFile), failure),
         MessageIcon::Error, nullptr});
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
    ComboBox1->clear();
    for (const std::u16string& qq : Document.AccountNumbers()) {
        if (!host_.IsLoggedIn(qq)) {
            ComboBox1->addItem(ToQString(qq));
        }
    }
    if (!useLastLogin) {
        Edit1->clear();
        SelectItem(ComboBox1->count() > 0 ? 0 : -1);
        ComboBox1Select();
        return;
    }
    const QString last = QString::fromUtf8(Document.LastLogin.attribute("QQ").value());
    SelectItem(ComboBox1->findText(last, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ComboBox1->setEditText(last);
    Edit1->setText(QString::fromLatin1(Document.StoredHash(Document.LastLogin)));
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
    if (KorvelSoft::QQ::IsVerifyCode(VerifyCode)) {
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
    const std::u16string qq = ComboText();
    const std::u16string password = ToU16(Edit1->text());
    if (qq.empty()) {
        Message(u"QQ账号不能为空", u"登陆失败", NoIcon);
        FocusControl(ComboBox1);
        return;
    }
    // A number that cannot become a session's QQ number is refused before anything is sent.
    try {
        KorvelSoft::StrToInt(qq);
    } catch (const KorvelSoft::EConvertError&) {
        Message(u"QQ号码错误，请重试！", u"登陆失败", NoIcon);
        FocusControl(ComboBox1);
        ComboBox1->lineEdit()->selectAll();
        return;
    }
    if (password.empty()) {
        Message(u"QQ密码不能为空", u"登陆失败", NoIcon);
        FocusControl(Edit1);
        return;
    }
    std::u16string verifyCode = VerifyCode;
    if (!KorvelSoft::QQ::IsVerifyCode(verifyCode)) {
        verifyCode = ToU16(Edit2->text());
        if (verifyCode.size() != 4) {
            Message(u"验证码必须为4位", u"登陆失败", NoIcon);
            FocusControl(Edit2);
            Edit2->selectAll();
            return;
        }
    }
    // A password box filled from the file holds the stored hash itself, which goes out as it
    // is; anything typed is a password and is hashed.
    std::string hash;
    const pugi::xml_node account = ItemIndex >= 0 ? FindAccount(qq) : pugi::xml_node();
    if (account && account.attribute("PSD")) {
        const std::string stored = Document.StoredHash(account);
        if (Edit1->text() == QString::fromLatin1(stored)) {
            hash = stored;
        }
    }
    if (hash.empty()) {
        const std::optional<std::string> typed = KorvelSoft::QQ::StoredPasswordHash(password);
        if (!typed) {
            Message(LoginText::PasswordNotSendable, u"登陆失败", MessageIcon::Error);
            FocusControl(Edit1);
            return;
        }
        hash = *typed;
    }
    DoLogin(qq, hash, verifyCode);
}

void TQQLogin::DoLogin(std::u16string_view qq, const std::string& hash,
                       std::u16string_view verifyCode) {
    // The session's QQ number; Button2Click has refused text that is not one.
    const int number = KorvelSoft::StrToInt(qq);
    std::u16string resultCode;
    std::unique_ptr<VIDUZRequest> session = Request->LoginThenHandOver([&](VIDUZRequest& request) {
        request.Login(qq, hash, verifyCode, resultCode);
        return resultCode == u"0";
    });
    Edit2->clear();

    if (session) {
        bool accepted = false;
        try {
            accepted = host_.AddUser(session.get(), number);
        } catch (...) {
            // Whether the window took the client is unknown: better lost than deleted twice.
            session.release();
            Request = NewSession();
            throw;
        }
        if (accepted) {
            session.release(); // the new account session owns it
            Request = NewSession();
        } else {
            Message(KorvelSoft::Format(u"帐号%s已经登陆！", qq), u"提示", MessageIcon::Information);
            Request = std::make_shared<SessionShare>(std::move(session));
        }
        if (SaveAccount(qq, hash)) {
            accept();
        }
        return;
    }

    Message(KorvelSoft::QQ::LoginResultMessage(resultCode), u"登陆失败", MessageIcon::Error);
    if (resultCode == u"3") {
        FocusControl(Edit1);
    } else if (resultCode == u"4") {
        FocusControl(Edit2);
    } else if (resultCode == u"10") {
        ComboBox1->lineEdit()->selectAll();
    }
    CheckedQQ.clear();
    StartCheck();
}

bool TQQLogin::SaveAccount(std::u16string_view qq, const std::string& hash) {
    Document.Remember(qq, CheckBox1->isChecked() ? hash : std::string());
    if (keepConfigFile_) {
        return true;
    }
    std::u16string failure;
    if (!Document.SaveFile(ConfigFile, failure)) {
        ShowError(failure);
        return false;
    }
    return true;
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
        if (text.size() > 4) {
            form.SetStatus(LoginText::Fetching);
        }
        qq = text;
        session = form.Request;
    });
    if (!session) {
        return;
    }

    // A number of four characters or fewer is not checked: it needs a captcha.
    bool replied = false;
    std::u16string verifyCode;
    std::u16string failure;
    if (qq.size() > 4 && !session->Use([&](VIDUZRequest& request) {
            replied = request.Check(qq, verifyCode, &failure);
        })) {
        return;
    }
    session.reset();

    std::optional<CaptchaJob> captcha;
    dialog.OnDialog([&](TQQLogin& form) {
        if (!failure.empty()) {
            form.ShowError(failure);
        }
        if (replied) {
            form.VerifyCode = verifyCode;
        }
        if (KorvelSoft::QQ::IsVerifyCode(form.VerifyCode)) {
            form.SetStatus(LoginText::NoCaptcha);
            form.Edit2->setEnabled(false);
            return;
        }
        form.Edit2->setEnabled(true);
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
