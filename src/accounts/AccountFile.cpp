// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/AccountFile.h"

#include "game/Guilds.h"
#include "platform/Files.h"

#include "platform/Text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The attribute of an account's "User" that names its tasks switched off.
constexpr const char* OffName = "Off";
constexpr const char* OnName = "On";
constexpr const char* BagOpenName = "BagOpen";
constexpr const char* BagKeepName = "BagKeep";
constexpr const char* FeedName = "Feed";
constexpr const char* ZodiacSceneName = "ZodiacScene";
constexpr const char* MistyStageName = "MistyStage";
constexpr const char* MineFloorName = "MineFloor";
constexpr const char* MineModeName = "MineMode";
constexpr const char* LilianBossesName = "LilianBosses";
// A scene or stage chosen is a number from 1 to this; anything else is the default.
constexpr int MostChosenNumber = 999;
constexpr const char* PotionsName = "Potions";

// What a protected value is bound to: its attribute and the number of the element that holds it
// ("PSD" of "LLI" and of the account's "User" alike, so the one may be copied to the other).
std::string Binding(std::string_view attribute, std::string_view qq) {
    std::string binding(attribute);
    binding += '\0';
    binding += qq;
    return binding;
}

bool IsHashText(std::string_view value) {
    if (value.size() != 32) {
        return false;
    }
    for (const char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The attribute, added at the end when the element has none of that name. An element edited by
// hand may repeat a name; readers see the first, so the repeats go, lest an older value come back
// once the first is removed.
pugi::xml_attribute Attribute(pugi::xml_node element, const char* name) {
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) {
        return element.append_attribute(name);
    }
    for (pugi::xml_attribute other = attribute.next_attribute(); other;) {
        const pugi::xml_attribute next = other.next_attribute();
        if (std::strcmp(other.name(), name) == 0) {
            element.remove_attribute(other);
        }
        other = next;
    }
    return attribute;
}

// Removes every attribute of that name, repeats included.
void RemoveAttribute(pugi::xml_node element, const char* name) {
    while (element.remove_attribute(name)) {
    }
}

std::u16string ErrorText(const std::string& what, const std::string& path, int error) {
    return KorvelSoft::Utf8ToUtf16(what + " \"" + path + "\": " + std::strerror(error));
}

using KorvelSoft::Failure;
using KorvelSoft::FailureKind;

// The folder part of a path, with its "/" ("" for a bare name), and the name after it.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a temporary file a save of the file named name makes: the name, ".", and six
// lowercase letters or digits (platform/Files.h, WriteFileAtomically).
bool IsLeftoverName(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 7 || entry.substr(0, name.size()) != name ||
        entry[name.size()] != '.') {
        return false;
    }
    for (const char c : entry.substr(name.size() + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

// The names of the leftovers in the folder; none when it cannot be read.
std::vector<std::string> Leftovers(const std::string& path) {
    std::vector<std::string> found;
    const std::string folder = FolderOf(path);
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) {
        return found;
    }
    const std::string name = NameOf(path);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsLeftoverName(entry->d_name, name)) {
            continue;
        }
        // Only a regular file of ours: a link or someone else's file is left alone.
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == user) {
            found.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

AccountFile::AccountFile(KorvelSoft::DataProtector protector) : protector_(std::move(protector)) {
    Reset();
}

AccountFile::LoadResult AccountFile::Load(const std::string& path) {
    RemoveLeftovers(path);
    // A folder or a device where the file should be is unreadable, not a file to parse.
    if (const auto bytes = KorvelSoft::ReadRegularFile(path, MaxFileBytes);
        bytes && Document.load_buffer(bytes->data(), bytes->size())) {
        Bind();
        return LoadResult::Loaded;
    }
    Reset();
    // The parser reports any file it cannot open as not found; only a name that leads nowhere
    // is a missing file.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return LoadResult::Missing;
    }
    return LoadResult::Unreadable;
}

std::optional<std::string> AccountFile::MoveAside(const std::string& path, const std::tm& localTime,
                                                  Failure& failure) {
    return KorvelSoft::MoveFileAside(path, localTime, failure);
}

bool AccountFile::LoadBytes(std::string_view bytes) {
    if (Document.load_buffer(bytes.data(), bytes.size())) {
        Bind();
        return true;
    }
    Reset();
    return false;
}

void AccountFile::Reset() {
    Document.reset();
    pugi::xml_node declaration = Document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    Document.append_child("Config");
    Bind();
}

void AccountFile::Bind() {
    Unindex();
    pugi::xml_node root = Document.document_element();
    LastLogin = root.child("LLI");
    if (!LastLogin) {
        LastLogin = root.append_child("LLI");
        LastLogin.append_attribute("QQ") = "";
        LastLogin.append_attribute("PSD") = "";
    }
    Users = root.child("UPS");
    if (!Users) {
        Users = root.append_child("UPS");
    }
}

std::vector<std::u16string> AccountFile::AccountNumbers() const {
    std::vector<std::u16string> numbers;
    for (pugi::xml_node child = Users.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (const pugi::xml_attribute qq = child.attribute("QQ")) {
            numbers.push_back(KorvelSoft::Utf8ToUtf16(qq.value()));
        }
    }
    return numbers;
}

pugi::xml_node AccountFile::FindAccount(std::u16string_view qq) const {
    if (!indexed_) {
        for (pugi::xml_node user = Users.child("User"); user; user = user.next_sibling("User")) {
            if (const pugi::xml_attribute number = user.attribute("QQ")) {
                records_.emplace(number.value(), user); // the first of a number stays
            }
        }
        indexed_ = true;
    }
    const auto found = records_.find(KorvelSoft::Utf16ToUtf8(qq));
    return found == records_.end() ? pugi::xml_node() : found->second;
}

void AccountFile::Unindex() const {
    records_.clear();
    indexed_ = false;
}

void AccountFile::Indexed(pugi::xml_node user) const {
    if (indexed_) {
        records_.emplace(user.attribute("QQ").value(), user);
    }
}

std::string AccountFile::StoredHash(pugi::xml_node element) {
    const std::string_view value = element.attribute("PSD").value();
    if (value.empty() || IsHashText(value)) {
        return std::string(value);
    }
    // A file saved before values were bound holds them unbound; whose hash one is cannot be
    // told, so it is taken as it was then. Every save since writes the bound form.
    std::optional<std::string> hash =
        protector_.Unprotect(value, Binding("PSD", element.attribute("QQ").value()));
    if (!hash) {
        hash = protector_.Unprotect(value);
    }
    return hash.value_or(std::string());
}

std::string AccountFile::ProtectedValue(std::string_view hash, std::string_view qq) {
    if (hash.empty()) {
        return {};
    }
    return protector_.Protect(hash, Binding("PSD", qq)).value_or(std::string());
}

void AccountFile::Remember(std::u16string_view qq, std::string_view rememberedHash) {
    const std::string qqText = KorvelSoft::Utf16ToUtf8(qq);
    if (pugi::xml_node user = FindAccount(qq)) {
        if (pugi::xml_attribute psd = user.attribute("PSD")) {
            psd = ProtectedValue(rememberedHash, qqText).c_str();
        }
    } else {
        pugi::xml_node added = Users.append_child("User");
        added.append_attribute("QQ") = qqText.c_str();
        added.append_attribute("PSD") = ProtectedValue(rememberedHash, qqText).c_str();
        Indexed(added);
    }
    Attribute(LastLogin, "QQ") = qqText.c_str();
    Attribute(LastLogin, "PSD") = ProtectedValue(rememberedHash, qqText).c_str();
}

namespace {

// Sets (or resets) in tasks every task a comma-separated list of names names; names it does not
// know are passed over.
void MarkNamed(std::string_view names, bool on, DailyTaskSet& tasks) {
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        if (const std::optional<DailyTask> task = DailyTaskByName(names.substr(0, comma))) {
            tasks[static_cast<std::size_t>(*task)] = on;
        }
        names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
    }
}

} // namespace

