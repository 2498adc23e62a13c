// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-verify: checks the code signature of an updater or program file the way the update
// check and the updater do, and prints the signer the signature names and the verdict.
//
//   korvel-verify [--anchors PEM-FILE] [--publisher NAME] FILE
//
// The trust anchors and the publisher default to the program's settings. Exit status 0 when
// the signature is accepted, 1 when it is refused, 2 when FILE cannot be read or the command
// line is wrong.
#include "korvel/BuildSettings.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "update/NativeSignature.h"
#include "update/SealedFile.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

constexpr const char* UsageLine =
    "usage: korvel-verify [--anchors PEM-FILE] [--publisher NAME] FILE\n";

int Usage() {
    std::cerr << UsageLine;
    return 2;
}

void Help() {
    std::cout << UsageLine
              << "\n"
                 "Checks the code signature of an updater or program file the way the update\n"
                 "check and the updater do, and prints the signer and the verdict.\n"
                 "\n"
                 "  --anchors PEM-FILE  the trust anchors (default: the program's setting)\n"
                 "  --publisher NAME    the signer the signature must name (default: the\n"
                 "                      program's setting)\n"
                 "  --help              show this text\n"
                 "  --version           show the program's version\n"
                 "\n"
                 "Exit status: 0 the signature is accepted, 1 it is refused, 2 the file cannot be\n"
                 "read or the command line is wrong.\n";
}

} // namespace

int main(int argc, char** argv) {
    const KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    std::string anchorsFile = settings.updaterTrustAnchors;
    std::string publisher = settings.updaterPublisher;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            Help();
            return 0;
        }
        if (argument == "--version") {
            std::cout << "korvel-verify " << KorvelSoft::Build::ProgramVersion << '\n';
            return 0;
        }
        if ((argument == "--anchors" || argument == "--publisher") && i + 1 < argc) {
            (argument == "--anchors" ? anchorsFile : publisher) = argv[++i];
        } else if (file.empty() && !argument.starts_with("--")) {
            file = argument;
        } else {
            return Usage();
        }
    }
    if (file.empty()) {
        return Usage();
    }

    KorvelSoft::Failure failure;
    const auto bytes = KorvelSoft::Update::SealedFile::Copy(file, 256u << 20, &failure);
    if (!bytes) {
        std::cerr << "korvel-verify: " << file << ": " << KorvelSoft::Utf16ToUtf8(failure.text)
                  << '\n';
        return 2;
    }
    std::ifstream anchorsIn(anchorsFile, std::ios::binary);
    if (!anchorsIn) {
        std::cerr << "korvel-verify: cannot read the trust anchors " << anchorsFile << '\n';
        return 2;
    }
    const std::string anchors(std::istreambuf_iterator<char>(anchorsIn),
                              std::istreambuf_iterator<char>{});

    KorvelSoft::Failure refused;
    std::string signer;
    const bool good = KorvelSoft::Update::VerifyCodeSignature(bytes->Bytes(), publisher, anchors,
                                                              &refused, &signer);
    std::cout << "signer: " << (signer.empty() ? "(none)" : signer) << '\n'
              << "verdict: "
              << (good ? "good" : "refused: " + KorvelSoft::Utf16ToUtf8(refused.text)) << '\n';
    return good ? 0 : 1;
}
