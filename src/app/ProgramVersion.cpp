// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramVersion.h"

#include "update/Updateexe.h"

#include <QCoreApplication>

// Reads the FileVersion value from the version resource of the running program's own executable.
std::u16string ProgramFileVersion() {
    return GetVersionInfoValue(QCoreApplication::applicationFilePath().toStdU16String(),
                               u"FileVersion");
}
