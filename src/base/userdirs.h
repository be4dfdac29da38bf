#pragma once
// The desktop's names of the listener's folders (xdg-user-dirs): $XDG_CONFIG_HOME/user-dirs.dirs
// (by default ~/.config/user-dirs.dirs), lines such as XDG_MUSIC_DIR="$HOME/Music". Read only
// when it is a small regular file, opened without waiting: a FIFO at the name held every
// program that reads it. Any thread.

#include <QString>

QString userDirsFile();
// Why that file is not read (something other than a regular file stands at its name); empty
// when it is one or is not there. Qt and the web engine read the file on their own as they
// start, and wait on a FIFO there: the program says so before they do.
QString userDirsProblem();
// The folder of key ("XDG_MUSIC_DIR"): "$HOME/..." or an absolute path; empty when the file does
// not name it, names the home itself (switched off) or cannot be read.
QString userDir(const QString& key);
