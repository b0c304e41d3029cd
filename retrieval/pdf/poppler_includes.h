// The parts of poppler this reader uses: its stream decoders and its image
// colour conversion. Object.h must come before Stream.h.
#pragma once

// clang-format off
#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Error.h>
#include <GfxState.h>
#include <Page.h>
#include <Stream.h>
// clang-format on

namespace qelix::pdf {

// Routes poppler's diagnostics about damaged data to nowhere (once per
// process); damaged input is normal here and must not flood stderr.
void SilencePopplerErrors();

}  // namespace qelix::pdf
