#include "login/HelpPage.h"

#include "net/Request.h"
#include "platform/Files.h"
#include "platform/Public.h"

#include <QFile>
#include <QUrl>

bool FetchHelpPage(const KorvelSoft::Settings& settings, std::string& body,
                   std::u16string& failure) {
    body.clear();
    const std::string& address = settings.helpPageAddress;
    const QUrl url(QString::fromStdString(address));
    if (url.isLocalFile()) {
        KorvelSoft::Failure failed;
        if (auto bytes = KorvelSoft::ReadRegularFile(
                QFile::encodeName(url.toLocalFile()).toStdString(), MaxHelpPageBytes, &failed)) {
            body = std::move(*bytes);
            return true;
        }
        failure = std::move(failed.text);
        return false;
    }
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        failure = u"帮助页面的地址既不是网址也不是文件：" + KorvelSoft::Utf8ToUtf16(address);
        return false;
    }
    KorvelSoft::Net::Request request(settings);
    KorvelSoft::Failure failed;
    if (request.Get(address, body, &failed)) {
        return true;
    }
    failure = std::move(failed.text);
    return false;
}
