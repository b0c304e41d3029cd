// The default profile of a Thunderbird installation, from the
// "profiles.ini" of its folder: the profile named by the first
// "[Install...]" section's Default, else the "[Profile...]" section with
// Default=1, else the first profile. Relative paths are taken below the
// folder of profiles.ini.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qelix::mail {

// The default profile's folder given the text of profiles.ini and its folder.
std::optional<std::string> DefaultProfile(std::string_view ini, const std::string& iniFolder);

}  // namespace qelix::mail
