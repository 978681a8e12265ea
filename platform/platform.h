#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace backup {

// One child process to start. Arguments reach the program unchanged, each as
// exactly one argument; nothing in them is expanded or interpreted.
struct Command {
  std::string program;  // a path, or a bare name looked up on the executable search path
  std::vector<std::string> arguments;
  // Variables set for the child on top of the inherited environment. This is
  // how secrets reach a child without showing on its command line.
  std::vector<std::pair<std::string, std::string>> extraEnvironment;
  // Text written to the child's standard input, which is then closed. Without
  // it the child reads the null device and can never wait for a keyboard.
  std::optional<std::string> standardInput;

  bool operator==(const Command&) const = default;
};

// The most of a waited-for child's output that RunCommand keeps: its end.
inline constexpr std::size_t kCommandOutputBytes = 4096;

// How a child that RunCommand started ended.
struct CommandResult {
  int status = 0;
  // The end of what the child wrote to its standard output and error, in the
  // order it wrote it: the last kCommandOutputBytes bytes at most, in UTF-8
  // (on Windows converted from the OEM code page, the one console programs
  // write in). Empty for a child not waited for.
  std::string output;
};

// A file opened for reading, read from front to back from where it was
// last placed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `buffer` and returns how many; 0 at the
  // end of the file. A failing read throws Failure.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // Places the next Read at `offset` bytes from the file's start, earlier or
  // later than where reading stands; past the end, Read gives 0. A failing
  // placement throws Failure.
  virtual void SeekTo(std::uint64_t offset) = 0;
};

// A new file under a temporary name of this program's own, written from
// front to back and then put in place of its target (CreateTemporaryBeside).
// Until RenameOver succeeds the file is only the temporary: destroying the
// object removes it, so a failure part-way leaves nothing behind. While it
// is open no cleaner of left temporaries (RemoveLeftTemporaries, a copy's)
// removes it.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends `size` bytes. A failing write (a full disk) throws Failure.
  virtual void Write(const char* data, std::size_t size) = 0;
  // Writes everything through to the disk and ends the writing: after it the
  // file can be read back (OpenForReading of TemporaryPath) and renamed, and
  // no more written. A failure (a full disk found only now) throws Failure.
  virtual void Finish() = 0;
  // The temporary's path, a Windows path text beside the target.
  virtual const std::string& TemporaryPath() const = 0;
  // After Finish: puts the file in place of `target` (in the temporary's
  // folder), replacing any file of that name in one step, and makes that
  // durable. From then on the file is the target's and is never removed by
  // this object. A failure throws Failure and leaves the temporary.
  virtual void RenameOver(const std::string& target) = 0;
};

// An existing file renamed aside to a temporary name of this program's own
// beside it (MoveAside), so that its name is free for a new file while the
// old one can still be put back. While the object lives no cleaner of left
// temporaries removes the file; once it is gone without PutBack or Remove
// the file is a left temporary like any other, and the next cleaner of its
// folder removes it.
class AsideFile {
 public:
  virtual ~AsideFile() = default;
  // The temporary's path, a Windows path text beside the file's own name.
  virtual const std::string& TemporaryPath() const = 0;
  // Renames the file back to the name it had, replacing any file of that
  // name in one step, and makes that durable. A failure throws Failure and
  // leaves it aside.
  virtual void PutBack() = 0;
  // Deletes the file under its temporary name. A failure throws Failure
  // and leaves it there, for the next cleaner.
  virtual void Remove() = 0;
};

// A local date and time, as a file's last write is shown to its user.
struct LocalDateTime {
  int year = 1980;
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59

  bool operator==(const LocalDateTime&) const = default;
};

// A file of a folder, as ListFiles gives it.
struct FolderFile {
  std::string name;  // the name alone, "Sales_Mon.zip"
  std::uint64_t length = 0;
  // When it was last written, in the system's own unit: only comparable
  // with another of the same system, newer is larger.
  std::uint64_t lastWritten = 0;

  bool operator==(const FolderFile&) const = default;
};

// Someone who may read what a folder holds, as FolderReaders gives them.
struct FolderReader {
  // The account as the system names it ("BUILTIN\Users"), or its SID when
  // it has no name; on POSIX "group <name>" or "others".
  std::string name;
  // The account's security identifier ("S-1-5-32-545") on Windows; empty
  // on POSIX, where the permission class is the reader.
  std::string sid;

  bool operator==(const FolderReader&) const = default;
};

// Every operating-system service the program uses. Paths are Windows path
// texts in UTF-8 ("D:\Backup\Sales.bak"); each implementation maps them to
// its own. Every operation that fails throws Failure with the platform's
// text for the error.
class Platform {
 public:
  virtual ~Platform() = default;

  // Starts the command without a window. With `wait` it blocks until the
  // child ends, reading its standard output and error meanwhile (however much
  // it writes), and returns its exit status and the end of that output.
  // Without it the child's output is discarded; it returns status 0 at once
  // and the child goes on, also after this program has ended. A program that
  // cannot be started is a failure either way.
  virtual CommandResult RunCommand(const Command& command, bool wait) = 0;

