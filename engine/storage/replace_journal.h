// Replace journal: makes rewriting a record in place all-or-nothing for a
// writer that may be killed part-way.
//
// A record that fits its old pages is rewritten where it lies. Before the
// rewrite its new bytes go to the journal (a companion file written whole
// through a temporary and a rename); after the rewrite the journal is
// removed. Opening the database replays a journal that is still there, so
// a killed rewrite reads back as the new record whole; a journal that is
// damaged or does not fit the main file is dropped (the rewrite that it
// announced never started). The main file's format is unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/file.h"

namespace qelix::storage {

// Announces that `bytes` will be written at `offset` of the main file.
bool WriteReplaceJournal(const std::string& main_path, uint64_t offset, std::string_view bytes);
// The rewrite is complete: the journal goes.
void RemoveReplaceJournal(const std::string& main_path);
// Finishes a rewrite left by a killed writer on the open main file and
// removes the journal. False when a journal was there but could not be
// applied (it is then kept for the next opening).
bool ReplayReplaceJournal(const std::string& main_path, File& main_file);

}  // namespace qelix::storage
