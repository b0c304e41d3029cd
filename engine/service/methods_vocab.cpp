// Vocabulary methods; they answer E_NOTIMPL until the vocabulary build and the global vocabularies land.
#include "engine/service/engine_hooks.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

HRESULT KVRFlat::LoadVoc(uint32_t, Variant*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::BuildVocabulary(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::ActivateVocab(uint32_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetParadigmaWords(uint32_t, const BStr&, std::string*, uint32_t) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetVocSize(uint32_t, uint32_t*, uint32_t*) { return com::E_NOTIMPL; }
HRESULT KVRFlat::GetVocInParts(uint32_t, uint32_t, uint32_t, Variant*) { return com::E_NOTIMPL; }

// Without the vocabulary module there are no global vocabularies to load or
// unload and no database has a field table.
void LoadGlobalVocabularies() {}
void UnloadGlobalVocabularies() {}
std::optional<std::string> FieldNamesList(const DatabaseEntry&) { return std::nullopt; }

}  // namespace qelix::service
