// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Startup.h"

#include "platform/Text.h"
#include "ui/FormFont.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <string>

void ShowException(KorvelSoft::MessageSink& messages, std::exception_ptr error, const void* owner) {
    std::u16string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = KorvelSoft::Utf8ToUtf16(e.what());
    } catch (...) {
        // Not one of ours and nothing to say about it: an empty message, as an unknown error.
    }
    messages.Show({std::u16string(ApplicationTitle), text, KorvelSoft::MessageIcon::Error, owner});
}

void SetUpApplication(QApplication& application) {
    application.setFont(FormFont());
    // The forms are Chinese whatever the system's language, so Qt's own texts (the standard
    // buttons, the boxes' buttons) are too: Debian's qt6-translations-l10n. Without the file
    // they stay in English.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}
