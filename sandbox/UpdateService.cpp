// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's stand-in for the maker's site: the update notice (as plain text and inside a web
// page), the product catalogue, the downloads of the updater and of the newer program the world
// names, and the program's help page.
#include "Service.h"

#include "ServiceReplies.h"
#include "platform/Text.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace KorvelSoft::Sandbox {
namespace {

constexpr const char* UpdaterDownloadPath = "/download/AutoUpdate.exe";
constexpr const char* ProgramDownloadPath = "/download/korvel";
// Where the program's help page lives on the maker's site.
constexpr const char* HelpPagePath = "/update/viduz.html";

HttpReply Notice(const std::string& base, const UpdateNotice& update, bool asPage) {
    const std::string catalogue = base + "/catalogue.xml";
    if (!asPage) {
        return Text(200,
                    "[update]\r\n" + catalogue + "\r\n0|0|" + update.updaterVersion + "\r\n0|3|" +
                        update.programVersion + "\r\n[/update]\r\n",
                    "text/plain; charset=GBK");
    }
    const std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
        "<title>更新公告</title></head><body><h3>更新公告</h3><p>[update]<br/>" +
        catalogue + "<br/>0|0|" + update.updaterVersion + "<br/>0|3|" + update.programVersion +
        "<br/>[/update]</p></body></html>\r\n";
    return Text(200, Utf16ToAnsi(Utf8ToUtf16(page)), "text/html; charset=GBK");
}

// The updater is product 0, group 0; this program is product 0, group 3, whose source is the
// newer program when the world names one. The root element follows the declaration directly,
// with nothing in between.
HttpReply Catalogue(const std::string& base, const UpdateNotice& update) {
    const std::string programSource =
        update.programFile.empty() ? std::string() : base + ProgramDownloadPath;
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Catalogue><Product Id=\"0\"><Groups>"
        "<Group Id=\"0\"><Update Version=\"" +
        update.updaterVersion + "\" Source=\"" + base + UpdaterDownloadPath +
        "\"/></Group><Group Id=\"3\"><Update Version=\"" + update.programVersion + "\" Source=\"" +
        programSource + "\"/></Group></Groups></Product></Catalogue>\r\n";
    return Text(200, xml, "text/xml; charset=utf-8");
}

// A file as it is on disk now (rebuilt files and an edited help page are served without a
// restart).
HttpReply Download(const std::filesystem::path& file,
                   const char* contentType = "application/octet-stream") {
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        return Text(404, "Not Found\n");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        return Text(500, "Cannot read " + file.filename().string() + "\n");
    }
    return Text(200, bytes.str(), contentType);
}

} // namespace

std::filesystem::path DefaultHelpPage() {
    return KORVEL_SANDBOX_HELP_PAGE;
}

bool Service::IsUpdatePath(const std::string& path) {
    return path == "/update.txt" || path == "/update.html" || path == "/catalogue.xml" ||
           path == UpdaterDownloadPath || path == ProgramDownloadPath || path == HelpPagePath;
}

HttpReply Service::UpdateReply(const std::string& path) {
    if (path == HelpPagePath) {
        return Download(options_.helpPage, "text/html; charset=utf-8");
    }
    std::string base;
    UpdateNotice update;
    {
        const std::lock_guard lock(mutex_);
        base = baseUrl_;
        update = world_.update;
    }
    if (path == "/update.txt" || path == "/update.html") {
        return Notice(base, update, path == "/update.html");
    }
    if (path == "/catalogue.xml") {
        return Catalogue(base, update);
    }
    return Download(path == UpdaterDownloadPath ? update.updaterFile : update.programFile);
}

} // namespace KorvelSoft::Sandbox
