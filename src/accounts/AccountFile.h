// SPDX-License-Identifier: GPL-3.0-or-later
// The account file: the accounts that have logged in, in the order of their first login, the
// last login, and, when asked, each account's stored password hash, protected for the user.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Config>
//     <LLI QQ="10001" PSD="(protected hash or empty)"/>
//     <UPS>
//       <User QQ="10001" PSD="(protected hash or empty)" SES="(protected saved session)"/>
//       <User QQ="10002" PSD="" Off="guild,potions"/>
//     </UPS>
//   </Config>
//
// "SES" is ours alone: a reader that knows only "QQ" and "PSD" passes over it. Each protected
// "PSD" and "SES" is bound to its attribute and to the "QQ" of its element, so that a value
// copied to another account or attribute does not read there; values of files saved before
// that binding still read (a session only under its own number) and are bound when next saved.
//
// "Off", when there, names the tasks of the daily round switched off for the account, "On" those
// switched on that are off unless asked for (feeding the guild's guardian), and "Potions" the
// most stamina potions its round uses (1 to 99; none when missing); "BagOpen", "BagKeep",
// "Feed", "ZodiacScene", "MistyStage", "LilianBosses", "MineFloor" and "MineMode" hold its
// choices inside its tasks (Choices). Readers that know only "QQ" and "PSD" pass over them all.
//
// No Qt here: the login dialog keeps one of these, and the fuzz target drives it directly.
#pragma once

#include "platform/Failure.h"
#include "platform/Protect.h"
#include "qq/SavedSession.h"
#include "routine/TaskTable.h"

