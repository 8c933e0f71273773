// File and path helpers. Paths use '/'; a Windows-style '\' written by a user is
// accepted everywhere as a separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dvl {

// '\' becomes '/'.
std::string NormalizePath(std::string_view path);
// An absolute path with "." and ".." resolved and repeated separators removed
// (lexically: symbolic links are not followed); relative paths start at the current folder.
std::string ExpandFileName(std::string_view path);

bool FileExists(std::string_view path);       // an existing file that is not a folder
bool DirectoryExists(std::string_view path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
bool DeleteFile(std::string_view path);       // false when it could not be deleted
bool RenameFile(std::string_view oldName, std::string_view newName);
// The size in bytes, or -1 when the file does not exist.
std::int64_t FileSize(std::string_view path);

// The parts of a path: for "/a/b/c.txt" the path "/a/b/", the dir "/a/b", the name
// "c.txt" and the extension ".txt" (the last dot of the name, dot included).
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);
// Replaces the extension ("" removes it); ext includes its dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// The temporary folder with a trailing '/': $TMPDIR when it names a folder, else /tmp/.
std::string GetTempDir();
// Creates a new empty file prefix + unique part + ext in the temporary folder and
// returns its name; the name cannot be taken by anyone else in between (mkstemps).
// Raises EFCreateError naming the folder and the reason.
std::string CreateUniqueTempFile(std::string_view prefix, std::string_view ext);
// As CreateUniqueTempFile in the given folder, but returns the open descriptor
// (read/write, close-on-exec) and puts the name into fileName.
int OpenUniqueTempFile(std::string_view dir, std::string_view prefix, std::string_view ext,
                       std::string& fileName);

// The system's text for an errno value (strerror).
std::string SysErrorMessage(int errnum);

// The folder of the running program, with a trailing '/'.
std::string ProgramDir();
// The name of the user running the program (the password database, else $USER).
std::string GetLoggedOnUserName();

}  // namespace dvl