DailyTaskSet AccountFile::Tasks(std::u16string_view qq) const {
    DailyTaskSet tasks = DefaultTasks();
    const pugi::xml_node user = FindAccount(qq);
    MarkNamed(user.attribute(OnName).value(), true, tasks);
    MarkNamed(user.attribute(OffName).value(), false, tasks);
    return tasks;
}

bool AccountFile::SetTasks(std::u16string_view qq, const DailyTaskSet& tasks) {
    pugi::xml_node user = FindAccount(qq);
    if (!user) {
        return false;
    }
    // Only what departs from the defaults is written: a task added later gets its default.
    std::string off;
    std::string on;
    for (const TaskRow& row : DailyTasks) {
        const bool wanted = tasks[static_cast<std::size_t>(row.id)];
        if (wanted == row.onByDefault) {
            continue;
        }
        std::string& list = wanted ? on : off;
        list += (list.empty() ? "" : ",") + std::string(row.name);
    }
    for (const auto& [name, list] : {std::pair{OffName, &off}, std::pair{OnName, &on}}) {
        if (list->empty()) {
            RemoveAttribute(user, name);
        } else {
            Attribute(user, name) = list->c_str();
        }
    }
    return true;
}

namespace {

// The parts of a comma-separated list, empty ones left out.
std::vector<std::string_view> SplitList(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        if (comma != 0) {
            parts.push_back(text.substr(0, comma));
        }
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return parts;
}

std::vector<int> IdList(std::string_view text) {
    std::vector<int> ids;
    for (const std::string_view part : SplitList(text)) {
        int id = 0;
        const auto [end, failed] = std::from_chars(part.data(), part.data() + part.size(), id);
        if (failed == std::errc() && end == part.data() + part.size() && id > 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Writes a list into an attribute, or removes it when the list is empty.
void SetList(pugi::xml_node user, const char* name, const std::string& list) {
    if (list.empty()) {
        RemoveAttribute(user, name);
    } else {
        Attribute(user, name) = list.c_str();
    }
}

std::string IdText(const std::vector<int>& ids) {
    std::string text;
    for (const int id : ids) {
        if (id > 0) {
            text += (text.empty() ? "" : ",") + std::to_string(id);
        }
    }
    return text;
}

// A chosen scene, stage, floor or mode: 0 (the default) unless the text is a number from 1 to
// most.
int ChosenNumber(std::string_view text, int most = MostChosenNumber) {
    int number = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failed != std::errc() || end != text.data() + text.size() || number < 1 || number > most) {
        return 0;
    }
    return number;
}

// Writes a chosen number, or removes its attribute for the default (or a number out of range).
void SetChosen(pugi::xml_node user, const char* name, int number, int most = MostChosenNumber) {
    SetList(user, name, number >= 1 && number <= most ? std::to_string(number) : "");
}

} // namespace

TaskChoices AccountFile::Choices(std::u16string_view qq) const {
    const pugi::xml_node user = FindAccount(qq);
    TaskChoices choices;
    choices.bagOpen = IdList(user.attribute(BagOpenName).value());
    choices.bagKeep = IdList(user.attribute(BagKeepName).value());
    for (const std::string_view name : SplitList(user.attribute(FeedName).value())) {
        choices.feed.push_back(KorvelSoft::Utf8ToUtf16(name));
    }
    choices.zodiacScene = ChosenNumber(user.attribute(ZodiacSceneName).value());
    choices.mistyStage = ChosenNumber(user.attribute(MistyStageName).value());
    choices.mineFloor = ChosenNumber(user.attribute(MineFloorName).value(), Entity::Mine::Floors);
    choices.mineMode = ChosenNumber(user.attribute(MineModeName).value(), Entity::Mine::Modes);
    choices.lilianBosses = BossMaps(IdList(user.attribute(LilianBossesName).value()));
    return choices;
}

bool AccountFile::SetChoices(std::u16string_view qq, const TaskChoices& choices) {
    pugi::xml_node user = FindAccount(qq);
    if (!user) {
        return false;
    }
    SetList(user, BagOpenName, IdText(choices.bagOpen));
    SetList(user, BagKeepName, IdText(choices.bagKeep));
    std::string feed;
    for (const std::u16string& name : choices.feed) {
        const std::string text = KorvelSoft::Utf16ToUtf8(name);
        if (!text.empty() && text.find(',') == std::string::npos) {
            feed += (feed.empty() ? "" : ",") + text;
        }
    }
    SetList(user, FeedName, feed);
    SetChosen(user, ZodiacSceneName, choices.zodiacScene);
    SetChosen(user, MistyStageName, choices.mistyStage);
    SetChosen(user, MineFloorName, choices.mineFloor, Entity::Mine::Floors);
    SetChosen(user, MineModeName, choices.mineMode, Entity::Mine::Modes);
    SetList(user, LilianBossesName, IdText(BossMaps(choices.lilianBosses)));
    return true;
}

int AccountFile::Potions(std::u16string_view qq) const {
    const std::string_view text = FindAccount(qq).attribute(PotionsName).value();
    int potions = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), potions);
    if (text.empty() || failed != std::errc() || end != text.data() + text.size() || potions < 0 ||
        potions > MaxPotions) {
        return 0;
    }
    return potions;
}

