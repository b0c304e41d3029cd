// Result codes of the component layer.
//
// Every interface method returns an HRESULT-style 32-bit status: 0 on
// success, a negative facility code on failure. Engine methods also return
// small negative numbers (-1, -2, -3) and a few positive ones as they are;
// callers compare them directly.
#pragma once

#include <cstdint>

namespace qelix::com {

using HRESULT = int32_t;

constexpr HRESULT MakeResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeResult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_PENDING = MakeResult(0x8000000Au);
inline constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeResult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeResult(0x80020005u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeResult(0x80020008u);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeResult(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = MakeResult(0x80030003u);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeResult(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDHANDLE = MakeResult(0x80030006u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeResult(0x80030008u);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeResult(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = MakeResult(0x8003001Eu);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeResult(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDNAME = MakeResult(0x800300FCu);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeResult(0x80080005u);
inline constexpr HRESULT CONTEXT_E_NOCONTEXT = MakeResult(0x8004E004u);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeResult(0x80010108u);

// Win32 error numbers some methods return as they are.
inline constexpr HRESULT ERROR_ALREADY_EXISTS = 183;

// A Win32 error number as a failure HRESULT (facility 7).
constexpr HRESULT HResultFromWin32(uint32_t error) {
  return error == 0 ? S_OK : MakeResult((error & 0xFFFFu) | 0x80070000u);
}

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

}  // namespace qelix::com
