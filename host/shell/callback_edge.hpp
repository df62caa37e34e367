// C code (GLib, GTK, WebKit, Xlib) calls back into ours; an exception must
// not unwind through its frames. Each callback runs its body through
// `atEdge`, which reports whatever escapes on standard error and stops it.
#pragma once

#include <exception>
#include <string>

#include "core/supervision/helper_log.hpp"

namespace tracelux {

template <class Body>
void atEdge(const char* where, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            writeDiagnostic(std::string("[host] ") + where + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        writeDiagnostic("[host] a callback failed");
    }
}

}  // namespace tracelux