bool AccountFile::SetPotions(std::u16string_view qq, int potions) {
    pugi::xml_node user = FindAccount(qq);
    if (!user || potions < 0 || potions > MaxPotions) {
        return false;
    }
    if (potions == 0) {
        RemoveAttribute(user, PotionsName);
    } else {
        Attribute(user, PotionsName) = std::to_string(potions).c_str();
    }
    return true;
}

std::size_t AccountFile::Forget(std::u16string_view qq) {
    const std::string qqText = KorvelSoft::Utf16ToUtf8(qq);
    std::size_t removed = 0;
    // Every record of the number goes, in one pass: a second one would otherwise become its
    // record.
    for (pugi::xml_node user = Users.child("User"); user;) {
        const pugi::xml_node next = user.next_sibling("User");
        if (qqText == user.attribute("QQ").value()) {
            Users.remove_child(user);
            ++removed;
        }
        user = next;
    }
    if (removed > 0) {
        Unindex();
    }
    if (qqText == LastLogin.attribute("QQ").value()) {
        Attribute(LastLogin, "QQ") = "";
        Attribute(LastLogin, "PSD") = "";
    }
    return removed;
}

std::size_t AccountFile::ForgetAll() {
    std::size_t removed = 0;
    for (pugi::xml_node child = Users.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            Users.remove_child(child);
            ++removed;
        }
        child = next;
    }
    Unindex();
    Attribute(LastLogin, "QQ") = "";
    Attribute(LastLogin, "PSD") = "";
    return removed;
}

