/*
 * Opens libxml2 by the name the build supplies, binds every function its readers call, and
 * initialises the parser once per process. Callers get the same table each time, or nullptr with
 * the reason when opening or binding fails. The second function silences the library's error
 * output on the calling thread, opening the library first if it has not been opened.
 */
#include "foundation/XMLLibrary.h"

#include <optional>

#include "foundation/SystemLibrary.h"

// The name libxml2 is opened by: the build reads it from the library it
// found (cmake/VantuoSoname.cmake).
#ifndef VANTUO_LIBXML2_SONAME
#error "VANTUO_LIBXML2_SONAME is not defined"
#endif

namespace ns {

namespace {

// No-op receivers that drop whatever they are given: the generic one matches libxml2's
// printf-style signature, and the structured one takes the error record.
void ignoreReport(void*, const char*, ...) {}
void ignoreStructuredReport(void*, xmlErrorPtr) {}

}  // namespace

const XMLFunctions* xmlFunctions(std::string* failure) {
    static SystemLibrary library(VANTUO_LIBXML2_SONAME);
    // Function-local statics are initialised once, and concurrent first callers wait for that to
    // finish. The library is therefore opened and bound a single time per process, and a failed
    // bind stays failed for later calls.
    static const std::optional<XMLFunctions> functions = []() -> std::optional<XMLFunctions> {
        XMLFunctions f;
        // The && chain stops at the first symbol that cannot be bound, so the table is kept only
        // when every name resolved.
        const bool bound =
            library.bind(f.initParser, "xmlInitParser") && library.bind(f.newParserCtxt, "xmlNewParserCtxt") &&
            library.bind(f.ctxtReadMemory, "xmlCtxtReadMemory") &&
            library.bind(f.ctxtGetLastError, "xmlCtxtGetLastError") &&
            library.bind(f.docGetRootElement, "xmlDocGetRootElement") &&
            library.bind(f.freeParserCtxt, "xmlFreeParserCtxt") && library.bind(f.freeDoc, "xmlFreeDoc") &&
            library.bind(f.stopParser, "xmlStopParser") &&
            library.bind(f.xpathNewContext, "xmlXPathNewContext") &&
            library.bind(f.xpathRegisterNs, "xmlXPathRegisterNs") &&
            library.bind(f.xpathEvalExpression, "xmlXPathEvalExpression") &&
            library.bind(f.xpathFreeObject, "xmlXPathFreeObject") &&
            library.bind(f.xpathFreeContext, "xmlXPathFreeContext") &&
            library.bind(f.setGenericErrorFunc, "xmlSetGenericErrorFunc") &&
            library.bind(f.setStructuredErrorFunc, "xmlSetStructuredErrorFunc") &&
            library.bind(f.findCharEncodingHandler, "xmlFindCharEncodingHandler") &&
            library.bind(f.charEncCloseFunc, "xmlCharEncCloseFunc") &&
            library.bind(f.charEncInFunc, "xmlCharEncInFunc") && library.bind(f.bufferCreate, "xmlBufferCreate") &&
            library.bind(f.bufferAdd, "xmlBufferAdd") && library.bind(f.bufferContent, "xmlBufferContent") &&
            library.bind(f.bufferLength, "xmlBufferLength") && library.bind(f.bufferEmpty, "xmlBufferEmpty") &&
            library.bind(f.bufferFree, "xmlBufferFree");
        if (!bound) return std::nullopt;
        // xmlInitParser runs here, once, before any caller receives the table.
        f.initParser();
        return f;
    }();
    // The reason is copied only on failure; a caller that passes nullptr sees just the null
    // result.
    if (!functions && failure) *failure = library.failure();
    return functions ? &*functions : nullptr;
}

bool quietXMLReportsOnThisThread() {
    const XMLFunctions* f = xmlFunctions();
    if (!f) return false;
    // A structured handler takes every report a parser context does not
    // take itself, the encoder's and the I/O layer's among them; the generic
    // one what the library prints directly.
    f->setStructuredErrorFunc(nullptr, ignoreStructuredReport);
    f->setGenericErrorFunc(nullptr, ignoreReport);
    return true;
}

}  // namespace ns
