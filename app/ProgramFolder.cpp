/*
 * Chooses the folders for the program's own files and its first map catalogue: a redirected folder
 * if one is set, else an installed data folder found beside the program, else the program's own
 * folder. The redirect is one file-level string that SetProgramFolder replaces. Any lookup that
 * reaches the program's folder throws until a QCoreApplication exists.
 */
#include "app/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "location/Exceptions.h"

namespace {

// Empty means no redirect.
std::string g_redirected;

QString RunningProgramFolder() {
  if (QCoreApplication::instance() == nullptr)
    throw CWin32Exception(0, "The program's folder is not known before the application starts");
  return QCoreApplication::applicationDirPath();
}

// The data folder beside an installed program (QLF_INSTALLED_DATA_FOLDER, the
// install's layout relative to the program's folder), or an empty text in the
// build tree, where no such folder lies beside the program.
std::string InstalledDataFolder() {
  // cleanPath removes any "." or ".." parts the relative layout leaves, and isDir then tells an
  // install from the build tree.
  const QString folder = QDir::cleanPath(RunningProgramFolder() + QLatin1Char('/') +
                                         QStringLiteral(QLF_INSTALLED_DATA_FOLDER));
  return QFileInfo(folder).isDir() ? folder.toStdString() : std::string();
}

}  // namespace

std::string GetProgramFolder() {
  if (!g_redirected.empty()) return g_redirected;
  const std::string installed = InstalledDataFolder();
  return installed.empty() ? RunningProgramFolder().toStdString() : installed;
}

std::string GetFirstMapFolder() {
  if (!g_redirected.empty()) return g_redirected;
  if (InstalledDataFolder().empty()) return RunningProgramFolder().toStdString();
  return GetUserDataFolder();
}

std::string GetUserDataFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) throw CWin32Exception(ENOENT);
  return data.toStdString() + "/KESTOVAN/Quor Lumo Folvane";
}

void SetProgramFolder(const std::string& folder) { g_redirected = folder; }

// Both ("maps", "a.xml") and ("maps/", "a.xml") give "maps/a.xml"; an empty folder gives the name
// alone.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}
