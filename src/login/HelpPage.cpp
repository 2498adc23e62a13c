// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/HelpPage.h"

#include "net/Request.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFile>
#include <QUrl>

bool FetchHelpPage(const KorvelSoft::Settings& settings, std::string& body,
                   KorvelSoft::Failure& failure) {
    // Emptied first, so a failure before any read leaves no earlier contents behind.
    body.clear();
    const std::string& address = settings.helpPageAddress;
    const QUrl url(QString::fromStdString(address));
    // File addresses are settled before the scheme check, so they never reach the network client.
    if (url.isLocalFile()) {
        if (auto bytes = KorvelSoft::ReadRegularFile(
                QFile::encodeName(url.toLocalFile()).toStdString(), MaxHelpPageBytes, &failure)) {
            body = std::move(*bytes);
            return true;
        }
        return false;
    }
    const QString scheme = url.scheme();
    // Any other scheme, including an empty address with no scheme, is refused as bad data, with
    // the address quoted in the failure text.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return KorvelSoft::Fail(&failure, KorvelSoft::FailureKind::BadData,
                                u"帮助页面的地址既不是网址也不是文件：" +
                                    KorvelSoft::Utf8ToUtf16(address));
    }
    KorvelSoft::Net::Request request(settings);
    return request.Get(address, body, &failure);
}
