// "Next to the program": the folder that holds the program's own files (its
// help page) and the default map catalogue. In the build tree that is the
// program's folder; an installed program (PREFIX/bin) keeps its files in its
// data folder (PREFIX/share/qlfolvane), which is not the user's to write, so
// its first map catalogue goes to the user's application-data folder. Tests
// may point both elsewhere.
#pragma once

#include <string>

// The redirected folder when one is set; else the installed program's data
// folder when the program runs from an installed layout; else the running
// program's folder.
std::string GetProgramFolder();
// Where the first start offers the map catalogue: the redirected folder when
// one is set; for an installed program the user's application-data folder
// ($XDG_DATA_HOME/KESTOVAN/Quor Lumo Folvane); else the program's folder.
std::string GetFirstMapFolder();
// The program's folder in the user's application-data folder,
// $XDG_DATA_HOME/KESTOVAN/Quor Lumo Folvane (the default database lies in
// it). Throws CWin32Exception (ENOENT) when the system names no such folder.
std::string GetUserDataFolder();
// Redirects both folders; an empty text restores the program's own.
void SetProgramFolder(const std::string& folder);
// folder + "/" + name, with exactly one separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);
