// The parts of poppler this reader uses: its stream decoders, its image
// colour conversion and its compact font (CFF) parser. Object.h must come
// first.
#pragma once

// clang-format off
#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Error.h>
#include <GfxState.h>
#include <Page.h>
#include <Stream.h>
#include <fofi/FoFiType1C.h>
// clang-format on

namespace qelix::pdf {

// Routes poppler's diagnostics about damaged data to nowhere (once per
// process); damaged input is normal here and must not flood stderr.
void SilencePopplerErrors();

}  // namespace qelix::pdf