KorvelSoft::QQ::SavedSession AccountFile::SavedSessionOf(std::u16string_view qq) {
    const std::string_view value = FindAccount(qq).attribute("SES").value();
    if (value.empty()) {
        return {};
    }
    const std::string qqText = KorvelSoft::Utf16ToUtf8(qq);
    // Bound to its record; a file saved before that holds the unbound form, which the number
    // check below ties to the record as far as it can.
    std::optional<std::string> text = protector_.Unprotect(value, Binding("SES", qqText));
    if (!text) {
        text = protector_.Unprotect(value);
    }
    KorvelSoft::QQ::SavedSession session =
        text ? KorvelSoft::QQ::SessionFromText(*text) : KorvelSoft::QQ::SavedSession{};
    // Another account's session under this number would play that account as this one.
    if (KorvelSoft::QQ::SessionQq(session) != qqText) {
        return {};
    }
    return session;
}

bool AccountFile::RememberSession(std::u16string_view qq,
                                  const KorvelSoft::QQ::SavedSession& session) {
    const std::string qqText = KorvelSoft::Utf16ToUtf8(qq);
    if (session.Empty() || !KorvelSoft::QQ::SessionSaveProblem(session).empty() ||
        KorvelSoft::QQ::SessionQq(session) != qqText) {
        return false;
    }
    const std::optional<std::string> value =
        protector_.Protect(KorvelSoft::QQ::SessionText(session), Binding("SES", qqText));
    if (!value) {
        return false;
    }
    pugi::xml_node user = FindAccount(qq);
    if (!user) {
        user = Users.append_child("User");
        user.append_attribute("QQ") = qqText.c_str();
        user.append_attribute("PSD") = "";
        Indexed(user);
    }
    Attribute(user, "SES") = value->c_str();
    return true;
}

