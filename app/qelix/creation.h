// The parameters a creation hands to the creator: the extension filter made
// from the checked document types, and the creation flags.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qelix::app {

// Creation flags added to the "CreateFlags" setting.
inline constexpr uint32_t kCreateProcessPictures = 0x04;
inline constexpr uint32_t kCreateStoreSources = 0x08;

// "txt,rtf,html,htm": for each type line ("name|*.a,*.b|") the text between
// its first "|*." and the next "|" (to the end when there is none) with a
// "," after it, then every "*." removed and the last "," dropped. Lines
// without "|*." add nothing.
QString CreationFilter(const QStringList& type_lines);

uint32_t CreationFlags(uint32_t create_flags, bool process_pictures, bool store_sources);

}  // namespace qelix::app
