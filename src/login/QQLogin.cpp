// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/QQLogin.h"

#include "accounts/LoginText.h"
#include "login/HelpPage.h"
#include "login/QrPicture.h"
#include "login/QtUiThread.h"
#include "platform/Text.h"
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
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>

using KorvelSoft::MessageIcon;
namespace Flow = KorvelSoft::Login;

namespace {

bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The dialog's style with narrower margins beside a tab's title, so that the four titles fit
// the dialog's width without scroll arrows.
class TNarrowTabs : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) {
            return std::min(QProxyStyle::pixelMetric(metric, option, widget), 12);
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The QR tab's texts beside the states the controller reports.
constexpr std::u16string_view QrFetching = u"正在获取二维码...";
constexpr std::u16string_view QrNotShown = u"二维码图片无法显示，请点击“刷新二维码”";

} // namespace

TQQLogin::TQQLogin(LoginHost& host, const KorvelSoft::Settings& settings,
                   KorvelSoft::MessageSink& messages, QWidget* owner, bool useLastLogin)
    : QDialog(owner), messages_(messages), ui_(std::make_shared<QtUiThread>()) {
    CreateControls();
    busy_ = new TBusyGate(this);
    Flow::LoginView& view = *this;
    controller_ = std::make_unique<Flow::LoginController>(settings, host, ui_, view);
    controller_->SetLoginRunner([this](const std::function<void()>& login) {
        busy_->Run([this, &login] { Handle(login); });
    });
    controller_->SetAutoSubmit(CheckBox2->isChecked());
    Connect();

    // The account book says what went wrong with the file or its folder, owned by no window.
    for (const KorvelSoft::MessageBox& box : controller_->OpenBook(Flow::WorkingFolder())) {
        messages_.Show(box);
    }
    Handle([this, useLastLogin] { controller_->Open(useLastLogin); });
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
    // From here on no outcome of a worker reaches the dialog; workers still running finish on
    // their own, with the client they hold.
    controller_.reset();
    ui_->Close();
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
    auto* narrow = new TNarrowTabs();
    narrow->setParent(this); // goes after PageControl1, a child made before it
    PageControl1->tabBar()->setStyle(narrow);
    TabSheet1 = new QWidget();
    name(TabSheet1, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("普通登陆"));
    TabSheet3 = new QWidget();
    name(TabSheet3, "TabSheet3");
    PageControl1->addTab(TabSheet3, QStringLiteral("扫码登陆"));
    TabSheet4 = new QWidget();
    name(TabSheet4, "TabSheet4");
    PageControl1->addTab(TabSheet4, QStringLiteral("导入Cookie"));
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

    // "扫码登陆": the code at the largest whole scale its square box holds, the state and the
    // button below it.
    Image2 = new QLabel(TabSheet3);
    name(Image2, "Image2");
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setWordWrap(true);
    Image2->setGeometry(28, 2, 198, 198);

    Label6 = new QLabel(TabSheet3);
    name(Label6, "Label6");
    Label6->setWordWrap(true);
    Label6->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label6->setGeometry(6, 203, 160, 38);

    Button3 = new QPushButton(QStringLiteral("刷新二维码"), TabSheet3);
    name(Button3, "Button3");
    Button3->setGeometry(170, 209, 78, 25);

    // "导入Cookie": where the text comes from, the box to paste it into, the button.
    Label7 = new QLabel(QStringLiteral("先在浏览器中扫码登陆游戏，再从开发者工具（F12）的“网络”里，"
                                       "复制发往游戏的请求的 Cookie 请求头，粘贴到下面："),
                        TabSheet4);
    name(Label7, "Label7");
    Label7->setWordWrap(true);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label7->setGeometry(6, 4, 242, 48);

    Memo1 = new QPlainTextEdit(TabSheet4);
    name(Memo1, "Memo1");
    Memo1->setPlaceholderText(QStringLiteral("openId=…; accessToken=…; newuin=…"));
    // The text is a secret: no copy of it stays behind in an undo history.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setGeometry(6, 54, 242, 150);

    Button4 = new QPushButton(QStringLiteral("导入"), TabSheet4);
    name(Button4, "Button4");
    Button4->setGeometry(151, 210, 97, 25);

    for (QPushButton* button : {Button3, Button4}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void TQQLogin::Connect() {
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { Handle([this, index] { ComboBox1Select(index); }); });
    // Whatever the user changes, the dialog no longer shows the account it opened with.
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            [this] { controller_->NumberEdited(); });
    connect(Edit1, &QLineEdit::textEdited, this, [this] { controller_->PasswordEdited(); });
    connect(CheckBox2, &QCheckBox::toggled, this,
            [this](bool on) { controller_->SetAutoSubmit(on); });
    connect(Button2, &QPushButton::clicked, this, [this] { Handle([this] { Button2Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Handle([this] { Button1Click(); }); });
    connect(Edit2, &QLineEdit::textEdited, this, [this] { Handle([this] { Edit2Change(); }); });
    for (TClickLabel* captcha : {Image1, Label5}) {
        connect(captcha, &TClickLabel::clicked, this,
                [this] { Handle([this] { controller_->FetchCaptcha(); }); });
    }
    connect(Label4, &TClickLabel::clicked, this, [this] { Handle([this] { Label4Click(); }); });
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { OpenHelpLink(link); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { Handle([this, index] { PageControl1Change(index); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Handle([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Handle([this] { Button4Click(); }); });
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
            Handle([this] { controller_->Check(ComboText()); });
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

void TQQLogin::ComboBox1Select(int index) {
    controller_->Choose(ToU16(ComboBox1->itemText(index)));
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
    if (!controller_->CaptchaNeeded()) {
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
    controller_->Login(
        {ComboText(), ToU16(Edit1->text()), ToU16(Edit2->text()), CheckBox1->isChecked(), {}});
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

void TQQLogin::done(int result) {
    if (controller_) {
        controller_->StopQr();
    }
    QDialog::done(result);
}

void TQQLogin::Button1Click() {
    controller_->Forget(ComboText(), ToU16(Edit1->text()));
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

void TQQLogin::Label4Click() {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(controller_->Config().forumAddress)));
}

void TQQLogin::PageControl1Enter() {
    const KorvelSoft::Settings& settings = controller_->Config();
    if (settings.helpPageAddress.empty()) {
        return;
    }
    // The page is fetched on a worker and shown if the dialog is still there; the guard is
    // read on the UI thread, inside the step.
    Flow::LoginController::StartWorker([ui = ui_, dialog = QPointer<TQQLogin>(this), settings] {
        std::string body;
        KorvelSoft::Failure failure;
        const bool received = FetchHelpPage(settings, body, failure);
        ui->RunAndWait([&] {
            if (dialog) {
                dialog->ShowHelpPage(received, body, failure.text);
            }
        });
    });
}

void TQQLogin::PageControl1Change(int index) {
    // The first visit starts the polls; later visits find them going, or ended with the state
    // that says why, and "刷新二维码" starts again.
    if (PageControl1->widget(index) == TabSheet3 && !qrStarted_) {
        StartQrLogin();
    }
}

void TQQLogin::Button3Click() {
    StartQrLogin();
}

void TQQLogin::StartQrLogin() {
    qrStarted_ = true;
    qrChecking_ = false;
    Image2->clear();
    Label6->setText(ToQString(QrFetching));
    controller_->StartQr();
}

void TQQLogin::Button4Click() {
    if (busy_->IsBusy()) {
        return;
    }
    // Read once and handed on; the controller keeps no copy, and the box is emptied once the
    // session has been taken. One import at a time: a second one would only race the first to
    // the hand-over; the refusal or the end of the session's check enables the button again.
    Button4->setEnabled(false);
    controller_->ImportCookies(Memo1->toPlainText().toStdString());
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

// ---- The controller's outcomes ----------------------------------------------------------------

void TQQLogin::Show(const Flow::AccountsShown& shown) {
    ComboBox1->clear();
    for (const std::u16string& qq : shown.offered) {
        ComboBox1->addItem(ToQString(qq));
    }
    const QString number = ToQString(shown.number);
    ComboBox1->setCurrentIndex(
        ComboBox1->findText(number, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ComboBox1->setEditText(number);
    if (shown.password) {
        Edit1->setText(ToQString(*shown.password));
    }
}

void TQQLogin::Show(const Flow::PasswordShown& shown) {
    Edit1->setText(ToQString(shown.password));
}

void TQQLogin::Show(const Flow::CheckStarted& started) {
    Image1->hide();
    if (started.requesting) {
        SetStatus(LoginText::Fetching);
    }
}

void TQQLogin::Show(const Flow::CheckEnded& ended) {
    if (!ended.failure.text.empty()) {
        ShowError(ended.failure.text);
    }
    if (!ended.captchaNeeded) {
        SetStatus(LoginText::NoCaptcha);
        Edit2->setEnabled(false);
        return;
    }
    Edit2->setEnabled(true);
    controller_->FetchCaptcha();
}

void TQQLogin::Show(const Flow::CaptchaStarted&) {
    Image1->hide();
    SetStatus(LoginText::Fetching);
}

void TQQLogin::Show(const Flow::CaptchaEnded& ended) {
    if (ended.image) {
        const KorvelSoft::QQ::Image& image = *ended.image;
        QImage picture(image.width, image.height, QImage::Format_RGB888);
        const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
        if (picture.isNull() ||
            image.rgb.size() < rowBytes * static_cast<std::size_t>(image.height)) {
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
        return;
    }
    // A reply that is no picture is not the request's failure: only the status says it.
    if (ended.failure.kind != KorvelSoft::FailureKind::BadData && !ended.failure.text.empty()) {
        ShowError(ended.failure.text);
    }
    SetStatus(LoginText::CaptchaFailed);
}

void TQQLogin::Show(const Flow::AutoLogin& login) {
    // After the worker's step: the login runs as if the button had been clicked, once, and
    // only for the number the check was made for.
    QTimer::singleShot(0, this, [this, checked = login.number] {
        if (ComboText() == checked && CheckBox2->isChecked()) {
            Handle([this] { Button2Click(); });
        }
    });
}

void TQQLogin::Show(const Flow::LoginEnded& ended) {
    Edit2->clear();
    if (ended.notice) {
        Show(*ended.notice);
        controller_->CheckAgain(ended.qq);
    }
}

void TQQLogin::Show(const Flow::HandedOver& handed) {
    Memo1->clear();
    if (handed.saved) {
        accept();
    }
}

void TQQLogin::Show(const Flow::SessionStarted&) {
    SetStatus(LoginText::CheckingSession);
}

void TQQLogin::Show(const Flow::SessionEnded& ended) {
    Button4->setEnabled(true);
    if (ended.notice && qrChecking_) {
        // The code said "登陆成功", but the game would not take the session.
        Label6->setText(ToQString(ended.notice->text));
    }
    qrChecking_ = false;
    if (ended.passwordNext) {
        SetStatus(LoginText::TryingPassword);
    }
    if (ended.notice) {
        Show(*ended.notice);
    }
}

void TQQLogin::Show(const Flow::ImportRefused& refused) {
    Button4->setEnabled(true);
    Show(refused.notice);
}

void TQQLogin::Show(const Flow::QrCodeShown& shown) {
    const QImage code = DecodeQrPng(shown.png);
    if (code.isNull()) {
        Image2->clear();
        Image2->setText(ToQString(QrNotShown));
        return;
    }
    // Scaled in device pixels, so that a high-density screen draws it without a second scale.
    const qreal ratio = devicePixelRatioF();
    const QSize box(static_cast<int>(Image2->width() * ratio),
                    static_cast<int>(Image2->height() * ratio));
    QPixmap picture = QPixmap::fromImage(ScaleQr(code, QrScale(code.size(), box)));
    picture.setDevicePixelRatio(ratio);
    Image2->setPixmap(picture);
}

void TQQLogin::Show(const Flow::QrStateShown& shown) {
    Label6->setText(ToQString(shown.text));
    qrChecking_ = shown.state == KorvelSoft::QQ::QrState::Done;
}

void TQQLogin::Show(const Flow::LoginNotice& notice) {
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

bool TQQLogin::Ask(std::u16string_view question) {
    return messages_.Ask({std::u16string(LoginText::ClearCaption), std::u16string(question),
                          MessageIcon::Question, static_cast<const QWidget*>(this)});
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
        QUrl(QString::fromStdString(controller_->Config().helpPageAddress)));
    WebBrowser1->setHtml(page);
}

std::u16string TQQLogin::ComboText() const {
    return ToU16(ComboBox1->currentText());
}

void TQQLogin::SetStatus(std::u16string_view text) {
    Label5->setText(ToQString(text));
    Label5->adjustSize();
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

void RunLoginDialog(LoginHost& host, const KorvelSoft::Settings& settings,
                    KorvelSoft::MessageSink& messages, bool useLastLogin) {
    QWidget* owner = useLastLogin ? nullptr : host.OwnerWidget();
    // Guarded: an owner that goes while the dialog is open takes the dialog with it.
    QPointer<TQQLogin> dialog = new TQQLogin(host, settings, messages, owner, useLastLogin);
    dialog->exec();
    delete dialog.data();
}