  // True for an existing file that is not a folder and is neither hidden nor
  // a system file. Read-only files count.
  virtual bool FileExists(const std::string& path) = 0;
  // True for an existing folder, and for an existing file of that name;
  // false when nothing is there or the entry is hidden or a system file.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates that one folder; a missing parent is a failure.
  virtual void CreateDirectory(const std::string& path) = 0;
  // Makes the file a normal one: not read-only, hidden or system. A
  // symbolic link (or junction) is left as it is: what it points to, which
  // may lie anywhere, is never changed.
  virtual void ClearAttributes(const std::string& path) = 0;
  // Deletes the file; a read-only file is refused, as Windows does. A link
  // is deleted itself, never what it points to.
  virtual void DeleteFile(const std::string& path) = 0;
  virtual std::uint64_t FileLength(const std::string& path) = 0;
  // True when both paths name one existing file however they are spelled
  // (links, "." parts, letter case where the system ignores it); false when
  // either is missing.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // Copies source over target: written under a temporary name of this
  // program's own beside the target ("~backup-copy-<16 hexadecimal
  // digits>.tmp", see temporary_name.h) and then renamed over it, so a copy
  // that fails leaves any previous target untouched and no partial file
  // behind, and a target that is the source by a path not recognised as such
  // ends up as it was. First the temporary files that killed copies left in
  // the target's folder are removed, whatever their targets were; never one
  // that a copy still going holds, nor a link or a folder of that name.
  virtual void CopyFile(const std::string& source, const std::string& target) = 0;
  // Opens an existing file for reading; a file that cannot be opened, or a
  // folder, is a failure.
  virtual std::unique_ptr<InputFile> OpenForReading(const std::string& path) = 0;
  // A new, empty file in the folder of `target` under a temporary name of
  // this program's own (the form a copy's has, see temporary_name.h), made
  // only where no entry has that name, opened for writing. A folder that
  // cannot take it is a failure.
  virtual std::unique_ptr<OutputFile> CreateTemporaryBeside(const std::string& target) = 0;
  // Renames the existing file `path` to a temporary name of this program's
  // own beside it (the form a copy's has, see temporary_name.h), taken only
  // where no entry has that name. A read-only file is refused, as
  // RenameOver refuses to replace one; so is a folder or a missing file.
  virtual std::unique_ptr<AsideFile> MoveAside(const std::string& path) = 0;
  // Removes the temporary files that killed runs left in the folder, as
  // CopyFile does before it copies: never one that is still being written,
  // nor a link or a folder of that name. A folder that cannot be listed is
  // left as it is.
  virtual void RemoveLeftTemporaries(const std::string& folder) = 0;
  // When the file was last written, in the local time of this computer.
  virtual LocalDateTime LastWritten(const std::string& path) = 0;
  // The file's text in the system's ANSI code page, as UTF-8, cut into lines
  // at CR LF or a lone CR (see SplitLines). Unreadable files are a failure.
  virtual std::vector<std::string> ReadLines(const std::string& path) = 0;

  // Makes a new file in the folder under a temporary name of this program's
  // own (the form a copy's has, see temporary_name.h), writes a byte to it
  // and removes it: a failure when any of that cannot be done. Nothing else
  // is ever replaced or removed: the file is made only where no entry has
  // its name, and removed only while it is the file made.
  virtual void ProbeWritable(const std::string& folder) = 0;
  // The bytes that this program's account may still write on the volume
  // that holds the folder (within its quota where there is one). A folder
  // written with its trailing separator is taken as it is (a share's top,
  // "\\server\share\", needs it on Windows).
  virtual std::uint64_t FreeSpace(const std::string& folder) = 0;
  // A failure, with the system's own error (not found, access denied, the
  // network name no longer available), when `folder` cannot be looked at as
  // a folder; nothing when it can.
  virtual void ExpectFolder(const std::string& folder) = 0;
  // The account this program runs as, as the system names it
  // ("NT AUTHORITY\SYSTEM", "CONTOSO\backup"; on POSIX the user's name).
  virtual std::string CurrentAccount() = 0;
  // The files of the folder that FileExists counts (no folders, nor hidden
  // or system files), in no particular order.
  virtual std::vector<FolderFile> ListFiles(const std::string& folder) = 0;
  // Who may read the files the folder holds, each once. On Windows every
  // account that an allow entry of the folder's access list (inherited ones
  // included) gives read rights to the folder itself or to the files made
  // in it; an access list that allows everything gives "Everyone". Deny
  // entries are not subtracted. On POSIX the group and the others when
  // their permission bits let them read or search the folder; the owner is
  // not listed.
  virtual std::vector<FolderReader> FolderReaders(const std::string& folder) = 0;

  // Tells the user about a failure and returns once the user has seen it.
  // `details`, lines of what is known of the cause and of what a failed
  // tool printed (may be empty), never show with the text itself: they
  // follow it only where a reader looks later (further lines of standard
  // error; on Windows the event-log entry, which every failure leaves,
  // whether a message box is shown or not).
  virtual void ShowCritical(const std::string& text, const std::string& details) = 0;
  // Writes `line` (UTF-8, without a line end) and a line end to standard
  // output, for a console program's reader: on a Windows console as text the
  // console shows whatever its code page, otherwise as UTF-8 bytes. Never
  // fails: nothing is left to tell a failure of the output to.
  virtual void WriteOutputLine(const std::string& line) = 0;
  // The width in columns of the console or terminal that standard output
  // shows on; none when it goes to a file or a pipe, which take lines of any
  // length. Never fails.
  virtual std::optional<int> OutputWidth() = 0;
  virtual void Beep() = 0;
  virtual void Sleep(unsigned milliseconds) = 0;

  // Abbreviated name of today's weekday in the user's locale ("Mon").
  virtual std::string DayTag() = 0;
  // The folder of the running program file, without a trailing separator.
  virtual std::string ProgramFolder() = 0;
  // The platform's own form of a Windows path text, for handing a path to an
  // external program. Identity on Windows.
  virtual std::string NativePath(const std::string& path) = 0;

  // This computer's name as the system gives it ("SQLSRV01").
  virtual std::string ComputerName() = 0;
  // The current local date and time, "2026-12-18 02:00:05".
  virtual std::string LocalTime() = 0;
};

}  // namespace backup
