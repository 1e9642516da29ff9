#pragma once
// The Exec key of a desktop entry turned into an argument list (freedesktop
// desktop-entry rules): quoting undone, field codes expanded. The result is started
// as a program with arguments, never handed to a shell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::platform::linux_desktop {

// What the field codes stand for in one start.
struct ExecContext {
  std::vector<std::string> files;  // %f (the first), %F (all); %u and %U take them too
  std::string icon;                // Icon value: %i gives "--icon" and it
  std::string name;                // the entry's translated Name: %c
  std::string entryPath;           // the entry file's location: %k
};

// Splits an Exec value whose string escapes are already undone into its arguments.
// Arguments are separated by spaces; a double-quoted part may hold any character,
// with `"`, `` ` ``, `$` and `\` escaped by a backslash. Nullopt for a command line
// the desktop-entry rules call invalid: an unterminated quote, or a reserved character
// (tab, newline, ', \, >, <, ~, |, &, ;, $, *, ?, #, (, ), `) outside quotes.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// The full argument list of an Exec value (escapes not yet undone, as it stands in
// the file): split, then field codes expanded in every argument. %f/%u give the
// first file, %F/%U every file as an argument of its own, %i "--icon" and the icon
// as two arguments, %c the name, %k the entry path, %% a "%". The deprecated codes
// (%d %D %n %N %v %m) and unknown ones are dropped; an argument made only of codes
// that expand to nothing is dropped. A code that puts in a file, an address, the name
// or the entry path (%f %u %c %k) in an argument that holds quoted text beside it
// (sh -c "viewer %f", sh -c "viewer "%f) makes the line refused: what runs that text
// may read it as code. A quoted code that is the whole argument ("%f") is one
// argument, as unquoted. Nullopt when the
// line is invalid (see splitExec), refused, or no program remains; `why` then says why.
std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecContext& context,
                                                   std::string* why = nullptr);

}  // namespace host::platform::linux_desktop
