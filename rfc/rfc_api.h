#pragma once
#include <string>

#include "rfc/saprfc.h"

// Which of SAP's two RFC libraries a run works through.
enum class RfcBackEnd { Classic, NetWeaver };

// The twelve entry points the program takes from the RFC library, in one
// list from which both this record and its binding (rfc/rfc_library) are
// made. With the classic library they are the library's own; with the
// NetWeaver library they are the program's own operations of the same shape
// that work through it (rfc/nw_library). Unit tests fill one with fakes.
// clang-format off
#define RFC_API_ENTRY_POINTS(X) \
    X(RfcEnvironment) X(RfcOpen) X(RfcOpenEx) X(RfcInstallStructure) \
    X(RfcCall) X(RfcReceive) X(RfcLastError) X(RfcClose) \
    X(ItCreate) X(ItFill) X(ItGetLine) X(ItDelete)
// clang-format on

struct RfcApi {
#define RFC_API_ENTRY(name) name##_t name = nullptr;
    RFC_API_ENTRY_POINTS(RFC_API_ENTRY)
#undef RFC_API_ENTRY
    RfcBackEnd back_end = RfcBackEnd::Classic;
    std::string library_path; // as it was loaded
    void *library = nullptr;  // the loaded library's handle (none for fakes)
    // Optional: the application server a connection went to. Null when the
    // library has no such operation.
    RfcGetAttributes_t RfcGetAttributes = nullptr;
};