#include <pugixml.hpp>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class AccountFile {
public:
    // The file's place below a working folder: "Config/main.xml".
    static constexpr std::string_view FolderName = "Config";
    static constexpr std::string_view FileName = "main.xml";
    // A longer file is not read: a few hundred accounts take a few hundred kilobytes.
    static constexpr std::size_t MaxFileBytes = 16 << 20;

    // Starts with a new, empty document. protector guards the PSD values.
    explicit AccountFile(KorvelSoft::DataProtector protector);

    enum class LoadResult {
        Loaded,
        Missing,    // there is no file at the path
        Unreadable, // there is one, but it cannot be read or is not well-formed XML
    };

    // Reads the file, or the bytes, into the document. When that fails the document is a new,
    // empty one. Either way LastLogin and Users are there afterwards. Load first removes the
    // temporary files a save cut short left beside the file (RemoveLeftovers).
    LoadResult Load(const std::string& path);
    bool LoadFile(const std::string& path) { return Load(path) == LoadResult::Loaded; }
    bool LoadBytes(std::string_view bytes);

    // Moves a file that could not be read out of the way of the next save, so that the accounts
    // in it are not lost: it is renamed to "<path>.unreadable-YYYYMMDD-HHMMSS" with the given
    // local time, never over an existing file. The new path, or none with failure holding the
    // reason (the file then stays where it is): NotFound when there is no file at path,
    // Unwritable when it cannot be renamed, Unexpected when the time cannot be written.
    static std::optional<std::string> MoveAside(const std::string& path, const std::tm& localTime,
                                                KorvelSoft::Failure& failure);

    // Back to a new document: declaration version "1.0", encoding "UTF-8", root "Config", an
    // empty "LLI" and an empty "UPS".
    void Reset();

    // The QQ text of every child element of "UPS" that has a "QQ" attribute, in document order.
    std::vector<std::u16string> AccountNumbers() const;

    // The account record: the first "User" element under "UPS" whose "QQ" equals the text
    // exactly; an empty node when there is none. Looked up in a table of the records made at
    // the first look-up after a load or a change of this class's, so that going through every
    // account of a large file stays linear.
    pugi::xml_node FindAccount(std::u16string_view qq) const;

    // The stored password hash of an element's "PSD": a value of exactly 32 hexadecimal
    // characters is the hash itself (a file written without protection), any other non-empty
    // value is unprotected, and a value that does not unprotect reads as empty. Empty when the
    // attribute is missing or empty.
    std::string StoredHash(pugi::xml_node element);

    // Records a successful login: the account's "User" keeps its place and gets rememberedHash
    // as "PSD" when it has that attribute (one without it is left alone), a new account is
    // appended to "UPS" with "QQ" and "PSD", and "LLI" gets both. The hash is written protected;
    // an empty hash, or one that cannot be protected, is written as an empty "PSD".
    void Remember(std::u16string_view qq, std::string_view rememberedHash);

    // The tasks of the daily round the account runs: those on by default and those its "User"
    // names in "On", but none it names in "Off" (task names separated by commas; names it does
    // not know are passed over). The defaults for an account without either or without a record.
    DailyTaskSet Tasks(std::u16string_view qq) const;
    // Switches the account's tasks: "Off" names those on by default that are not in tasks, "On"
    // those off by default that are, each in the table's order, and each goes when it would be
    // empty. False when the file has no record of the account.
    bool SetTasks(std::u16string_view qq, const DailyTaskSet& tasks);

    // The most stamina potions the account's daily round uses: its "Potions", 0 when missing or
    // not a whole number from 0 to MaxPotions.
    int Potions(std::u16string_view qq) const;
    // Sets it (0 removes "Potions"); false when the file has no record of the account or the
    // number is out of range.
    bool SetPotions(std::u16string_view qq, int potions);
    // The game's bag never holds more.
    static constexpr int MaxPotions = 99;

    // The account's choices inside its tasks: "BagOpen" and "BagKeep" (item ids separated by
    // commas), "Feed" (item names separated by commas), "ZodiacScene" and "MistyStage" (a
    // number from 1 to 999), "LilianBosses" (历练's boss maps in the order to fight them,
    // numbers from 2 to 10 separated by commas, each once), "MineFloor" (1 to 5) and "MineMode"
    // (1 to 3); what cannot be read is passed over, and an account without them gets none (a
    // scene, stage, floor or mode of 0, no boss order: the game's defaults).
    TaskChoices Choices(std::u16string_view qq) const;
    // Sets them; an empty list removes its attribute. False when the file has no record of the
    // account. An item name holding a comma cannot be kept and is left out.
    bool SetChoices(std::u16string_view qq, const TaskChoices& choices);

    // Forgets an account: removes every "User" element under "UPS" whose "QQ" equals the text
    // exactly, and empties the "QQ" and "PSD" of "LLI" when it names that number. Returns how
    // many "User" elements went.
    std::size_t Forget(std::u16string_view qq);
    // Forgets every account: removes every child element of "UPS" and empties the "QQ" and
    // "PSD" of "LLI". Returns how many elements went.
    std::size_t ForgetAll();

    // The saved session of the account's record ("SES", protected as "PSD" is); empty when it
    // has none, the value does not unprotect to a session, or the session is another number's.
    KorvelSoft::QQ::SavedSession SavedSessionOf(std::u16string_view qq);
    // Keeps a saved session for the number: its record gets the protected session as "SES" and
    // keeps its place and everything else; a number without a record is appended with an empty
    // "PSD". "LLI" is left alone. False, with nothing changed, when the session cannot be
    // protected, is empty, is another number's (QQ::SessionQq) or would not read back
    // (QQ::SessionSaveProblem).
    bool RememberSession(std::u16string_view qq, const KorvelSoft::QQ::SavedSession& session);
    // Removes the saved session of the number's records; whether there was one.
    bool ForgetSession(std::u16string_view qq);

    // The whole document as it would be written: UTF-8, with its declaration.
    std::string Text();

    // Writes the whole document to path, whole or not at all: a temporary file in the same
    // folder, flushed to the disk, then renamed over the old file, all under the file's lock
    // (LockPath). On failure the old file is untouched, nothing is left behind, and failure
    // holds the reason (Unwritable).
    bool SaveFile(const std::string& path, KorvelSoft::Failure& failure);

    // Makes one change (Remember, Forget, ForgetAll, SetTasks) to the file at path as it is now:
    // under the file's lock, reads it again into the document (a missing file as a new document),
    // runs change on the document and writes it whole, as SaveFile does. So what another window or
    // program saved since this one read the file stays. When the file is there but cannot be
    // read (Unreadable, NotRegularFile, TooLarge), nothing is written: the change is made to the
    // document as it was and failure says why; likewise, as Unwritable, when the lock cannot be
    // taken or the file cannot be written.
    bool SaveChange(const std::string& path, const std::function<void()>& change,
                    KorvelSoft::Failure& failure);

    // The lock file every writer of the file at path holds an exclusive lock (flock) on while
    // it reads and writes: ".<name>.lock" in the same folder, hidden beside the file.
    static std::string LockPath(const std::string& path);

    // Removes the temporary files that saves of the file at path left when they were cut short
    // (a crash, a kill): regular files of the user named "<name>." and six lowercase letters
    // or digits in the same folder. Taken under the file's lock, so a save under way keeps its
    // own; the lock file is made only when there is something to remove. Returns how many went.
    static std::size_t RemoveLeftovers(const std::string& path);

    // Records added to or removed from Users directly, not through the members above, are
    // seen by FindAccount only after the next load: such a change must be followed by one.
    pugi::xml_document Document;
    pugi::xml_node LastLogin; // "LLI" under the root
    pugi::xml_node Users;     // "UPS" under the root

private:
    // Finds or adds "LLI" and "UPS" under the root, "LLI" first when both are added.
    void Bind();
    // The hash protected for the "PSD" of the number's elements.
    std::string ProtectedValue(std::string_view hash, std::string_view qq);
    // Drops the table of records; the next look-up makes it again.
    void Unindex() const;
    // Notes a record just appended, when the table is made and has none of its number.
    void Indexed(pugi::xml_node user) const;

    KorvelSoft::DataProtector protector_;
    // The first "User" of each number under Users, once made.
    mutable std::unordered_map<std::string, pugi::xml_node> records_;
    mutable bool indexed_ = false;
};