bool AccountFile::ForgetSession(std::u16string_view qq) {
    bool removed = false;
    const std::string qqText = KorvelSoft::Utf16ToUtf8(qq);
    for (pugi::xml_node user = Users.child("User"); user; user = user.next_sibling("User")) {
        if (qqText == user.attribute("QQ").value()) {
            removed = user.remove_attribute("SES") || removed;
        }
    }
    return removed;
}

std::string AccountFile::Text() {
    // The document is written in UTF-8, so a declaration naming another encoding would make
    // the next reading go wrong.
    for (pugi::xml_node node = Document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration && node.attribute("encoding")) {
            node.attribute("encoding") = "UTF-8";
        }
    }
    std::ostringstream text;
    Document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

bool AccountFile::SaveFile(const std::string& path, Failure& failure) {
    const std::string lockPath = LockPath(path);
    const KorvelSoft::FileLock lock(lockPath);
    if (!lock.Held()) {
        failure = {FailureKind::Unwritable, ErrorText("Cannot lock file", path, lock.Error())};
        return false;
    }
    // Only the player may read the file: it holds the protected password hashes.
    return KorvelSoft::WriteFileAtomically(path, Text(), 0600, &failure);
}

bool AccountFile::SaveChange(const std::string& path, const std::function<void()>& change,
                             Failure& failure) {
    const std::string lockPath = LockPath(path);
    const KorvelSoft::FileLock lock(lockPath);
    if (!lock.Held()) {
        change();
        failure = {FailureKind::Unwritable, ErrorText("Cannot lock file", path, lock.Error())};
        return false;
    }
    Failure unread;
    if (const auto bytes = KorvelSoft::ReadRegularFile(path, MaxFileBytes, &unread)) {
        pugi::xml_document now;
        if (!now.load_buffer(bytes->data(), bytes->size())) {
            change();
            failure = {FailureKind::Unreadable,
                       KorvelSoft::Utf8ToUtf16("Cannot read file \"" + path +
                                               "\": it is not well-formed XML")};
            return false;
        }
        Document.reset(now);
        Bind();
    } else if (unread.kind == FailureKind::NotFound) {
        Reset();
    } else {
        change();
        failure = std::move(unread);
        return false;
    }
    change();
    return KorvelSoft::WriteFileAtomically(path, Text(), 0600, &failure);
}

std::string AccountFile::LockPath(const std::string& path) {
    return FolderOf(path) + "." + NameOf(path) + ".lock";
}

std::size_t AccountFile::RemoveLeftovers(const std::string& path) {
    // Looked for first without the lock, so that reading a file nobody's save was cut short
    // beside makes no lock file.
    if (Leftovers(path).empty()) {
        return 0;
    }
    const KorvelSoft::FileLock lock(LockPath(path));
    if (!lock.Held()) {
        return 0;
    }
    std::size_t removed = 0;
    const std::string folder = FolderOf(path);
    for (const std::string& name : Leftovers(path)) {
        removed += ::unlink((folder + name).c_str()) == 0 ? 1 : 0;
    }
    return removed;
}
