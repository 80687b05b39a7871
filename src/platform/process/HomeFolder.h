#pragma once

#include <string>

// The user's home folder and configuration folder, the one place that reads USERPROFILE,
// HOME and XDG_CONFIG_HOME. The home: USERPROFILE when
// it is an absolute path, else HOME when it is, else the folder the password database
// gives the user. A variable that is unset, empty or relative names no home: taken as it
// is, it would put the user's files under "/" or under whatever folder the program was
// started in.
struct HomeFolder {
    // Absolute; "/" when neither the environment nor the password database gives a home.
    std::string path;
    // Whether the path came from USERPROFILE or HOME. A home found any other way is only a
    // stand-in for this run: nothing derived from it is worth recording for later runs.
    bool fromEnvironment = false;
};

HomeFolder findHomeFolder();

// The home folder of the user's entry in the password database; empty when there is none
// or it is not an absolute path.
std::string passwordDatabaseHome();

// The user's configuration folder without a trailing slash: XDG_CONFIG_HOME when it is an
// absolute path, else ".config" in HOME when that is one, else in the password database's
// home; empty when none of them gives an absolute path.
std::string configHomeFolder();

// The path without its trailing slashes ("/" stays as it is).
std::string withoutTrailingSlashes(std::string path);
